// Split and make set.
#include "catalog/set_cards.h"
#include "catalog/catalog.h"

#include "model/records.h"
#include "help/topics.h"
#include "screen/dialogs.h"
#include "store/db.h"

#include <cstdint>

namespace {

int q(const CardRec& c)
{
    return card_qty(c, cat.cur_condition);
}

void set_q(CardRec& c, int v)
{
    card_set_qty(c, cat.cur_condition, static_cast<int16_t>(v));
}

// A single card of the set card's price code.
bool matches(const CardRec& card, const CardRec& set_card)
{
    return card_number(card) != 0 && card.type[1] == set_card.type[1];
}

// Split and make set change many cards: one transaction, so that a crash
// or a failed write leaves every quantity as before or every one as after.
// The commit is the first write, so its failure carries the first update's message.
void begin_or_fatal(const char* message)
{
    if (db_begin() != 0) fatal_file_error(message);
}

void commit_or_fatal(const char* message)
{
    if (db_commit() != 0) fatal_file_error(message);
}

// A quantity is 16 bits: a change that would carry one past them is
// refused before anything is written, rather than wrapping round.
bool fits(int q)
{
    return q >= INT16_MIN && q <= INT16_MAX;
}

void too_many()
{
    msg_box("Too Many Cards, Quantity Past 32767!", nullptr);
}

// Whether every single card of the set card's price code, from the record
// after the current one, can take one more; the current record is put back.
bool singles_fit(const CardRec& set_card)
{
    CardRec c;
    bool ok = true;
    while (ok && db_next(cat.FCARD, &c) == 0)
        if (matches(c, set_card) && !fits(q(c) + 1)) ok = false;
    db_find(cat.FCARD, &set_card, &c);
    return ok;
}

}  // namespace

int set_split()
{
    CardRec copy = cat.cur_card;
    if (copy.type[0] == '3') {
        if (!fits(q(copy) - 1) || !singles_fit(copy)) {
            too_many();
            return -1;
        }
        begin_or_fatal("Cannot Update Set Card In Split");
        set_q(cat.cur_card, q(cat.cur_card) - 1);  // may fall below 0
        // Checked: singles counted up for a set still counted would be cards out of nothing.
        if (db_update(cat.FCARD, &cat.cur_card) != 0) fatal_file_error("Cannot Update Set Card In Split");
        while (db_next(cat.FCARD, &cat.cur_card) == 0) {
            if (!matches(cat.cur_card, copy)) continue;
            set_q(cat.cur_card, q(cat.cur_card) + 1);
            if (db_update(cat.FCARD, &cat.cur_card) != 0) fatal_file_error("Could Not Update Set Card In Split");
        }
        commit_or_fatal("Cannot Update Set Card In Split");
        return 0;
    }
    int contents = copy.type[0] == '0' ? 20 : 36;
    ++cat.cur_card.type[0];
    if (db_find(cat.FCARD, &cat.cur_card, &cat.cur_card) != 0) {
        msg_box("No Lower Type Of That Price Code Found!", TOPIC_NOLSPLIT);
        return -1;
    }
    if (!fits(q(cat.cur_card) + contents) || !fits(q(copy) - 1)) {
        db_find(cat.FCARD, &copy, &cat.cur_card);
        cat.cur_card = copy;
        too_many();
        return -1;
    }
    set_q(cat.cur_card, q(cat.cur_card) + contents);
    begin_or_fatal("Cannot Update Next Type In Split");
    if (db_update(cat.FCARD, &cat.cur_card) != 0) fatal_file_error("Cannot Update Next Type In Split");
    if (db_find(cat.FCARD, &copy, &cat.cur_card) != 0) fatal_file_error("Cannto Find Card After Increase In Split");
    set_q(cat.cur_card, q(cat.cur_card) - 1);
    if (db_update(cat.FCARD, &cat.cur_card) != 0) fatal_file_error("Cannot Update Main Card In Split");
    commit_or_fatal("Cannot Update Next Type In Split");
    return 0;
}

int set_make()
{
    CardRec copy = cat.cur_card;
    if (copy.type[0] != '3') return -1;
    busy_box("Searching For & Creating A Set!", "Please Wait...", 1);
    int smallest = 10000;
    bool found = false;
    while (db_next(cat.FCARD, &cat.cur_card) == 0) {
        if (!matches(cat.cur_card, copy)) continue;
        found = true;
        if (q(cat.cur_card) < smallest) smallest = q(cat.cur_card);
    }
    if (!found || smallest < 1) {
        busy_box("", "", 0);
        msg_box("Not Enough Cards For A Set!", nullptr);
        return -1;
    }
    db_find(cat.FCARD, &copy, &cat.cur_card);
    if (!fits(q(copy) + 1)) {
        busy_box("", "", 0);
        too_many();
        return -1;
    }
    set_q(copy, q(copy) + 1);
    begin_or_fatal("Cannot Update Set Card In Make Set");
    if (db_update(cat.FCARD, &copy) != 0) fatal_file_error("Cannot Update Set Card In Make Set");
    while (db_next(cat.FCARD, &cat.cur_card) == 0) {
        if (!matches(cat.cur_card, copy)) continue;
        set_q(cat.cur_card, q(cat.cur_card) - 1);
        if (db_update(cat.FCARD, &cat.cur_card) != 0) fatal_file_error("Could Not Update Set Card In Make Set");
    }
    commit_or_fatal("Cannot Update Set Card In Make Set");
    busy_box("", "", 0);
    return 1;
}

// The card estimator: what a handful of cards is worth at book price,
// card by card, in a window. Nothing is written to any file.
#include "model/records.h"
#include "catalog/catalog.h"
#include "catalog/set_list.h"
#include "model/text.h"
#include "forms/form.h"
#include "help/topics.h"
#include "reports/estimator.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Runs an interactive tally: the form picks a set, a card and a condition, db_find confirms the
// card, and the key that ended the edit changes a quantity, clears the table or steps to a
// neighbouring card. The form fields write straight into estimator and the shared cat, so typed
// values have to be carried into cur_card and cur_condition before anything is looked up. Estimate
// holds the quantities and the running total in memory, and both are gone when the window closes.
EstimatorState estimator;

// clang-format off
const FormField estimate_form[4] = {
    {13, 1, FIELD_UPPER, 1, 0, estimator.condition, TOPIC_ESTIMATE, nullptr},
    {15, 1, FIELD_UPPER, ESTIMATE_SET_TEXT, 0, estimator.set_text, TOPIC_ESTIMATE, estimate_pick_set},
    {47, 1, FIELD_WORD, 3, 0, &cat.card_num, TOPIC_ESTIMATE, nullptr},
    {51, 1, FIELD_UPPER, 2, 0, cat.cur_card.type, TOPIC_ESTIMATE, nullptr},
};
// clang-format on

namespace {

constexpr int kAltT = alt_key('T');
// Keys that end form_edit with the fields as typed; the switch in card_estimator acts on them.
const int kExitKeys[] = {KEY_ENTER_CODE, KEY_ESC_CODE, KEY_PGUP, KEY_PGDN, '*', '+', '-', '=', kAltT, 0};

// One line of the tally. set and card are raw copies of the leading key bytes of open_set and
// cur_card, so entries are compared with memcmp. The condition belongs to the key too: one card in
// Mint and in Near Mint makes two entries.
struct EstimateEntry {
    uint8_t set[6];   // year and abbreviation of the set
    uint8_t card[4];  // number (high byte first) and type
    uint8_t condition;
    // May go below zero: "-" on a card not entered yet leaves -1 here and takes its price off the
    // total.
    int16_t quantity;
};

// The set field is drawn cell by cell, not as markup: the name goes in as
// stored, a NUL as a blank. A year from 2000 on takes the field's last two
// places.
void show_set_text()
{
    std::string text = year_text(cat.open_set.year) + " ";
    for (size_t i = 0; i < 25; ++i) text += cat.open_set.name[i] ? cat.open_set.name[i] : ' ';
    // A two-digit year gives 2 + 1 + 25 = 28 characters and two blanks of padding; a four-digit
    // one fills all 30. The copy below takes exactly that many bytes and leaves the closing NUL
    // alone.
    text.resize(ESTIMATE_SET_TEXT, ' ');
    std::memcpy(estimator.set_text, text.data(), ESTIMATE_SET_TEXT);
}

struct Estimate {
    std::vector<EstimateEntry> table;
    double total = 0;

    // Searches for the current set, card and condition in cat. With create, a missing entry is
    // appended with quantity 0, and nullptr then means a full table. The pointer goes into the
    // vector, so do not keep it past the next push_back or clear.
    EstimateEntry* find(bool create)
    {
        for (auto& e : table)
            if (std::memcmp(e.set, &cat.open_set, 6) == 0 && std::memcmp(e.card, &cat.cur_card, 4) == 0 &&
                e.condition == cat.cur_condition)
                return &e;
        if (!create) return nullptr;
        // Reached only for a new entry, so a full table still lets the quantities already in it
        // change.
        if (table.size() >= ESTIMATE_ENTRIES) {
            msg_box("The Estimate Is Full..  No More Cards Can Be Added..", nullptr);
            return nullptr;
        }
        EstimateEntry e{};
        std::memcpy(e.set, &cat.open_set, 6);
        std::memcpy(e.card, &cat.cur_card, 4);
        e.condition = static_cast<uint8_t>(cat.cur_condition);
        table.push_back(e);
        return &table.back();
    }
};

void write_total(const Estimate& est)
{
    scr_goto_in(12, 7);
    scr_printf("~1Total Amount Of Selected Cards: ~3$%10.2f", est.total);
}

void write_card_line(Estimate& est)
{
    // Looks without creating, so paging through cards uses up no entries; a card without one shows
    // quantity 0.
    const EstimateEntry* e = est.find(false);
    scr_goto_in(2, 5);
    scr_printf("~1%c %3d%s %s   %c   %4d %8.2f", "MNV"[cat.cur_condition], card_number(cat.cur_card),
               field_text(cat.cur_card.type, 2).c_str(), field_text(cat.cur_card.player, 25).c_str(),
               cat.cur_card.cls && cat.cur_card.cls != '~' ? cat.cur_card.cls : ' ', e ? e->quantity : 0,
               card_price(cat.cur_card, cat.cur_condition));
}

}  // namespace

int estimate_pick_set(const FormField&, const int*)
{
    int r;
    // A changed path is not a choice of set, so the list comes up again until it ends in another
    // way.
    do r = set_list();
    while (r == SET_PATH_CHANGED);
    if (r < 0) return KEY_ESC_CODE;
    show_set_text();
    return KEY_ENTER_CODE;
}

void card_estimator()
{
    status_push();
    int handle = win_open(-1, -1, 58, 11, SCHEME_LIST, 2);
    win_title("~0>~2 Card Estimater ~0<", 0, 0);
    scr_puts("~1~c~n");
    scr_puts("  Card Code: # ## #########################~2~n");
    scr_puts("  -----------------------------------------------------~n~1");
    scr_puts("    Card  Name                      Class Quan  Book~2~n");
    scr_puts("  -----------------------------------------------------~n~n");
    scr_puts("  -----------------------------------------------------~1");
    status_show("~O ESC ~o Exit  ~O + ~o & ~O - ~o  ~O = ~o Update ~O * ~o Clear ~O F1 ~o Help");
    // cat and estimator outlive this window, so the fields start at Mint, number 0 and a blank
    // type instead of what was left in them.
    estimator.condition[0] = 'M';
    std::memset(cat.cur_card.type, ' ', 2);
    cat.card_num = 0;
    cat.cur_card.cls = ' ';
    card_set_number(cat.cur_card, cat.card_num);
    Estimate est;
    // Once a letter has passed, editing starts at field 2, the card number, so several cards of
    // one set can be keyed in a row.
    bool letter_accepted = false;
    for (;;) {
        // Show.
        write_total(est);
        // PgUp and PgDn replace cur_card, so the number field is reloaded from it; otherwise the
        // next edit would look up the old number.
        cat.card_num = card_number(cat.cur_card);
        show_set_text();
        // Edit until a valid condition and a card that the set holds.
        int key;
        CardRec found;
        for (;;) {
            form_show(estimate_form);
            key = form_edit(estimate_form, letter_accepted ? 2 : 0, kExitKeys);
            const char* pos = std::strchr("MNV", estimator.condition[0]);
            // strchr also finds the closing NUL of "MNV", so an empty letter would pass as
            // condition 3 without the second test.
            if (!pos || estimator.condition[0] == 0) {
                msg_box("Must Have Condition Of Card M-Mint/N-Near Mint/V-Very Good", nullptr);
                continue;
            }
            letter_accepted = true;
            cat.cur_condition = static_cast<int16_t>(pos - "MNV");
            // The form edits card_num, but db_find searches by the key bytes in cur_card.
            card_set_number(cat.cur_card, cat.card_num);
            if (key == KEY_ENTER_CODE) key = KEY_F10;
            if (key == -1 || key == KEY_ESC_CODE) {
                win_close(handle);
                status_pop();
                return;
            }
            // Only a card data file that is open can hold the card.
            if (cat.fcard_open && db_find(cat.FCARD, &cat.cur_card, &found) == 0) break;
            msg_box("Cannot Find That Card Number!", nullptr);
        }
        // Until here cur_card had only the typed number and type; the name, class and prices come
        // with the found record.
        cat.cur_card = found;
        write_card_line(est);
        switch (key) {
        case '+':
        case '-':
            if (EstimateEntry* e = est.find(true)) {
                int step = key == '+' ? 1 : -1;
                e->quantity = static_cast<int16_t>(e->quantity + step);
                // The total is kept step by step: "+" twice and "-" once at 4.50 leave 4.50.
                est.total += step * static_cast<double>(card_price(cat.cur_card, cat.cur_condition));
            }
            write_card_line(est);
            break;
        case '*':
            est.table.clear();
            // The total is not recomputed from the entries, so it has to be cleared with them.
            est.total = 0;
            break;
        case KEY_PGUP:
        case KEY_PGDN: {
            CardRec next;
            bool moved = key == KEY_PGUP ? db_prev(cat.FCARD, &next) == 0 && db_pos(cat.FCARD) > 0
                                         : db_next(cat.FCARD, &next) == 0;
            if (moved) {
                cat.cur_card = next;
                write_card_line(est);
            } else {
                db_find(cat.FCARD, &cat.cur_card, &found);  // back onto the card shown
            }
            break;
        }
        default:  // F10, "=", Alt-T: the card line stays as written
            break;
        }
    }
}

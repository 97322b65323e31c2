// Add New Card, Change Card and Goto Card.
#include "catalog/card_forms.h"
#include "catalog/catalog.h"

#include "catalog/form_tables.h"
#include "model/history.h"
#include "model/records.h"
#include "forms/form.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cstring>

namespace {

const char* const kCardLabels =
    "  Card Num#: ###    Type: ##   Class:~n~n     Player:~n~n         Mint     Nr. Mint   Vr. Good~2~n"
    "       --------   --------   --------~1~n Book: #####.##   #####.##   #####.##~n"
    " Quan:    #####      #####      #####";

int open_card_screen(const char* title)
{
    return open_entry_form(title, kCardLabels, 43, 12);
}

void close_screen(int handle)
{
    win_close(handle);
    status_pop();
}

// Writes the card (an insert, or an update of was): a change of its book
// prices goes with its history entry in one transaction, so neither is
// ever kept without the other.
void write_card(bool insert, const CardRec& was, const char* message)
{
    bool priced = false;
    for (int k = 0; k < 3; ++k) priced = priced || card_price(cat.cur_card, k) != (insert ? 0.0f : card_price(was, k));
    if (!priced) {
        if ((insert ? db_insert(cat.FCARD, &cat.cur_card) : db_update(cat.FCARD, &cat.cur_card)) != 0)
            fatal_file_error(message);
        return;
    }
    if (!history_taken(data_path()) && history_begin(data_path()) != 0) fatal_file_error(message);
    if (db_begin() != 0) fatal_file_error(message);
    bool ok = (insert ? db_insert(cat.FCARD, &cat.cur_card) : db_update(cat.FCARD, &cat.cur_card)) == 0;
    if (ok) history_note(cat.open_set, was, cat.cur_card, history_today(), insert);
    ok = ok && history_write() == 0 && db_commit() == 0;
    if (!ok) {
        if (db_in_transaction()) db_rollback();
        history_dropped();
        fatal_file_error(message);
    }
    history_kept();
}

}  // namespace

int card_add()
{
    int handle = open_card_screen("~0>~2 Add New Card ~0<");
    std::memset(cat.cur_card.type, ' ', 2);
    cat.card_num = 0;
    cat.cur_card.cls = ' ';
    int count = 0;
    int start = 0;
    for (bool next_card = true;;) {
        if (next_card) {
            for (int c = 0; c < 3; ++c) {
                card_set_price(cat.cur_card, c, 0.0f);
                card_set_qty(cat.cur_card, c, 0);
            }
            card_set_number(cat.cur_card, cat.card_num);
            std::memset(cat.cur_card.player, ' ', 25);
            cat.cur_card.player[25] = 0;
            cat.cur_card.cls = ' ';
        }
        form_show(card_add_form);
        int r = form_edit(card_add_form, start, entry_form_keys);
        start = 2;  // every later form waits in the player field
        card_set_number(cat.cur_card, cat.card_num);
        if (r == -1) break;
        if (db_exists(cat.FCARD, &cat.cur_card) == 0) {
            msg_box("Card Already Exists!", nullptr);
            next_card = false;
            continue;
        }
        status_push();
        status_show("OneMoment..  Adding Card To List");
        write_card(true, cat.cur_card, "Cannot Add Card!");
        status_pop();
        ++count;
        ++cat.card_num;
        next_card = true;
    }
    close_screen(handle);
    return count;
}

int card_change()
{
    int handle = open_card_screen("~0>~2 Change Card ~0<");
    cat.card_num = card_number(cat.cur_card);
    form_show(card_change_shown);
    form_show(card_change_form);
    int r = form_edit(card_change_form, 2, entry_form_keys);
    card_set_number(cat.cur_card, cat.card_num);
    int result = 0;
    if (r == KEY_ENTER_CODE || r == KEY_F10) {
        CardRec was;
        if (db_find(cat.FCARD, &cat.cur_card, &was) != 0) fatal_file_error("Cannot Change Card!");
        write_card(false, was, "Cannot Change Card!");
        result = 1;
    }
    close_screen(handle);
    return result;
}

int32_t card_goto()
{
    int handle = open_entry_form("~0>~2 Goto Card ~0<", "  Card Num#: ### ", 21, 5, SHORT_FORM_HINT);
    std::memset(&cat.cur_card, 0, sizeof cat.cur_card);
    std::memset(cat.cur_card.type, ' ', 2);
    cat.card_num = 0;
    form_show(card_goto_form);
    form_edit(card_goto_form, 0, goto_form_keys);
    card_set_number(cat.cur_card, cat.card_num);
    db_find(cat.FCARD, &cat.cur_card, &cat.cur_card);
    close_screen(handle);
    return db_pos(cat.FCARD);
}

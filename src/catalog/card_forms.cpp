// Add New Card, Change Card, Goto Card, the Details form and Delete Card.
#include "catalog/card_forms.h"
#include "catalog/catalog.h"

#include "catalog/form_tables.h"
#include "model/details.h"
#include "model/history.h"
#include "model/records.h"
#include "model/trash.h"
#include "forms/form.h"
#include "help/topics.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cstring>
#include <string>

namespace {

const char* const kCardLabels =
    "  Card Num#: ###    Type: ##   Class:~n~n     Player:~n~n         Mint     Nr. Mint   Vr. Good~2~n"
    "       --------   --------   --------~1~n Book: #####.##   #####.##   #####.##~n"
    " Quan:    #####      #####      #####";

const char* const kDetailLabels =
    "  Card Num#: ###    Type: ##   Player: #########################~n~n"
    "  Printed Number: ################~n"
    "       Full Name: ######################################################~n"
    "            Team: ##############################~n~n"
    "          Grader: ##########   Grade: ##########~n"
    "     Certificate: ##############################~n~n"
    "   Purchase Date: ##########   Price: ###########~n"
    "    Graded Price: ###########~n~n"
    "        Location: ##############################~n"
    "            Note: ######################################################";

int open_card_screen(const char* title)
{
    return open_entry_form(title, kCardLabels, 43, 12, CARD_FORM_HINT);
}

// Takes the details of the open set's folder (the file, when it has one).
void take_details(const char* message)
{
    if (!details_taken(data_path()) && details_begin(data_path()) != 0) fatal_file_error(message);
}

// The details a card form starts with: the card's own for Change Card, none
// for a new card.
void start_details(bool stored, const char* message)
{
    cat.card_details = detail_for(cat.open_set, cat.cur_card);
    if (stored) {
        take_details(message);
        details_find(cat.open_set, cat.cur_card, cat.card_details);
    }
    cat.cur_details = cat.card_details;
}

// The details as the form's fields edit them: the ASCII texts blank-padded,
// the date and prices as text.
constexpr DetailField kAsciiFields[] = {DetailField::printed_number, DetailField::grader, DetailField::grade,
                                        DetailField::certificate};

char* ascii_field_of(DetailField f)
{
    switch (f) {
    case DetailField::printed_number: return cat.cur_details.printed;
    case DetailField::grader: return cat.cur_details.grader;
    case DetailField::grade: return cat.cur_details.grade;
    default: return cat.cur_details.certificate;
    }
}

template <size_t N>
void put_text(char (&field)[N], const std::string& text)
{
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

template <size_t N>
std::string typed(const char (&field)[N])
{
    std::string s(field, N);
    s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

void details_to_form()
{
    for (DetailField f : kAsciiFields) {
        char* p = ascii_field_of(f);
        size_t n = detail_field_size(f);
        for (size_t i = 0; i < n; ++i)
            if (p[i] == 0) p[i] = ' ';
    }
    put_text(cat.detail_day, detail_get(cat.cur_details, DetailField::purchase_date));
    put_text(cat.detail_paid, detail_get(cat.cur_details, DetailField::purchase_price));
    put_text(cat.detail_graded, detail_get(cat.cur_details, DetailField::graded_price));
}

// The typed details into cur_details; -1 when all are sound, else the
// field of the first that is not, with its message shown.
int form_to_details()
{
    DetailRec d = cat.cur_details;
    for (DetailField f : kAsciiFields) {
        char* p = ascii_field_of(f);
        std::string t(p, detail_field_size(f));
        detail_set(d, f, t.substr(0, t.find_last_not_of(' ') + 1));  // typed as printable ASCII: always fits
    }
    struct Typed {
        DetailField field;
        std::string text;
        int form_field;
        const char* message;
    } checked[] = {
        {DetailField::purchase_date, typed(cat.detail_day), DETAILS_DAY_FIELD,
         "Purchase Date Must Be A Date Like 2024-05-31"},
        {DetailField::purchase_price, typed(cat.detail_paid), DETAILS_PAID_FIELD,
         "Price Must Be An Amount Like 12.50"},
        {DetailField::graded_price, typed(cat.detail_graded), DETAILS_GRADED_FIELD,
         "Graded Price Must Be An Amount Like 12.50"},
    };
    for (const Typed& t : checked) {
        if (detail_set(d, t.field, t.text).empty()) continue;
        msg_box(t.message, TOPIC_CRDDETL);
        return t.form_field;
    }
    cat.cur_details = d;
    return -1;
}

void close_screen(int handle)
{
    win_close(handle);
    status_pop();
}

// Writes the card (an insert, or an update of was): a change of its book
// prices goes with its history entry, and a change of its details with
// them, in one transaction, so none is ever kept without the others.
void write_card(bool insert, const CardRec& was, const char* message)
{
    // A price is changed when its bits are: a NaN that another program
    // wrote is not a change each time the card is written.
    const CardRec none{};
    bool priced = std::memcmp(cat.cur_card.price, (insert ? none : was).price, sizeof was.price) != 0;
    // The details go under the card's key as it is written.
    const DetailRec key = detail_for(cat.open_set, cat.cur_card);
    DetailRec details = cat.cur_details, stored = cat.card_details;
    std::memcpy(&details, &key, DETAILS_KEY_LENGTH);
    std::memcpy(&stored, &key, DETAILS_KEY_LENGTH);
    bool detailed = std::memcmp(&details, &stored, sizeof details) != 0;
    if (!priced && !detailed) {
        if ((insert ? db_insert(cat.FCARD, &cat.cur_card) : db_update(cat.FCARD, &cat.cur_card)) != 0)
            fatal_file_error(message);
        return;
    }
    if (priced && !history_taken(data_path()) && history_begin(data_path()) != 0) fatal_file_error(message);
    if (detailed) take_details(message);
    if (db_begin() != 0) fatal_file_error(message);
    bool ok = (insert ? db_insert(cat.FCARD, &cat.cur_card) : db_update(cat.FCARD, &cat.cur_card)) == 0;
    if (ok && priced) history_note(cat.open_set, was, cat.cur_card, history_today(), insert);
    if (ok && detailed) details_note(details);
    ok = ok && (!priced || history_write() == 0) && (!detailed || details_write() == 0) && db_commit() == 0;
    if (!ok) {
        if (db_in_transaction()) db_rollback();
        history_dropped();
        details_dropped();
        fatal_file_error(message);
    }
    history_kept();
    details_kept();
    cat.card_details = details;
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
            start_details(false, "Cannot Add Card!");
        }
        form_show(card_add_form);
        int r = form_edit(card_add_form, start, card_form_keys);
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
    start_details(true, "Cannot Change Card!");
    form_show(card_change_shown);
    form_show(card_change_form);
    int r = form_edit(card_change_form, 2, card_form_keys);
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

int card_details_key(const FormField& field, const int* keys)
{
    FormField plain = field;
    plain.handler = nullptr;
    for (;;) {
        int key = field_edit(plain, keys);
        if (key != KEY_DETAILS) return key;
        card_details();
    }
}

void card_details()
{
    DetailRec opened = cat.cur_details;
    // The number as typed so far names the card.
    uint16_t number = cat.card_num;
    int handle = open_entry_form("~0>~2 Card Details ~0<", kDetailLabels, 76, 18, DETAILS_FORM_HINT);
    details_to_form();
    form_show(details_shown);
    int start = 0;
    for (;;) {
        int r = form_edit(details_form, start, entry_form_keys);
        if (r == -1) {
            cat.cur_details = opened;
            break;
        }
        if (r != KEY_ENTER_CODE && r != KEY_F10) continue;
        start = form_to_details();
        if (start < 0) break;
    }
    cat.card_num = number;
    win_close(handle);
    status_pop();
}

int card_erase(int slot)
{
    // The card goes to the trash with its details, in one transaction.
    take_details("Cannot Delete Record In FCARD.");
    return trash_delete_card(slot, cat.open_set, cat.cur_card);
}

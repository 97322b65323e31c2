// The field tables of the catalogue forms.
#include "catalog/form_tables.h"
#include "catalog/catalog.h"

#include "catalog/abbrev_list.h"
#include "catalog/card_forms.h"
#include "model/records.h"
#include "help/topics.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"

// Lays out the catalogue's forms as constant tables, one row for each field: position, kind,
// width, the value it edits, a help topic and an optional handler. The rows point into cat, so an
// edit lands there directly and cat has to hold the right record before a form is shown. Details
// limited to certain characters name a handler that goes through edit_taking to the shared field
// editor with its own character test. open_entry_form puts up the window that the rows are placed
// on.
const int entry_form_keys[4] = {KEY_ENTER_CODE, KEY_ESC_CODE, KEY_F10, 0};
const int goto_form_keys[3] = {KEY_ENTER_CODE, KEY_F10, 0};
// The lists travel as bare pointers with no count, so the closing 0 has to stay last.
const int card_form_keys[5] = {KEY_ENTER_CODE, KEY_ESC_CODE, KEY_F10, KEY_DETAILS, 0};

// clang-format off
const FormField abbrev_form[2] = {
    {16, 1, FIELD_UPPER, 5, 0, cat.cur_abbrev.abbrev, TOPIC_ADDABRV, abbrev_code_field},
    {8, 3, FIELD_NAME, 25, 0, cat.cur_abbrev.name, TOPIC_ADDABRV, nullptr},
};
// clang-format on

// clang-format off
const FormField card_add_form[10] = {
    {13, 1, FIELD_WORD, 3, 0, &cat.card_num, TOPIC_ADDCRD, card_details_key},
    {26, 1, FIELD_UPPER, 2, 0, cat.cur_card.type, TOPIC_ADDCRD, card_details_key},
    {13, 3, FIELD_NAME, 25, 0, cat.cur_card.player, TOPIC_ADDCRD, card_details_key},
    {38, 1, FIELD_UPPER, 1, 0, &cat.cur_card.cls, TOPIC_ADDCRD, card_details_key},
    {7, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_MINT], TOPIC_ADDCRD, card_details_key},
    {18, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_NEAR_MINT], TOPIC_ADDCRD, card_details_key},
    {29, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_VERY_GOOD], TOPIC_ADDCRD, card_details_key},
    {7, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_MINT], TOPIC_ADDCRD, card_details_key},
    {18, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_NEAR_MINT], TOPIC_ADDCRD, card_details_key},
    {29, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_VERY_GOOD], TOPIC_ADDCRD, card_details_key},
};
// clang-format on

// clang-format off
const FormField card_change_shown[2] = {
    {13, 1, FIELD_WORD, 3, 0, &cat.card_num, TOPIC_ADDCRD, nullptr},
    {26, 1, FIELD_UPPER, 2, 0, cat.cur_card.type, TOPIC_ADDCRD, nullptr},
};
// clang-format on

// clang-format off
const FormField card_change_form[8] = {
    {38, 1, FIELD_UPPER, 1, 0, &cat.cur_card.cls, TOPIC_ADDCRD, card_details_key},
    {13, 3, FIELD_NAME, 25, 0, cat.cur_card.player, TOPIC_ADDCRD, card_details_key},
    {7, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_MINT], TOPIC_ADDCRD, card_details_key},
    {18, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_NEAR_MINT], TOPIC_ADDCRD, card_details_key},
    {29, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_VERY_GOOD], TOPIC_ADDCRD, card_details_key},
    {7, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_MINT], TOPIC_ADDCRD, card_details_key},
    {18, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_NEAR_MINT], TOPIC_ADDCRD, card_details_key},
    {29, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_VERY_GOOD], TOPIC_ADDCRD, card_details_key},
};
// clang-format on

// clang-format off
const FormField card_goto_form[1] = {
    {13, 1, FIELD_WORD, 3, 0, &cat.card_num, TOPIC_CRDGO, nullptr},
};
// clang-format on

namespace {

// The UTF-8 details, edited in place in cur_details.
const FieldUtf8 kFullName{cat.cur_details.full_name, sizeof cat.cur_details.full_name};
// Only the member's address and size are taken, so the order in which cat is initialised does not
// matter. The size is in bytes, and one UTF-8 character can need up to four.
const FieldUtf8 kTeam{cat.cur_details.team, sizeof cat.cur_details.team};
const FieldUtf8 kLocation{cat.cur_details.location, sizeof cat.cur_details.location};
const FieldUtf8 kNote{cat.cur_details.note, sizeof cat.cur_details.note};

// A row holds its value as a plain void pointer, so the const is cast away to fit. The descriptor
// is a const object and must not be written through it; the text it refers to lives in cat.
void* utf8_value(const FieldUtf8& v)
{
    return const_cast<FieldUtf8*>(&v);
}

// The printed number, grader, grade and certificate take printable ASCII,
// the date its digits and dashes, the prices digits and a point.
bool ascii_char(char c)
{
    // Bytes of 0x80 and up fail whether char is signed or not: they are either negative or above
    // 0x7E.
    return c >= 0x20 && c <= 0x7E;
}

bool date_char(char c)
{
    // Judges one character by itself, so 2024--99 gets through; whether the text is a real date is
    // not settled here.
    return (c >= '0' && c <= '9') || c == '-';
}

bool price_char(char c)
{
    // A minus sign is refused, and the number of points is not counted.
    return (c >= '0' && c <= '9') || c == '.';
}

int edit_taking(const FormField& f, const int* keys, bool (*accept)(char))
{
    FormField plain = f;
    // The row's handler is the function that led here, so an editor that called it would go round
    // without end. The row is const and shared, hence the copy.
    plain.handler = nullptr;
    return field_edit_filtered(plain, keys, accept);
}

// A handler receives just the row and the exit keys, so each character test needs a small function
// of its own.
int ascii_field(const FormField& f, const int* keys)
{
    return edit_taking(f, keys, ascii_char);
}

int date_field(const FormField& f, const int* keys)
{
    return edit_taking(f, keys, date_char);
}

int price_field(const FormField& f, const int* keys)
{
    return edit_taking(f, keys, price_char);
}

}  // namespace

// clang-format off
const FormField details_shown[3] = {
    {13, 1, FIELD_WORD, 3, 0, &cat.card_num, TOPIC_CRDDETL, nullptr},
    {26, 1, FIELD_UPPER, 2, 0, cat.cur_card.type, TOPIC_CRDDETL, nullptr},
    {39, 1, FIELD_NAME, 25, 0, cat.cur_card.player, TOPIC_CRDDETL, nullptr},
};
// clang-format on

// clang-format off
const FormField details_form[11] = {
    {18, 3, FIELD_TEXT, 16, 0, cat.cur_details.printed, TOPIC_CRDDETL, ascii_field},
    {18, 4, FIELD_UTF8, 54, 0, utf8_value(kFullName), TOPIC_CRDDETL, nullptr},
    {18, 5, FIELD_UTF8, 30, 0, utf8_value(kTeam), TOPIC_CRDDETL, nullptr},
    {18, 7, FIELD_TEXT, 10, 0, cat.cur_details.grader, TOPIC_CRDDETL, ascii_field},
    {38, 7, FIELD_TEXT, 10, 0, cat.cur_details.grade, TOPIC_CRDDETL, ascii_field},
    {18, 8, FIELD_TEXT, 30, 0, cat.cur_details.certificate, TOPIC_CRDDETL, ascii_field},
    {18, 10, FIELD_TEXT, 10, 0, cat.detail_day, TOPIC_CRDDETL, date_field},
    {38, 10, FIELD_TEXT, 11, 0, cat.detail_paid, TOPIC_CRDDETL, price_field},
    {18, 11, FIELD_TEXT, 11, 0, cat.detail_graded, TOPIC_CRDDETL, price_field},
    {18, 13, FIELD_UTF8, 30, 0, utf8_value(kLocation), TOPIC_CRDDETL, nullptr},
    {18, 14, FIELD_UTF8, 54, 0, utf8_value(kNote), TOPIC_CRDDETL, nullptr},
};
// clang-format on

int open_entry_form(const char* title, const char* labels, int width, int height, const char* hint)
{
    // Saved before the hint replaces it; the caller owes a matching status_pop, and a win_close
    // for the returned handle.
    status_push();
    int handle = win_open(-1, -1, width, height, SCHEME_FORM, 2);
    win_title(title, 0, 0);
    scr_puts("~1~c~n");
    // The labels and the positions in the form's table must be changed together.
    scr_puts(labels);
    status_show(hint);
    return handle;
}

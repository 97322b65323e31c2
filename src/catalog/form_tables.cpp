// The field tables of the catalogue forms.
#include "catalog/form_tables.h"
#include "catalog/catalog.h"

#include "catalog/abbrev_list.h"
#include "model/records.h"
#include "help/topics.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"

const int entry_form_keys[4] = {KEY_ENTER_CODE, KEY_ESC_CODE, KEY_F10, 0};
const int goto_form_keys[3] = {KEY_ENTER_CODE, KEY_F10, 0};

// clang-format off
const FormField abbrev_form[2] = {
    {16, 1, FIELD_UPPER, 5, 0, cat.cur_abbrev.abbrev, TOPIC_ADDABRV, abbrev_code_field},
    {8, 3, FIELD_NAME, 25, 0, cat.cur_abbrev.name, TOPIC_ADDABRV, nullptr},
};
// clang-format on

// clang-format off
const FormField card_add_form[10] = {
    {13, 1, FIELD_WORD, 3, 0, &cat.card_num, TOPIC_ADDCRD, nullptr},
    {26, 1, FIELD_UPPER, 2, 0, cat.cur_card.type, TOPIC_ADDCRD, nullptr},
    {13, 3, FIELD_NAME, 25, 0, cat.cur_card.player, TOPIC_ADDCRD, nullptr},
    {38, 1, FIELD_UPPER, 1, 0, &cat.cur_card.cls, TOPIC_ADDCRD, nullptr},
    {7, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_MINT], TOPIC_ADDCRD, nullptr},
    {18, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_NEAR_MINT], TOPIC_ADDCRD, nullptr},
    {29, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_VERY_GOOD], TOPIC_ADDCRD, nullptr},
    {7, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_MINT], TOPIC_ADDCRD, nullptr},
    {18, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_NEAR_MINT], TOPIC_ADDCRD, nullptr},
    {29, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_VERY_GOOD], TOPIC_ADDCRD, nullptr},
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
    {38, 1, FIELD_UPPER, 1, 0, &cat.cur_card.cls, TOPIC_ADDCRD, nullptr},
    {13, 3, FIELD_NAME, 25, 0, cat.cur_card.player, TOPIC_ADDCRD, nullptr},
    {7, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_MINT], TOPIC_ADDCRD, nullptr},
    {18, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_NEAR_MINT], TOPIC_ADDCRD, nullptr},
    {29, 7, FIELD_FLOAT, 8, 2, cat.cur_card.price[COND_VERY_GOOD], TOPIC_ADDCRD, nullptr},
    {7, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_MINT], TOPIC_ADDCRD, nullptr},
    {18, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_NEAR_MINT], TOPIC_ADDCRD, nullptr},
    {29, 8, FIELD_QUANTITY, 8, 0, cat.cur_card.qty[COND_VERY_GOOD], TOPIC_ADDCRD, nullptr},
};
// clang-format on

// clang-format off
const FormField card_goto_form[1] = {
    {13, 1, FIELD_WORD, 3, 0, &cat.card_num, TOPIC_CRDGO, nullptr},
};
// clang-format on

int open_entry_form(const char* title, const char* labels, int width, int height, const char* hint)
{
    status_push();
    int handle = win_open(-1, -1, width, height, SCHEME_FORM, 2);
    win_title(title, 0, 0);
    scr_puts("~1~c~n");
    scr_puts(labels);
    status_show(hint);
    return handle;
}

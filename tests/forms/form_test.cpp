// The form driver: navigation between fields, on the Add New Card and Goto
// Card tables.
#include "catalog/form_tables.h"
#include "catalog/catalog.h"
#include "model/records.h"
#include "forms/form.h"
#include "screen/keys.h"
#include "../screen/session.h"

#include <cstring>

namespace {

// Runs scripted keys through form_edit and checks which fields the cursor visits, what key code
// comes back and what is left in the shared catalog record. A test loads its script with start,
// the form call uses it up, and the snaps taken on the way are turned into table positions
// afterwards. SetUp resets everything before each test, but calls within one test share cat, so
// typed values carry over.
class FormTest : public SessionTest {
protected:
    void SetUp() override
    {
        catalog_reset();
        fields_reset();
        forms_reset();
        std::memset(cat.cur_card.type, ' ', 2);
        std::memset(cat.cur_card.player, ' ', 25);
        cat.cur_card.player[25] = 0;
        cat.cur_card.cls = ' ';
    }

    // The field the cursor was in at each snap, by its table position.
    std::vector<int> fields_at_snaps(const FormField* table, int count)
    {
        std::vector<int> out;
        for (const auto& s : term().snaps()) {
            // Stays -1 when the cursor is in no field, so a stray position fails the comparison
            // instead of being skipped. The column range is half-open: column 13 with length 3
            // covers 13 to 15.
            int found = -1;
            for (int i = 0; i < count; ++i)
                if (s.cursor_row == table[i].row && s.cursor_col >= table[i].col &&
                    s.cursor_col < table[i].col + table[i].length)
                    found = i;
            out.push_back(found);
        }
        return out;
    }

    int card_form(const std::string& script, int start_field)
    {
        start(script);
        return form_edit(card_add_form, start_field, entry_form_keys);
    }
};

TEST_F(FormTest, NavigationOnAddNewCard)
{
    // clang-format off
    struct Case {
        const char* what;
        const char* script;
        int start;
        std::vector<int> visited;
    } cases[] = {
        {"Tab from the type goes to the class", "<Snap><Tab><Snap><Esc>", 1, {1, 3}},
        {"Enter from the type goes to the player", "<Enter><Snap><Esc>", 1, {2}},
        {"Left at the start of the player goes to the type", "<Left><Snap><Esc>", 2, {1}},
        {"Left at the start of the class goes to the type", "<Left><Snap><Esc>", 3, {1}},
        {"Up in the first field goes to the last", "<Up><Snap><Esc>", 0, {9}},
        {"Down goes by table order", "<Down><Snap><Down><Snap><Esc>", 1, {2, 3}},
        {"Tab runs along a line, then down", "<Tab><Snap><Tab><Snap><Tab><Snap><Esc>", 4, {5, 6, 7}},
        {"Shift-Tab runs back along a line", "<Shift-Tab><Snap><Shift-Tab><Snap><Esc>", 6, {5, 4}},
        {"a start beyond the last field starts on field 0", "<Snap><Esc>", 12, {0}},
        {"a full field moves on", "123<Snap><Esc>", 0, {1}},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(card_form(c.script, c.start), -1) << c.what;
        EXPECT_EQ(fields_at_snaps(card_add_form, 10), c.visited) << c.what;
    }
}

TEST_F(FormTest, EndsOfTheForm)
{
    EXPECT_EQ(card_form("<Enter>", 9), 13);
    EXPECT_EQ(card_form("<Down>", 9), 13);
    EXPECT_EQ(card_form("<Tab>", 9), 13);
    EXPECT_EQ(card_form("<F10>", 4), KEY_F10);
    EXPECT_EQ(card_form("<PgDn><Esc>", 4), -1);  // not an exit key of this form
}

TEST_F(FormTest, EscKeepsWhatWasTyped)
{
    EXPECT_EQ(card_form("ab<Esc>", 2), -1);
    // The first letter comes back as a capital, and the third position still holds the blank from
    // SetUp.
    EXPECT_EQ(std::string(cat.cur_card.player, 3), "Ab ");
    EXPECT_EQ(card_form("12<Esc>", 0), -1);
    EXPECT_EQ(cat.card_num, 12);
}

TEST_F(FormTest, OneFieldForm)
{
    // Tab and Down must not end this form, as they do on the last field of the card form, or the
    // snap and the 5 would never be reached.
    start("<Tab><Down><Right><Up><Snap>5<Enter>");
    EXPECT_EQ(form_edit(card_goto_form, 0, goto_form_keys), 13);
    EXPECT_EQ(fields_at_snaps(card_goto_form, 1), std::vector<int>{0});
    EXPECT_EQ(cat.card_num, 5);
}

// A handler may run a form of its own and send the outer form elsewhere.
int nested_calls = 0;
// The inner form reads on in the same script and takes the 9 and its Enter. Setting form_field to
// 7 and returning Down makes the outer form step on from 7, not from field 2 that called, so it
// lands on 8.
int nested_handler(const FormField&, const int*)
{
    ++nested_calls;
    int inner = form_edit(card_goto_form, 0, goto_form_keys);
    EXPECT_EQ(inner, 13);
    forms.form_field = 7;  // go on from the Mint quantity
    return KEY_DOWN_CODE;
}

TEST_F(FormTest, FormFieldIsSavedAroundEveryCall)
{
    FormField table[10];
    std::memcpy(static_cast<void*>(table), card_add_form, sizeof table);
    table[2].handler = nested_handler;
    start("<Enter>9<Enter><Snap><Esc>");
    // 42 plays a caller's own position; it must be back after the call although the handler wrote
    // 7.
    forms.form_field = 42;
    EXPECT_EQ(form_edit(table, 1, 10, entry_form_keys), -1);
    EXPECT_EQ(nested_calls, 1);
    EXPECT_EQ(fields_at_snaps(table, 10), std::vector<int>{8});
    EXPECT_EQ(forms.form_field, 42);
    EXPECT_EQ(cat.card_num, 9);
}

TEST_F(FormTest, ShowDrawsEveryField)
{
    start("");
    cat.card_num = 27;
    std::memcpy(cat.cur_card.type, "AB", 2);
    card_set_price(cat.cur_card, COND_MINT, 12.5f);
    card_set_qty(cat.cur_card, COND_VERY_GOOD, 3);
    form_show(card_add_form);
    // Numbers stand at the right of their fields: 27 in three columns gets one blank, 12.5 in
    // eight gets two decimals and three blanks.
    EXPECT_EQ(row_text(1, 13, 3), " 27");
    EXPECT_EQ(row_text(1, 26, 2), "AB");
    EXPECT_EQ(row_text(7, 7, 8), "   12.50");
    EXPECT_EQ(row_text(8, 29, 8), "       3");
}

}  // namespace

// The Abbreviation List and Add New Abbreviation.
#include "catalog/abbrev_list.h"
#include "catalog/catalog.h"

#include "catalog/form_tables.h"
#include "model/records.h"
#include "model/text.h"
#include "forms/form.h"
#include "help/topics.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/picklist.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cctype>
#include <cstring>

namespace {

// Runs the pick list over the abbreviation file and the form that adds to it. Both work through
// the shared record cat.cur_abbrev: rows are drawn from it, the form edits and inserts it, and a
// choice is copied from it into cat.cur_set. Adding an entry from within the list also chooses it,
// while an empty file leads straight to the form.
constexpr int kRowWidth = 33;

const char* const kListHint =
    "~O \x18 ~o ~O \x19 ~o ~O PgDn ~o ~O PgUp ~o-Select ~O A ~o-Add ~O D ~o-Delete ~O ESC ~o-Exit ~O F1 ~o-Help";

void draw_row(int)
{
    std::string line = "~1" + field_text(cat.cur_abbrev.abbrev, 5) + "  " + field_text(cat.cur_abbrev.name, 25);
    scr_puts(line.c_str());
}

ListDesc abbrev_desc()
{
    return {cat.FABRV, &cat.cur_abbrev, draw_row, kRowWidth, TOPIC_ABRVMN};
}

bool abbrev_char_ok(char c)
{
    return c == ' ' || file_name_char_ok(c);
}

}  // namespace

// The edited copy carries no handler, so the editor gets a field that does not lead back here.
int abbrev_code_field(const FormField& field, const int* keys)
{
    FormField plain = field;
    plain.handler = nullptr;
    return field_edit_filtered(plain, keys, abbrev_char_ok);
}

int abbrev_add()
{
    int handle =
        open_entry_form("~0>~2 Add New Abbreviation ~0<", "  Abbreviation: #####~n~n  Name: #########################");
    // The code fills all five bytes and has no terminator, unlike the name, which ends in a zero
    // at index 25.
    std::memcpy(cat.cur_abbrev.abbrev, "_____", 5);
    std::memset(cat.cur_abbrev.name, ' ', 25);
    cat.cur_abbrev.name[25] = 0;
    int added = 0;
    for (;;) {
        form_show(abbrev_form);
        int r = form_edit(abbrev_form, 0, entry_form_keys);
        if (r != KEY_ENTER_CODE && r != KEY_F10) break;
        // Blanks are replaced before the lookup so that the key tested is the key stored: "AB" and
        // three blanks is looked up and inserted as "AB___".
        for (char& c : cat.cur_abbrev.abbrev)
            if (c == ' ') c = '_';
        // Nonzero means the code is still free. For a duplicate the loop shows the form again with
        // the typed text kept.
        if (db_exists(cat.FABRV, cat.cur_abbrev.abbrev) != 0) {
            status_push();
            status_show("One Moment..  Adding Abbreviation To List");
            if (db_insert(cat.FABRV, &cat.cur_abbrev) != 0) fatal_file_error("Cannot Add Abrv!");
            status_pop();
            added = 1;
            break;
        }
        msg_box("Abbreviation Already Exists!", nullptr);
    }
    win_close(handle);
    status_pop();
    return added;
}

int abbrev_list(const FormField&, const int*)
{
    int handle = list_open(
        38, "~0>~2 Abbreviation List ~0<", kListHint,
        "~1~c~n  Abbrv  Name                     ~2~n  \xc4\xc4\xc4\xc4\xc4  "
        "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4~1");
    const ListDesc list = abbrev_desc();
    ListPos pos;
    int choice = KEY_ESC_CODE;
    bool chosen = false;
    // A second pass comes only after the last entry was deleted; it offers the form again, and
    // declining that leaves the list.
    for (bool restart = true; restart;) {
        restart = false;
        if (db_count(cat.FABRV) == 0 && !abbrev_add()) break;
        AbbrevRec scratch;
        // Only the position this search leaves in FABRV matters, so its result is ignored and the
        // record goes to scratch.
        db_find(cat.FABRV, cat.cur_set.abbrev, &scratch);
        list_start(pos, db_pos(cat.FABRV), 0);
        list_run(list, pos, [&](int key, ListPos& at) {
            if (key == 'A' || key == 'a') {
                if (!abbrev_add()) return ListStep::stay;
                list_start(at, db_pos(cat.FABRV), 0);
                choice = KEY_F10;
                chosen = true;
                return ListStep::end;
            }
            if (key == 'D' || key == 'd') {
                if (!list_delete(list, at, "WARNING: This Will Erase This Entry, Continue? ", TOPIC_ERASE,
                                 "Can Not Find ABBRV Before Delete", "Cannot Delete Record In FABRV."))
                    return ListStep::stay;
                restart = db_count(cat.FABRV) == 0;
                return restart ? ListStep::end : ListStep::redraw;
            }
            if (key == KEY_ENTER_CODE || key == KEY_LEFT_CODE || key == KEY_RIGHT_CODE) {
                choice = key == KEY_ENTER_CODE ? KEY_F10 : key;
                chosen = true;
                return ListStep::end;
            }
            return key == KEY_ESC_CODE ? ListStep::end : ListStep::stay;
        });
    }
    list_close(handle);
    // Without a choice cur_set keeps its old abbreviation and name.
    if (!chosen) return KEY_ESC_CODE;
    // Drawing rows also uses cur_abbrev, so the chosen record is read again before it is copied.
    if (!list_read(list, pos)) fatal_file_error("Read Error In Reg At Select FABRV..");
    std::memcpy(cat.cur_set.abbrev, cat.cur_abbrev.abbrev, 5);
    std::memcpy(cat.cur_set.name, cat.cur_abbrev.name, 26);
    return choice;
}

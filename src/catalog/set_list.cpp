// Available Sets, Add New Set and Card Inventory.
#include "catalog/set_list.h"
#include "catalog/catalog.h"

#include "catalog/abbrev_list.h"
#include "catalog/card_list.h"
#include "catalog/form_tables.h"
#include "catalog/price_dir.h"
#include "model/details.h"
#include "model/records.h"
#include "model/text.h"
#include "model/trash.h"
#include "dates/dates.h"
#include "forms/form.h"
#include "help/topics.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/picklist.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cstdio>
#include <cstring>
#include <string>

// clang-format off
const FormField set_form[3] = {
    {8, 1, FIELD_SET_YEAR, 4, 0, &cat.cur_set.year, TOPIC_ADDSET, nullptr},
    {28, 1, FIELD_UPPER, 5, 0, cat.cur_set.abbrev, TOPIC_ADDSET, abbrev_list},
    {8, 3, FIELD_NAME, 25, 0, cat.cur_set.name, TOPIC_ADDSET, abbrev_list},
};
// clang-format on

namespace {

constexpr int kRowWidth = 37;

const char* const kListHint =
    "~O \x18 ~o ~O \x19 ~o ~O PgDn ~o ~O PgUp ~o-Select ~O A ~o-Add ~O D ~o-Delete ~O ESC ~o-Exit ~O F1 ~o-Help";

void draw_row(int)
{
    scr_printf("~1%s%s %s", year_cell(cat.cur_set.year).c_str(), field_text(cat.cur_set.abbrev, 5).c_str(),
               field_text(cat.cur_set.name, 25).c_str());
}

// What the list's search looks in: the abbreviation and the name, apart,
// so that no text is found across the two.
std::string set_search_text()
{
    return std::string(cat.cur_set.abbrev, strnlen(cat.cur_set.abbrev, sizeof cat.cur_set.abbrev)) + "\n" +
           std::string(cat.cur_set.name, strnlen(cat.cur_set.name, sizeof cat.cur_set.name));
}

ListDesc set_desc()
{
    return {cat.FSET, &cat.cur_set, draw_row, kRowWidth, TOPIC_SETMN, 0, nullptr, set_search_text};
}

// The starting position: the set chosen last, else the first set of this
// year (or the one after where it would stand).
void start_position(ListPos& pos)
{
    int32_t count = db_count(cat.FSET);
    if (cat.open_set_recno >= 0) {
        int32_t p = cat.open_set_recno < count ? cat.open_set_recno : count - 1;
        db_set_pos(cat.FSET, p - 1);
        db_next(cat.FSET, &cat.cur_set);
        list_start(pos, p, 0);
        return;
    }
    std::memset(&cat.cur_set, 0, sizeof cat.cur_set);
    DateTime now;
    datetime_now(now);
    cat.cur_set.year = static_cast<uint8_t>(now.year < 1900 || now.year > 2155 ? 0 : now.year - 1900);
    db_find(cat.FSET, &cat.cur_set, &cat.cur_set);
    int32_t p = db_pos(cat.FSET);
    list_start(pos, p < count ? p : count - 1, 0);
}

// Deletes the set read into cur_set: its index entry, its card data file
// and its cards' details go to the trash in one transaction.
int erase_set(int slot)
{
    if (cat.fcard_open && std::memcmp(&cat.open_set, &cat.cur_set, sizeof cat.cur_set) == 0) card_file_close();
    // Details taken here (no set's file is open) are let go again after.
    bool took = !details_taken(data_path());
    if (took && details_begin(data_path()) != 0) return -1;
    int r = trash_delete_set(slot, cat.cur_set);
    if (took) details_end();
    return r;
}

// Enter: opens the chosen set's card data file.
int choose_set(const ListPos& pos)
{
    if (!list_read(set_desc(), pos)) fatal_file_error("Read Error In Reg At Select FSET..");
    int32_t recno = db_pos(cat.FSET);
    if (cat.fcard_open && std::memcmp(&cat.cur_set, &cat.open_set, sizeof cat.cur_set) == 0 &&
        recno == cat.open_set_recno)
        return SET_ALREADY_OPEN;
    card_file_close();
    cat.open_set = cat.cur_set;
    cat.open_set_recno = recno;
    int opened = card_file_open_of(cat.cur_set);
    if (opened == CARD_OUT_OF_ORDER) return SET_NONE;  // refused, and said so: nothing is open
    if (opened < 0) fatal_file_error("Cannot Find Card Data File");
    return SET_CHOSEN;
}

// Adds the set: its index entry and its card data file with the header
// record, in one transaction, so that the index never names a set without
// its file. A file that already holds cards is kept, with its header record
// rewritten to name this set, so no card is ever lost to an add. True when
// such cards were kept.
bool add_set_with_file()
{
    if (card_def_for(cat.cur_set) != 0) fatal_file_error("Cannot Create Card Data File In Add");
    card_file_close();
    CardRec header;
    card_make_header(header, cat.cur_set);
    int slot = db_open(card_def());
    bool kept = slot >= 0 && db_count(slot) > 1;
    if (slot >= 0 && !kept) db_close(slot);
    if (db_begin() != 0) fatal_file_error("Cannot Add Set!");
    if (kept) {
        CardRec old;
        bool has_header = db_find(slot, &header, &old) == 0;
        int w = has_header ? db_update(slot, &header) : db_insert(slot, &header);
        if (w != 0) fatal_file_error("Cannot Write Card Data File Header In Add");
    } else if (db_create_with(card_def(), &header) != 0) {
        fatal_file_error("Cannot Create Card Data File In Add");
    }
    if (db_insert(cat.FSET, &cat.cur_set) != 0) fatal_file_error("Cannot Add Set!");
    if (db_commit() != 0) fatal_file_error("Cannot Write Card Data File Header In Add");
    cat.cur_card = header;
    if (kept && db_close(slot) != 0) fatal_file_error("Cannot Write Card Data File Header In Add");
    return kept;
}

}  // namespace

int set_add()
{
    // The year's own line says how it is typed: 24 alone is 1924.
    int handle = open_entry_form("~0>~2 Add New Set ~0<",
                                 "  Year: ####  Abbreviation: #####~n~n  Name: #########################~n"
                                 "~2 Year: 91 for 1991, or all four digits~1");
    std::memset(cat.cur_set.abbrev, ' ', 5);
    cat.cur_set.year = YEAR_NONE;
    std::memset(cat.cur_set.name, ' ', 25);
    cat.cur_set.name[25] = 0;
    int count = 0;
    int32_t last_added = -1;
    for (;;) {
        form_show(set_form);
        int r = form_edit(set_form, 0, entry_form_keys);
        if (r == -1) break;
        if (r == KEY_ENTER_CODE) r = KEY_F10;
        if (r != KEY_F10) continue;
        if (db_find(cat.FABRV, cat.cur_set.abbrev, &cat.cur_abbrev) != 0) {
            msg_box("Must Have Company Abbreviation", nullptr);
            continue;
        }
        if (cat.cur_set.year == YEAR_NONE) {
            msg_box("Must Have Year!", nullptr);
            continue;
        }
        if (db_exists(cat.FSET, &cat.cur_set) == 0) {
            msg_box("Set Already Exists!", nullptr);
            continue;
        }
        status_push();
        status_show("One Moment..  Adding Set To List");
        bool kept = add_set_with_file();
        db_exists(cat.FSET, &cat.cur_set);
        last_added = db_pos(cat.FSET);
        status_pop();
        if (kept) status_show("Card Data File Found..  Its Cards Are Kept In This Set");
        ++count;
    }
    // The set list goes on from the set added last.
    if (last_added >= 0) db_set_pos(cat.FSET, last_added);
    win_close(handle);
    status_pop();
    return count;
}

int set_list()
{
    if (cat.FSET < 0) price_directory_check();
    if (cat.FSET < 0) {
        msg_box("No Book Price Directory..  Check Disk Or Configuation For Error..", nullptr);
        return SET_NONE;
    }
    int handle = list_open(
        41, "~0>~2 Available Sets ~0<", kListHint,
        "~1~c~n  Year Abrv. Name                     ~2~n  \xc4\xc4\xc4\xc4 \xc4\xc4\xc4\xc4\xc4 "
        "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4~1");
    auto leave = [&](int result) {
        list_close(handle);
        return result;
    };
    const ListDesc list = set_desc();
    ListPos start;
    for (;;) {
        if (db_count(cat.FSET) == 0 && set_add() == 0) return leave(SET_NONE);
        start_position(start);
        bool restart = false;
        int key = list_run(list, start, [&](int k, ListPos& pos) {
            switch (k) {
            case 'A':
            case 'a':
                if (set_add() == 0) return ListStep::stay;
                list_start(pos, db_pos(cat.FSET), 0);
                return ListStep::redraw;
            case 'D':
            case 'd':
                list_delete(list, pos, "WARNING: This Will Erase This Card Set, Continue? ", TOPIC_ERASE,
                            "Can Not Find Set Before Delete", "Cannot Delete Record In FSET.", erase_set);
                restart = db_count(cat.FSET) == 0;
                return restart ? ListStep::end : ListStep::redraw;
            case KEY_ALT_C:  // another price directory
                change_disk();
                return ListStep::end;
            case KEY_ENTER_CODE:
            case KEY_ESC_CODE: return ListStep::end;
            default: return ListStep::stay;
            }
        });
        if (restart) continue;
        if (key == KEY_ALT_C) return leave(SET_PATH_CHANGED);
        if (key == KEY_ESC_CODE) return leave(SET_NONE);
        list_close(handle);
        return choose_set(start);
    }
}

void card_inventory()
{
    for (;;) {
        int r = set_list();
        if (r == SET_PATH_CHANGED) continue;
        if (r < 0) return;
        card_list();
    }
}

// The catalogue screens' working records and open files.
#include "catalog/catalog.h"
#include "model/details.h"
#include "model/history.h"
#include "model/text.h"
#include "model/trash.h"
#include "screen/dialogs.h"

#include <string>

CatalogState cat;

void catalog_reset()
{
    cat = CatalogState{};
    model_reset();
    cat.FSET = -1;
    cat.FCARD = 0;
    cat.FABRV = -1;
    cat.open_set_recno = -1;
}

int card_file_open()
{
    card_file_close();
    int slot = db_open(card_def());
    if (slot < 0) return slot;
    // A file whose cards are out of order is not worked on: a search would
    // miss cards and an insert would put a second card of a number in it.
    if (!card_keys_in_order(slot)) {
        db_close(slot);
        std::string name = card_def().name;
        name = name.substr(name.rfind('/') + 1);
        std::string text = visible_markup(name, 20) + ": Cards Out Of Order, Not Opened..  Run vlmtool check";
        msg_box(text.c_str(), nullptr);
        return CARD_OUT_OF_ORDER;
    }
    cat.FCARD = static_cast<int16_t>(slot);
    cat.fcard_open = true;
    return slot;
}

int card_file_open_of(const DirEntry& set)
{
    if (card_def_for(set) != 0) {
        card_file_close();
        return -1;
    }
    return card_file_open();
}

int card_file_close()
{
    // The trash a delete took goes too, whether a set's file is open or not.
    int t = trash_end();
    if (!cat.fcard_open) return t;
    cat.fcard_open = false;
    // The history and details a change of the set's cards took go with the set.
    int h = history_end();
    int d = details_end();
    return db_close(cat.FCARD) == 0 && h == 0 && d == 0 && t == 0 ? 0 : -1;
}

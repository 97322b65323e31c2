// vlmtool export: the whole collection as CSV, one row per card.
#include "tool/vlmtool.h"
#include "tool/csv.h"
#include "tool/internal.h"

#include "store/db.h"

namespace {

const char* const kHelp =
    "Writes every card of the collection in DIR as CSV (RFC 4180, UTF-8) on\n"
    "standard output, after a header row. Years of the 1900s are written as two\n"
    "digits (91), years from 2000 on as four (2024). A text cell that begins with = + - @\n"
    "or ' is written with a ' in front, which import and import-prices drop again.\n";

void write_cards(VlmTool& t, const IndexedSet& set, int slot)
{
    std::string abbrev = csv_text_cell(utf8_of_field(set.entry.abbrev, 5));
    std::string name = csv_text_cell(utf8_of_field(set.entry.name, 26));
    std::string year = csv_year_text(set.entry.year);
    CardRec c;
    db_set_pos(slot, 0);  // record 0 is the header record
    while (db_next(slot, &c) == 0) {
        std::fprintf(t.out, "%s,%s,%s,%u,%s,%s,%s,%.2f,%.2f,%.2f,%d,%d,%d\r\n", year.c_str(), abbrev.c_str(),
                     name.c_str(), card_number(c), csv_text_cell(utf8_of_field(c.type, 2)).c_str(),
                     csv_text_cell(utf8_of_field(c.player, 26)).c_str(),
                     csv_text_cell(utf8_of_field(&c.cls, 1)).c_str(), card_price(c, 0), card_price(c, 1),
                     card_price(c, 2), card_qty(c, 0), card_qty(c, 1), card_qty(c, 2));
    }
}


int export_collection(VlmTool& t)
{
    int index = tool_open_index(t);
    if (index < 0) return TOOL_FAULTS;
    std::fprintf(t.out,
                 "year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,"
                 "price_very_good,quantity_mint,quantity_near_mint,quantity_very_good\r\n");
    int result = TOOL_OK;
    for (const IndexedSet& set : indexed_sets(index)) {
        int slot = tool_open_set(t, set);
        if (slot < 0) {
            result = TOOL_FAULTS;
            continue;
        }
        write_cards(t, set, slot);
        db_close(slot);
    }
    db_close(index);
    return result;
}

}  // namespace

const ToolCommand tool_export_command = {"export",         "[DIR]", "the collection as CSV on standard output",
                                         kHelp,            {},      {},
                                         {ToolOperand::folder}, [](VlmTool& t, const ToolArgs&) { return export_collection(t); }};

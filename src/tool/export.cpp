// vlmtool export: the whole collection as CSV, one row per card, with a
// row for each set without cards and for each company the sets do not
// name as it is; or, with --history, the price history, one row per entry.
#include "tool/vlmtool.h"
#include "tool/csv.h"
#include "tool/internal.h"

#include "model/history.h"
#include "store/db.h"

#include <cstring>
#include <map>
#include <string>

namespace {

const char* const kHelp =
    "Writes every card of the collection in DIR as CSV (RFC 4180, UTF-8) on\n"
    "standard output, after a header row. Years of the 1900s are written as two\n"
    "digits (91), years from 2000 on as four (2024). A set without cards is a\n"
    "row without a card number; a company that no set names, or whose name is\n"
    "not that of its first set, is a row without a year and card number (its\n"
    "name in set_name), before the others. A text cell that begins with = + - @\n"
    "or ' is written with a ' in front, which import and import-prices drop again.\n"
    "vlmtool import reads the file back into an empty folder as the same collection.\n"
    "  --history   the price history (PRICEHIS.HIS) instead: one row per entry,\n"
    "              with its date and kind (before: the prices before the card's\n"
    "              first change, dated with it; price: its prices from that day),\n"
    "              which vlmtool import reads back\n";

const char* const kCardHeader =
    "year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,"
    "price_very_good,quantity_mint,quantity_near_mint,quantity_very_good\r\n";
const char* const kHistoryHeader =
    "year,abbreviation,number,type,date,kind,price_mint,price_near_mint,price_very_good\r\n";

// The cards of a set; a set without cards is one row without a card number.
void write_cards(VlmTool& t, const IndexedSet& set, int slot)
{
    std::string abbrev = csv_text_cell(utf8_of_field(set.entry.abbrev, 5));
    std::string name = csv_text_cell(utf8_of_field(set.entry.name, 26));
    std::string year = csv_year_text(set.entry.year);
    CardRec c;
    db_set_pos(slot, 0);  // record 0 is the header record
    bool any = false;
    while (db_next(slot, &c) == 0) {
        any = true;
        std::fprintf(t.out, "%s,%s,%s,%u,%s,%s,%s,%.2f,%.2f,%.2f,%d,%d,%d\r\n", year.c_str(), abbrev.c_str(),
                     name.c_str(), card_number(c), csv_text_cell(utf8_of_field(c.type, 2)).c_str(),
                     csv_text_cell(utf8_of_field(c.player, 26)).c_str(),
                     csv_text_cell(utf8_of_field(&c.cls, 1)).c_str(), card_price(c, 0), card_price(c, 1),
                     card_price(c, 2), card_qty(c, 0), card_qty(c, 1), card_qty(c, 2));
    }
    if (!any) std::fprintf(t.out, "%s,%s,%s,,,,,,,,,,\r\n", year.c_str(), abbrev.c_str(), name.c_str());
}

// The companies an import of the sets alone would not make as they are:
// those no set names, and those whose name is not that of their first set
// (an import names a new company after the set that brings it).
void write_companies(VlmTool& t, const std::vector<IndexedSet>& sets)
{
    DbDef def = def_named(abbrev_def(), t.dir + "FABRV.DAT");
    int slot = db_open(def);
    if (slot < 0) return;  // no companies: the sets' rows bring theirs
    std::map<std::string, std::string> first_name;  // abbreviation -> name of its first set
    for (const IndexedSet& s : sets) first_name.emplace(std::string(s.entry.abbrev, 5), std::string(s.entry.name, 26));
    AbbrevRec a;
    for (int ok = db_first(slot, &a); ok == 0; ok = db_next(slot, &a)) {
        auto it = first_name.find(std::string(a.abbrev, 5));
        if (it != first_name.end() && std::memcmp(it->second.data(), a.name, 26) == 0) continue;
        std::fprintf(t.out, ",%s,%s,,,,,,,,,,\r\n", csv_text_cell(utf8_of_field(a.abbrev, 5)).c_str(),
                     csv_text_cell(utf8_of_field(a.name, 26)).c_str());
    }
    db_close(slot);
}

int export_history(VlmTool& t)
{
    std::fputs(kHistoryHeader, t.out);
    int slot = tool_open_history(t);
    if (slot == -2) return TOOL_FAULTS;
    if (slot < 0) return TOOL_OK;  // no history yet: the header alone
    int skipped = history_scan(slot, {}, [&](int, const HistoryRec& rec) {
        HistoryEntry e = history_entry(rec);
        CardRec c{};
        std::memcpy(c.number, rec.number, 2);
        std::fprintf(t.out, "%s,%s,%u,%s,%s,%s,%.2f,%.2f,%.2f\r\n", csv_year_text(rec.year).c_str(),
                     csv_text_cell(utf8_of_field(rec.abbrev, 5)).c_str(), card_number(c),
                     csv_text_cell(utf8_of_field(rec.type, 2)).c_str(), history_day_text(history_rec_day(rec)).c_str(),
                     e.before ? "before" : "price", e.price[0], e.price[1], e.price[2]);
    });
    db_close(slot);
    return tool_history_skipped(t, skipped, TOOL_OK);
}


int export_collection(VlmTool& t, const ToolArgs& args)
{
    if (args.has("history")) return export_history(t);
    int index = tool_open_index(t);
    if (index < 0) return TOOL_FAULTS;
    std::vector<IndexedSet> sets = indexed_sets(index);
    std::fputs(kCardHeader, t.out);
    write_companies(t, sets);
    int result = TOOL_OK;
    for (const IndexedSet& set : sets) {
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

const ToolCommand tool_export_command = {"export",
                                         "[--history] [DIR]",
                                         "the collection (or its price history)\nas CSV on standard output",
                                         kHelp,
                                         {{"history"}},
                                         {},
                                         {ToolOperand::folder},
                                         export_collection};

// vlmtool export: the whole collection as CSV, one row per card, with a
// row for each set without cards and for each company the sets do not
// name as it is; or, with --history, the price history, one row per entry.
#include "tool/vlmtool.h"
#include "tool/csv.h"
#include "tool/internal.h"

#include "model/details.h"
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
    "When a card has details, eleven columns follow the card's: printed_number,\n"
    "full_name, team, grader, grade, certificate, purchase_date, purchase_price,\n"
    "location, note, graded_price; a collection without details has none.\n"
    "  --history   the price history (PRICEHIS.HIS) instead: one row per entry,\n"
    "              with its date and kind (before: the prices before the card's\n"
    "              first change, dated with it; price: its prices from that day),\n"
    "              which vlmtool import reads back\n";

const char* const kHistoryHeader =
    "year,abbreviation,number,type,date,kind,price_mint,price_near_mint,price_very_good\r\n";

// The detail cells of a row: none without details in the collection, else
// a comma and a cell for each (empty for a card without details).
std::string detail_cells(bool with_details, const DetailRec* d)
{
    std::string s;
    if (!with_details) return s;
    for (int i = 0; i < DETAIL_FIELD_COUNT; ++i) {
        auto f = static_cast<DetailField>(i);
        std::string v = d ? detail_get(*d, f) : "";
        s += ',';
        s += detail_field_size(f) > 0 ? csv_text_cell(v) : v;  // dates and prices are not texts
    }
    return s;
}

// A card's row.
void write_card(VlmTool& t, const IndexedSet& set, const CardRec& c, bool with_details, const DetailRec* d)
{
    std::fprintf(t.out, "%s,%s,%s,%u,%s,%s,%s,%.2f,%.2f,%.2f,%d,%d,%d%s\r\n", csv_year_text(set.entry.year).c_str(),
                 csv_text_cell(utf8_of_field(set.entry.abbrev, 5)).c_str(),
                 csv_text_cell(utf8_of_field(set.entry.name, 26)).c_str(), card_number(c),
                 csv_text_cell(utf8_of_field(c.type, 2)).c_str(), csv_text_cell(utf8_of_field(c.player, 26)).c_str(),
                 csv_text_cell(utf8_of_field(&c.cls, 1)).c_str(), card_price(c, 0), card_price(c, 1), card_price(c, 2),
                 card_qty(c, 0), card_qty(c, 1), card_qty(c, 2), detail_cells(with_details, d).c_str());
}

// A set without cards: one row without a card number.
void write_empty_set(VlmTool& t, const IndexedSet& set, bool with_details)
{
    std::fprintf(t.out, "%s,%s,%s,,,,,,,,,,%s\r\n", csv_year_text(set.entry.year).c_str(),
                 csv_text_cell(utf8_of_field(set.entry.abbrev, 5)).c_str(),
                 csv_text_cell(utf8_of_field(set.entry.name, 26)).c_str(), detail_cells(with_details, nullptr).c_str());
}

// The companies an import of the sets alone would not make as they are:
// those no set names, and those whose name is not that of their first set
// (an import names a new company after the set that brings it).
void write_companies(VlmTool& t, const std::vector<IndexedSet>& sets, bool with_details)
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
        std::fprintf(t.out, ",%s,%s,,,,,,,,,,%s\r\n", csv_text_cell(utf8_of_field(a.abbrev, 5)).c_str(),
                     csv_text_cell(utf8_of_field(a.name, 26)).c_str(), detail_cells(with_details, nullptr).c_str());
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
    // The detail columns only when a card has details, so that the export of
    // a collection without them is what it always was.
    int details = tool_open_details(t);
    if (details == -2) {
        db_close(index);
        return TOOL_FAULTS;
    }
    bool with = details >= 0 && db_count(details) > 0;
    std::fputs(csv_export_header(with).c_str(), t.out);
    write_companies(t, sets, with);
    int result = TOOL_OK;
    if (!tool_walk_cards(
            t, sets, details,
            [&](const IndexedSet& set, const CardRec& c, const DetailRec* d) { write_card(t, set, c, with, d); },
            [&](const IndexedSet& set, int cards) {
                if (cards == 0) write_empty_set(t, set, with);
            }))
        result = TOOL_FAULTS;
    if (details >= 0) db_close(details);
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

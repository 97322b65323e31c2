// vlmtool needed: the want list. For every set (or one), the single cards
// missing for its next complete set in one condition, as the needed cards
// report chooses them, with their book prices and what completing each set
// and all of them costs.
#include "tool/vlmtool.h"
#include "tool/csv.h"
#include "tool/internal.h"

#include "store/db.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each set's card data file is read twice through one slot: the first pass finds how many complete
// sets there are, the second writes the cards that hold the next one back. The options are settled
// and the list of sets narrowed before the first output, so a wrong option or an unknown set
// prints no rows. Each set's sums are added to a running total once its file has been read to the
// end, and that total makes the last line. Money is kept in whole cents throughout and becomes
// text only when printed.
const char* const kHelp =
    "Prints, for every set of the collection in DIR, the single cards it takes\n"
    "to make the next complete set, with their book prices and the cost of each\n"
    "set and of all sets. The complete sets are the smallest quantity that a\n"
    "single card of the set (number other than 0) is held in, 0 when that is\n"
    "negative; every single card held no more often than that is needed, once.\n"
    "Set cards (number 0) take no part. Sums are of the prices as listed, to the\n"
    "cent.\n"
    "  --set YEAR ABBREVIATION  one set only (YEAR 91 or 1991, 2024)\n"
    "  --condition C            quantities and prices of Mint (M, the default),\n"
    "                           Near Mint (N) or Very Good (V)\n"
    "  --csv                    CSV with a header row: a row (kind \"card\") for\n"
    "                           each needed card, then one (\"set\") for each\n"
    "                           set and one (\"all\") for all sets, whose cards\n"
    "                           column counts the cards and price sums them\n";

// Sums of cents: a set may hold millions of cards at the largest price.
using Cents = __int128;

std::string cents_text(Cents cents)
{
    // Negating in the unsigned type keeps even the most negative value well defined.
    unsigned __int128 u = cents < 0 ? -static_cast<unsigned __int128>(cents) : static_cast<unsigned __int128>(cents);
    std::string digits;
    // Digits are taken from the right by hand, as printf has no conversion for 128-bit integers.
    // The digits.empty() test forces one round, so 5 cents gives "0.05"; -1234 gives "12", then
    // ".34", then the sign: "-12.34".
    for (unsigned __int128 whole = u / 100; digits.empty() || whole > 0; whole /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
    char part[4];
    std::snprintf(part, sizeof part, ".%02d", static_cast<int>(u % 100));
    return (cents < 0 ? "-" : "") + digits + part;
}

// A price as listed, in whole cents; one that is not a number or beyond any
// book price (a damaged card) counts as 0, as in movers.
Cents price_cents(float price)
{
    // Rounding matters because a float seldom holds a price exactly: 1.15 is stored slightly below
    // and a cut would give 114 cents. The range test comes before llround, whose result is
    // unspecified for a value that does not fit.
    double c = static_cast<double>(price) * 100.0;
    return std::isfinite(c) && std::fabs(c) < 1e15 ? std::llround(c) : 0;
}

// UTF-8 text padded with blanks to width characters.
std::string padded(const std::string& s, size_t width)
{
    size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted, so "é" (two bytes)
    // counts as one. A printf width counts bytes and would leave such names a column short.
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
    return chars >= width ? s : s + std::string(width - chars, ' ');
}

struct Totals {
    long long cards = 0;
    Cents cents = 0;
};

// One set: its complete sets and needed cards, written out; false when its
// card data file cannot be opened (said on err).
bool set_needed(VlmTool& t, const IndexedSet& s, int cond, bool csv, Totals& all)
{
    int slot = tool_open_set(t, s);
    if (slot < 0) return false;
    // INT_MAX stands for "no single card seen yet".
    int smallest = INT_MAX;
    CardRec c;
    db_set_pos(slot, 0);  // record 0 is the header record
    while (db_next(slot, &c) == 0)
        if (card_number(c) != 0 && card_qty(c, cond) < smallest) smallest = card_qty(c, cond);
    // Quantities 3, 1, 2, 1 give 1 complete set. A set without single cards gives 0, as does a
    // negative quantity. Since INT_MAX becomes 0 here, complete + 1 below cannot overflow.
    int complete = smallest == INT_MAX || smallest < 0 ? 0 : smallest;

    std::string year = csv_year_text(s.entry.year), abbrev = utf8_of_field(s.entry.abbrev, 5),
                name = utf8_of_field(s.entry.name, 26);
    // Fills the columns year to complete_sets, the same for the card rows and the set row.
    std::string set_cells = year + "," + csv_text_cell(abbrev) + "," + csv_text_cell(name) + "," +
                            std::to_string(complete);
    if (!csv)
        std::fprintf(t.out, "%s %s %s: %d complete set%s\n", year.c_str(), abbrev.c_str(), name.c_str(), complete,
                     complete == 1 ? "" : "s");
    Totals set;
    // The first pass left the position at the end, so the second has to start over.
    db_set_pos(slot, 0);
    while (db_next(slot, &c) == 0) {
        // With quantities 3, 1, 2, 1 the two cards held once are listed. A card held -1 times is
        // still listed, and priced, only once.
        if (card_number(c) == 0 || card_qty(c, cond) > complete) continue;
        Cents cents = price_cents(card_price(c, cond));
        ++set.cards;
        set.cents += cents;
        std::string type = utf8_of_field(c.type, 2), cls = utf8_of_field(&c.cls, 1),
                    player = utf8_of_field(c.player, 26);
        if (csv)
            std::fprintf(t.out, "card,%s,%u,%s,%s,%s,1,%s\r\n", set_cells.c_str(), card_number(c),
                         csv_text_cell(type).c_str(), csv_text_cell(cls).c_str(), csv_text_cell(player).c_str(),
                         cents_text(cents).c_str());
        else
            std::fprintf(t.out, "  %5u %-2s %-1s %s %10s\n", card_number(c), type.c_str(), cls.c_str(),
                         padded(player, 25).c_str(), cents_text(cents).c_str());
    }
    db_close(slot);
    if (csv)
        std::fprintf(t.out, "set,%s,,,,,%lld,%s\r\n", set_cells.c_str(), set.cards, cents_text(set.cents).c_str());
    else
        std::fprintf(t.out, "  set #%d: %lld card%s needed, %s\n\n", complete + 1, set.cards,
                     set.cards == 1 ? "" : "s", cents_text(set.cents).c_str());
    all.cards += set.cards;
    all.cents += set.cents;
    return true;
}

int needed(VlmTool& t, const ToolArgs& args)
{
    bool one = args.has("set"), csv = args.has("csv");
    const std::string &year_arg = args.value("set"), &cond = args.value("condition");
    std::string abbrev_arg = one ? args.second.at("set") : "";
    int only = COND_MINT;
    if (args.has("condition")) {
        // The length test also keeps out an empty value: strchr would match its NUL against the
        // end of the letters.
        const char* at = cond.size() == 1 ? std::strchr("MNVmnv", cond[0]) : nullptr;
        if (!at) return tool_usage_error(t, args, "--condition takes M, N or V, not %s", cond.c_str());
        // Capitals and small letters lie three apart, so "n" at index 4 gives 1, the same as "N".
        only = static_cast<int>(at - "MNVmnv") % 3;
    }
    if (one) {
        // A negative result lets the run go on; any other is the exit status.
        if (int r = tool_check_operand(t, args, ToolOperand::year, year_arg); r >= 0) return r;
        if (int r = tool_check_operand(t, args, ToolOperand::abbreviation, abbrev_arg); r >= 0) return r;
    }
    uint8_t year = 0;
    csv_year(year_arg, year);
    std::string abbrev = cp437_of_utf8(abbrev_arg);
    // Brings the argument to the five bytes compared below: "TOP" becomes "TOP__", and a longer
    // one is cut.
    abbrev.resize(5, '_');
    std::vector<IndexedSet> sets;
    if (!tool_collection_sets(t, sets)) return TOOL_FAULTS;
    if (one) {
        // The set spelt so, else the one set that matches without regard to case.
        std::vector<IndexedSet> exact, folded;
        for (const IndexedSet& s : sets) {
            if (s.entry.year != year) continue;
            std::string a(s.entry.abbrev, 5);
            if (a == abbrev) exact.push_back(s);
            else if (csv_lower(a) == csv_lower(abbrev)) folded.push_back(s);
        }
        // Two sets that differ only in case, neither spelt as asked, leave the choice open and
        // count as not found.
        sets = !exact.empty() ? exact : folded.size() == 1 ? folded : std::vector<IndexedSet>{};
        if (sets.empty()) {
            tool_error(t, "needed: no set %s %s in %sDIRINDEX.DAT", year_arg.c_str(), abbrev_arg.c_str(),
                       t.dir.c_str());
            return TOOL_FAULTS;
        }
    }
    if (csv)
        std::fprintf(t.out,
                     "kind,year,abbreviation,set_name,complete_sets,number,type,class,player,cards,price\r\n");
    int result = TOOL_OK;
    Totals all;
    // A set that cannot be opened does not stop the others; it adds nothing to the total and turns
    // the exit status to TOOL_FAULTS.
    for (const IndexedSet& s : sets)
        if (!set_needed(t, s, only, csv, all)) result = TOOL_FAULTS;
    if (csv) std::fprintf(t.out, "all,,,,,,,,,%lld,%s\r\n", all.cards, cents_text(all.cents).c_str());
    else
        std::fprintf(t.out, "all %zu set%s: %lld card%s needed, %s\n", sets.size(), sets.size() == 1 ? "" : "s",
                     all.cards, all.cards == 1 ? "" : "s", cents_text(all.cents).c_str());
    return result;
}

}  // namespace

const ToolCommand tool_needed_command = {
    "needed",
    "[--set YEAR ABBREVIATION] [--condition M|N|V] [--csv] [DIR]",
    "every set's missing cards, their prices\nand the cost of completing each set",
    kHelp,
    {{"set", "YEAR", nullptr, "ABBREVIATION"}, {"condition", "C"}, {"csv"}},
    {},
    {ToolOperand::folder},
    needed};

// vlmtool history: one card's book prices by date, from the price history.
#include "tool/vlmtool.h"
#include "tool/csv.h"
#include "tool/internal.h"
#include "model/details.h"
#include "model/history.h"

#include "store/db.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns the year, abbreviation, number and type of the command line into a card's key and prints
// that card's prices by date. The index gives the set as it is spelt there, a walk over that one
// set gives the player and details, and the price history gives the entries. A card found in just
// one of the two places is still shown. The functions between the two unnamed namespaces open,
// word and close the history for other commands as well, so their results and messages are shared.
const char* const kHelp =
    "Prints the book prices (Mint, Near Mint, Very Good) of one card of the\n"
    "collection in DIR by date, oldest first, from its price history\n"
    "(PRICEHIS.HIS); \"before\" is the price the card had before its first\n"
    "recorded change; the first line names the card, with its printed number\n"
    "and full name when its details give them. YEAR is 91 or 1991 for 1991,\n"
    "2024 for 2024; TYPE is the card's type (blank when not given). With four\n"
    "arguments the fourth is DIR when it holds a \"/\", is \".\" or \"..\", or is\n"
    "longer than two characters.\n";

// The set of the index of that year and abbreviation: the one spelt so,
// else the one that matches without regard to case.
bool find_set(int index, uint8_t year, const std::string& abbrev, IndexedSet& out)
{
    int folded = 0;
    for (const IndexedSet& s : indexed_sets(index)) {
        if (s.entry.year != year) continue;
        std::string a(s.entry.abbrev, 5);
        if (a == abbrev) {
            out = s;
            return true;
        }
        // The first match without regard to case is remembered, but the loop goes on, since an
        // exact spelling may still follow and wins.
        if (csv_lower(a) == csv_lower(abbrev) && folded++ == 0) out = s;
    }
    // Two sets that differ in case alone leave the choice open, so neither counts as found.
    return folded == 1;
}

// The details that history shows beside the card's name: "  printed
// number: US1  full name: Shōta Imanaga" ("" for none).
std::string shown_details(const DetailRec& d)
{
    std::string s;
    for (DetailField f : {DetailField::printed_number, DetailField::full_name})
        if (std::string v = detail_get(d, f); !v.empty()) s += std::string("  ") + detail_field_words(f) + ": " + v;
    return s;
}

}  // namespace

std::string history_refusal(int result)
{
    if (result == HISTORY_NOT_OWN)
        return "a symbolic link or a file with another name; the price history is Velmora's own file and is never "
               "written through a link (move it aside, or copy it in its place)";
    return refusal(result);
}

// -1 means that there is no history yet, which callers treat as an empty one; -2 means that it was
// refused and the reason is printed.
int tool_open_history(VlmTool& t)
{
    if (!history_present(t.dir)) return -1;
    int slot = history_open(t.dir);
    if (slot >= 0) return slot;
    tool_error(t, "cannot open %s%s: %s", t.dir.c_str(), HISTORY_FILE, history_refusal(slot).c_str());
    return -2;
}

// card is a key of 10 bytes: year, 5 of abbreviation, 2 of number with the high byte first, 2 of
// type. Bytes 1 and 44 give 1 * 256 + 44 = 300. The casts keep bytes from 128 up from turning
// negative where char is signed.
std::string history_card_text(const std::string& card)
{
    return csv_year_text(static_cast<uint8_t>(card[0])) + " " + utf8_of_field(card.data() + 1, 5) + " " +
           std::to_string(static_cast<uint8_t>(card[6]) << 8 | static_cast<uint8_t>(card[7])) + " \"" +
           utf8_of_field(card.data() + 8, 2) + "\"";
}

// Passes result through when nothing was left out, else reports the count and turns it into
// TOOL_FAULTS.
int tool_history_skipped(VlmTool& t, int skipped, int result)
{
    if (skipped == 0) return result;
    tool_error(t,
               "%s%s: %d entr%s left out: a day outside 1900 to 2155, an unknown kind or a price that is not a "
               "number (vlmtool check names them)",
               t.dir.c_str(), HISTORY_FILE, skipped, skipped == 1 ? "y" : "ies");
    return TOOL_FAULTS;
}

// False tells the caller that the history file is behind its log; the import then ends with
// TOOL_FAULTS. EIO stands in when the store has no error number, so the message does not speak of
// success.
bool tool_end_history(VlmTool& t)
{
    if (history_end() == 0) return true;
    tool_error(t, "cannot bring %s%s up to date (%s); its changes stay in %s and are applied when it is next opened",
               t.dir.c_str(), HISTORY_FILE, std::strerror(db_errno() ? db_errno() : EIO), DB_LOG_NAME);
    return false;
}

namespace {

int card_history(VlmTool& t, const ToolArgs& args)
{
    const std::vector<std::string>& operands = args.operands;
    std::string type = operands.size() > 3 ? operands[3] : "  ";
    uint8_t year;
    long number;
    // A letter code page 437 lacks is looked up as its nearest, as the imports store it.
    std::string abbrev = cp437_of_utf8(operands[1]);
    // Converted before the padding below, because the widths count code page bytes: Á is two bytes
    // in UTF-8 and one at most after this.
    type = cp437_of_utf8(type);
    // The operands' kinds are checked by the command table.
    csv_year(operands[0], year);
    csv_whole_number(operands[2], 0, 65535, number);
    // Padded as the records hold them: "TOP" becomes "TOP__" and type "T" becomes "T ".
    abbrev.resize(5, '_');
    type.resize(2, ' ');
    int index = tool_open_index(t);
    if (index < 0) {
        // Say which argument was not the folder it may have been meant as.
        if (operands.size() == 4 && args.folder.empty())
            tool_error(t, "history: %s was taken as the card's TYPE, so the collection was looked for in the current "
                          "folder; a folder named %s is written %s/",
                       operands[3].c_str(), operands[3].c_str(), operands[3].c_str());
        return TOOL_FAULTS;
    }
    // Filled with what was asked for, so that the history can be searched even when the index has
    // no such set; find_set puts the indexed spelling in its place.
    IndexedSet found{};
    found.entry.year = year;
    std::memcpy(found.entry.abbrev, abbrev.data(), 5);
    bool indexed = find_set(index, year, abbrev, found);
    db_close(index);
    const DirEntry& set = found.entry;

    CardRec card{}, key{};
    card_set_number(key, static_cast<uint16_t>(number));
    std::memcpy(key.type, type.data(), 2);
    bool present = false;
    std::string details;
    // Without an index entry or a file name there are no cards to read, and the history alone is
    // asked.
    if (indexed && !found.name.empty()) {
        int detail_slot = tool_open_details(t);
        if (detail_slot == -2) return TOOL_FAULTS;
        bool read = tool_walk_cards(t, {found}, detail_slot, [&](const IndexedSet&, const CardRec& c, const DetailRec* d) {
            // The walk cannot be stopped early, so present makes the first match count and passes
            // over the rest.
            if (present || std::memcmp(c.number, key.number, 4) != 0) return;
            present = true;
            card = c;
            if (d) details = shown_details(*d);
        });
        if (detail_slot >= 0) db_close(detail_slot);
        if (!read) return TOOL_FAULTS;
    }
    std::vector<HistoryEntry> entries;
    int hist = tool_open_history(t);
    if (hist == -2) return TOOL_FAULTS;
    int skipped = 0;
    if (hist >= 0) {
        entries = history_of(hist, set.year, set.abbrev, static_cast<uint16_t>(number), type.data(), &skipped);
        db_close(hist);
    }
    // Entries left out make the exit status a fault, but those that could be read are still
    // printed.
    int result = tool_history_skipped(t, skipped, TOOL_OK);
    // Built from the arguments, since card stays zeroed when the collection no longer has it.
    CardRec named{};
    card_set_number(named, static_cast<uint16_t>(number));
    std::memcpy(named.type, type.data(), 2);
    std::string shown = history_card_text(history_card(set.year, set.abbrev, named));
    if (!present && entries.empty()) {
        tool_error(t, "no card %s in the collection or its price history", shown.c_str());
        return TOOL_FAULTS;
    }
    std::fprintf(t.out, "%s %s%s\n", shown.c_str(), present ? utf8_of_field(card.player, 26).c_str() : "",
                 present ? details.c_str() : "(no longer in the collection)");
    std::fprintf(t.out, "%-10s %12s %12s %12s\n", "date", "mint", "near_mint", "very_good");
    for (const HistoryEntry& e : entries)
        std::fprintf(t.out, "%-10s %12.2f %12.2f %12.2f\n",
                     (e.before ? std::string("before") : history_day_text(e.day)).c_str(), e.price[0], e.price[1],
                     e.price[2]);
    // Having passed the test above without entries, the card must be in the collection, so card
    // holds its current prices and they are shown as "now".
    if (entries.empty())
        std::fprintf(t.out, "%-10s %12.2f %12.2f %12.2f\n", "now", card_price(card, 0), card_price(card, 1),
                     card_price(card, 2));
    return result;
}

}  // namespace

const ToolCommand tool_history_command = {
    "history",
    "YEAR ABBREVIATION NUMBER [TYPE] [DIR]",
    "one card's book prices by date",
    kHelp,
    {},
    {ToolOperand::year, ToolOperand::abbreviation, ToolOperand::number},
    {ToolOperand::type, ToolOperand::folder},
    card_history};

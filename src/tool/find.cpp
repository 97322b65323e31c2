// vlmtool find: the cards of every set whose player or details hold a
// text, with case and accents ignored.
#include "tool/vlmtool.h"
#include "tool/internal.h"
#include "model/details.h"

#include "dates/utf8.h"
#include "model/history.h"
#include "store/db.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kHelp =
    "Lists the cards of every set of the collection in DIR whose player, full\n"
    "name, team, printed number, certificate number or note holds TEXT, with\n"
    "case and accents ignored (alvarez finds Yordan \xc3\x81lvarez), one line each: the\n"
    "card (year, abbreviation, number, \"type\"), its player, and each detail\n"
    "that holds TEXT. Exit status: 0 when a card was found, 1 when none was or\n"
    "on an error.\n";

// The details searched besides the player, in the order they are shown.
constexpr DetailField kSearched[] = {DetailField::full_name, DetailField::team, DetailField::printed_number,
                                     DetailField::certificate, DetailField::note};

// Whether text, if it is ASCII, holds needle (folded): 1 or 0; -1 when it is
// not ASCII. ASCII text, which is most of it, is lowered (only its capitals,
// as text_fold lowers them) eight bytes at a time and searched with the
// library's find.
int ascii_holds(std::string_view text, const std::string& needle)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x80 * kOnes;
    char low[256];  // longer than any field
    if (text.size() > sizeof low) return -1;
    size_t end = (text.size() + 7) / 8 * 8;
    if (end) std::memset(low + end - 8, 0, 8);
    std::memcpy(low, text.data(), text.size());
    uint64_t all = 0;
    for (size_t i = 0; i < end; i += 8) {
        uint64_t x;
        std::memcpy(&x, low + i, 8);
        all |= x;
        // Bytes below 0x80: the high bit of x + (0x80 - c) is set where a byte is c or more.
        uint64_t capital = (x + (0x80 - 'A') * kOnes) & ~(x + (0x80 - 'Z' - 1) * kOnes) & kHigh;
        x |= capital >> 2;  // 0x20: the small letter
        std::memcpy(low + i, &x, 8);
    }
    if (all & kHigh) return -1;
    return std::string_view(low, text.size()).find(needle) != std::string_view::npos;
}

// Whether UTF-8 text holds needle (folded), with case and accents ignored.
bool holds(std::string_view text, const std::string& needle)
{
    int r = ascii_holds(text, needle);
    return r >= 0 ? r == 1 : text_fold(std::string(text)).find(needle) != std::string::npos;
}

int find(VlmTool& t, const ToolArgs& args)
{
    const std::string needle = text_fold(args.operands[0]);
    if (needle.find_first_not_of(' ') == std::string::npos) return tool_usage_error(t, args, "the text to find is empty");
    std::vector<IndexedSet> sets;
    if (!tool_collection_sets(t, sets)) return TOOL_FAULTS;
    int details = tool_open_details(t);
    if (details == -2) return TOOL_FAULTS;
    int found = 0;
    bool failed = !tool_walk_cards(t, sets, details, [&](const IndexedSet& s, const CardRec& c, const DetailRec* d) {
        std::string line;
        if (d)
            for (DetailField f : kSearched) {
                std::string_view v = detail_text(*d, f);
                if (!v.empty() && holds(v, needle))
                    line.append("  ").append(detail_field_words(f)).append(": ").append(v);
            }
        // The player's code page 437 is ASCII below 0x80, and read as Unicode above.
        if (line.empty()) {
            int r = ascii_holds(std::string_view(c.player, strnlen(c.player, sizeof c.player)), needle);
            if (r == 0 || (r < 0 && !holds(utf8_of_field(c.player, sizeof c.player), needle))) return;
        }
        std::string player = utf8_of_field(c.player, sizeof c.player);
        std::fprintf(t.out, "%s  %s%s\n", history_card_text(history_card(s.entry.year, s.entry.abbrev, c)).c_str(),
                     player.c_str(), line.c_str());
        ++found;
    });
    if (details >= 0) db_close(details);
    return failed || found == 0 ? TOOL_FAULTS : TOOL_OK;
}

}  // namespace

const ToolCommand tool_find_command = {"find", "TEXT [DIR]", "the cards whose player or details hold TEXT", kHelp,
                                       {},     {ToolOperand::text}, {ToolOperand::folder}, find};

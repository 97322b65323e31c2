// vlmtool find: the cards of every set whose player or details hold a
// text, with case and accents ignored.
#include "tool/vlmtool.h"
#include "tool/internal.h"
#include "model/details.h"

#include "dates/utf8.h"
#include "model/history.h"
#include "store/db.h"

#include <algorithm>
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

// ASCII capitals lowered, as text_fold lowers them.
char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text holds needle (folded), with case and accents ignored. ASCII
// text, which is most of it, is searched as it stands, capitals lowered on
// the way; other text is folded first.
bool holds(std::string_view text, const std::string& needle)
{
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return text_fold(std::string(text)).find(needle) != std::string::npos;
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return ascii_lower(a) == b; }) != text.end();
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
        std::string_view raw(c.player, strnlen(c.player, sizeof c.player));
        bool ascii = std::none_of(raw.begin(), raw.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
        if (line.empty() && !(ascii ? holds(raw, needle) : holds(utf8_of_field(c.player, sizeof c.player), needle)))
            return;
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

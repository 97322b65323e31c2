// vlmtool find: the cards of every set whose player or details hold a
// text, with case and accents ignored.
#include "tool/vlmtool.h"
#include "tool/internal.h"
#include "model/details.h"

#include "dates/utf8.h"
#include "store/db.h"

#include <string>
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

std::string details_refusal(int result)
{
    if (result == DETAILS_NOT_OWN)
        return "a symbolic link or a file with another name; the details are Velmora's own file and are never "
               "read through a link";
    return refusal(result);
}

int find(VlmTool& t, const ToolArgs& args)
{
    const std::string needle = text_fold(args.operands[0]);
    if (needle.find_first_not_of(' ') == std::string::npos) return tool_usage_error(t, args, "the text to find is empty");
    std::vector<IndexedSet> sets;
    if (!tool_collection_sets(t, sets)) return TOOL_FAULTS;
    int details = -1;
    if (details_present(t.dir)) {
        details = details_open(t.dir);
        if (details < 0) {
            tool_error(t, "cannot open %s%s: %s", t.dir.c_str(), DETAILS_FILE, details_refusal(details).c_str());
            return TOOL_FAULTS;
        }
    }
    auto holds = [&](const std::string& text) { return text_fold(text).find(needle) != std::string::npos; };
    int found = 0;
    bool failed = false;
    for (const IndexedSet& s : sets) {
        int slot = tool_open_set(t, s);
        if (slot < 0) {
            failed = true;
            continue;
        }
        CardRec c;
        for (int ok = db_first(slot, &c); ok == 0; ok = db_next(slot, &c)) {
            if (card_is_header(c)) continue;
            std::string player = utf8_of_field(c.player, sizeof c.player);
            std::string line;
            const DetailRec none = detail_for(s.entry, c);
            DetailRec d = none;
            if (details >= 0 && db_find(details, &none, &d) != 0) d = none;
            for (DetailField f : kSearched) {
                std::string v = detail_get(d, f);
                if (!v.empty() && holds(v)) line += std::string("  ") + detail_field_words(f) + ": " + v;
            }
            if (line.empty() && !holds(player)) continue;
            std::fprintf(t.out, "%s  %s%s\n", history_card_text(detail_card(d)).c_str(), player.c_str(), line.c_str());
            ++found;
        }
        db_close(slot);
    }
    if (details >= 0) db_close(details);
    return failed || found == 0 ? TOOL_FAULTS : TOOL_OK;
}

}  // namespace

const ToolCommand tool_find_command = {"find", "TEXT [DIR]", "the cards whose player or details hold TEXT", kHelp,
                                       {},     {ToolOperand::text}, {ToolOperand::folder}, find};

// vlmtool completion: the bash completion script, and the sets of a
// collection that it completes years and abbreviations from.
#include "tool/command.h"
#include "tool/csv.h"
#include "tool/internal.h"
#include "tool/vlmtool.h"

namespace {

// Answers with the completion script, built from the command table without reading a collection,
// or, given --sets, with a line of year and abbreviation for each set of the collection.
const char* const kHelp =
    "Prints a bash completion script for vlmtool (make install puts it where\n"
    "bash-completion finds it). With --sets, prints the year and abbreviation\n"
    "of each set of the collection in DIR instead, one set a line, as the\n"
    "script completes them.\n"
    "  --sets      the collection's sets\n";

int completion(VlmTool& t, const ToolArgs& args)
{
    if (!args.has("sets")) {
        std::fputs(tool_bash_completion().c_str(), t.out);
        return TOOL_OK;
    }
    std::vector<IndexedSet> sets;
    // When the sets cannot be read, the run ends with TOOL_FAULTS before it prints a line.
    if (!tool_collection_sets(t, sets)) return TOOL_FAULTS;
    for (const IndexedSet& s : sets)
        std::fprintf(t.out, "%s %s\n", csv_year_text(s.entry.year).c_str(), utf8_of_field(s.entry.abbrev, 5).c_str());
    return TOOL_OK;
}

}  // namespace

// The sets option has no value name, which makes it a flag, and the folder may be left out.
const ToolCommand tool_completion_command = {
    "completion", "[--sets] [DIR]", "a bash completion script for vlmtool", kHelp, {{"sets"}}, {},
    {ToolOperand::folder}, completion};

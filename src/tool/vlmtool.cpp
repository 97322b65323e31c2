// vlmtool: the command line, and the dispatch to the commands of the table.
#include "tool/vlmtool.h"

#include "tool/command.h"
#include "tool/internal.h"
#include "model/history.h"
#include "model/text.h"
#include "store/db.h"
#include "store/db_inspect.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

namespace {

// In the order of vlmtool --help.
const std::vector<const ToolCommand*> kCommands = {
    &tool_backup_command, &tool_check_command,  &tool_completion_command, &tool_dump_command,
    &tool_export_command, &tool_find_command,   &tool_history_command,    &tool_import_command,
    &tool_import_prices_command, &tool_movers_command, &tool_needed_command, &tool_restore_command,
    &tool_trash_command, &tool_undelete_command, &tool_value_command,
};

// Output that did not reach its file (a full disk, a closed pipe) is a
// failure: an export that lost its rows, or a --help that was never
// shown, must not look done.
int output_written(VlmTool& t, int result)
{
    errno = 0;
    if (std::fflush(t.out) != 0 || std::ferror(t.out)) {
        tool_error(t, "cannot write standard output: %s", std::strerror(errno ? errno : EIO));
        if (result == TOOL_OK || result == TOOL_IN_USE) result = TOOL_FAULTS;
    }
    return result;
}

}  // namespace

const std::vector<const ToolCommand*>& tool_commands()
{
    return kCommands;
}

void tool_error(VlmTool& t, const char* format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    // Names in a message may come from the folder: none reaches the
    // terminal with a control byte in it.
    std::fprintf(t.err, "vlmtool: %s\n", visible_text(text).c_str());
}

int tool_csv_command(VlmTool& t, const ToolArgs& args,
                     int (*run)(VlmTool& t, const std::string& csv, const std::string& text, const CsvFlags& flags))
{
    CsvFlags flags;
    flags.dry_run = args.has("dry-run");
    flags.strict = args.has("strict");
    if (args.has("date") && !history_parse_day(args.value("date"), flags.day))
        return tool_usage_error(t, args, "the date %s is not a date from 1900-01-01 to 2155-12-31 (YYYY-MM-DD)",
                                args.value("date").c_str());
    if (!args.has("date")) flags.day = history_today();
    const std::string& csv = args.operands[0];
    std::string text, why;
    if (!read_text_file(csv, text, why)) {
        tool_error(t, "cannot read %s: %s", csv.c_str(), why.c_str());
        return TOOL_FAULTS;
    }
    return run(t, csv, text, flags);
}

int vlmtool_main(int argc, char** argv, FILE* out, FILE* err)
{
    db_inspect_end();  // a check's view of the files, if a run left one
    db_reset();
    history_reset();
    VlmTool t{out, err};
    static const option kLongs[] = {
        {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0}};
    optind = 0;
    opterr = 0;
    // "+": the options of vlmtool itself end at the command.
    for (int c; (c = getopt_long(argc, argv, "+hV", kLongs, nullptr)) != -1;) {
        if (c == 'h') {
            std::fputs(tool_usage_text().c_str(), out);
            return output_written(t, TOOL_OK);
        }
        if (c == 'V') {
            std::fputs("vlmtool (Velmora) 2.0\n", out);
            return output_written(t, TOOL_OK);
        }
        tool_error(t, "unknown option '%s'", tool_bad_option(argv).c_str());
        std::fputs("Try 'vlmtool --help'.\n", err);
        return TOOL_USAGE;
    }
    if (optind >= argc) {
        tool_error(t, "no command given");
        std::fputs(tool_usage_text().c_str(), err);
        return TOOL_USAGE;
    }
    int first = optind;
    const ToolCommand* command = nullptr;
    for (const ToolCommand* c : kCommands)
        if (std::strcmp(argv[first], c->name) == 0) command = c;
    if (!command) {
        tool_error(t, "unknown command %s", argv[first]);
        std::fputs("Try 'vlmtool --help'.\n", err);
        return TOOL_USAGE;
    }
    ToolArgs args;
    int result = tool_parse(t, *command, argc - first, argv + first, args);
    if (result < 0) {
        // A command with a folder operand works on that collection.
        bool folder = !command->optional.empty() && command->optional.back() == ToolOperand::folder;
        result = folder && !tool_use_folder(t, args.folder.empty() ? nullptr : args.folder.c_str())
                     ? TOOL_FAULTS
                     : command->run(t, args);
    }
    // A read that failed ended a walk of the file as if at its end.
    if (const char* f = db_read_error()) {
        tool_error(t, "cannot read %s: %s; what was shown of it may lack records", f, std::strerror(EIO));
        if (result == TOOL_OK) result = TOOL_FAULTS;
    }
    if (db_close_all() != 0) {
        // Committed changes are safe in the log; the files are not up to date.
        tool_error(t,
                   "the files could not all be brought up to date (%s); their changes stay in VLMREDO.LOG "
                   "and are applied when the collection is next opened",
                   std::strerror(db_errno() ? db_errno() : EIO));
        if (result == TOOL_OK) result = TOOL_FAULTS;
    }
    // A journal or log that the store set aside is said, and is a fault.
    for (const char* n = db_notice(); n; n = db_notice()) {
        tool_error(t, "%s", n);
        if (result == TOOL_OK) result = TOOL_FAULTS;
    }
    return output_written(t, result);
}

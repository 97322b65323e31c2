// vlmtool: the command line, the commands' options, and the dispatch to
// check, dump, export, history, import, import-prices, movers and value.
#include "tool/vlmtool.h"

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

const char* const kUsage =
    "usage: vlmtool [--help | --version] COMMAND [OPTIONS] [ARGS]\n"
    "  check [DIR]                              report every fault of the collection in DIR\n"
    "  dump FILE                                the header and records of one record file\n"
    "  export [DIR]                             the collection as CSV on standard output\n"
    "  history YEAR ABBREVIATION NUMBER [TYPE] [DIR]\n"
    "                                           one card's book prices by date\n"
    "  import [--dry-run] [--strict] CSV [DIR]  add the sets and cards of CSV rows,\n"
    "                                           set their prices and quantities\n"
    "  import-prices [--dry-run] [--strict] CSV [DIR]\n"
    "                                           set book prices from CSV rows\n"
    "                                           (both: --date YYYY-MM-DD dates the\n"
    "                                           prices in the price history)\n"
    "  movers [--since YYYY-MM-DD] [--top N] [--csv] [DIR]\n"
    "                                           the cards whose Mint price moved most\n"
    "  value [--by set|sport|year] [--condition M|N|V] [--csv | --chart]\n"
    "        [--svg FILE] [DIR]\n"
    "                                           the owned cards' worth by date\n"
    "DIR is the collection's folder, the current one when not given.\n"
    "'vlmtool COMMAND --help' describes one command; see also vlmtool(1).\n";

struct Command {
    const char* name;
    int (*run)(VlmTool&, int, char**);
};

// clang-format off
const Command kCommands[] = {
    {"check", tool_check},
    {"dump", tool_dump},
    {"export", tool_export},
    {"history", tool_history},
    {"import", tool_import},
    {"import-prices", tool_import_prices},
    {"movers", tool_movers},
    {"value", tool_value},
};
// clang-format on

// The option a getopt_long '?' is about, as it was written.
std::string bad_option(char** argv)
{
    const char* arg = optind > 0 ? argv[optind - 1] : "";
    if (arg && std::strncmp(arg, "--", 2) == 0) return std::string(arg).substr(0, std::string(arg).find('='));
    return std::string("-") + static_cast<char>(optopt);
}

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

int tool_options(VlmTool& t, const char* help, int argc, char** argv, const std::vector<ToolFlag>& flags,
                 size_t min_operands, size_t max_operands, std::vector<std::string>& operands)
{
    const char* command = argv[0];
    std::vector<option> longs{{"help", no_argument, nullptr, 'h'}};
    for (size_t i = 0; i < flags.size(); ++i)
        longs.push_back(
            {flags[i].name, flags[i].text ? required_argument : no_argument, nullptr, 256 + static_cast<int>(i)});
    longs.push_back({nullptr, 0, nullptr, 0});
    auto usage_error = [&] {
        std::fprintf(t.err, "Try 'vlmtool %s --help'.\n", command);
        return TOOL_USAGE;
    };
    optind = 0;  // getopt starts afresh for every command and every in-process run
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":h", longs.data(), nullptr)) != -1;) {
        if (c == 'h') {
            std::fputs(help, t.out);
            return TOOL_OK;
        }
        if (c >= 256 && c < 256 + static_cast<int>(flags.size())) {
            const ToolFlag& f = flags[static_cast<size_t>(c - 256)];
            if (f.text) *f.text = optarg;
            if (f.value) *f.value = true;
            continue;
        }
        if (c == ':') tool_error(t, "%s: option '%s' needs a value", command, bad_option(argv).c_str());
        else tool_error(t, "%s: unknown option '%s'", command, bad_option(argv).c_str());
        return usage_error();
    }
    operands.assign(argv + optind, argv + argc);
    if (operands.size() < min_operands) {
        tool_error(t, "%s: too few arguments", command);
        return usage_error();
    }
    if (operands.size() > max_operands) {
        tool_error(t, "%s: too many arguments (%s)", command, operands[max_operands].c_str());
        return usage_error();
    }
    return -1;
}

int tool_csv_command(VlmTool& t, const char* help, int argc, char** argv,
                     int (*run)(VlmTool& t, const std::string& csv, const std::string& text, const CsvFlags& flags))
{
    CsvFlags flags;
    bool dated = false;
    std::string date;
    std::vector<std::string> operands;
    if (int r = tool_options(t, help, argc, argv,
                             {{"dry-run", &flags.dry_run}, {"strict", &flags.strict}, {"date", &dated, &date}}, 1, 2,
                             operands);
        r >= 0)
        return r;
    if (dated && !history_parse_day(date, flags.day)) {
        tool_error(t, "%s: the date %s is not a date from 1900-01-01 to 2155-12-31 (YYYY-MM-DD)", argv[0],
                   date.c_str());
        std::fprintf(t.err, "Try 'vlmtool %s --help'.\n", argv[0]);
        return TOOL_USAGE;
    }
    if (!dated) flags.day = history_today();
    if (!tool_use_folder(t, operands.size() == 2 ? operands[1].c_str() : nullptr)) return TOOL_FAULTS;
    std::string text, why;
    if (!read_text_file(operands[0], text, why)) {
        tool_error(t, "cannot read %s: %s", operands[0].c_str(), why.c_str());
        return TOOL_FAULTS;
    }
    return run(t, operands[0], text, flags);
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
            std::fputs(kUsage, out);
            return output_written(t, TOOL_OK);
        }
        if (c == 'V') {
            std::fputs("vlmtool (Velmora) 2.0\n", out);
            return output_written(t, TOOL_OK);
        }
        tool_error(t, "unknown option '%s'", bad_option(argv).c_str());
        std::fputs("Try 'vlmtool --help'.\n", err);
        return TOOL_USAGE;
    }
    if (optind >= argc) {
        tool_error(t, "no command given");
        std::fputs(kUsage, err);
        return TOOL_USAGE;
    }
    int first = optind;
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (std::strcmp(argv[first], c.name) == 0) command = &c;
    if (!command) {
        tool_error(t, "unknown command %s", argv[first]);
        std::fputs("Try 'vlmtool --help'.\n", err);
        return TOOL_USAGE;
    }
    int result = command->run(t, argc - first, argv + first);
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

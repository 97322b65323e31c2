// vlmtool's command table: parsing a command line against an entry, the
// help and usage texts, and the bash completion made from the entries.
#include "tool/command.h"

#include "tool/csv.h"
#include "tool/internal.h"
#include "tool/vlmtool.h"

#include <cstdarg>
#include <cstring>
#include <getopt.h>

namespace {

// Drives parsing, help and shell completion from the same table entries, so a changed entry shows
// in all three. tool_parse lifts out options of two values, gives the remaining line to
// getopt_long, splits what is left into operands and folder, and has tool_check_operand judge the
// operands. Both return -1 to go on; any other result is the exit status, the help or an error
// having been printed. Error texts read args.command, so it is set before anything can fail. The
// parse loop and tool_bad_option share getopt's globals, so the option must be named before getopt
// is called again.
bool one_of(const std::string& value, const char* choices)
{
    // Each piece between bars must match in full: with the choices "csv|text", "text" matches but
    // "cs" does not, since the lengths are compared first. An empty list of choices matches
    // nothing.
    for (const char* p = choices; *p;) {
        const char* bar = std::strchr(p, '|');
        size_t n = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
        if (value.size() == n && value.compare(0, n, p, n) == 0) return true;
        if (!bar) break;
        p = bar + 1;
    }
    return false;
}

// Whether an operand stands for the folder rather than for the operand
// of kind that it would otherwise be (a type has at most 2 characters).
bool names_folder(const std::string& arg, ToolOperand kind)
{
    // A bare name stays an operand: with an abbreviation expected, "cards" is taken as one and
    // "./cards" as the folder.
    return arg.find('/') != std::string::npos || arg == "." || arg == ".." ||
           (kind == ToolOperand::type && arg.size() > 2);
}

// The bash words of a kind of operand, for the completion script.
const char* operand_word(ToolOperand k)
{
    switch (k) {
    case ToolOperand::year: return "year";
    case ToolOperand::abbreviation: return "abbreviation";
    case ToolOperand::file: return "file";
    case ToolOperand::folder: return "folder";
    // Kinds without a completion still yield a word, because the script finds an operand's kind by
    // its position in the list; leaving one out would shift those after it.
    default: return "none";
    }
}

}  // namespace

std::string tool_bad_option(char** argv)
{
    // After a long option getopt has already stepped past its word, so the word lies just before
    // optind. The name is cut at '=', so "--colour=red" is reported as "--colour". For a short
    // option the letter comes from optopt, as several letters may share one word.
    const char* arg = optind > 0 ? argv[optind - 1] : "";
    if (arg && std::strncmp(arg, "--", 2) == 0) return std::string(arg).substr(0, std::string(arg).find('='));
    return std::string("-") + static_cast<char>(optopt);
}

// An option that was not given and one given without a value both read as empty here; to tell them
// apart, look the name up in given. The shared empty string lets a reference be returned in either
// case.
const std::string& ToolArgs::value(const char* option) const
{
    static const std::string none;
    auto it = given.find(option);
    return it == given.end() ? none : it->second;
}

// The format is printf's, so text from the command line has to be passed as an argument for %s and
// never as the format itself. Returning the status lets a caller report and leave in one
// statement.
int tool_usage_error(VlmTool& t, const ToolArgs& args, const char* format, ...)
{
    std::fprintf(t.err, "vlmtool: %s: ", args.command->name);
    va_list list;
    va_start(list, format);
    std::vfprintf(t.err, format, list);
    va_end(list);
    std::fprintf(t.err, "\nTry 'vlmtool %s --help'.\n", args.command->name);
    return TOOL_USAGE;
}

std::string tool_command_help(const ToolCommand& c)
{
    return std::string("usage: vlmtool ") + c.name + (*c.synopsis ? " " : "") + c.synopsis + "\n" + c.help;
}

std::string tool_usage_text()
{
    // A command and its synopsis, then its summary from column 44.
    const size_t column = 43;
    std::string s = "usage: vlmtool [--help | --version] COMMAND [OPTIONS] [ARGS]\n";
    for (const ToolCommand* c : tool_commands()) {
        std::string head = std::string("  ") + c->name + (*c->synopsis ? " " : "") + c->synopsis;
        // A synopsis of more than one line keeps its own line breaks.
        for (size_t at; (at = head.find('\n')) != std::string::npos;) {
            s += head.substr(0, at) + "\n";
            // What follows the break loses its own leading spaces and gets eight instead. Only the
            // last line of the synopsis stays in head, so only that one is measured against the
            // column below.
            head = "        " + head.substr(at + 1 + head.substr(at + 1).find_first_not_of(' '));
        }
        std::string summary = c->summary;
        std::string pad(column, ' ');
        // At least one space must remain between the two parts. "  check [DIR]" has 13 characters
        // and gets 30 spaces; a head of 43 or more puts the summary on the next line, behind the
        // full padding.
        if (head.size() + 1 <= column) {
            s += head + std::string(column - head.size(), ' ');
        } else {
            s += head + "\n" + pad;
        }
        for (size_t at; (at = summary.find('\n')) != std::string::npos; summary.erase(0, at + 1))
            s += summary.substr(0, at) + "\n" + pad;
        s += summary + "\n";
    }
    s += "DIR is the collection's folder, the current one when not given.\n"
         "'vlmtool COMMAND --help' describes one command; see also vlmtool(1).\n";
    return s;
}

// Returns -1 when args is ready for the command to run. args keeps a pointer to c, so the entry
// must outlive it.
int tool_parse(VlmTool& t, const ToolCommand& c, int argc, char** argv, ToolArgs& args)
{
    args = ToolArgs{};
    args.command = &c;
    // An option of two values (--set YEAR ABBREVIATION) has them taken out
    // here, so that getopt sees it as a flag.
    std::vector<char*> line(argv, argv + argc);
    for (const ToolOption& o : c.options) {
        if (!o.second) continue;
        std::string plain = std::string("--") + o.name, joined = plain + "=";
        // The search ends at "--", since words behind it are operands even when they look like
        // options.
        for (size_t i = 1; i < line.size() && std::strcmp(line[i], "--") != 0; ++i) {
            std::string a = line[i];
            // Counts the words still to be taken after this one: two for "--set 1990 ABC", one for
            // "--set=1990 ABC". The '=' in joined keeps a longer option name that merely starts
            // alike from matching.
            size_t values = a == plain ? 2 : a.starts_with(joined) ? 1 : 0;
            if (values == 0) continue;
            if (i + values >= line.size())
                return tool_usage_error(t, args, "%s takes a %s and an %s", plain.c_str(), o.value, o.second);
            // A repeated option overwrites the earlier pair. Both values are stored as typed.
            args.given[o.name] = values == 2 ? line[i + 1] : a.substr(joined.size());
            args.second[o.name] = line[i + values];
            // The values go before the option word, while their positions still count from i.
            // Stepping i back then makes the loop look at the word that has moved into the gap.
            line.erase(line.begin() + static_cast<long>(i) + 1, line.begin() + static_cast<long>(i + values) + 1);
            line.erase(line.begin() + static_cast<long>(i));
            --i;
        }
    }
    // getopt reorders the array it is given, so it works on the local copy and the caller's argv
    // keeps its order.
    argc = static_cast<int>(line.size());
    argv = line.data();
    std::vector<option> longs{{"help", no_argument, nullptr, 'h'}};
    // Codes from 256 up cannot collide with a character such as 'h', and subtracting 256 gives
    // back the option's index in the table.
    for (size_t i = 0; i < c.options.size(); ++i)
        longs.push_back({c.options[i].name, c.options[i].value && !c.options[i].second ? required_argument : no_argument,
                         nullptr, 256 + static_cast<int>(i)});
    longs.push_back({nullptr, 0, nullptr, 0});
    optind = 0;  // getopt starts afresh for every command and every in-process run
    // getopt's own messages are turned off because the errors are printed here. The leading ':' in
    // the option string makes it return ':' for a missing value, which is thus told apart from an
    // unknown option.
    opterr = 0;
    for (int ch; (ch = getopt_long(argc, argv, ":h", longs.data(), nullptr)) != -1;) {
        // Help ends the parse at once, so operands are not counted or checked when it is asked
        // for.
        if (ch == 'h') {
            std::fputs(tool_command_help(c).c_str(), t.out);
            return TOOL_OK;
        }
        if (ch >= 256 && ch < 256 + static_cast<int>(c.options.size())) {
            const ToolOption& o = c.options[static_cast<size_t>(ch - 256)];
            std::string v = o.value ? optarg : "";
            if (o.choices && !one_of(v, o.choices)) {
                std::string takes = o.choices;
                // The leftmost bar is replaced each time, and only the last one becomes "or":
                // "a|b|c" turns into "a, b|c" and then "a, b or c".
                for (size_t at; (at = takes.find('|')) != std::string::npos;)
                    takes.replace(at, 1, takes.find('|', at + 1) == std::string::npos ? " or " : ", ");
                return tool_usage_error(t, args, "--%s takes %s, not %s", o.name, takes.c_str(), v.c_str());
            }
            args.given[o.name] = v;
            continue;
        }
        if (ch == ':') return tool_usage_error(t, args, "option '%s' needs a value", tool_bad_option(argv).c_str());
        return tool_usage_error(t, args, "unknown option '%s'", tool_bad_option(argv).c_str());
    }
    // getopt has moved the operands behind the options by now, so they run from optind to the end.
    std::vector<std::string> ops(argv + optind, argv + argc);
    size_t most = c.operands.size() + c.optional.size();
    if (ops.size() < c.operands.size()) return tool_usage_error(t, args, "too few arguments");
    if (ops.size() > most) return tool_usage_error(t, args, "too many arguments (%s)", ops[most].c_str());
    // The folder is the last operand: given when every optional one is, or
    // when the last one given names a folder rather than what it would be.
    size_t given_optional = ops.size() - c.operands.size();
    // With the optional operands year, abbreviation and folder, "1990 ./coll" gives two of three,
    // but the slash makes the last one the folder. "1990 coll" leaves "coll" as the abbreviation.
    // The test for at least one optional operand must come first, as the index below would
    // otherwise wrap around.
    if (!c.optional.empty() && c.optional.back() == ToolOperand::folder && given_optional > 0 &&
        (given_optional == c.optional.size() || names_folder(ops.back(), c.optional[given_optional - 1]))) {
        args.folder = ops.back();
        ops.pop_back();
    }
    args.operands = std::move(ops);
    // Operands of the catalogue's kinds are checked here, before any file.
    for (size_t i = 0; i < args.operands.size(); ++i) {
        // Required operands come first and optional ones follow in table order, so the position
        // alone gives the kind. Removing the folder from the end leaves these positions unchanged.
        ToolOperand kind = i < c.operands.size() ? c.operands[i] : c.optional[i - c.operands.size()];
        if (int r = tool_check_operand(t, args, kind, args.operands[i]); r >= 0) return r;
    }
    return -1;
}

int tool_check_operand(VlmTool& t, const ToolArgs& args, ToolOperand kind, const std::string& a)
{
    uint8_t year;
    long number;
    // Length is taken from the converted text and not from the bytes typed: é is two bytes in
    // UTF-8 but one in code page 437.
    size_t chars = cp437_of_utf8(a).size();
    if (kind == ToolOperand::year && !csv_year(a, year))
        return tool_usage_error(t, args, "the year %s is not 0 to 99 (1900-1999) or 1900 to 2099", a.c_str());
    if (kind == ToolOperand::abbreviation && (chars == 0 || chars > 5))
        return tool_usage_error(t, args, "the abbreviation %s is not 1 to 5 characters", a.c_str());
    if (kind == ToolOperand::number && !csv_whole_number(a, 0, 65535, number))
        return tool_usage_error(t, args, "the card number %s is not a number from 0 to 65535", a.c_str());
    if (kind == ToolOperand::type && chars > 2)
        return tool_usage_error(t, args, "the type %s is longer than 2 characters", a.c_str());
    // Files and folders pass unchecked here, and so does an empty type. The parsed year and number
    // are dropped; only whether they can be read matters.
    return -1;
}

std::string tool_bash_completion()
{
    // Per command: its options, those that take a value (and the values'
    // completion), and the kinds of its operands in order. Set years and
    // abbreviations come from the collection in the current folder.
    std::string commands, cases, values, pairs;
    // A value named YEAR or ABBREVIATION is completed as such an operand is.
    auto value_kind = [](const char* name) {
        return std::strcmp(name, "YEAR") == 0 ? "year" : std::strcmp(name, "ABBREVIATION") == 0 ? "abbreviation" : "none";
    };
    for (const ToolCommand* c : tool_commands()) {
        if (!commands.empty()) commands += ' ';
        commands += c->name;
        std::string options = "--help", takes, twice, kinds;
        for (const ToolOption& o : c->options) {
            options += std::string(" --") + o.name;
            if (!o.value) continue;
            if (o.second) {
                // Two values: each completed by its kind, the year before an abbreviation.
                twice += std::string(" --") + o.name;
                // These arms are pasted into two case statements of the script: number 1 applies
                // when the option is the previous word, number 2 when it is the one before that.
                // In the second case $prev is the year just typed, which narrows the abbreviations
                // offered.
                pairs += std::string("    ") + c->name + ":--" + o.name + ":1) kind=" + value_kind(o.value) +
                         " ;;\n    " + c->name + ":--" + o.name + ":2) kind=" + value_kind(o.second) + " year=$prev ;;\n";
                continue;
            }
            takes += std::string(" --") + o.name;
            std::string v = o.choices ? o.choices : "";
            for (char& ch : v)
                if (ch == '|') ch = ' ';
            // The value's name in the table decides this, so renaming FILE or CSV there would turn
            // off file completion for the option.
            bool file = !o.choices && (std::strcmp(o.value, "FILE") == 0 || std::strcmp(o.value, "CSV") == 0);
            std::string reply = o.choices ? "compgen -W '" + v + "' -- \"$cur\"" : "";
            values += std::string("    ") + c->name + ":--" + o.name + ") " +
                      (file ? "mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")"
                            : "COMPREPLY=(" + (reply.empty() ? "" : "$(" + reply + ")") + ")") +
                      " ;;\n";
        }
        for (ToolOperand k : c->operands) kinds += std::string(kinds.empty() ? "" : " ") + operand_word(k);
        for (ToolOperand k : c->optional) kinds += std::string(kinds.empty() ? "" : " ") + operand_word(k);
        // Each name in takes and twice has a space before it, and the closing space is added here,
        // so the script can look for " --name " without matching part of a longer name. The lists
        // stand in single quotes, so no name in the table may contain one.
        cases += std::string("    ") + c->name + ") opts='" + options + "'; takes='" + takes + " '; twice='" + twice +
                 " '; kinds='" + kinds + "' ;;\n";
    }
    // The script finds the command, then counts the operand words before the cursor, skipping
    // options and their values. That count selects the kind: with kinds 'year abbreviation folder'
    // and one word typed, shift 1 leaves abbreviation first, and the word typed is the year to
    // filter by. An abbreviation must therefore directly follow its year in a command's operands.
    // Past the last kind nothing is offered.
    return "# bash completion for vlmtool, made by 'vlmtool completion'.\n"
           "_vlmtool()\n"
           "{\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    local i=1 command='' opts takes twice kinds words=() kind='' year='' before=''\n"
           "    [ $COMP_CWORD -ge 2 ] && before=${COMP_WORDS[COMP_CWORD-2]}\n"
           "    while [ $i -lt $COMP_CWORD ] && [[ ${COMP_WORDS[i]} == -* ]]; do i=$((i + 1)); done\n"
           "    if [ $i -ge $COMP_CWORD ]; then\n"
           "        COMPREPLY=($(compgen -W '--help --version " +
           commands +
           "' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    command=${COMP_WORDS[i]}\n"
           "    case $command in\n" +
           cases +
           "    *) return ;;\n"
           "    esac\n"
           "    # The operands typed so far: every word after the command that is\n"
           "    # neither an option nor the value of one.\n"
           "    for ((i = i + 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in\n"
           "        --*=*) ;;\n"
           "        -*) if [[ $twice == *\" ${COMP_WORDS[i]} \"* ]]; then i=$((i + 2));\n"
           "            elif [[ $takes == *\" ${COMP_WORDS[i]} \"* ]]; then i=$((i + 1)); fi ;;\n"
           "        *) words+=(\"${COMP_WORDS[i]}\") ;;\n"
           "        esac\n"
           "    done\n"
           "    if [[ $twice == *\" $prev \"* ]]; then\n"
           "        case $command:$prev:1 in\n" +
           pairs +
           "        esac\n"
           "    elif [[ $twice == *\" $before \"* ]]; then\n"
           "        case $command:$before:2 in\n" +
           pairs +
           "        esac\n"
           "    elif [[ $takes == *\" $prev \"* ]]; then\n"
           "        case $command:$prev in\n" +
           values +
           "        *) COMPREPLY=() ;;\n"
           "        esac\n"
           "        return\n"
           "    elif [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
           "        return\n"
           "    else\n"
           "        local n=${#words[@]}\n"
           "        set -- $kinds\n"
           "        [ $n -lt $# ] && shift $n && kind=$1\n"
           "        [ $n -gt 0 ] && year=${words[n-1]}\n"
           "    fi\n"
           "    case $kind in\n"
           // The sets and file names are data: matched by awk and read a line a
           // word, never expanded by compgen -W or split and globbed by the shell.
           "    year) mapfile -t COMPREPLY < <(vlmtool completion --sets 2>/dev/null | cut -d' ' -f1 | uniq |\n"
           "        cur=$cur awk 'index($0, ENVIRON[\"cur\"]) == 1') ;;\n"
           "    abbreviation) mapfile -t COMPREPLY < <(vlmtool completion --sets 2>/dev/null |\n"
           "        y=$year cur=$cur awk '$1 == ENVIRON[\"y\"] && index($2, ENVIRON[\"cur\"]) == 1 {print $2}') ;;\n"
           "    file) mapfile -t COMPREPLY < <(compgen -f -- \"$cur\") ;;\n"
           "    folder) mapfile -t COMPREPLY < <(compgen -d -- \"$cur\") ;;\n"
           "    *) COMPREPLY=() ;;\n"
           "    esac\n"
           "}\n"
           "complete -o filenames -F _vlmtool vlmtool\n";
}

// A vlmtool command as one table entry: its name, help, options and
// operands. The dispatcher parses a command line against the entry, takes
// the collection's folder and reports usage errors, so that a command's run
// starts with its arguments read; the same entries give `vlmtool --help`
// and the bash completion.
#pragma once

#include <map>
#include <string>
#include <vector>

struct VlmTool;
struct ToolArgs;

// An option: --name, or --name VALUE (--name=VALUE) when value names it.
struct ToolOption {
    const char* name;
    const char* value = nullptr;    // the value's name ("DATE", "N"); nullptr for a flag
    const char* choices = nullptr;  // "set|sport|year": the only values it takes
    const char* second = nullptr;   // the name of a second value it takes ("ABBREVIATION")
};

// What an operand is, for completion: the folder is always the last.
enum class ToolOperand { text, year, abbreviation, number, type, file, folder };

struct ToolCommand {
    const char* name;
    const char* synopsis;  // what follows the name in the usage line
    const char* summary;   // vlmtool --help's line for it ("\n" between lines)
    const char* help;      // the rest of its help: what it does, its options
    std::vector<ToolOption> options;
    std::vector<ToolOperand> operands;  // the ones that must be given, in order
    std::vector<ToolOperand> optional;  // then these, in order
    int (*run)(VlmTool& t, const ToolArgs& args);
};

// A command line read against its command's entry. The folder operand, when
// given, is not among operands: the dispatcher has already taken it.
struct ToolArgs {
    const ToolCommand* command = nullptr;
    std::vector<std::string> operands;
    std::map<std::string, std::string> given;   // option name -> value ("" for a flag)
    std::map<std::string, std::string> second;  // option name -> its second value
    std::string folder;                        // as given; "" for the current folder

    bool has(const char* option) const { return given.count(option) != 0; }
    // The option's value; "" when it was not given.
    const std::string& value(const char* option) const;
};

// The commands, in the order of vlmtool --help.
const std::vector<const ToolCommand*>& tool_commands();

// Reads argv (argv[0] the command's name) against command: -1 and args
// filled to go on; otherwise the exit code (TOOL_OK after --help, with the
// help on out; TOOL_USAGE after a usage error, said on err).
int tool_parse(VlmTool& t, const ToolCommand& command, int argc, char** argv, ToolArgs& args);

// Checks an operand (or an option's value) of a kind of the catalogue: a
// year, an abbreviation, a card number or a type. -1 when it is sound,
// otherwise TOOL_USAGE with the reason said.
int tool_check_operand(VlmTool& t, const ToolArgs& args, ToolOperand kind, const std::string& text);

// The option that a getopt_long '?' or ':' is about, as it was written.
std::string tool_bad_option(char** argv);

// A usage error of a command found by its run: "vlmtool: NAME: " and the
// text, then the line that points to its help. Returns TOOL_USAGE.
[[gnu::format(printf, 3, 4)]] int tool_usage_error(VlmTool& t, const ToolArgs& args, const char* format, ...);

// The usage line and help of a command, as --help prints them.
std::string tool_command_help(const ToolCommand& command);
// vlmtool --help: the program's usage and a line or two for each command.
std::string tool_usage_text();
// A bash completion script for vlmtool, made from the table.
std::string tool_bash_completion();

// The commands' entries, each defined beside its run.
extern const ToolCommand tool_check_command;
extern const ToolCommand tool_dump_command;
extern const ToolCommand tool_export_command;
extern const ToolCommand tool_history_command;
extern const ToolCommand tool_import_command;
extern const ToolCommand tool_import_prices_command;
extern const ToolCommand tool_movers_command;
extern const ToolCommand tool_value_command;
extern const ToolCommand tool_completion_command;
extern const ToolCommand tool_backup_command;
extern const ToolCommand tool_restore_command;
extern const ToolCommand tool_needed_command;
extern const ToolCommand tool_find_command;
extern const ToolCommand tool_trash_command;
extern const ToolCommand tool_undelete_command;

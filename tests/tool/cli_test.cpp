// vlmtool's command line: options, help, usage errors and exit codes, the
// refusals of dump and the errors of every command with their reasons.
#include "tool/support.h"
#include "support/lock_holder.h"
#include "model/text.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

struct CliCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* out;  // expected within standard output
    const char* err;  // expected within standard error ("" for none at all)
};

void PrintTo(const CliCase& c, std::ostream* os)
{
    *os << c.name;
}  // the case by its name in test output

const std::vector<CliCase>& cli_cases()
{
    // clang-format off
    static const std::vector<CliCase> cases = {
        {"help", {"--help"}, TOOL_OK, "usage: vlmtool [--help | --version] COMMAND", ""},
        {"short_help", {"-h"}, TOOL_OK, "import-prices [--dry-run] [--strict] CSV [DIR]", ""},
        {"version", {"--version"}, TOOL_OK, "vlmtool (Velmora) 2.0\n", ""},
        {"no_command", {}, TOOL_USAGE, "", "vlmtool: no command given\nusage: vlmtool"},
        {"unknown_command", {"frobnicate"}, TOOL_USAGE, "", "vlmtool: unknown command frobnicate\nTry 'vlmtool --help'."},
        {"unknown_option", {"--bogus"}, TOOL_USAGE, "", "vlmtool: unknown option '--bogus'"},
        {"check_help", {"check", "--help"}, TOOL_OK, "usage: vlmtool check [DIR]\n", ""},
        {"dump_help", {"dump", "-h"}, TOOL_OK, "usage: vlmtool dump FILE\n", ""},
        {"export_help", {"export", "--help"}, TOOL_OK, "usage: vlmtool export [--history] [DIR]\n", ""},
        {"export_help_after_a_folder", {"export", "nowhere", "--help"}, TOOL_OK, "usage: vlmtool export [--history] [DIR]\n", ""},
        {"import_help", {"import-prices", "--help"}, TOOL_OK, "  --dry-run   print what would change", ""},
        {"export_unknown_option", {"export", "--frob"}, TOOL_USAGE, "",
         "vlmtool: export: unknown option '--frob'\nTry 'vlmtool export --help'.\n"},
        {"short_unknown_option", {"check", "-x"}, TOOL_USAGE, "", "vlmtool: check: unknown option '-x'"},
        {"flag_with_a_value", {"import-prices", "--dry-run=yes", "p.csv"}, TOOL_USAGE, "",
         "vlmtool: import-prices: unknown option '--dry-run'"},
        {"dump_without_file", {"dump"}, TOOL_USAGE, "", "vlmtool: dump: too few arguments\n"},
        {"dump_two_files", {"dump", "a", "b"}, TOOL_USAGE, "", "vlmtool: dump: too many arguments (b)\n"},
        {"check_two_folders", {"check", "a", "b"}, TOOL_USAGE, "", "vlmtool: check: too many arguments (b)\n"},
        {"import_without_csv", {"import-prices", "--strict"}, TOOL_USAGE, "", "vlmtool: import-prices: too few arguments"},
        {"import_three_operands", {"import-prices", "a", "b", "c"}, TOOL_USAGE, "", "too many arguments (c)"},
        // The table's own checks: the values an option takes, a value that is
        // missing, and where the folder stands among optional operands.
        {"a_value_not_among_the_choices", {"value", "--by", "team"}, TOOL_USAGE, "",
         "vlmtool: value: --by takes set, sport or year, not team\nTry 'vlmtool value --help'.\n"},
        {"an_option_without_its_value", {"movers", "--top"}, TOOL_USAGE, "", "vlmtool: movers: option '--top' needs a value"},
        {"a_fourth_operand_that_names_a_folder", {"history", "91", "BTOPP", "1", "no/such"}, TOOL_FAULTS, "",
         "cannot use the folder no/such"},
        {"a_fourth_operand_that_is_a_type", {"history", "91", "BTOPP", "1", "toolong", "x"}, TOOL_USAGE, "",
         "vlmtool: history: the type toolong is longer than 2 characters"},
        {"every_command_in_the_usage", {"--help"}, TOOL_OK, "  completion [--sets] [DIR]", ""},
        {"the_completion_script", {"completion"}, TOOL_OK, "complete -o filenames -F _vlmtool vlmtool\n", ""},
    };
    // clang-format on
    return cases;
}

class Cli : public VlmtoolTest, public testing::WithParamInterface<CliCase> {};

TEST_P(Cli, Arguments)
{
    const CliCase& c = GetParam();
    ToolRun r = tool(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (*c.err) {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
    if (c.code != TOOL_OK) {
        EXPECT_EQ(r.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Cli, testing::ValuesIn(cli_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(VlmtoolTest, OptionsMayFollowTheOperandsAndDashDashEndsThem)
{
    sound_collection();
    write_file(dir.file("p.csv"), "91,BTOPP,1,,9\n");
    std::string before = all_files();
    ToolRun dry = tool({"import-prices", dir.file("p.csv"), dir.path(), "--dry-run"});
    EXPECT_EQ(dry.code, TOOL_OK) << dry.err;
    EXPECT_NE(dry.out.find("would change 91 BTOPP 1"), std::string::npos) << dry.out;
    EXPECT_EQ(all_files(), before);
    write_file(dir.file("-FABRV.DAT"), read_file(dir.file("FABRV.DAT")));
    InDir here(dir.path());
    ToolRun dump = tool({"dump", "--", "-FABRV.DAT"});
    EXPECT_EQ(dump.code, TOOL_OK) << dump.err;
    EXPECT_NE(dump.out.find("file -FABRV.DAT\n"), std::string::npos) << dump.out;
}

// The executable's exit status is the code; --help reads no file.
TEST_F(VlmtoolTest, TheProgramExitsWithTheCode)
{
    struct {
        const char* args;
        int status;
    } cases[] = {{"export --help", TOOL_OK}, {"frobnicate", TOOL_USAGE}, {"check", TOOL_FAULTS}};
    for (const auto& c : cases) {
        std::string cmd = "cd '" + dir.path() + "' && " + VLMTOOL_PATH + " " + c.args + " > out 2> err";
        int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.args;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args << ": " << read_file(dir.file("err"));
    }
    EXPECT_NE(read_file(dir.file("out")).find("2 faults found\n"), std::string::npos);  // the report, not an error
    std::system(("cd '" + dir.path() + "' && " + VLMTOOL_PATH + " export --help > out 2> err").c_str());
    EXPECT_EQ(read_file(dir.file("out")).rfind("usage: vlmtool export [--history] [DIR]\n", 0), 0u);
    EXPECT_EQ(read_file(dir.file("err")), "");
}

// Help and version that cannot be written (a full device) are a failure,
// said on standard error, as for every command's own --help.
TEST_F(VlmtoolTest, HelpAndVersionToAFullDeviceFail)
{
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    for (const char* args : {"--help", "--version", "export --help"}) {
        std::string cmd = std::string(VLMTOOL_PATH) + " " + args + " > /dev/full 2> '" + dir.file("err") + "'";
        int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_EQ(WEXITSTATUS(status), TOOL_FAULTS) << args;
        EXPECT_EQ(read_file(dir.file("err")), "vlmtool: cannot write standard output: No space left on device\n")
            << args;
    }
}

struct DumpCase {
    const char* name;
    const char* file;  // in the test's folder, or an absolute path
    const char* err;
};

void PrintTo(const DumpCase& c, std::ostream* os)
{
    *os << c.name;
}  // the case by its name in test output

// clang-format off
const DumpCase kDumpCases[] = {
    {"character_device", "/dev/zero", "vlmtool: cannot dump /dev/zero: a character device, not a regular file\n"},
    {"fifo", "fifo", "fifo: a FIFO, not a regular file\n"},
    {"directory", "sub", "sub: a directory, not a regular file\n"},
    {"missing", "none", "vlmtool: cannot read "},
    {"short", "short", "short is shorter than a record file header (3 of 14 bytes)\n"},
};
// clang-format on

class Dump : public VlmtoolTest, public testing::WithParamInterface<DumpCase> {};

TEST_P(Dump, Refuses)
{
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    write_file(dir.file("short"), "abc");
    const DumpCase& c = GetParam();
    std::string path = c.file[0] == '/' ? c.file : dir.file(c.file);
    ToolRun r = tool({"dump", path});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Dump, testing::ValuesIn(kDumpCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(VlmtoolTest, DumpOfAMissingFileSaysWhy)
{
    ToolRun r = tool({"dump", dir.file("none")});
    EXPECT_EQ(r.err, "vlmtool: cannot read " + dir.file("none") + ": No such file or directory\n");
}

TEST_F(VlmtoolTest, DumpReadsRecordsUpToTheFileEnd)
{
    sound_collection();
    std::string f = read_file(dir.file("92FFLEE.DAT"));
    f[6] = 9;  // nine records counted, two there
    write_file(dir.file("92FFLEE.DAT"), f);
    ToolRun r = tool({"dump", dir.file("92FFLEE.DAT")});
    EXPECT_EQ(r.code, TOOL_OK);
    EXPECT_NE(r.out.find("record count 9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("record 1: number 5 type \"\" player \"Ren\xc3\xa9 Roy\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("record 2: past the end of the file\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "record "), 5u) << r.out;  // "record length", "record count", records 0 to 2
}

// Every error on standard error, saying what failed and why.
TEST_F(VlmtoolTest, ErrorsSayWhatFailedAndWhy)
{
    mkdir(dir.file("sub").c_str(), 0755);
    write_file(dir.file("p.csv"), "91,BTOPP,1,,3\n");
    // clang-format off
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"import-prices", dir.file("none.csv"), dir.path()},
         "vlmtool: cannot read " + dir.file("none.csv") + ": No such file or directory\n"},
        {{"import-prices", dir.file("sub"), dir.path()}, "vlmtool: cannot read " + dir.file("sub") + ": Is a directory\n"},
        {{"export", dir.file("sub")}, "vlmtool: cannot open " + dir.file("sub") + "/DIRINDEX.DAT: No such file or directory\n"},
        {{"check", dir.file("none")}, "vlmtool: cannot use the folder " + dir.file("none") + "/: No such file or directory\n"},
        {{"import-prices", dir.file("p.csv"), dir.file("p.csv")},
         "vlmtool: cannot use the folder " + dir.file("p.csv") + "/: Not a directory\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        ToolRun r = tool(c.args);
        EXPECT_EQ(r.code, TOOL_FAULTS) << c.args[0];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// Names from a folder as a terminal is given them: every control byte, C1
// control and byte outside UTF-8 as \xHH; the markup form doubles tildes.
TEST(VisibleText, ControlsAndBrokenUtf8MadeVisible)
{
    struct {
        std::string in, text, markup;
    } cases[] = {
        {"91BTOPP.DAT", "91BTOPP.DAT", "91BTOPP.DAT"},
        {"9\x1b]0;T\x07\x1b[2J.DAT", "9\\x1B]0;T\\x07\\x1B[2J.DAT", "9\\x1B]0;T\\x07\\x1B[2J.DAT"},
        {"a\nb\rc\td\x7f", "a\\x0Ab\\x0Dc\\x09d\\x7F", "a\\x0Ab\\x0Dc\\x09d\\x7F"},
        {"1~c~4.DAT", "1~c~4.DAT", "1~~c~~4.DAT"},
        {"caf\xc3\xa9 \xe2\x94\x80", "caf\xc3\xa9 \xe2\x94\x80", "caf\xc3\xa9 \xe2\x94\x80"},  // UTF-8 as it is
        {"\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J", "\\xC2\\x9B2J"},                                      // a C1 control (CSI) in UTF-8
        {"\x9b\xff\xe2\x94", "\\x9B\\xFF\\xE2\\x94", "\\x9B\\xFF\\xE2\\x94"},  // bytes of no character
        {"\xe0\x80\x9b", "\\xE0\\x80\\x9B", "\\xE0\\x80\\x9B"},                // an escape written long
        {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visible_text(c.in), c.text) << c.in;
        EXPECT_EQ(visible_markup(c.in), c.markup) << c.in;
    }
    // Cut to fit a box: never past the bound, never half a tilde pair.
    EXPECT_EQ(visible_markup("1~c~4X.DAT", 6), "1~~c~~");
    EXPECT_EQ(visible_markup("1~c~4X.DAT", 5), "1~~c");
    EXPECT_EQ(visible_markup("9\x1b]0", 6), "9\\x1B]");
    EXPECT_EQ(visible_markup("9\x1b]0", 5), "9\\x1B");
    EXPECT_EQ(visible_markup("abc", 10), "abc");
    // Nothing of a record's text acts in a report line either.
    const char field[6] = {'A', '\n', '\x1b', '\x7f', '\x82', 0};
    EXPECT_EQ(plain_text(field, 6), "A???\x82");
    EXPECT_EQ(plain_text(field, 2), "A?");
    EXPECT_EQ(plain_char('\n'), '?');
    EXPECT_EQ(plain_char(0), ' ');
    EXPECT_EQ(plain_char('R'), 'R');
}

// A card data file whose cards are out of key order is changed by neither
// import: a search there misses cards, and an insert would add a second
// card of a number. Each says so, the file stays as it was, the exit is 1.
TEST_F(VlmtoolTest, ACardFileOutOfOrderIsRefusedForWriting)
{
    for (const char* command : {"import-prices", "import"}) {
        sound_collection();
        // Card 2 "A " stored with number 0 after card 1: out of order.
        std::string f = read_file(dir.file("91BTOPP.DAT"));
        f[32 + 49 * 2 + 1] = 0;
        write_file(dir.file("91BTOPP.DAT"), f);
        write_file(dir.file("p.csv"), std::string(command) == "import"
                                          ? "91,BTOPP,Topps,1,,Ann,R,9.00,1.00,0.50,1,2,0\n"
                                          : "91,BTOPP,1,,9\n");
        ToolRun r = tool({command, dir.file("p.csv"), dir.path()});
        EXPECT_EQ(r.code, TOOL_FAULTS) << command << r.out;
        EXPECT_NE(r.err.find("vlmtool: cannot open " + dir.path() +
                             "/91BTOPP.DAT: its cards are out of key order (vlmtool check names the records), so it "
                             "is not changed"),
                  std::string::npos)
            << command << ": " << r.err;
        EXPECT_EQ(read_file(dir.file("91BTOPP.DAT")), f) << command;
        EXPECT_FALSE(exists(dir.file("91BTOPP.DAT-journal"))) << command;
    }
}

// A card data file held by the running program: its rows are not looked up,
// and that is a failure, not a success.
TEST_F(VlmtoolTest, ImportIntoAHeldCardFileFails)
{
    sound_collection();
    write_file(dir.file("p.csv"), "91,BTOPP,1,,9\n91,BTOPP,2,A,9\n92,FFLEE,5,,9\n");
    LockHolder program(dir.file("91BTOPP.DAT"));
    ToolRun r = tool({"import-prices", dir.file("p.csv"), dir.path()});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_EQ(count_of(r.err, "vlmtool: cannot open " + dir.path() + "/91BTOPP.DAT: in use by another program\n"), 1u)
        << r.err;
    EXPECT_NE(r.out.find("changed 92 FFLEE 5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n2 rows not looked up: a card data file could not be opened\n"), std::string::npos) << r.out;
}

TEST_F(VlmtoolTest, ExportOfASetWhoseNameCannotBeAFileFails)
{
    sound_collection();
    std::string k = read_file(dir.file("DIRINDEX.DAT"));
    k[32 + 32 + 3] = '/';  // 92 "FF/EE"
    write_file(dir.file("DIRINDEX.DAT"), k);
    ToolRun r = tool({"export", dir.path()});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(
        r.err.find("DIRINDEX.DAT record 1: set 92 \"FF/EE\" skipped: its abbreviation cannot stand in a file name"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(count_of(r.out, "\r\n91,"), 2u) << r.out;
}

// The manual page formats without a warning.
TEST(VlmtoolManual, FormatsCleanly)
{
    if (std::system("command -v man > /dev/null 2>&1") != 0) GTEST_SKIP() << "man (man-db) is not installed";
    std::string page = std::string(VLM_TEST_DATA) + "/../docs/vlmtool.1";
    TempDir d;
    std::string cmd =
        "MANWIDTH=80 man --warnings -l '" + page + "' > '" + d.file("out") + "' 2> '" + d.file("err") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(d.file("err")), "");
    std::string text = read_file(d.file("out"));
    for (const char* section : {"SYNOPSIS", "OPTIONS", "EXIT STATUS", "EXAMPLES", "import-prices"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
}

}  // namespace

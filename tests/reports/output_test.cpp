// The printer end of the report output: the bytes as the report gave them
// however they are gathered into runs, and a printer that takes nothing,
// a command that never ends and an end signal, none of which may keep the
// program from its next key wait.
#include "reports/output.h"
#include "screen/end_request.h"
#include "support/screen_checks.h"
#include "support/in_dir.h"
#include "support/temp_dir.h"
#include "../screen/session.h"

#include <filesystem>
#include <functional>
#include <vector>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kFailed = "The Printer Failed..  The Report Was Not Printed..";

// Line n of a test report: lengths from 1 to 74 characters.
std::string report_line(int n)
{
    std::string s = std::to_string(n) + ":";
    while (static_cast<int>(s.size()) < 1 + n % 74) s += static_cast<char>('a' + (n + s.size()) % 26);
    return s;
}

// What the printer must receive for a report of `lines` lines under the
// header "Head %2d": each line ended by LF CR, a form feed and the header
// after every 55th line (the header counts as a line), a form feed at the end.
std::string expected_bytes(int lines)
{
    auto header = [](int page) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Head %2d\n\r", page);
        return std::string(buf);
    };
    int page = 0, line = 1;
    std::string out = header(1);
    for (int n = 1; n <= lines; ++n) {
        out += report_line(n) + "\n\r";
        if (++line == 55) {
            out += "\f";
            out += header(++page + 1);
            line = 1;
        }
    }
    return out + "\f";
}

class OutputTest : public SessionTest {
protected:
    void SetUp() override { reports_output_reset(); }
    void TearDown() override
    {
        reports_output_reset();
        unsetenv("VLM_PRINTER");
        unsetenv("VLM_PRINTER_CHARSET");
        SessionTest::TearDown();
    }
    // A whole report of `lines` lines to the printer VLM_PRINTER names; the
    // script answers the Printer or Screen question and what comes after.
    void print(const std::string& printer, int lines, const std::string& script = "p")
    {
        if (printer.empty()) unsetenv("VLM_PRINTER");  // the default, vlm.prn
        else setenv("VLM_PRINTER", printer.c_str(), 1);
        start(script);
        ASSERT_EQ(rpt_begin(), 0);
        child = report_output.child;
        rpt_header("Head %2d\n");
        for (int n = 1; n <= lines; ++n) rpt_text((report_line(n) + "\n").c_str());
        rpt_set_header(nullptr);
        rpt_page();
        rpt_end();
    }
    // The printer command is gone, reaped: nothing of it is left running.
    void expect_child_gone()
    {
        ASSERT_GT(child, 0);
        EXPECT_EQ(report_output.child, -1);
        errno = 0;
        EXPECT_EQ(kill(child, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
    TempDir dir;
    int child = -1;
};

TEST_F(OutputTest, EveryByteArrivesAsTheReportGaveIt)
{
    // Below one run, one run exactly, and well beyond it.
    for (int lines : {0, 1, 54, 55, 1700, 9000}) {
        std::string file = dir.file("printer.out"), piped = dir.file("piped.out");
        write_file(file, "earlier\n");
        print(file, lines);
        EXPECT_EQ(read_file(file), "earlier\n" + expected_bytes(lines)) << lines;  // appended
        print("|cat > '" + piped + "'", lines);
        EXPECT_EQ(read_file(piped), expected_bytes(lines)) << lines;
        EXPECT_EQ(term().snaps().size(), 0u);
        EXPECT_EQ(term().keys_left(), 0u);  // no message box waited for a key
    }
}

// A printer that takes nothing for the bound, a command that never ends
// or dies: the report is not printed, and the command is ended.
TEST_F(OutputTest, APrinterThatHangsFailsWithinTheBound)
{
    struct Case {
        const char* printer;
        int lines;
    };
    for (const Case& c : {Case{"|sleep 1000", 20000},               // never reads: the pipe fills
                          Case{"|sleep 1000", 3},                   // never ends
                          Case{"|cat > /dev/null; sleep 1000", 3},  // reads it all, never ends
                          Case{"|exec sh -c 'sleep 1000'", 3},      // a command of a command
                          Case{"|kill -9 $$", 3},                   // dies
                          Case{"|true", 20000}}) {                  // ends without reading
        reports_output_reset();
        report_output.stall_ms = 300;
        print(c.printer, c.lines, "p<Snap><Enter>");
        ASSERT_EQ(term().snaps().size(), 1u) << c.printer;
        EXPECT_TRUE(shows(term().snaps()[0], kFailed)) << c.printer;
        expect_child_gone();
    }
}

TEST_F(OutputTest, AFifoIsNeverWaitedForWithoutEnd)
{
    std::string fifo = dir.file("printer.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // No reader: refused at once, nothing opened.
    setenv("VLM_PRINTER", fifo.c_str(), 1);
    start("p<Snap><Enter>");
    EXPECT_EQ(rpt_begin(), -1);
    ASSERT_EQ(term().snaps().size(), 1u);
    EXPECT_TRUE(shows(term().snaps()[0], kFailed));
    EXPECT_EQ(report_output.fd, -1);

    // A reader that takes nothing: the pipe fills, the bound ends it.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    report_output.stall_ms = 300;
    setenv("VLM_PRINTER", fifo.c_str(), 1);
    start("p<Snap><Enter>");
    ASSERT_EQ(rpt_begin(), 0);
    for (int n = 1; n <= 20000; ++n) rpt_text((report_line(n) + "\n").c_str());
    rpt_end();
    ASSERT_EQ(term().snaps().size(), 1u);
    EXPECT_TRUE(shows(term().snaps()[0], kFailed));
    close(reader);
}

// SIGTERM while printing: the printing ends with its command, no message
// box waits, and the signal still ends the program at the next key wait.
TEST_F(OutputTest, AnEndSignalEndsThePrintingAndThenTheProgram)
{
    for (int lines : {3, 20000}) {
        setenv("VLM_PRINTER", "|sleep 1000", 1);
        start("p");
        ASSERT_EQ(rpt_begin(), 0);
        child = report_output.child;
        raise(SIGTERM);
        for (int n = 1; n <= lines; ++n) rpt_text((report_line(n) + "\n").c_str());
        rpt_page();
        EXPECT_NO_THROW(rpt_end()) << lines;
        expect_child_gone();
        try {
            get_key(1);
            ADD_FAILURE() << "the key wait did not end the program";
        } catch (const EndRequest& e) {
            EXPECT_EQ(e.signal, SIGTERM);
        }
    }
}

const char* const kLinked = "vlm.prn Is A Link Or Not A Plain File..  The Report Was Not Printed..";

// The default printer file lies in the collection's folder: a link there
// (to a shell's start-up file, say) or a file with another name is refused
// with its message, and nothing is written anywhere; VLM_PRINTER may still
// name a link on purpose.
TEST_F(OutputTest, TheDefaultPrinterFileIsNeverWrittenThroughALink)
{
    InDir here(dir.path());
    std::string outside = dir.file("bashrc");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    for (const Case& c : std::vector<Case>{
             {"symbolic link", [&] { ASSERT_EQ(symlink(outside.c_str(), "vlm.prn"), 0); }},
             {"link to nothing", [&] { ASSERT_EQ(symlink(dir.file("none").c_str(), "vlm.prn"), 0); }},
             {"hard link", [&] { ASSERT_EQ(link(outside.c_str(), "vlm.prn"), 0); }},
             {"directory", [&] { ASSERT_EQ(mkdir("vlm.prn", 0755), 0); }},
         }) {
        write_file(outside, "alias ls=ls\n");
        c.make();
        reports_output_reset();
        unsetenv("VLM_PRINTER");
        start("p<Snap><Enter>");
        EXPECT_EQ(rpt_begin(), -1) << c.name;
        ASSERT_EQ(term().snaps().size(), 1u) << c.name;
        EXPECT_TRUE(shows(term().snaps()[0], kLinked)) << c.name;
        EXPECT_EQ(report_output.fd, -1) << c.name;
        EXPECT_EQ(read_file(outside), "alias ls=ls\n") << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.file("none"))) << c.name;
        std::filesystem::remove("vlm.prn");
    }
    // A plain vlm.prn, new or there, is appended to.
    print("", 1);
    print("", 1);
    EXPECT_EQ(read_file("vlm.prn"), expected_bytes(1) + expected_bytes(1));
    // Named by VLM_PRINTER, a link is followed: the user chose it.
    ASSERT_EQ(symlink(outside.c_str(), "chosen.prn"), 0);
    print(dir.file("chosen.prn"), 1);
    EXPECT_EQ(read_file(outside), "alias ls=ls\n" + expected_bytes(1));
}

// A control byte in a report's text (a name holding a line feed or an
// escape) goes to the printer as "?"; the report's own LF CR and form feeds
// stay as they are.
TEST_F(OutputTest, ControlBytesOfTheTextNeverReachThePrinter)
{
    std::string file = dir.file("printer.out");
    setenv("VLM_PRINTER", file.c_str(), 1);
    start("p");
    ASSERT_EQ(rpt_begin(), 0);
    std::string text = "A";
    for (int b = 1; b < 32; ++b)
        if (b != '\n') text += static_cast<char>(b);
    text += "\x7f\x1b]0;T\x07\x82Z\n";
    rpt_text(text.c_str());
    rpt_page();
    rpt_end();
    EXPECT_EQ(read_file(file), "A" + std::string(30, '?') + "??]0;T?\x82Z\n\r\f");
}

// VLM_PRINTER_CHARSET=utf-8: the same report as UTF-8, every code page
// character (accents, box lines) as its Unicode one; the code page stream
// stays the default, and a character set the printer cannot have is refused.
TEST_F(OutputTest, ThePrinterStreamInUtf8IsTheCodePageStreamAsUnicode)
{
    std::string text;
    for (int b = 0x20; b < 0x100; ++b)
        if (b != 0x7F) text += static_cast<char>(b);
    text += "\n\x82t\x82 \xc4\xc4\xb3 \x1b\n";
    auto print_as = [&](const char* charset, const std::string& file) {
        if (charset) setenv("VLM_PRINTER_CHARSET", charset, 1);
        else unsetenv("VLM_PRINTER_CHARSET");
        setenv("VLM_PRINTER", file.c_str(), 1);
        start("p");
        ASSERT_EQ(rpt_begin(), 0);
        rpt_header("Head \x8e %2d\n");
        rpt_text(text.c_str());
        rpt_set_header(nullptr);
        rpt_page();
        rpt_end();
    };
    std::string cp = dir.file("cp437.out"), cp_named = dir.file("named.out"), utf = dir.file("utf8.out");
    print_as(nullptr, cp);
    print_as("cp437", cp_named);
    print_as("UTF-8", utf);
    EXPECT_EQ(read_file(cp_named), read_file(cp));
    EXPECT_NE(read_file(cp).find("\x82t\x82 \xc4\xc4\xb3 ?\n\r"), std::string::npos);
    EXPECT_NE(read_file(utf).find("\xc3\xa9t\xc3\xa9 \xe2\x94\x80\xe2\x94\x80\xe2\x94\x82 ?\n\r"), std::string::npos);
    // Read back by Python: the UTF-8 stream is the code page stream's text.
    std::string cmd =
        "python3 -c \"import sys; a = open(sys.argv[1], 'rb').read().decode('cp437'); "
        "b = open(sys.argv[2], 'rb').read().decode('utf-8'); sys.exit(0 if a == b and len(a) > 240 else 1)\" '" +
        cp + "' '" + utf + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "the streams differ as text";

    setenv("VLM_PRINTER_CHARSET", "utf-16", 1);
    setenv("VLM_PRINTER", dir.file("bad.out").c_str(), 1);
    start("p<Snap><Enter>");
    EXPECT_EQ(rpt_begin(), -1);
    ASSERT_EQ(term().snaps().size(), 1u);
    EXPECT_TRUE(shows(term().snaps()[0], "VLM_PRINTER_CHARSET Is Neither utf-8 Nor cp437..  Not Printed.."));
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.out")));
}

}  // namespace

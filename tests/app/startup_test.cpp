// Start-up and shutdown of the whole program, in-process on the scripted
// terminal.
// vlm_run.h before the system headers: the scripted terminal's step kinds
// are named sleep and signal, which clang's -Wshadow reports once <unistd.h>
// and <csignal> have declared the functions.
#include "support/vlm_run.h"

#include "support/lock_holder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const std::string kEmptyHeader("\x00\x01\x05\x00\x1f\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);

TEST(Startup, FirstRunMakesAnEmptyAbbreviationFileAndShowsTheMainScreen)
{
    TempDir dir;
    VlmRun r = run_vlm(dir.path(), "<Snap>");
    EXPECT_EQ(r.code, -1);  // the script ran out while the program waited
    EXPECT_EQ(read_file(dir.file("FABRV.DAT")), kEmptyHeader);
    EXPECT_FALSE(std::ifstream(dir.file("FABRV.DAT-journal")).good());
    ASSERT_EQ(r.snaps.size(), 1u);
    const ScreenShot& s = r.snaps[0];
    EXPECT_EQ(s.row(0).substr(33, 10), "Velmora V2");
    EXPECT_EQ(s.row(0).substr(59, 20), "Sat 03-07-92  9:30am");
    for (int c : {0, 33, 59, 79}) EXPECT_EQ(s.attr(c, 0), 0x1B) << c;
    EXPECT_EQ(s.row(0).substr(0, 31), " INFO  CARDS  REPORTS  OPTIONS ");
    EXPECT_EQ(s.row(2).substr(0, 19), "\xba I Instructions  \xba");  // INFO pulled down
    for (int row = 6; row < 24; ++row) {
        EXPECT_EQ(s.row(row), std::string(80, '\xb0')) << row;
        EXPECT_EQ(s.attr(40, row), 0x17);
    }
    EXPECT_EQ(s.row(24).substr(0, 3), " \x18 ");
    EXPECT_FALSE(s.cursor_on);
    EXPECT_TRUE(r.restored);
}

TEST(Startup, MonochromeTerminal)
{
    TempDir dir;
    VlmRun r = run_vlm(dir.path(), "<Snap>", {}, {1992, 3, 7, 9, 30, 0, 0}, 3);
    EXPECT_EQ(r.snaps[0].attr(33, 0), 0x07);
    EXPECT_EQ(r.snaps[0].attr(10, 10), 0x07);
}

TEST(Startup, AnyOtherArgumentShowsTheUsageAndTouchesNoFile)
{
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-h"}, {"a", "b"}, {"--help", "x"}, {"--versions"}, {"-"}}) {
        TempDir dir;
        VlmRun r = run_vlm(dir.path(), "<Snap>x", args);
        EXPECT_EQ(r.code, 7);
        EXPECT_FALSE(std::ifstream(dir.file("FABRV.DAT")).good());
        ASSERT_EQ(r.snaps.size(), 1u);
        EXPECT_EQ(r.snaps[0].row(1).substr(0, 12), " USAGE: VLM ");
        EXPECT_EQ(r.snaps[0].row(3).substr(0, 12), " Hit Any Key");
        EXPECT_EQ(r.keys_left, 0u);
        EXPECT_TRUE(r.restored);
    }
}

TEST(Startup, AnAbbreviationFileThatCannotBeOpenedIsLeftAlone)
{
    TempDir dir;
    std::string junk = "this is not a record file";
    write_file(dir.file("FABRV.DAT"), junk);
    VlmRun r = run_vlm(dir.path(), "x");
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(read_file(dir.file("FABRV.DAT")), junk);
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(r.keys_left, 1u);

    // Marked as in the middle of a change: also refused, not re-created.
    std::string marked = kEmptyHeader;
    marked[0] = 1;
    write_file(dir.file("FABRV.DAT"), marked);
    EXPECT_EQ(run_vlm(dir.path(), "x").code, 7);
    EXPECT_EQ(read_file(dir.file("FABRV.DAT")), marked);
}

TEST(Startup, SecondCopyOnTheSameCollectionIsRefused)
{
    TempDir dir;
    write_file(dir.file("FABRV.DAT"), kEmptyHeader);
    VlmRun r;
    std::string said;
    {
        LockHolder other(dir.file("FABRV.DAT"));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        r = run_vlm(dir.path(), "x");
        said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(said, "vlm: cannot open FABRV.DAT: another copy of Velmora has it open\n");
    EXPECT_EQ(read_file(dir.file("FABRV.DAT")), kEmptyHeader);
}

// A folder the user may read but not write (files writable, the folder
// not): refused at the start with the reason, not at the first change.
TEST(Startup, AReadOnlyCollectionFolderIsRefusedAtTheStart)
{
    TempDir dir, out;
    write_file(dir.file("FABRV.DAT"), kEmptyHeader);
    ASSERT_EQ(chmod(dir.file("FABRV.DAT").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    std::string log = out.file("stderr"), log_out = out.file("stdout");
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fd_out = open(log_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0 || fd_out < 0 || dup2(fd_out, 1) < 0) _exit(90);
        // Root writes anywhere, so the child runs as user nobody, from a
        // folder nobody may enter: the build folder may lie in one only root
        // can, and the run comes back to the folder it started from.
        if (chdir("/") != 0) _exit(93);
        if (geteuid() == 0 && setuid(65534) != 0) _exit(91);
        VlmRun r = run_vlm(dir.path(), "x");
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(r.code == 7 && r.restored && r.keys_left == 1 ? 0 : 92);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    chmod(dir.path().c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string said = read_file(log);
    EXPECT_NE(said.find("vlm: cannot write in the collection folder " + dir.path() + ": Permission denied"),
              std::string::npos)
        << said;
    EXPECT_EQ(read_file(log_out), "");
    EXPECT_EQ(read_file(dir.file("FABRV.DAT")), kEmptyHeader);
}

// A damaged abbreviation file: one line on standard error saying why,
// nothing on standard output.
TEST(Startup, TheReasonGoesToStandardError)
{
    TempDir dir;
    std::string other_length = kEmptyHeader;
    other_length[4] = 0x20;  // records of 32 bytes
    write_file(dir.file("FABRV.DAT"), other_length);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    VlmRun r = run_vlm(dir.path(), "x");
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(err, "vlm: cannot open FABRV.DAT: it is not an abbreviation file of Velmora\n");
    EXPECT_EQ(out, "");
}

// --help and --version: standard output, exit code 0, no screen, no file.
TEST(Startup, HelpAndVersionAnswerBeforeAnyScreen)
{
    struct Case {
        const char* arg;
        const char* first_line;
    };
    for (const Case& c : {Case{"--help", "Usage: vlm [--help | --version]"}, Case{"--version", "vlm (Velmora) 2.0"}}) {
        TempDir dir;
        testing::internal::CaptureStdout();
        VlmRun r = run_vlm(dir.path(), "x", {c.arg});
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.code, 0) << c.arg;
        EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line);
        EXPECT_EQ(r.keys_left, 1u) << c.arg;  // no key was waited for
        EXPECT_FALSE(r.restored) << c.arg;    // the terminal was never taken
        EXPECT_TRUE(r.snaps.empty()) << c.arg;
        EXPECT_FALSE(std::ifstream(dir.file("FABRV.DAT")).good()) << c.arg;
    }
    testing::internal::CaptureStdout();
    run_vlm(TempDir().path(), "", {"--help"});
    std::string help = testing::internal::GetCapturedStdout();
    for (const char* word : {"VLM_PRINTER", "ESCDELAY", "NO_COLOR", "TERM", "128 + the signal", "vlm(1)"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST(Startup, SignalsEndTheRunWithTheirExitCodes)
{
    TempDir dir;
    VlmRun term = run_vlm(dir.path(), "<Signal 15>");
    EXPECT_EQ(term.code, 128 + SIGTERM);
    EXPECT_TRUE(term.restored_drawing);
    VlmRun hup = run_vlm(dir.path(), "<Signal 1>");
    EXPECT_EQ(hup.code, 128 + SIGHUP);
    EXPECT_TRUE(hup.restored);
    EXPECT_FALSE(hup.restored_drawing);  // nothing is drawn on a hung-up terminal
    VlmRun intr = run_vlm(dir.path(), "<Signal 2>");
    EXPECT_EQ(intr.code, 128 + SIGINT);
    EXPECT_EQ(read_file(dir.file("FABRV.DAT")), kEmptyHeader);
}

// Every other signal whose default would end the process ends the run in
// the same way: at the key wait, the terminal given back, 128 + the signal.
TEST(Startup, EveryEndingSignalGivesTheTerminalBack)
{
    TempDir dir;
    for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                    SIGRTMIN, SIGRTMAX}) {
        VlmRun r = run_vlm(dir.path(), "<Signal " + std::to_string(sig) + ">");
        EXPECT_EQ(r.code, 128 + sig) << sig;
        EXPECT_TRUE(r.restored_drawing) << sig;
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;  // given back too
    }
    EXPECT_EQ(read_file(dir.file("FABRV.DAT")), kEmptyHeader);
}

// The end of the input is a hang-up: exit code 129, nothing drawn, however
// deep in a screen it comes.
TEST(Startup, TheEndOfTheInputEndsTheRunAsAHangUp)
{
    TempDir dir;
    for (const char* script : {"<Input Ends>", "<Alt-C>c<Input Ends>", "<Alt-R><Input Ends>x"}) {
        VlmRun r = run_vlm(dir.path(), script);
        EXPECT_EQ(r.code, 128 + SIGHUP) << script;
        EXPECT_TRUE(r.restored) << script;
        EXPECT_FALSE(r.restored_drawing) << script;
    }
}

TEST(Startup, ControlKeysAreOnlyKeys)
{
    TempDir dir;
    VlmRun r = run_vlm(dir.path(), "<Ctrl-C><Ctrl-Z><Ctrl-S><Esc>");
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.keys_left, 0u);
}

}  // namespace

// The key wait, the clock, the idle blanker and screen set-up.
#include "screen/end_request.h"
#include "screen/keyboard.h"
#include "screen/term_ncurses.h"
#include "screen/term_script.h"
#include "screen/video.h"
#include "screen/writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {

std::string clock_text()
{
    std::string s;
    for (int c = 59; c < 79; ++c) s += static_cast<char>(vid_get(c, 0) & 0xFF);
    return s;
}

class KeyboardTest : public ::testing::Test {
protected:
    // A terminal that outlives the test body, set up with the clock on.
    ScriptTerminal& start(const std::string& script, ClockReading clock = {1992, 3, 7, 9, 30, 0, 0}, int palette = 1)
    {
        if (keyboard.term) screen_restore();
        term_ = std::make_unique<ScriptTerminal>(script, clock, palette);
        std::string err;
        EXPECT_EQ(screen_init(term_.get(), err), 0);
        clock_setup(1, 59, 0, 0x1B);
        return *term_;
    }
    void TearDown() override
    {
        if (keyboard.term) screen_restore();
    }

private:
    std::unique_ptr<ScriptTerminal> term_;
};

TEST_F(KeyboardTest, ClockTexts)
{
    // clang-format off
    struct Case {
        int hour, minute;
        const char* text;
    } cases[] = {
        {0, 7, "Sat 03-07-92 12:07am"},
        {13, 5, "Sat 03-07-92  1:05pm"},
        {10, 0, "Sat 03-07-92 10:00am"},  // minute 0 is drawn at the first tick too
        {12, 0, "Sat 03-07-92 12:00pm"},
    };
    // clang-format on
    for (const auto& c : cases) {
        start("x", {1992, 3, 7, c.hour, c.minute, 10, 0});
        EXPECT_EQ(get_key(1), 'x');
        EXPECT_EQ(clock_text(), c.text);
        EXPECT_EQ(vid_get(59, 0) >> 8, 0x1B);
        screen_restore();
    }
}

TEST_F(KeyboardTest, ClockFollowsTheMinuteAndTheScreenIsPresentedBeforeEveryWait)
{
    ScriptTerminal& term = start("<Snap>a<Sleep 61><Snap>b", {2026, 12, 22, 23, 59, 30, 0});
    EXPECT_EQ(get_key(1), 'a');
    EXPECT_EQ(get_key(1), 'b');
    ASSERT_EQ(term.snaps().size(), 2u);
    EXPECT_EQ(term.snaps()[0].row(0).substr(59, 20), "Tue 12-22-26 11:59pm");
    EXPECT_EQ(term.snaps()[1].row(0).substr(59, 20), "Wed 12-23-26 12:00am");
}

TEST_F(KeyboardTest, AWaitingProgramSleepsUntilTheNextSecond)
{
    ScriptTerminal& term = start("<Sleep 1>x", {1992, 3, 7, 9, 30, 0, 30});
    EXPECT_EQ(get_key(1), 'x');
    // Each wait lasts to the next second of the clock: from 0.30 s, then
    // from 1.00 s (the script's second ends at 1.30 s), then from 1.30 s.
    EXPECT_EQ(term.waits_ms(), (std::vector<int>{700, 1000, 700}));
}

TEST_F(KeyboardTest, NoIdleBlankingWhenItIsOff)
{
    ScriptTerminal& term = start("<Sleep 3600>x");
    EXPECT_EQ(get_key(1), 'x');
    EXPECT_EQ(term.screen().ch(5, 5), 0xB0);
}

TEST_F(KeyboardTest, IdleBlankingSwallowsTheWakingKey)
{
    ScriptTerminal& term = start("<Sleep 400><Snap>a<Sleep 1>b");
    keyboard.idle_blank_minutes = 5;
    EXPECT_EQ(get_key(1), 'b');
    ASSERT_EQ(term.snaps().size(), 1u);
    const ScreenShot& dark = term.snaps()[0];
    EXPECT_EQ(dark.ch(5, 5), ' ');
    EXPECT_EQ(dark.attr(5, 5), 0);
    EXPECT_EQ(dark.attr(70, 0), 0);
    EXPECT_EQ(term.screen().ch(5, 5), 0xB0);
    EXPECT_EQ(term.screen().attr(5, 5), 0x17);
}

TEST_F(KeyboardTest, SignalsEndTheRunAtTheNextKeyWait)
{
    start("x");
    raise(SIGTERM);
    try {
        get_key(1);
        FAIL() << "no end request";
    } catch (const EndRequest& e) {
        EXPECT_EQ(e.signal, SIGTERM);
    }
}

TEST_F(KeyboardTest, ScreenInitShowsTheDesktopWithTheCursorHidden)
{
    ScriptTerminal& term = start("x", {1992, 3, 7, 9, 30, 0, 0}, 3);
    get_key(1);
    EXPECT_EQ(vid_palette(), 3);
    EXPECT_EQ(term.screen().ch(0, 24), 0xB0);
    EXPECT_EQ(term.screen().attr(0, 24), 0x07);
    EXPECT_FALSE(term.screen().cursor_on);
    screen_restore();
    EXPECT_TRUE(term.stopped());
    EXPECT_TRUE(term.stopped_drawing());
}

// A pseudo-terminal of 80 x 25 for the ncurses terminal; what it is sent
// is read and dropped, so that the terminal never blocks.
class PtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        out = fdopen(slave, "w");
        in = fdopen(dup(slave), "r");
    }
    void TearDown() override
    {
        std::fclose(out);
        std::fclose(in);
        if (master >= 0) close(master);
    }
    void drain()
    {
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && read(master, buf, sizeof buf) > 0) {
        }
    }
    int master = -1, slave = -1;
    FILE* out = nullptr;
    FILE* in = nullptr;
};

// What cannot show the screen is refused with one line naming the reason.
TEST_F(PtyTest, WhatCannotShowTheScreenIsRefused)
{
    FILE* null_in = std::fopen("/dev/null", "r");
    FILE* null_out = std::fopen("/dev/null", "w");
    struct Case {
        FILE* out;
        FILE* in;
        const char* term;
        const char* said;
    };
    for (const Case& c : {Case{out, null_in, "xterm-256color", "standard input is not a terminal"},
                          Case{null_out, in, "xterm-256color", "standard output is not a terminal"},
                          Case{out, in, "dumb", "the terminal 'dumb' cannot address the cursor"},
                          Case{out, in, "no-such-terminal-here", "'no-such-terminal-here' (unknown to terminfo)"}}) {
        NcursesTerminal term(c.out, c.in, c.term);
        std::string error;
        EXPECT_EQ(term.start(error), -1) << c.said;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(error.rfind("vlm: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        drain();
    }
    std::fclose(null_in);
    std::fclose(null_out);
}

// Keys come through; once the terminal goes away the key wait says so at
// once, again and again, instead of waiting without end.
TEST_F(PtyTest, ATerminalThatWentAwayEndsTheInput)
{
    NcursesTerminal term(out, in, "xterm-256color");
    std::string error;
    ASSERT_EQ(term.start(error), 0) << error;
    drain();
    EXPECT_EQ(term.poll_key(0), 0);
    ASSERT_EQ(write(master, "q", 1), 1);
    EXPECT_EQ(term.poll_key(5000), 'q');
    close(master);
    master = -1;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(term.poll_key(5000), KEY_INPUT_ENDED) << i;
    term.stop(false);
}

// The end of the input at a key wait is a hang-up: the end request with
// SIGHUP, and the terminal is given back without drawing on it.
TEST(KeyWait, TheEndOfTheInputIsAHangUp)
{
    ScriptTerminal term("<Input Ends>a");
    std::string err;
    ASSERT_EQ(screen_init(&term, err), 0);
    try {
        get_key(1);
        ADD_FAILURE() << "no end request";
    } catch (const EndRequest& e) {
        EXPECT_EQ(e.signal, SIGHUP);
    }
    EXPECT_EQ(screen_signal(), SIGHUP);
    screen_restore();
    EXPECT_TRUE(term.stopped());
    EXPECT_FALSE(term.stopped_drawing());
    EXPECT_EQ(term.keys_left(), 1u);
}

}  // namespace

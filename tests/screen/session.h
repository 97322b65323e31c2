// A screen session on the scripted terminal, for tests of screens that
// wait for keys: screen_init with a script, screen_restore at the end.
#pragma once

#include "screen/keyboard.h"
#include "screen/term_script.h"
#include "screen/video.h"
#include "screen/writer.h"
#include "grid_read.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

// Sets VLM_MOUSE (nullptr: unset) for the life of the guard, and puts
// back what the environment held.
class MouseEnv {
public:
    explicit MouseEnv(const char* value)
    {
        if (const char* old = std::getenv("VLM_MOUSE")) saved_ = old, had_ = true;
        if (value) setenv("VLM_MOUSE", value, 1);
        else unsetenv("VLM_MOUSE");
    }
    ~MouseEnv()
    {
        if (had_) setenv("VLM_MOUSE", saved_.c_str(), 1);
        else unsetenv("VLM_MOUSE");
    }
    MouseEnv(const MouseEnv&) = delete;
    MouseEnv& operator=(const MouseEnv&) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

class SessionTest : public ::testing::Test {
protected:
    ScriptTerminal& start(const std::string& script, int palette = 1)
    {
        if (keyboard.term) screen_restore();
        term_ = std::make_unique<ScriptTerminal>(script, ClockReading{1992, 3, 7, 9, 30, 0, 0}, palette);
        std::string err;
        EXPECT_EQ(screen_init(term_.get(), err), 0);
        return *term_;
    }
    void TearDown() override
    {
        if (keyboard.term) screen_restore();
    }
    ScriptTerminal& term() { return *term_; }

private:
    std::unique_ptr<ScriptTerminal> term_;
};

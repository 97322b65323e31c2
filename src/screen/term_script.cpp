// The scripted terminal.
#include "screen/term_script.h"

#include "dates/cp437.h"
#include "screen/keys.h"

#include <csignal>
#include <cstdlib>
#include <ctime>

namespace {

// The numbers follow the order of ScriptTerminal::Step::Kind, because the constructor casts one to
// the other. A new kind needs the same place in both.
struct ParsedStep {
    int kind;  // 0 key, 1 sleep (value: ms), 2 snap, 3 signal, 4 input ends
    int value;
};

// The whole script is read before any step runs, so a bad name throws from the constructor and not
// halfway through a run.
std::vector<ParsedStep> parse(const std::string& script)
{
    std::vector<ParsedStep> steps;
    for (size_t i = 0; i < script.size(); ++i) {
        char c = script[i];
        if (c != '<') {
            // The cast keeps characters above 127 positive, so none of them can turn into
            // KEY_INPUT_ENDED.
            steps.push_back({0, static_cast<uint8_t>(c) == '\n' ? 13 : static_cast<uint8_t>(c)});
            continue;
        }
        size_t close = script.find('>', i + 1);
        if (close == std::string::npos) throw std::invalid_argument("key script: '<' without '>'");
        std::string name = script.substr(i + 1, close - i - 1);
        // Leaves i on the '>', which the loop's own increment then passes.
        i = close;
        if (name == "Snap") {
            steps.push_back({2, 0});
        } else if (name.rfind("Sleep ", 0) == 0) {
            // Whole seconds become milliseconds: "<Sleep 2>" is stored as 2000.
            steps.push_back({1, std::atoi(name.c_str() + 6) * 1000});
        } else if (name == "Input Ends") {
            steps.push_back({4, 0});
        } else if (name.rfind("Signal ", 0) == 0) {
            steps.push_back({3, std::atoi(name.c_str() + 7)});
        } else if (int k = key_by_name(name.c_str())) {
            steps.push_back({0, k});
        } else {
            // Reached also when key_by_name gives 0, so 0 can never be a named key.
            throw std::invalid_argument("key script: unknown key <" + name + ">");
        }
    }
    return steps;
}

}  // namespace

// Takes the low byte of each cell, so the string is always 80 bytes long and may hold zero bytes.
// r is not checked.
std::string ScreenShot::row(int r) const
{
    std::string s;
    for (int c = 0; c < SCREEN_COLS; ++c) s += static_cast<char>(cells[r * SCREEN_COLS + c] & 0xFF);
    return s;
}

std::string ScreenShot::row_utf8(int r) const
{
    std::string s;
    for (int c = 0; c < SCREEN_COLS; ++c)
        append_utf8(s, cp437_to_unicode(static_cast<uint8_t>(cells[r * SCREEN_COLS + c])));
    return s;
}

std::string ScreenShot::text() const
{
    std::string s;
    for (int r = 0; r < SCREEN_ROWS; ++r) s += row_utf8(r) + "\n";
    return s;
}

uint8_t ScreenShot::attr(int col, int row) const
{
    return static_cast<uint8_t>(cells[row * SCREEN_COLS + col] >> 8);
}

uint8_t ScreenShot::ch(int col, int row) const
{
    return static_cast<uint8_t>(cells[row * SCREEN_COLS + col]);
}

// Keeps kind 0 alone, so an "<Input Ends>" leaves no trace in the result either.
std::vector<int> parse_key_script(const std::string& script)
{
    std::vector<int> keys;
    for (const auto& s : parse(script))
        if (s.kind == 0) keys.push_back(s.value);
    return keys;
}

ScriptTerminal::ScriptTerminal(const std::string& script, ClockReading start, int palette)
    : start_seconds_(clock_seconds(start)), palette_(palette)
{
    for (const auto& s : parse(script)) steps_.push_back({static_cast<Step::Kind>(s.kind), s.value});
    // The fraction of the start time goes in here, as start_seconds_ holds whole seconds: 25
    // hundredths start the count at 250 ms.
    elapsed_ms_ = start.hundredths * 10;
}

// At 61230 elapsed ms the clock is 61 seconds past start_seconds_ and shows 23 hundredths.
ClockReading ScriptTerminal::now() const
{
    time_t t = static_cast<time_t>(start_seconds_ + elapsed_ms_ / 1000);
    tm u{};
    gmtime_r(&t, &u);
    return {u.tm_year + 1900,
            u.tm_mon + 1,
            u.tm_mday,
            u.tm_hour,
            u.tm_min,
            u.tm_sec,
            static_cast<int>(elapsed_ms_ % 1000 / 10)};
}

int ScriptTerminal::start(std::string&)
{
    started_ = true;
    // The clock function holds this object's address, so stop must replace it before the object
    // goes away.
    date_set_clock([this] { return now(); });
    return 0;
}

bool ScriptTerminal::start_mouse()
{
    mouse_asked_ = true;
    return true;
}

void ScriptTerminal::stop(bool draw)
{
    stopped_ = true;
    stop_drew_ = draw;
    date_set_clock({});
}

void ScriptTerminal::present(const Cell* cells, int cursor_col, int cursor_row, bool cursor_on)
{
    // A copy, so that a later "<Snap>" keeps what was presented, whatever the caller has since
    // written to its grid.
    std::copy(cells, cells + SCREEN_CELLS, last_.cells);
    last_.cursor_col = cursor_col;
    last_.cursor_row = cursor_row;
    last_.cursor_on = cursor_on;
    ++presents_;
}

int ScriptTerminal::poll_key(int timeout_ms)
{
    if (waits_.size() < 1000) waits_.push_back(timeout_ms);
    while (next_ < steps_.size()) {
        Step& s = steps_[next_];
        switch (s.kind) {
        case Step::key: ++next_; return s.value;
        case Step::snap:
            snaps_.push_back(last_);
            ++next_;
            continue;
        case Step::signal:
            // Moves on before raising, so the signal is not sent again at the next poll.
            ++next_;
            raise(s.value);
            return 0;
        case Step::input_ends: ++next_; return KEY_INPUT_ENDED;
        case Step::sleep: {
            // A poll that does not wait lets no time pass and stays at this step.
            if (timeout_ms <= 0) return 0;
            // One sleep can span several polls: 1000 ms polled with 300 passes 300, 300, 300 and
            // 100, each returning 0.
            int ms = s.value < timeout_ms ? s.value : timeout_ms;
            elapsed_ms_ += ms;
            s.value -= ms;
            if (s.value <= 0) ++next_;
            return 0;
        }
        }
    }
    // Returning 0 here instead would leave a program that waits for a key looping for ever.
    throw ScriptEnd();
}

size_t ScriptTerminal::keys_left() const
{
    size_t n = 0;
    for (size_t i = next_; i < steps_.size(); ++i)
        if (steps_[i].kind == Step::key) ++n;
    return n;
}

// Steps before the key are dropped without effect: no snap, signal or passing time. A script that
// runs out just returns, without ScriptEnd.
void ScriptTerminal::wait_key_after_stop()
{
    while (next_ < steps_.size()) {
        Step::Kind kind = steps_[next_++].kind;
        if (kind == Step::key) return;
    }
}

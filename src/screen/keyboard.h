// Keyboard, clock and screen set-up: every key wait goes through get_key,
// which presents the screen, keeps the clock current and notices signals;
// screen_init and screen_restore are the two ends of a run.
#pragma once

#include "screen/terminal.h"

#include <string>

struct KeyboardState {
    int pushed[255];
    int npushed = 0;
    bool clock_on = false;
    int clock_col = 0, clock_row = 0;
    int clock_attr = 0;
    int clock_minute = -1;  // -1: draw at the next tick
    int idle_blank_minutes = 0;
    long long wait_start = 0;
    bool blank_request = false;
    int user_screen = 0;  // window handle of the user's screen
    bool mouse = false;   // the terminal reports the mouse
    Terminal* term = nullptr;
};

extern KeyboardState keyboard;

// wait 1: the next key; wait 0: a key if one is waiting, else 0. A click
// on a key name of the status row is that key; the wheel is three presses
// of Up or Down where the status row shows those keys; every other mouse
// event is dropped.
int get_key(int wait);
// get_key for the screens that take the mouse: the events that the status
// row does not turn into keys come back as mouse keys (keys.h).
int get_event(int wait);
// The lines or rows one step of the wheel moves.
inline constexpr int MOUSE_WHEEL_LINES = 3;
void key_push(int key);
// A key as code page text: a typed character the code page lacks
// (KEY_UNICODE + code point) becomes its nearest letters (Í as I, Œ as O
// then E, the rest pushed back); any other key is itself.
int key_nearest(int key);
void clock_setup(int on, int col, int row, int attr);
void clock_tick();
void screen_blank();
// Takes over the terminal; -1 with a one-line reason when it cannot. The
// mouse is asked for unless VLM_MOUSE is "0".
int screen_init(Terminal* term, std::string& error);
void screen_restore();

// SIGINT, SIGTERM, SIGHUP and every other signal whose default ends the
// process (but for the crash signals) only note themselves; the next key
// wait raises the end request for them. End of input counts as SIGHUP.
// The pending signal, or 0.
int screen_signal();

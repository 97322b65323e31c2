// The end request: the one non-local transfer of the program. Raised by
// Quit, by Alt-M in a choice box, and at a key wait after SIGINT, SIGTERM
// or SIGHUP; caught only at start-up's end point, which shuts down.
#pragma once

// Values of the end request.
inline constexpr int END_QUIT = 1;
inline constexpr int END_ALT_M = 100;  // Alt-M in a choice box

// The exit code of a run that cannot go on: the usage text, a refused
// start, a fatal file error.
inline constexpr int EXIT_FAILED = 7;

struct EndRequest {
    int value;       // END_QUIT or END_ALT_M
    int signal = 0;  // the signal that asked for the end, or 0
};

[[noreturn]] void end_request(int value);

// A fatal file error: the screen is already given back and the message
// written; start-up's end point returns the exit code (EXIT_FAILED) without
// shutdown.
struct FatalExit {
    int code;
};

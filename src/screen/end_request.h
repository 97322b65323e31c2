// The end request: the one non-local transfer of the program. Raised by
// Quit, by Alt-M in a choice box, and at a key wait after SIGINT, SIGTERM
// or SIGHUP; caught only at start-up's end point, which shuts down.
#pragma once

struct EndRequest {
    int value;       // nonzero: 1 Quit, 100 Alt-M in a choice box
    int signal = 0;  // the signal that asked for the end, or 0
};

[[noreturn]] void end_request(int value);

// A fatal file error: the screen is already given back and the message
// written; start-up's end point returns the exit code without shutdown.
struct FatalExit {
    int code;
};

// Start-up and shutdown: the program's entry point and its one exit for a
// normal end.
#pragma once

struct Terminal;

// Runs the whole program on the terminal and returns its exit code: 0 after
// Quit or Alt-M in a choice box, 7 after the usage text or when the
// abbreviation file cannot be opened, 128 + the signal after SIGINT, SIGTERM
// or SIGHUP. Every module starts afresh, so tests may call it again and again.
int vlm_main(int argc, char** argv, Terminal& term);

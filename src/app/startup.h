// Start-up and shutdown: the program's entry point and its one exit for a
// normal end.
#pragma once

struct Terminal;

// Runs the whole program on the terminal and returns its exit code: 0 after
// Quit, Alt-M in a choice box, --help or --version; 7 after the usage text,
// for a terminal that cannot be used or when the abbreviation file cannot be
// opened; 128 + the signal after a signal that ends it (129 also for the end
// of the input). Every module starts afresh, so tests may call it again and
// again.
int vlm_main(int argc, char** argv, Terminal& term);

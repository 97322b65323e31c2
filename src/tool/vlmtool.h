// vlmtool: checks, dumps, exports and imports book prices of a collection
// from the command line, through the record store (the same locks, every
// change all-or-nothing, bad files refused the same way).
#pragma once

#include <cstdio>

inline constexpr int TOOL_OK = 0;
inline constexpr int TOOL_FAULTS = 1;  // faults found, rows refused, or an error
inline constexpr int TOOL_USAGE = 2;
inline constexpr int TOOL_IN_USE = 3;  // check: no fault, but files held by a running program were not checked

// Runs one command; data goes to out, messages to err. Returns the exit code.
int vlmtool_main(int argc, char** argv, FILE* out, FILE* err);


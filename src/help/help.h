// Help: the help file "vlm.hlp" with its index of topics, and the viewer
// that F1 opens on every screen.
//
// File format: a topic starts with "[name]" (the rest of that line is
// ignored, 15 characters of a name count) and its text is the lines after
// it up to a line that begins with "@". Text between topics is skipped.
// Lines end with CR LF or LF; a Ctrl-Z ends the file.
#pragma once

#include <string>

inline constexpr int HELP_TOPICS = 99;
inline constexpr int HELP_NAME = 15;
inline constexpr int HELP_LINES = 398;
inline constexpr int HELP_LINE = 249;

struct HelpState {
    std::string file;
    char names[HELP_TOPICS][HELP_NAME + 1] = {};
    long starts[HELP_TOPICS] = {};
    int count = 0;
    int col = 0, row = 9, width = 50, height = 14, style = 1;
};

extern HelpState help;

void help_set_window(int col, int row, int width, int height, int style);
// Builds the index; 0 when at least one topic was found.
int help_load(const char* file_name);
// Shows the topic in the help window until Esc, or the error box.
void help_show(const char* topic);
void help_reset();

// A text file as the viewers read it: up to the first Ctrl-Z. false when
// the file cannot be read.
bool read_text_file(const std::string& path, std::string& out);
// The path of a file shipped with the program: the current directory
// first, then the program's data directory (the installed share/velmora, or
// the source tree's data/ when the program runs from its build tree).
std::string data_file(const char* name);

// Report output: every printed report goes through here. The user chooses
// Printer or Screen once per report; lines are counted and pages broken,
// on the printer with a form feed and the page header again, on the screen
// with a pause that ESC turns into "show nothing more".
//
// The printer is a byte stream: the file "vlm.prn" in the current folder,
// appended to, unless VLM_PRINTER names another file or device, or, when it
// begins with "|", a command that receives the bytes on its standard input.
#pragma once

#include <cstdio>
#include <string>

enum class ReportDevice { none, printer, screen };

struct ReportOutput {
    ReportDevice device = ReportDevice::none;
    int lines_per_page = 55;
    int page = 0;             // printer page breaks since rpt_begin
    int line = 0;             // lines since the last page break or header
    bool has_header = false;
    std::string header;       // a format: "%2d" takes page + 1, "%%" is "%"
    int window = 0;
    // The printer stream, and the command behind it when there is one.
    FILE* stream = nullptr;
    int child = -1;
    FILE* child_errors = nullptr;
    bool failed = false;
};

extern ReportOutput report;

inline constexpr int PRINTER_LINES = 55;
inline constexpr int SCREEN_LINES = 18;

// 0 when a device was chosen (and could be opened), -1 for Esc.
int rpt_begin();
void rpt_end();
void rpt_header(const char* text);
// nullptr: no header any more.
void rpt_set_header(const char* text);
void rpt_text(const char* text);
void rpt_page();
void rpt_print_header();
void rpt_emit(const char* from, const char* to);

void reports_output_reset();

// A value to stand in a header format: every "%" doubled.
std::string header_value(const std::string& text);

// Report output: every printed report goes through here. The user chooses
// Printer or Screen once per report; lines are counted and pages broken,
// on the printer with a form feed and the page header again, on the screen
// with a pause that ESC turns into "show nothing more".
//
// The printer is a byte stream: the file "vlm.prn" in the current folder,
// appended to (never through a link), unless VLM_PRINTER names another file
// or device, or, when it begins with "|", a command that receives the bytes
// on its standard input. The stream is code page 437, or UTF-8 when
// VLM_PRINTER_CHARSET says utf-8; a control byte in the text of a report
// goes as "?", so only the report's own LF CR and form feeds reach it.
// The bytes go out in runs, without ever blocking: a printer that takes
// nothing for stall_ms, or an end signal while printing, ends the printing
// (a command is ended), and the report is not printed.
#pragma once

#include <cstdio>
#include <string>

enum class ReportDevice { none, printer, screen };

inline constexpr int PRINTER_LINES = 55;
inline constexpr int SCREEN_LINES = 18;
// A printer that takes nothing for this long has failed; so has a command
// that has not ended this long after its input was closed.
inline constexpr int PRINTER_STALL_MS = 10000;
// Bytes gathered before they are written to the printer.
inline constexpr size_t PRINTER_RUN = 65536;

struct ReportOutput {
    ReportDevice device = ReportDevice::none;
    int lines_per_page = 55;
    int page = 0;  // printer page breaks since rpt_begin
    int line = 0;  // lines since the last page break or header
    bool has_header = false;
    std::string header;  // a format: "%2d" takes page + 1, "%%" is "%"
    int window = 0;
    // The printer, written without blocking, the bytes not written yet, and
    // the command behind it when there is one (its own process group).
    int fd = -1;
    std::string pending;
    int child = -1;
    FILE* child_errors = nullptr;
    bool failed = false;
    bool utf8 = false;  // the stream in UTF-8, not code page 437
    int stall_ms = PRINTER_STALL_MS;
};

extern ReportOutput report_output;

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

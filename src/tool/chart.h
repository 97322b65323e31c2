// vlmtool value's charts: the worth by date drawn in a terminal's own
// characters and as an SVG document, and the SVG file written safely.
#pragma once

#include "tool/internal.h"

#include <cstdint>
#include <string>
#include <vector>

// One line of the chart: a label (the set, sport or year of --by; "" for
// the whole collection) and its worth on each day of ChartData::days.
struct ChartSeries {
    std::string label;
    std::vector<double> worth;
};

// What value charts: the days in order (HISTORY_BEFORE first, shown as
// "before"), one or more series of a worth for every day, and what they are
// (by: "", "set", "sport" or "year"; condition: -1 for all three, else 0 to 2
// for Mint, Near Mint, Very Good).
struct ChartData {
    std::vector<uint32_t> days;
    std::vector<ChartSeries> series;
    std::string by;
    int condition = -1;
};

// The narrowest terminal that gets the column chart; a narrower one gets
// one line for each day with a bar across.
inline constexpr int CHART_MIN_WIDTH = 40;

// The column chart of the total of all series (a title line, one row for
// each fixed share of the value range with its money label, the date axis)
// in lines no wider than width characters; in Unicode blocks and box
// lines (UTF-8) with utf8, else in ASCII. The days are evenly spaced; when
// there are more days than columns, the columns show days picked evenly,
// the first and the last always among them.
std::string chart_text(const ChartData& data, int width, bool utf8);

// The chart as a standalone SVG 1.1 document: one line for each series,
// with a legend when there are labels, dated and money axes and a title.
std::string chart_svg(const ChartData& data);

// The width of the terminal on out; else the COLUMNS variable; else 80.
int chart_width(FILE* out);
// Whether the character set of the user's locale is UTF-8. The program's
// locale is left as it was.
bool chart_locale_utf8();

// Writes text to path through a new file beside it, synced and then
// renamed over path, which must be a regular file or a new name (a
// symbolic link, a folder, a device or a FIFO is refused). False with the
// reason in why.
bool chart_write_file(const std::string& path, const std::string& text, std::string& why);

// value's --chart and --svg: the chart on out when chart, the SVG to svg_path
// when not null. The exit code: TOOL_OK, or TOOL_FAULTS with the reason on
// err when the SVG cannot be written.
int chart_output(VlmTool& t, const ChartData& data, bool chart, const char* svg_path);

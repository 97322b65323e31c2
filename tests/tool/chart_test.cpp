// value's charts: the terminal chart read back row by row at 40 and 200
// columns, in UTF-8 and in ASCII; narrow terminals; the SVG text; the
// terminal's width and character set; the SVG file written beside its name;
// and value --chart and --svg run on a collection.
#include "tool/chart.h"
#include "tool/support.h"
#include "model/history.h"
#include "dates/cp437.h"

#include <clocale>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>

namespace {

// The lines of a text, each cut into its characters (code points).
std::vector<std::vector<std::string>> cells_of(const std::string& text)
{
    // Starts with one empty line, so lines.back() is valid from the first byte on, even for an
    // empty text.
    std::vector<std::vector<std::string>> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A UTF-8 continuation byte (10xxxxxx) joins the character before it, so "┤", the three
        // bytes E2 94 A4, becomes one cell and sizes count characters, not bytes. A continuation
        // byte with no character before it on its line gets a cell of its own.
        if (c == '\n') lines.emplace_back();
        else if ((c & 0xC0) == 0x80 && !lines.back().empty()) lines.back().back() += text[i];
        else lines.back().push_back(std::string(1, text[i]));
    }
    // The newline that ends the text has opened one more, empty line; it is dropped, so "a\nb\n"
    // gives two lines. Only one is dropped: blank lines before it stay and count.
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

// Takes the half-open range from..to; a to past the end of the line means the rest of it.
std::string joined(const std::vector<std::string>& cells, size_t from = 0, size_t to = std::string::npos)
{
    std::string s;
    for (size_t i = from; i < cells.size() && i < to; ++i) s += cells[i];
    return s;
}

bool all_ascii(const std::string& s)
{
    // Where char is signed, bytes from 0x80 up are negative, and without the cast the comparison
    // would not catch them.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A terminal chart as read from its text: the money label of each row (top
// first) and of the axis, and each column's top row and top character.
struct ReadChart {
    std::string title, dates;
    std::vector<double> row_labels;  // the worth at each row's top
    // The worth at the foot of the bottom row, where the columns start.
    double axis_label = 0;
    struct Bar {
        size_t top;  // row index, 0 the highest
        std::string cell;
    };
    std::vector<Bar> bars;  // left to right; columns apart by a blank column
};

// Expects a title line, one or more rows with a tick ("┤" or "|"), an axis line ("┼" or "+") and a
// line of dates. A text of another shape adds a failure that does not stop the test, and what was
// read so far comes back, so callers that index the result must first assert that it is filled.
ReadChart read_chart(const std::string& text)
{
    ReadChart c;
    auto lines = cells_of(text);
    if (lines.size() < 3) {
        ADD_FAILURE() << "too few lines:\n" << text;
        return c;
    }
    c.title = joined(lines[0]);
    // The column of the tick in the first row. Everything left of it is the label and everything
    // right of it the drawing, and the later rows and the axis line must have their mark in this
    // same column.
    size_t axis = 0;
    while (axis < lines[1].size() && lines[1][axis] != "┤" && lines[1][axis] != "|") ++axis;
    // Rows go on for as long as the tick does, so the loop ends on what should be the axis line.
    // Each row needs a number before its tick, since std::stod throws on a label without one.
    size_t row = 1;
    for (; row < lines.size() && axis < lines[row].size() && (lines[row][axis] == "┤" || lines[row][axis] == "|");
         ++row)
        c.row_labels.push_back(std::stod(joined(lines[row], 0, axis)));
    // The axis line must have another line below it, because the dates are read from row + 1.
    if (row + 1 >= lines.size() || axis >= lines[row].size() || (lines[row][axis] != "┼" && lines[row][axis] != "+")) {
        ADD_FAILURE() << "no axis line:\n" << text;
        return c;
    }
    c.axis_label = std::stod(joined(lines[row], 0, axis));
    c.dates = joined(lines[row + 1]);
    // Lines may differ in length, so the scan runs to the longest row and takes a cell past a
    // line's end as blank. Row r of the chart is lines[r + 1], the title being lines[0].
    size_t rows = c.row_labels.size(), widest = 0;
    for (size_t r = 1; r <= rows; ++r) widest = std::max(widest, lines[r].size());
    bool in_bar = false;
    for (size_t x = axis + 1; x < widest; ++x) {
        // The value rows stands for "nothing drawn in this column". The scan goes from the top
        // down and stops at the first cell that is not blank, which is the end of the bar.
        size_t top = rows;
        for (size_t r = 0; r < rows && top == rows; ++r)
            if (x < lines[r + 1].size() && lines[r + 1][x] != " ") top = r;
        // A blank column closes the bar. That is what keeps neighbours of equal height apart:
        // three worths of 5 are read as three bars only if blank columns lie between them, as
        // touching ones would merge into one.
        if (top == rows) {
            in_bar = false;
            continue;
        }
        // A new column where a blank one parts them or the height changes.
        if (!in_bar || c.bars.back().top != top || c.bars.back().cell != lines[top + 1][x])
            c.bars.push_back({top, lines[top + 1][x]});
        in_bar = true;
    }
    return c;
}

// The eighths of a cell that a bar's top character shows: exact in UTF-8,
// a range in ASCII.
std::pair<int, int> eighths_of(const std::string& cell)
{
    // ASCII has three levels only, so ':' stands for 4 to 7 eighths and '.' for 1 to 3; the caller
    // widens its check to that range.
    if (cell == "#") return {8, 8};
    if (cell == ":") return {4, 7};
    if (cell == ".") return {1, 3};
    char32_t cp = 0;
    size_t len = 0;
    // U+2581 to U+2588 are the blocks filled from below by one to eight eighths, so the distance
    // from 0x2580 is the count: "▄", U+2584, gives {4, 4}.
    if (utf8_next(cell.data(), cell.size(), cp, len) == Utf8::whole && cp >= 0x2581 && cp <= 0x2588)
        return {static_cast<int>(cp - 0x2580), static_cast<int>(cp - 0x2580)};
    ADD_FAILURE() << "not a bar's character: " << cell;
    return {0, 0};
}

std::vector<uint32_t> days_for(size_t n)
{
    // The first day is the state before any dated change, then come days a fortnight apart: n = 3
    // gives before, 2024-01-15 and 2024-01-29. Even n = 0 gives one day, so the days match a list
    // of worths only if that list is not empty.
    std::vector<uint32_t> days{HISTORY_BEFORE};
    for (size_t i = 1; i < n; ++i) days.push_back(history_day(2024, 1, 1) + static_cast<uint32_t>(i) * 14);
    return days;
}

ChartData data_of(const std::vector<double>& worth)
{
    // One group without a name, no split and -1 for the condition, which gives the plain title
    // "Worth by date".
    return {days_for(worth.size()), {{"", worth}}, "", -1};
}

// Every line of a chart within the width, counted in characters.
void expect_within(const std::string& text, int width)
{
    // cells_of makes the size a count of characters; counted in bytes, a line of three-byte blocks
    // would seem up to three times too wide.
    for (const auto& line : cells_of(text))
        EXPECT_LE(line.size(), static_cast<size_t>(width)) << joined(line) << "\n" << text;
}

TEST(ChartText, EveryWorthOnItsRowAtFortyAndTwoHundredColumns)
{
    struct Case {
        const char* name;
        std::vector<double> worth;
    };
    // The cases aim at the scale: "flat" and "one point" have a range of zero, which must still
    // give rows of some height, "cents" spans only 0.03, and "below zero" needs an axis label
    // under zero.
    const std::vector<Case> cases = {
        {"rises and falls", {120.5, 250, 40.25, 180}},
        {"falls only", {300, 220.1, 120, 80}},
        {"flat", {5, 5, 5}},
        {"one point", {12.5}},
        {"below zero", {-20, 10, -5}},
        {"large", {1234567.89, 1250000, 1199999.99}},
        {"cents", {18.80, 18.81, 18.83}},
    };
    for (const Case& c : cases)
        for (int width : {40, 200})
            for (bool utf8 : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width) + (utf8 ? " in UTF-8" : " in ASCII"));
                ChartData data = data_of(c.worth);
                std::string text = chart_text(data, width, utf8);
                expect_within(text, width);
                if (!utf8) {
                    EXPECT_TRUE(all_ascii(text)) << text;
                }
                ReadChart chart = read_chart(text);
                EXPECT_EQ(chart.title, "Worth by date");
                ASSERT_FALSE(chart.row_labels.empty());
                // Rows of one fixed share of the range each.
                double step = chart.row_labels.back() - chart.axis_label;
                // The bottom row's top less the axis label is the height of one row. It must be
                // positive, as the checks below measure each bar in eighths of it.
                EXPECT_GT(step, 0);
                for (size_t r = 0; r + 1 < chart.row_labels.size(); ++r)
                    EXPECT_NEAR(chart.row_labels[r] - chart.row_labels[r + 1], step, 1e-6) << text;
                // Together with the next check this puts the whole range of worths between the
                // axis and the top row, so no column is cut off.
                EXPECT_LE(chart.axis_label, *std::min_element(c.worth.begin(), c.worth.end()));
                EXPECT_GE(chart.row_labels.front(), *std::max_element(c.worth.begin(), c.worth.end()));
                // Each worth's column ends on the row that holds it, as many
                // eighths up as it reaches.
                ASSERT_EQ(chart.bars.size(), c.worth.size()) << text;
                for (size_t i = 0; i < c.worth.size(); ++i) {
                    const ReadChart::Bar& b = chart.bars[i];
                    // The foot of the bar's top row: the label of the row beneath, or the axis
                    // label for the bottom row. With labels 200 and 100 over an axis of 0, a worth
                    // of 150 ends in the upper row, so below is 100 and "▄" allows 143.75 to
                    // 156.25, four eighths of 100 give or take half an eighth for rounding. In
                    // ASCII ':' allows 143.75 to 193.75.
                    double below = b.top + 1 < chart.row_labels.size() ? chart.row_labels[b.top + 1] : chart.axis_label;
                    auto [least, most] = eighths_of(b.cell);
                    EXPECT_GE(c.worth[i], below + (least - 0.5) * step / 8 - 1e-6) << i << "\n" << text;
                    EXPECT_LE(c.worth[i], below + (most + 0.5) * step / 8 + 1e-6) << i << "\n" << text;
                }
                // The dates under the columns: "before" first, the last one too.
                std::istringstream words(chart.dates);
                std::string first;
                // Reading a word skips the blanks that stand under the labels.
                words >> first;
                EXPECT_EQ(first, "before") << text;
                // With one worth the only day is "before", which has just been checked.
                if (c.worth.size() > 1) {
                    EXPECT_NE(chart.dates.find(history_day_text(data.days.back())), std::string::npos) << text;
                }
            }
}

TEST(ChartText, ZeroNonFiniteManyDaysAndTitles)
{
    for (bool utf8 : {true, false}) {
        // Nothing worth anything: an empty chart with its axis, no division by zero.
        ReadChart zero = read_chart(chart_text(data_of({0, 0}), 40, utf8));
        EXPECT_TRUE(zero.bars.empty());
        EXPECT_EQ(zero.axis_label, 0);
        // With every worth at zero the labels must still rise from the axis, or the rows would all
        // mean the same value.
        EXPECT_GT(zero.row_labels.front(), 0);
        // A worth that is no number is drawn as none.
        std::string odd = chart_text(data_of({std::nan(""), 10, std::numeric_limits<double>::infinity()}), 40, utf8);
        expect_within(odd, 40);
        // Only the 10 has a bar; the columns of the NaN and the infinity stay blank, and neither
        // upsets the scale or the width.
        EXPECT_EQ(read_chart(odd).bars.size(), 1u) << odd;
    }
    // More days than columns: days picked evenly, the first and the last among them.
    std::vector<double> rising;
    // Worths from 100 to 599, one for each of 500 days, more than even 200 columns can show. The
    // highest falls on the last day, so leaving that day out would lose the maximum as well.
    for (int i = 0; i < 500; ++i) rising.push_back(100 + i);
    ChartData many = data_of(rising);
    for (int width : {40, 200}) {
        std::string text = chart_text(many, width, true);
        expect_within(text, width);
        ReadChart chart = read_chart(text);
        // A chart that leaves days out says so in its title.
        EXPECT_NE(chart.title.find("dates shown"), std::string::npos) << chart.title;
        EXPECT_EQ(chart.dates.substr(chart.dates.find_first_not_of(' '), 6), "before");
        EXPECT_NE(chart.dates.find(history_day_text(many.days.back())), std::string::npos) << text;
        EXPECT_GE(chart.row_labels.front(), 599);
    }
    // The title names the condition and the split, whose groups are added up.
    ChartData split{days_for(3), {{"91 BTOPP Topps", {1, 2, 3}}, {"92 FFLEE Fleer", {10, 20, 30}}}, "set", 1};
    std::string text = chart_text(split, 80, true);
    EXPECT_EQ(read_chart(text).title, "Worth by date, Near Mint only, total of all sets");
    std::string total = chart_text(data_of({11, 22, 33}), 80, true);
    // 1 + 10, 2 + 20 and 3 + 30 make 11, 22 and 33, so from the first newline on, past the
    // differing titles, the split chart must equal the chart of the sums.
    EXPECT_EQ(text.substr(text.find('\n')), total.substr(total.find('\n')));
}

TEST(ChartText, NarrowTerminalsGetALineForEachDay)
{
    // CHART_MIN_WIDTH - 1 is the widest terminal that still gets the list in place of the chart,
    // so it tests the border itself.
    for (int width : {20, 30, CHART_MIN_WIDTH - 1})
        for (bool utf8 : {true, false}) {
            SCOPED_TRACE(std::to_string(width) + (utf8 ? " in UTF-8" : " in ASCII"));
            ChartData data = data_of({120.5, 250, 40.25, 180});
            std::string text = chart_text(data, width, utf8);
            expect_within(text, width);
            if (!utf8) {
                EXPECT_TRUE(all_ascii(text)) << text;
            }
            auto lines = cells_of(text);
            // The title and one line a day, with no axis and no line of dates: four days make five
            // lines. The loop below indexes by day, so a wrong count has to stop the test here.
            ASSERT_EQ(lines.size(), 1 + data.days.size()) << text;
            size_t longest = 0, longest_at = 0;
            for (size_t d = 0; d < data.days.size(); ++d) {
                std::string line = joined(lines[d + 1]);
                // rfind with position 0 looks only at the start of the line, so the date must come
                // first.
                EXPECT_EQ(line.rfind(history_day_text(data.days[d]), 0), 0u) << line;
                if (lines[d + 1].size() > longest) longest = lines[d + 1].size(), longest_at = d;
            }
            // At 20 columns only the date and the width are checked; from 30 on the amount and the
            // bar must show too. lines[2] is the second day, that of the 250, as lines[0] is the
            // title.
            if (width >= 30) {
                EXPECT_NE(joined(lines[2]).find("250.00"), std::string::npos) << text;
                EXPECT_EQ(longest_at, 1u) << text;  // the highest worth has the longest bar
            }
        }
}

// The numbers of a polyline's points attribute.
std::vector<std::pair<double, double>> points_of(const std::string& svg, size_t from)
{
    std::vector<std::pair<double, double>> out;
    // The search starts at from, so the position of a polyline finds that line's own points. If
    // there are none the list comes back empty, which the caller's count then catches.
    size_t at = svg.find("points=\"", from);
    if (at == std::string::npos) return out;
    at += 8;
    // The attribute holds pairs parted by blanks, each cut at its comma: "10,20 30,40" gives (10,
    // 20) and (30, 40).
    std::istringstream in(svg.substr(at, svg.find('"', at) - at));
    for (std::string p; in >> p;)
        out.emplace_back(std::stod(p.substr(0, p.find(','))), std::stod(p.substr(p.find(',') + 1)));
    return out;
}

double attribute(const std::string& svg, const std::string& name)
{
    // The leading blank keeps "width" from matching inside "stroke-width". The first match in the
    // text is taken, which is the image's own size as long as the svg element comes first. The
    // blank, the '=' and the quote are the 3 added to the name's length.
    size_t at = svg.find(" " + name + "=\"");
    return at == std::string::npos ? -1 : std::stod(svg.substr(at + name.size() + 3));
}

TEST(ChartSvg, LinesInsideTheImageWithEscapedLabels)
{
    struct Case {
        const char* name;
        std::vector<double> worth;
    };
    for (const Case& c : std::vector<Case>{{"rises and falls", {120.5, 250, 40.25, 180}},
                                           {"flat", {5, 5, 5}},
                                           {"one point", {12.5}},
                                           {"zero", {0, 0}},
                                           {"no number", {std::nan(""), 3}}}) {
        SCOPED_TRACE(c.name);
        std::string svg = chart_svg(data_of(c.worth));
        EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0),
                  0u);
        EXPECT_NE(svg.find("viewBox=\"0 0 "), std::string::npos);
        // A worth that is no number would be printed as "nan" or "inf", which is no valid
        // coordinate. The search covers the whole text, so labels used in these cases must not
        // contain those letters.
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
        EXPECT_EQ(count_of(svg, "<polyline"), 1u);
        // A single group without a name needs no legend.
        EXPECT_EQ(count_of(svg, "class=\"legend\""), 0u);
        EXPECT_NE(svg.find(">before</text>"), std::string::npos);
        double width = attribute(svg, "width"), height = attribute(svg, "height");
        auto points = points_of(svg, svg.find("<polyline"));
        // Each day has a point, even one whose worth is NaN, so points[i] belongs to worth[i]. The
        // loops below rely on that, hence ASSERT.
        ASSERT_EQ(points.size(), c.worth.size());
        for (auto [x, y] : points) {
            EXPECT_TRUE(x > 0 && x < width && y > 0 && y < height) << x << "," << y;
        }
        // Higher worth, higher on the image.
        for (size_t i = 0; i + 1 < points.size(); ++i)
            if (std::isfinite(c.worth[i]) && c.worth[i] < c.worth[i + 1]) {
                // In SVG y grows downwards, so the higher worth has the smaller y.
                EXPECT_GT(points[i].second, points[i + 1].second);
            }
    }
    ChartData split{
        days_for(3), {{"91 BTOPP A & <B> \"q\" 'x'", {1, 2, 3}}, {"92 FFLEE Fleer\x01", {3, 2, 1}}}, "set", -1};
    std::string svg = chart_svg(split);
    // A line for each group here, where the terminal chart adds the groups up; the title
    // accordingly says "by set" and not "total of all sets".
    EXPECT_EQ(count_of(svg, "<polyline"), 2u);
    EXPECT_EQ(count_of(svg, "91 BTOPP A &amp; &lt;B&gt; &quot;q&quot; &apos;x&apos;"),
              2u);  // the legend, the line's title
    EXPECT_EQ(svg.find("<B>"), std::string::npos);
    // XML 1.0 allows the byte 0x01 neither as it is nor as a character reference, so it cannot be
    // escaped and is shown as a question mark.
    EXPECT_NE(svg.find(">92 FFLEE Fleer?</text>"), std::string::npos);
    EXPECT_NE(svg.find("Worth by date, by set"), std::string::npos);
    EXPECT_NE(svg.find(">" + history_day_text(split.days.back()) + "</text>"), std::string::npos);
}

// Whether the C.UTF-8 locale is there to be taken; the locale stays as it was.
bool utf8_locale_available()
{
    // Called with nullptr, setlocale only asks. The name is copied because a later call may
    // overwrite the storage it points to.
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    bool there = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    std::setlocale(LC_CTYPE, before.c_str());
    return there;
}

// Sets an environment variable for a scope, or takes it away (nullptr).
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; string literals
    // do.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied before setenv can make getenv's pointer stale. An unset variable
        // leaves old_ empty, which is not the same as one set to "".
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv()
    {
        // Puts back the value or the absence found at the start. Nested objects for one name end
        // in reverse order, so the outer setting holds again after the inner scope.
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ChartTerminal, WidthFromTheTerminalThenColumnsThenEighty)
{
    char* buf = nullptr;
    size_t len = 0;
    // A stream in memory is no terminal and has no width of its own, so chart_width has to turn to
    // COLUMNS.
    FILE* mem = open_memstream(&buf, &len);
    struct Case {
        const char* columns;
        int width;
    };
    for (const Case& c : std::vector<Case>{
             {"132", 132}, {"40", 40}, {nullptr, 80}, {"", 80}, {"0", 80}, {"-5", 80}, {"12x", 80}, {"wide", 80}}) {
        // Only a whole, positive number counts: "12x" gives 80 and not 12, as do the empty text,
        // zero and a negative number.
        ScopedEnv columns("COLUMNS", c.columns);
        EXPECT_EQ(chart_width(mem), c.width) << (c.columns ? c.columns : "unset");
    }
    std::fclose(mem);
    // The stream allocated the buffer, and it is the caller's to free once the stream is closed.
    std::free(buf);
    // A real terminal's width wins over COLUMNS.
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 24;
    // 57 is neither the 100 of COLUMNS nor the default 80, so it can only have come from the
    // terminal.
    ws.ws_col = 57;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    FILE* tty = fdopen(slave, "w");
    ASSERT_NE(tty, nullptr);
    ScopedEnv columns("COLUMNS", "100");
    EXPECT_EQ(chart_width(tty), 57);
    // fdopen gave the slave's descriptor to the stream, so fclose closes it too; only the master
    // is left to close.
    std::fclose(tty);
    close(master);
}

TEST(ChartTerminal, CharacterSetOfTheLocaleLeavesTheProgramsLocale)
{
    std::string before = std::setlocale(LC_ALL, nullptr);
    {
        // LC_ALL outranks LC_CTYPE and LANG, so the answer does not depend on the environment the
        // tests run in.
        ScopedEnv all("LC_ALL", "C");
        EXPECT_FALSE(chart_locale_utf8());
    }
    {
        ScopedEnv all("LC_ALL", "POSIX");
        EXPECT_FALSE(chart_locale_utf8());
    }
    if (utf8_locale_available()) {
        ScopedEnv all("LC_ALL", "C.UTF-8");
        EXPECT_TRUE(chart_locale_utf8());
    }
    // Looking up the character set must not leave another locale set: a decimal comma would change
    // how numbers are printed and read all over the program.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

class ChartFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<std::string> names()
    {
        std::vector<std::string> n;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) n.push_back(e.path().filename());
        // A directory is listed in no fixed order, so the names are sorted to compare them with a
        // list.
        std::sort(n.begin(), n.end());
        return n;
    }
    static bool is_link(const std::string& p)
    {
        struct stat st {};
        // lstat looks at the link itself; stat would follow it, and would fail on a dangling one.
        return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
};

TEST_F(ChartFileTest, WrittenBesideAndRenamedOnlyOverARegularFileOrANewName)
{
    std::string why;
    // A new file, then the same name again.
    ASSERT_TRUE(chart_write_file(dir.file("a.svg"), "one", why)) << why;
    // The second write replaces a regular file, the one kind of existing target that is accepted.
    ASSERT_TRUE(chart_write_file(dir.file("a.svg"), "two", why)) << why;
    EXPECT_EQ(read_file(dir.file("a.svg")), "two");

    // Refused: a link of any kind (replacing it would change what it stands
    // for), a folder, a FIFO, a name in a missing folder; each leaves every
    // file as it was and nothing behind.
    write_file(dir.file("target.txt"), "keep");
    std::filesystem::create_directory(dir.file("sub"));
    ASSERT_EQ(symlink("target.txt", dir.file("link.svg").c_str()), 0);
    // A link to nothing must be refused as a link, not taken for a free name; the list of names
    // below also shows that nowhere.txt was not made through it.
    ASSERT_EQ(symlink("nowhere.txt", dir.file("dangling.svg").c_str()), 0);
    ASSERT_EQ(symlink("sub", dir.file("tosub.svg").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.svg").c_str(), 0600), 0);
    const std::string link_why = "it is a symbolic link (name the file itself, or - for standard output)";
    struct Case {
        std::string path, why;
    };
    for (const Case& c : std::vector<Case>{{dir.file("link.svg"), link_why},
                                           {dir.file("dangling.svg"), link_why},
                                           {dir.file("tosub.svg"), link_why},
                                           {dir.file("sub"), "it is a directory, not a file"},
                                           {dir.file("fifo.svg"), "it is a FIFO, not a file"},
                                           {dir.file("missing/a.svg"), "No such file or directory"},
                                           {"", "no file name"}}) {
        // Cleared so that a message left by the case before cannot pass for this one's.
        why.clear();
        EXPECT_FALSE(chart_write_file(c.path, "x", why)) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
    for (const char* l : {"link.svg", "dangling.svg", "tosub.svg"}) EXPECT_TRUE(is_link(dir.file(l))) << l;
    EXPECT_EQ(read_file(dir.file("target.txt")), "keep");
    // The full list shows that no temporary file stayed behind and that the missing folder was not
    // created.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.svg", "dangling.svg", "fifo.svg", "link.svg", "sub", "target.txt",
                                                 "tosub.svg"}));
    // Nothing was written through tosub.svg, the link to this folder, or into the folder itself.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("sub")));
}

class ValueChartTest : public VlmtoolTest {
protected:
    // The set name holds characters that XML escapes.
    void collection()
    {
        abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer")});
        DirEntry a = set_rec(91, "BTOPP", "Tops & <Co>"), b = set_rec(92, "FFLEE", "Fleer");
        sets({a, b});
        card_file(a,
                  {{1, "  ", "Ann", 'R', 1.5f, 1, 0.5f, 2, 1, 0}, {2, "A ", "Bob", ' ', 0.25f, 0.2f, 0.1f, 0, 0, 3}});
        card_file(b, {{5, "  ", "Ren", ' ', 2, 1.5f, 1, 1, 1, 1}});
        // Closes the record files and resets the store, so that nothing is held open here when the
        // tool is run on the same folder.
        db_close_all();
        db_reset();
        // Imports on two dates give the history two days, which with the state before them make
        // the three columns that the chart test counts.
        for (const auto& [date, rows] : std::vector<std::pair<std::string, std::string>>{
                 {"2024-01-15", "91,BTOPP,1,,4.00,,\n"}, {"2024-03-01", "92,FFLEE,5,,0.50,,\n91,BTOPP,2,A,,,0.05\n"}}) {
            write_file(dir.file("p.csv"), rows);
            ASSERT_EQ(tool({"import-prices", "--date", date, dir.file("p.csv"), dir.path()}).code, TOOL_OK);
        }
    }
};

TEST_F(ValueChartTest, ChartInPlaceOfTheTableSvgBesideIt)
{
    collection();
    // Sets the width for the whole test, whatever terminal it is run from.
    ScopedEnv columns("COLUMNS", "40");
    std::string svg = dir.file("worth.svg");
    ToolRun table = tool({"value", dir.path()});
    ASSERT_EQ(table.code, TOOL_OK) << table.err;
    {
        ScopedEnv all("LC_ALL", "C");
        ToolRun chart = tool({"value", "--chart", dir.path()});
        ASSERT_EQ(chart.code, TOOL_OK) << chart.err;
        EXPECT_TRUE(all_ascii(chart.out)) << chart.out;
        expect_within(chart.out, 40);
        ReadChart read = read_chart(chart.out);
        // One column each for before, 2024-01-15 and 2024-03-01.
        EXPECT_EQ(read.bars.size(), 3u) << chart.out;
        for (const char* date : {"before", "2024-01-15", "2024-03-01"})
            EXPECT_NE(read.dates.find(date), std::string::npos) << date << "\n" << chart.out;
        // With --by, the total of the groups: the same chart, another title.
        ToolRun by = tool({"value", "--chart", "--by", "set", dir.path()});
        ASSERT_EQ(by.code, TOOL_OK) << by.err;
        EXPECT_EQ(read_chart(by.out).title, "Worth by date, total of all sets");
        // Cut at the first newline, since only the titles may differ.
        EXPECT_EQ(by.out.substr(by.out.find('\n')), chart.out.substr(chart.out.find('\n')));
        // --chart with --svg: the chart on standard output, the image in the file.
        ToolRun both = tool({"value", "--chart", "--svg", svg, dir.path()});
        EXPECT_EQ(both.code, TOOL_OK) << both.err;
        EXPECT_EQ(both.out, chart.out);
        EXPECT_EQ(read_file(svg).rfind("<?xml", 0), 0u);
    }
    if (utf8_locale_available()) {
        ScopedEnv all("LC_ALL", "C.UTF-8");
        // Overrides the 40 set above until the end of this block.
        ScopedEnv wide("COLUMNS", "200");
        ToolRun chart = tool({"value", "--chart", dir.path()});
        // The full block shows that the UTF-8 characters were chosen; the ASCII chart uses '#'
        // there.
        EXPECT_NE(chart.out.find("█"), std::string::npos) << chart.out;
        expect_within(chart.out, 200);
    }
    // --svg alone keeps the table; the split's names escaped in the legend.
    ToolRun by_set = tool({"value", "--by", "set", "--svg", svg, dir.path()});
    EXPECT_EQ(by_set.code, TOOL_OK) << by_set.err;
    // Compared with a run without --svg: writing the image must not change a byte of the table.
    // The same holds for the CSV below.
    EXPECT_EQ(by_set.out, tool({"value", "--by", "set", dir.path()}).out);
    std::string text = read_file(svg);
    EXPECT_EQ(count_of(text, "<polyline"), 2u);
    EXPECT_NE(text.find(">91 BTOPP Tops &amp; &lt;Co&gt;</text>"), std::string::npos) << text;
    ToolRun csv_svg = tool({"value", "--csv", "--svg", svg, dir.path()});
    EXPECT_EQ(csv_svg.out, tool({"value", "--csv", dir.path()}).out);

    // One standard output: --csv and --chart together are refused.
    ToolRun clash = tool({"value", "--csv", "--chart", dir.path()});
    EXPECT_EQ(clash.code, TOOL_USAGE);
    EXPECT_NE(clash.err.find("--csv and --chart"), std::string::npos) << clash.err;
    // --svg takes a file name, so without one it is an error of usage.
    EXPECT_EQ(tool({"value", "--svg"}).code, TOOL_USAGE);
}

TEST_F(ValueChartTest, SvgThatCannotBeWrittenAndSvgOverALink)
{
    collection();
    std::string missing = dir.file("missing/worth.svg");
    ToolRun r = tool({"value", "--svg", missing, dir.path()});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_EQ(r.err, "vlmtool: cannot write " + missing + ": No such file or directory\n");
    EXPECT_EQ(r.out, tool({"value", dir.path()}).out);  // the table all the same

    write_file(dir.file("target.txt"), "keep");
    ASSERT_EQ(symlink("target.txt", dir.file("link.svg").c_str()), 0);
    ToolRun linked = tool({"value", "--svg", dir.file("link.svg"), dir.path()});
    EXPECT_EQ(linked.code, TOOL_FAULTS) << linked.err;
    EXPECT_EQ(linked.err, "vlmtool: cannot write " + dir.file("link.svg") +
                              ": it is a symbolic link (name the file itself, or - for standard output)\n");
    EXPECT_EQ(read_file(dir.file("target.txt")), "keep");
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("link.svg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // "-" is standard output, which then holds the image alone; with --csv or
    // --chart, which take it too, it is refused.
    ToolRun out = tool({"value", "--svg", "-", dir.path()});
    EXPECT_EQ(out.code, TOOL_OK) << out.err;
    EXPECT_EQ(out.out.rfind("<?xml version=\"1.0\"", 0), 0u) << out.out;
    // "</svg>\n" has 7 characters, so the output ends with it and no table follows the image.
    EXPECT_EQ(out.out.size() - out.out.rfind("</svg>\n"), 7u) << out.out;
    for (const char* other : {"--csv", "--chart"}) {
        ToolRun clash = tool({"value", other, "--svg", "-", dir.path()});
        EXPECT_EQ(clash.code, TOOL_USAGE) << other;
        // The clash is found before anything is printed, so standard output stays empty.
        EXPECT_EQ(clash.out, "") << other;
        EXPECT_NE(clash.err.find("--svg - takes standard output, as " + std::string(other) + " does"),
                  std::string::npos)
            << clash.err;
    }
    // Looks in the working directory, where a "-" taken for a file name would have been written.
    EXPECT_FALSE(std::filesystem::exists("-"));  // no file of that name made
}

}  // namespace

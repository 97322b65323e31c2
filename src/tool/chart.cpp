// vlmtool value --chart and --svg: the worth by date as a column chart in
// the terminal and as an SVG document.
#include "tool/chart.h"

#include "tool/vlmtool.h"
#include "model/history.h"
#include "dates/cp437.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Rows of the terminal chart; columns a day takes at the most.
constexpr int kRows = 12;
constexpr int kMaxSlot = 12;
// Worths beyond this are drawn at it, so no difference overflows.
constexpr double kLimit = 1e300;

// A number with decimals and a '.' whatever the locale says.
std::string fixed(double v, int decimals)
{
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "?";
    std::string s(buf, end);
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);  // no "-0.00"
    return s;
}

std::string money(double v)
{
    return fixed(v, 2);
}

double bounded(double v)
{
    return std::isfinite(v) ? std::clamp(v, -kLimit, kLimit) : 0.0;
}

// The value range cut into cells of a round size (1, 2 or 5 times a power of
// ten, a cent at the least): cell k covers lo + k * step to lo + (k + 1) * step.
// The lowest worth stands half a cell above lo or more (lo going no lower
// than zero for worths above it), so its column shows.
struct Scale {
    double lo, step;
    int cells;
};

Scale scale_of(double min, double max, int most)
{
    if (max == min) {  // one worth: from zero to it
        if (min > 0) min = 0;
        else if (max < 0) max = 0;
        else max = 1;
    }
    double raw = std::max((max - min) / most, 0.01);
    int exp = static_cast<int>(std::floor(std::log10(raw)));
    const double mantissa[3] = {1, 2, 5};
    for (int k = 0; k < 3 * 40; ++k) {
        double step = mantissa[k % 3] * std::pow(10.0, exp + k / 3);
        if (step < raw * (1 - 1e-9)) continue;
        double lo = std::floor(min / step) * step;
        if (min != 0 && min - lo < step / 2 && !(min > 0 && lo - step < 0)) lo -= step;
        int cells = std::max(1, static_cast<int>(std::ceil((max - lo) / step - 1e-9)));
        if (cells <= most) return {lo, step, cells};
    }
    return {min, (max - min) / most, most};
}

// The eighths of a cell that a worth fills above lo, from none to all cells;
// one at the least for a worth above lo.
long eighths(const Scale& s, double v)
{
    double e = std::round((v - s.lo) / s.step * 8);
    if (v > s.lo && e < 1) e = 1;
    return static_cast<long>(std::clamp(e, 0.0, 8.0 * s.cells));
}

// The total of all series on each day.
std::vector<double> totals(const ChartData& data)
{
    std::vector<double> sum(data.days.size(), 0.0);
    for (const ChartSeries& s : data.series)
        for (size_t d = 0; d < sum.size() && d < s.worth.size(); ++d) sum[d] = bounded(sum[d] + bounded(s.worth[d]));
    return sum;
}

std::string title_of(const ChartData& data, bool total)
{
    static const char* const conditions[3] = {"Mint", "Near Mint", "Very Good"};
    std::string t = "Worth by date";
    if (data.condition >= 0 && data.condition < 3) t += std::string(", ") + conditions[data.condition] + " only";
    if (!data.by.empty()) t += (total ? ", total of all " : ", by ") + data.by + (total ? "s" : "");
    return t;
}

// Text lines of one-column characters, cut to a width and without blanks
// at their ends.
struct Lines {
    std::string text;
    void add(const std::vector<std::string>& cells, int width)
    {
        size_t n = std::min(cells.size(), static_cast<size_t>(width));
        while (n > 0 && cells[n - 1] == " ") --n;
        for (size_t i = 0; i < n; ++i) text += cells[i];
        text += '\n';
    }
    void add(const std::string& ascii, int width)
    {
        std::vector<std::string> cells;
        for (char c : ascii) cells.push_back(std::string(1, c));
        add(cells, width);
    }
};

std::string glyph(char32_t cp)
{
    std::string s;
    append_utf8(s, cp);
    return s;
}

// The top cell of a column filled e eighths (1 to 8) of the way up.
std::string column_cell(long e, bool utf8)
{
    if (utf8) return glyph(0x2580 + static_cast<char32_t>(e));  // U+2581 LOWER ONE EIGHTH BLOCK to U+2588
    return e == 8 ? "#" : e >= 4 ? ":" : ".";
}

// The end cell of a bar filled e eighths (1 to 8) of the way across.
std::string bar_cell(long e, bool utf8)
{
    if (utf8) return glyph(0x2590 - static_cast<char32_t>(e));  // U+258F LEFT ONE EIGHTH BLOCK to U+2588
    return e == 8 ? "#" : "-";
}

// Narrow terminals: one line for each day, its date, worth and a bar.
std::string day_lines(const ChartData& data, const std::vector<double>& sum, int width, bool utf8)
{
    Lines out;
    out.add(title_of(data, true), width);
    std::vector<std::string> worths;
    size_t wide = 0;
    for (double v : sum) wide = std::max(wide, (worths.emplace_back(money(v))).size());
    int room = width - 12 - static_cast<int>(wide);
    Scale s{};
    if (room > 0)
        s = scale_of(*std::min_element(sum.begin(), sum.end()), *std::max_element(sum.begin(), sum.end()), room);
    for (size_t d = 0; d < sum.size(); ++d) {
        std::string head = history_day_text(data.days[d]);
        head.resize(10, ' ');
        head += ' ' + std::string(wide - worths[d].size(), ' ') + worths[d] + ' ';
        std::vector<std::string> cells;
        for (char c : head) cells.push_back(std::string(1, c));
        if (room > 0)
            for (long e = eighths(s, sum[d]); e > 0; e -= 8) cells.push_back(bar_cell(std::min(e, 8L), utf8));
        out.add(cells, width);
    }
    return out.text;
}

}  // namespace

std::string chart_text(const ChartData& data, int width, bool utf8)
{
    if (data.days.empty()) return "";
    std::vector<double> sum = totals(data);
    Scale s = scale_of(*std::min_element(sum.begin(), sum.end()), *std::max_element(sum.begin(), sum.end()), kRows);
    std::vector<std::string> labels;
    size_t label_width = 0;
    for (int r = 0; r <= s.cells; ++r)
        label_width = std::max(label_width, labels.emplace_back(money(s.lo + r * s.step)).size());
    const int plot = static_cast<int>(label_width) + 2;  // the first column of the plot
    const int room = width - plot;
    if (width < CHART_MIN_WIDTH || room < 10) return day_lines(data, sum, width, utf8);

    // The days the columns show: all, or picked evenly when too many.
    const size_t n = sum.size(), shown = std::min(n, static_cast<size_t>(room));
    std::vector<size_t> day_of(shown);
    for (size_t c = 0; c < shown; ++c) day_of[c] = shown == 1 ? 0 : (c * (n - 1) + (shown - 1) / 2) / (shown - 1);
    const int slot = std::min(kMaxSlot, room / static_cast<int>(shown));
    const int bar = slot >= 2 ? slot - 1 : 1;
    const int used = slot * static_cast<int>(shown);

    Lines out;
    std::string title = title_of(data, true);
    if (shown < n) title += ", " + std::to_string(shown) + " of " + std::to_string(n) + " dates shown";
    out.add(title, width);
    std::vector<long> filled(shown);
    for (size_t c = 0; c < shown; ++c) filled[c] = eighths(s, sum[day_of[c]]);
    const std::string space = " ";
    // A line of the plot: the money label right-aligned, the axis, then fill.
    auto line = [&](const std::string& label, const std::string& axis, const std::string& fill) {
        std::vector<std::string> cells(static_cast<size_t>(plot + used), fill);
        for (size_t i = 0; i <= label_width; ++i) cells[i] = space;
        for (size_t i = 0; i < label.size(); ++i) cells[label_width - label.size() + i] = std::string(1, label[i]);
        cells[label_width + 1] = axis;
        return cells;
    };
    for (int r = s.cells - 1; r >= 0; --r) {
        // Each row is labelled with the worth at its top.
        std::vector<std::string> cells = line(labels[static_cast<size_t>(r + 1)], utf8 ? glyph(0x2524) : "|", space);
        for (size_t c = 0; c < shown; ++c) {
            long e = filled[c] - 8L * r;
            if (e <= 0) continue;
            for (int k = 0; k < bar; ++k)
                cells[static_cast<size_t>(plot) + c * static_cast<size_t>(slot) + k] =
                    column_cell(std::min(e, 8L), utf8);
        }
        out.add(cells, width);
    }

    // The axis with a tick under each dated column, and the dates: the
    // first and the last, then every other one that has room.
    std::vector<std::string> axis = line(labels[0], utf8 ? glyph(0x253C) : "+", utf8 ? glyph(0x2500) : "-");  // ┼ ─
    std::string dates(static_cast<size_t>(width), ' ');
    std::vector<bool> taken(static_cast<size_t>(width), false);
    auto place = [&](size_t c) {
        std::string text = history_day_text(data.days[day_of[c]]);
        int at = plot + static_cast<int>(c) * slot, len = static_cast<int>(text.size());
        if (at + len > width) at = width - len;
        if (at < 0) return;
        for (int i = std::max(0, at - 1); i < std::min(width, at + len + 1); ++i)
            if (taken[static_cast<size_t>(i)]) return;
        for (int i = 0; i < len; ++i) {
            dates[static_cast<size_t>(at + i)] = text[static_cast<size_t>(i)];
            taken[static_cast<size_t>(at + i)] = true;
        }
        axis[static_cast<size_t>(plot) + c * static_cast<size_t>(slot)] = utf8 ? glyph(0x252C) : "+";  // ┬
    };
    place(0);
    if (shown > 1) place(shown - 1);
    for (size_t c = 1; c + 1 < shown; ++c) place(c);
    out.add(axis, width);
    out.add(dates, width);
    return out.text;
}

namespace {

// Text for XML character data and attribute values; a control character,
// which XML does not allow, becomes "?".
std::string xml_text(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

std::string px(double v)
{
    return fixed(v, 1);
}

// The colours of the lines, in turn.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

}  // namespace

std::string chart_svg(const ChartData& data)
{
    const size_t n = data.days.size();
    bool legend = false;
    double min = 0, max = 0;
    bool any = false;
    for (const ChartSeries& s : data.series) {
        legend = legend || !s.label.empty();
        for (size_t d = 0; d < n && d < s.worth.size(); ++d) {
            double v = bounded(s.worth[d]);
            min = any ? std::min(min, v) : v;
            max = any ? std::max(max, v) : v;
            any = true;
        }
    }
    Scale scale = scale_of(min, max, 8);
    std::vector<std::string> ticks;
    size_t tick_chars = 0;
    for (int k = 0; k <= scale.cells; ++k)
        tick_chars = std::max(tick_chars, ticks.emplace_back(money(scale.lo + k * scale.step)).size());
    size_t label_chars = 0;
    for (const ChartSeries& s : data.series) label_chars = std::max(label_chars, s.label.size());

    // Room for the money labels at the left and the legend at the right.
    const double left = 16 + 7.0 * static_cast<double>(tick_chars), top = 48, plot_w = 720, plot_h = 320;
    const double legend_w = legend ? 40 + 7.0 * static_cast<double>(std::min<size_t>(label_chars, 40)) : 0;
    const double width = left + plot_w + 30 + legend_w;
    const double height = std::max(top + plot_h + 56, top + 20.0 * static_cast<double>(data.series.size()) + 20);
    auto x_of = [&](size_t d) {
        const double inset = 12;  // no point on the money axis
        return n <= 1 ? left + plot_w / 2
                      : left + inset + (plot_w - 2 * inset) * static_cast<double>(d) / static_cast<double>(n - 1);
    };
    auto y_of = [&](double v) { return top + plot_h - (bounded(v) - scale.lo) / (scale.step * scale.cells) * plot_h; };

    std::string title = title_of(data, false);
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        px(width) + "\" height=\"" + px(height) + "\" viewBox=\"0 0 " + px(width) + " " + px(height) +
        "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>" + xml_text(title) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text class=\"title\" x=\"" + px(left) + "\" y=\"28\" font-size=\"16\" font-weight=\"bold\">" +
           xml_text(title) + "</text>\n";

    // The money axis: a grid line and a label at every step.
    svg += "<g class=\"y-axis\">\n";
    for (int k = 0; k <= scale.cells; ++k) {
        double y = y_of(scale.lo + k * scale.step);
        svg += "<line x1=\"" + px(left) + "\" y1=\"" + px(y) + "\" x2=\"" + px(left + plot_w) + "\" y2=\"" + px(y) +
               "\" stroke=\"" + (k == 0 ? "black" : "#dddddd") + "\"/>\n";
        svg += "<text x=\"" + px(left - 6) + "\" y=\"" + px(y + 4) + "\" text-anchor=\"end\">" +
               ticks[static_cast<size_t>(k)] + "</text>\n";
    }
    svg += "</g>\n";

    // The date axis: a tick at every date while they stand apart, a label at
    // the first, the last, and evenly between them as room allows.
    svg += "<g class=\"x-axis\">\n";
    svg += "<line x1=\"" + px(left) + "\" y1=\"" + px(top) + "\" x2=\"" + px(left) + "\" y2=\"" + px(top + plot_h) +
           "\" stroke=\"black\"/>\n";
    const size_t most_labels = static_cast<size_t>(plot_w / 90) + 1;
    const size_t every = n <= most_labels ? 1 : (n - 1 + most_labels - 2) / (most_labels - 1);
    std::vector<bool> dated(n, false);
    for (size_t d = 0; d < n; d += every) dated[d] = d == 0 || d + 1 == n || n - 1 - d >= (every + 1) / 2;
    if (n > 0) dated[n - 1] = true;
    for (size_t d = 0; d < n; ++d) {
        bool labelled = dated[d];
        if (!labelled && static_cast<double>(n) > plot_w / 4) continue;
        double x = x_of(d);
        svg += "<line x1=\"" + px(x) + "\" y1=\"" + px(top + plot_h) + "\" x2=\"" + px(x) + "\" y2=\"" +
               px(top + plot_h + 5) + "\" stroke=\"black\"/>\n";
        if (labelled)
            svg += "<text x=\"" + px(x) + "\" y=\"" + px(top + plot_h + 20) + "\" text-anchor=\"middle\">" +
                   history_day_text(data.days[d]) + "</text>\n";
    }
    svg += "</g>\n";

    // One line for each series, with a dot at each date while they are few.
    for (size_t i = 0; i < data.series.size(); ++i) {
        const ChartSeries& s = data.series[i];
        const char* colour = kColours[i % std::size(kColours)];
        std::string points;
        for (size_t d = 0; d < n && d < s.worth.size(); ++d) {
            if (d) points += ' ';
            points += px(x_of(d));
            points += ',';
            points += px(y_of(s.worth[d]));
        }
        svg += "<polyline class=\"series\" fill=\"none\" stroke=\"" + std::string(colour) +
               "\" stroke-width=\"2\" points=\"" + points + "\"><title>" +
               xml_text(s.label.empty() ? "Worth" : s.label) + "</title></polyline>\n";
        if (n <= 60)
            for (size_t d = 0; d < n && d < s.worth.size(); ++d)
                svg += "<circle cx=\"" + px(x_of(d)) + "\" cy=\"" + px(y_of(s.worth[d])) + "\" r=\"3\" fill=\"" +
                       colour + "\"/>\n";
    }
    if (legend) {
        svg += "<g class=\"legend\">\n";
        for (size_t i = 0; i < data.series.size(); ++i) {
            double x = left + plot_w + 30, y = top + 20.0 * static_cast<double>(i);
            svg += "<line x1=\"" + px(x) + "\" y1=\"" + px(y) + "\" x2=\"" + px(x + 24) + "\" y2=\"" + px(y) +
                   "\" stroke=\"" + kColours[i % std::size(kColours)] + "\" stroke-width=\"2\"/>\n";
            svg += "<text x=\"" + px(x + 30) + "\" y=\"" + px(y + 4) + "\">" + xml_text(data.series[i].label) +
                   "</text>\n";
        }
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

int chart_width(FILE* out)
{
    winsize ws{};
    int fd = out ? fileno(out) : -1;
    if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    const char* columns = std::getenv("COLUMNS");
    int n = 0;
    if (columns && *columns) {
        auto [end, ec] = std::from_chars(columns, columns + std::strlen(columns), n);
        if (ec == std::errc() && *end == '\0' && n > 0) return std::min(n, 10'000);
    }
    return 80;
}

bool chart_locale_utf8()
{
    const char* now = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = now ? now : "C";
    bool utf8 = std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

bool chart_write_file(const std::string& path, const std::string& text, std::string& why)
{
    auto failed = [&](const std::string& reason) {
        why = reason;
        return false;
    };
    if (path.empty()) return failed("no file name");
    // Only a regular file is replaced, or a new one made: a link is refused
    // (replacing it would change what it stands for, such as /dev/stdout),
    // and a folder, a device or a FIFO at the name is none of the chart's.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return failed("it is a symbolic link (name the file itself, or - for standard output)");
        if (!S_ISREG(st.st_mode)) return failed(std::string("it is ") + file_kind(st.st_mode) + ", not a file");
    } else if (errno != ENOENT) {
        return failed(std::strerror(errno));
    }
    // The new file beside it, under a name of its own; never through a link.
    std::string tmp;
    int fd = -1;
    for (int k = 0; fd < 0 && k < 100; ++k) {
        tmp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(k);
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return failed(std::strerror(errno));
    }
    if (fd < 0) return failed(std::strerror(EEXIST));
    auto undo = [&](int err) {
        if (fd >= 0) close(fd);
        unlink(tmp.c_str());
        return failed(std::strerror(err));
    };
    for (size_t done = 0; done < text.size();) {
        ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return undo(w < 0 ? errno : EIO);
        done += static_cast<size_t>(w);
    }
    if (fsync(fd) != 0) return undo(errno);
    int closed = close(fd);
    fd = -1;
    if (closed != 0) return undo(errno);
    if (rename(tmp.c_str(), path.c_str()) != 0) return undo(errno);
    // The rename itself made lasting.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

int chart_output(VlmTool& t, const ChartData& data, bool chart, const char* svg_path)
{
    if (chart) std::fputs(chart_text(data, chart_width(t.out), chart_locale_utf8()).c_str(), t.out);
    if (!svg_path) return TOOL_OK;
    if (std::strcmp(svg_path, "-") == 0) {
        std::fputs(chart_svg(data).c_str(), t.out);
        return TOOL_OK;  // a failed write is said when the output is flushed
    }
    std::string why;
    if (chart_write_file(svg_path, chart_svg(data), why)) return TOOL_OK;
    tool_error(t, "cannot write %s: %s", svg_path, why.c_str());
    return TOOL_FAULTS;
}

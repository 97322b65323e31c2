// vlmtool: CSV reading and writing.
#include "tool/csv.h"

#include "dates/cp437.h"
#include "dates/dates.h"

#include <cctype>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace {

// Turns CSV text into rows, works out which column each cell belongs to, and converts cells to and
// from years, prices, quantities and code page 437 text. Reading goes through csv_parse, then
// csv_layout on the first row, then csv_cell with the places the layout holds, and last the
// converter for the column. Writing runs the other way, with csv_text_cell adding a guard that
// csv_unguard takes off again. The functions keep no state between calls.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The guard character itself counts, because csv_unguard drops one leading ' whatever follows: '90
// is written as ''90 and reads back as '90.
bool needs_guard(const std::string& s)
{
    return !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\'');
}

// The line ends (LF, CR LF or a CR alone) among text[from, to).
int line_ends(std::string_view text, size_t from, size_t to)
{
    int n = 0;
    // A CR counts only when no LF follows it. The look ahead goes by the whole text, not by to, so
    // a CR LF is counted once, at its LF.
    for (size_t i = from; i < to; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++n;
    return n;
}

// The export's card columns and the price history's; the details' names
// are those of the details model.
constexpr const char* kCardColumns[CSV_CARD_COLUMNS] = {
    "year",          "abbreviation",       "set_name",          "number",        "type",
    "player",        "class",              "price_mint",        "price_near_mint", "price_very_good",
    "quantity_mint", "quantity_near_mint", "quantity_very_good",
};

}  // namespace

// A state machine over the characters: start is before a field's first nonblank, plain and quoted
// are inside one, and closed is after the ending quote. A malformed row is still returned, with ok
// false, so the caller must look at ok.
std::vector<CsvRow> csv_parse(const std::string& input)
{
    std::string_view text = input;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<CsvRow> rows;
    CsvRow row{1, {}};
    std::string field;
    enum { start, plain, quoted, closed } at = start;
    bool any = false;  // the line holds more than blanks
    size_t kept = 0;   // a plain field's length without its trailing blanks
    int line = 1;
    auto end_field = [&] {
        // Blanks inside a plain field may turn out to be trailing ones, so they are stored first
        // and cut here.
        if (at == plain) field.resize(kept);
        if (at == quoted) row.ok = false;  // still open at the end of the text
        row.fields.push_back(std::move(field));
        field.clear();
        at = start;
    };
    // Runs one step past the text, where a made-up LF ends a last line that has no line end. After
    // a text that does end with one, any is false and no row is added.
    for (size_t i = 0; i <= text.size(); ++i) {
        bool at_end = i == text.size();
        char c = at_end ? '\n' : text[i];
        if (at == quoted && !at_end) {
            if (c != '"') {
                // Up to the next quote at once.
                size_t j = std::min(text.find('"', i), text.size());
                std::string_view chunk = text.substr(i, j - i);
                line += line_ends(text, i, j);
                field.append(chunk);
                // The loop's own increment then lands on the quote, or on the end of the text when
                // the quote was left open.
                i = j - 1;
                continue;
            }
            // A doubled quote stands for one quote and the field stays open; a single one closes
            // it.
            if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                at = closed;
            }
            continue;
        }
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            c = '\n';  // a line end of its own, as older spreadsheet programs save it
        }
        if (c == '\n') {
            // A comma or an opening quote sets any, so a line with just a comma gives two empty
            // fields, while a line of blanks gives no row.
            if (any) {
                end_field();
                size_t width = row.fields.size();
                rows.push_back(std::move(row));
                row = CsvRow{line + 1, {}};
                row.fields.reserve(width);  // the next row is likely as wide
            } else {
                row = CsvRow{line + 1, {}};
            }
            ++line;
            field.clear();
            at = start;
            any = false;
            continue;
        }
        if (c == ',') {
            end_field();
            any = true;
            continue;
        }
        if (at == start) {
            // Blanks before an opening quote are skipped here, so the field is still read as
            // quoted.
            if (is_blank(c)) continue;
            any = true;
            if (c == '"') {
                at = quoted;
                continue;
            }
            at = plain;
        }
        if (at == closed) {
            if (!is_blank(c)) row.ok = false;  // text after a closing quote
            continue;
        }
        // A quote met inside a plain field is ordinary text and is kept.
        field += c;
        if (!is_blank(c)) kept = field.size();
        // The rest of a plain field up to a comma or a line end at once.
        size_t j = i + 1;
        while (j < text.size() && text[j] != ',' && text[j] != '\n' && text[j] != '\r') ++j;
        if (j > i + 1) {
            field.append(text.substr(i + 1, j - i - 1));
            // With "ab c" and two blanks before the comma, the field is 6 long here and k goes
            // back to 4, which keeps the inner blank.
            size_t k = field.size();
            while (k > kept && is_blank(field[k - 1])) --k;
            kept = k;
            i = j - 1;
        }
    }
    return rows;
}

std::string csv_lower(std::string s)
{
    // Bytes above ASCII are left alone, so UTF-8 names stay whole.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const char* csv_column_name(CsvColumn c)
{
    // The enum's order is the index: card columns first, then the details. The details' names are
    // looked up by offset, so date and kind, which lie after them, must be answered first.
    int i = static_cast<int>(c);
    if (i < CSV_CARD_COLUMNS) return kCardColumns[i];
    if (c == CsvColumn::date) return "date";
    if (c == CsvColumn::kind) return "kind";
    return detail_field_name(static_cast<DetailField>(i - CSV_CARD_COLUMNS));
}

CsvColumn csv_detail_column(DetailField f)
{
    return static_cast<CsvColumn>(CSV_CARD_COLUMNS + static_cast<int>(f));
}

std::string csv_export_header(bool details)
{
    std::string s;
    int end = details ? CSV_CARD_COLUMNS + DETAIL_FIELD_COUNT : CSV_CARD_COLUMNS;
    for (int i = 0; i < end; ++i) s += std::string(i ? "," : "") + csv_column_name(static_cast<CsvColumn>(i));
    return s + "\r\n";
}

int CsvHeader::col(const std::string& name) const
{
    auto it = at.find(name);
    return it == at.end() ? -1 : it->second;
}

CsvHeader csv_header(const CsvRow& first)
{
    CsvHeader h;
    for (size_t i = 0; i < first.fields.size(); ++i) {
        std::string name = csv_lower(first.fields[i]);
        bool known = false;
        for (int c = 0; c < CSV_COLUMN_COUNT; ++c) known = known || name == csv_column_name(static_cast<CsvColumn>(c));
        // The first fault is kept and later ones do not replace it. For a repeated name, emplace
        // leaves the first place in the map.
        if (name.empty() && h.fault.empty())
            h.fault = "column " + std::to_string(i + 1) + " has no name";
        else if (!known && h.fault.empty())
            h.fault = "names a column that no import reads: " + first.fields[i];
        else if (!h.at.emplace(name, static_cast<int>(i)).second && h.fault.empty())
            h.fault = "names the column " + first.fields[i] + " twice";
    }
    // A header names columns: a data row begins with a year, or (a company)
    // with nothing, and names no column of ours.
    bool data_like = !first.fields.empty() && (first.fields[0].empty() || std::isdigit(static_cast<unsigned char>(first.fields[0][0])));
    // Once a fault is set, even unknown names enter the map: a data row 90,ABC leaves abc in it.
    // The leading digit is what keeps such a row from passing as a header.
    h.present = !h.at.empty() && !data_like;
    return h;
}

CsvLayout csv_layout(const CsvRow& first, const std::vector<CsvColumn>& order)
{
    CsvLayout l;
    std::fill(std::begin(l.at), std::end(l.at), -1);
    CsvHeader h = csv_header(first);
    l.header = h.present;
    // Without a header the row's fault is dropped, since csv_header finds one in ordinary data as
    // well.
    if (!l.header) {
        int i = 0;
        for (CsvColumn c : order) l.at[static_cast<int>(c)] = i++;
        return l;
    }
    l.fault = h.fault;
    for (int c = 0; c < CSV_COLUMN_COUNT; ++c) l.at[c] = h.col(csv_column_name(static_cast<CsvColumn>(c)));
    return l;
}

std::string CsvLayout::lacking(std::initializer_list<CsvColumn> needed) const
{
    std::string s;
    for (CsvColumn c : needed)
        if (!has(c)) s += std::string(s.empty() ? "" : ", ") + csv_column_name(c);
    return s;
}

std::string CsvLayout::refusal(std::initializer_list<CsvColumn> needed) const
{
    // The fault goes first, as a misspelt name would otherwise be reported merely as a missing
    // column.
    if (!fault.empty()) return "the header row " + fault + "; nothing imported";
    std::string missing = lacking(needed);
    return missing.empty() ? "" : "the header row names no " + missing + " column";
}

const std::string& csv_cell(const CsvRow& row, int col)
{
    // Static, so that the returned reference outlives the call; a reference to a real cell lasts
    // as long as its row.
    static const std::string none;
    return col >= 0 && static_cast<size_t>(col) < row.fields.size() ? row.fields[static_cast<size_t>(col)] : none;
}

std::string csv_field(std::string s)
{
    bool quote =
        s.find_first_of(",\"\r\n") != std::string::npos || (!s.empty() && (is_blank(s.front()) || is_blank(s.back())));
    if (!quote) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

std::string csv_text_cell(std::string s)
{
    // The guard goes in before the quoting, so that it ends up inside the quotes: =A,B becomes
    // "'=A,B".
    if (needs_guard(s)) s.insert(s.begin(), '\'');
    return csv_field(std::move(s));
}

std::string csv_unguard(const std::string& s)
{
    return !s.empty() && s[0] == '\'' ? s.substr(1) : s;
}

bool csv_whole_number(const std::string& s, long lo, long hi, long& v)
{
    // Eighteen digits always fit a long long, so strtoll cannot overflow. On a refusal v is left
    // as it was.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    long long n = std::strtoll(s.c_str(), nullptr, 10);
    if (n < lo || n > hi) return false;
    v = static_cast<long>(n);
    return true;
}

bool csv_year(const std::string& s, uint8_t& b)
{
    long v;
    if (!csv_whole_number(s, 0, YEAR_LAST, v) || (v > 99 && v < YEAR_FIRST)) return false;
    // Both forms of a year give one byte: 99 and 1999 give 99, and 2001 gives 101.
    b = static_cast<uint8_t>(v < 1900 ? v : v - 1900);
    return true;
}

std::string csv_year_text(uint8_t b)
{
    return std::to_string(b < 100 ? b : 1900 + b);
}

// The characters are checked before the conversion, which is how signs and exponents are refused.
// The third decimal is then looked for three places after the point: in 1.505 it is a 5 and the
// price is refused, in 1.500 only zeros follow and it passes.
bool csv_price(const std::string& s, float& v)
{
    size_t digits = 0, points = 0;
    for (char c : s) {
        if (is_digit(c)) ++digits;
        else if (c == '.') ++points;
        else return false;
    }
    // Needing a digit refuses both an empty cell and a lone point.
    if (digits == 0 || points > 1 || s.size() > 30) return false;
    // Cents: a third decimal that is not 0 would not be kept.
    if (size_t point = s.find('.'); point != std::string::npos && point + 3 < s.size() &&
                                    s.find_first_not_of('0', point + 3) != std::string::npos)
        return false;
    double d = 0;  // from_chars: "." is the point whatever the locale
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::fixed);
    // The limit is compared in double, before the narrowing to float could round the value.
    if (error != std::errc() || end != s.data() + s.size() || d > CSV_PRICE_MAX) return false;
    v = static_cast<float>(d);
    return true;
}

bool csv_quantity(const std::string& s, int16_t& v)
{
    bool minus = !s.empty() && s[0] == '-';
    long n;
    // The sign is taken off first, so "-" alone and "--5" fail the digit check. The limit below
    // zero is one higher because an int16_t reaches -32768.
    if (!csv_whole_number(minus ? s.substr(1) : s, 0, minus ? 32768 : QUANTITY_MAX, n)) return false;
    v = static_cast<int16_t>(minus ? -n : n);
    return true;
}

bool csv_text(const std::string& cell, size_t max, std::string& out, bool& near)
{
    bool ascii = true;
    for (char c : cell) {
        unsigned char u = static_cast<unsigned char>(c);
        // Checking single bytes is enough for UTF-8, whose multibyte characters have no byte below
        // 0x80.
        if (u < 0x20 || u == 0x7F) return false;
        ascii = ascii && u < 0x80;
    }
    // Printable ASCII is the same in code page 437.
    near = false;
    // The guard is dropped before the length is measured, so it does not count against max. A text
    // that is too long is still left in out.
    out = ascii ? csv_unguard(cell) : cp437_from_utf8(csv_unguard(cell), &near);
    return out.size() <= max;
}

std::string csv_utf8(const std::string& cp437)
{
    std::string out;
    for (char c : cp437) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(c)));
    return out;
}

// Field editor: showing a field and the editors of its types.
#include "forms/field.h"

#include "dates/dates.h"
#include "dates/cp437.h"
#include "dates/utf8.h"
#include "screen/help_hook.h"
#include "screen/keyboard.h"
#include "screen/keys.h"
#include "screen/video.h"
#include "screen/writer.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

FieldState fields;

namespace {

bool is_digit_key(int key)
{
    return key >= '0' && key <= '9';
}

bool in_list(const int* keys, int key)
{
    for (const int* k = keys; k && *k; ++k)
        if (*k == key) return true;
    return false;
}

// The field's place on the screen and its colour.
void place(const FormField& f)
{
    fields.col = scr_area().left + f.col;
    fields.row = scr_area().top + f.row;
    fields.attr = scheme_colour(scr_scheme(), 4);
}

void put_at(int offset, uint8_t ch)
{
    if (fields.mask) ch = '*';
    else if (ch == ' ' || ch == 0) ch = fields.fill;
    vid_goto(fields.col + offset, fields.row);
    vid_put(ch, fields.attr);
}

// Waits for a key with the cursor shown at the edit position.
int key_at(int offset)
{
    hw_cursor_to(fields.col + offset, fields.row);
    hw_cursor(1);
    int key = get_key(1);
    hw_cursor(0);
    return key;
}

void help_of(const FormField& f)
{
    if (f.help) screen_help(f.help);
}

// A text of exactly n characters: the formatted value cut on the right.
std::string fixed(const char* formatted, int n)
{
    std::string s(formatted);
    s.resize(static_cast<size_t>(n), ' ');
    return s;
}

uint32_t int_value(const FormField& f)
{
    switch (f.type) {
    case FIELD_BYTE: return *static_cast<const uint8_t*>(f.value);
    case FIELD_WORD: {
        uint16_t v;
        std::memcpy(&v, f.value, 2);
        return v;
    }
    default: {
        uint32_t v;
        std::memcpy(&v, f.value, 4);
        return v;
    }
    }
}

void set_int_value(const FormField& f, long parsed)
{
    // The number is cut to a signed 16-bit value and widened with its sign.
    int32_t v = static_cast<int16_t>(static_cast<uint16_t>(parsed & 0xFFFF));
    switch (f.type) {
    case FIELD_BYTE: *static_cast<uint8_t*>(f.value) = static_cast<uint8_t>(v); break;
    case FIELD_WORD: {
        uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(f.value, &w, 2);
        break;
    }
    default: std::memcpy(f.value, &v, 4); break;
    }
}

double float_value(const FormField& f)
{
    if (f.type == FIELD_FLOAT) {
        float v;
        std::memcpy(&v, f.value, 4);
        return v;
    }
    double v;
    std::memcpy(&v, f.value, 8);
    return v;
}

void set_float_value(const FormField& f, double v)
{
    if (f.type == FIELD_FLOAT) {
        float x = static_cast<float>(v);
        std::memcpy(f.value, &x, 4);
    } else {
        std::memcpy(f.value, &v, 8);
    }
}

std::string int_text(const FormField& f)
{
    char buf[300];
    std::snprintf(buf, sizeof buf, "%*lu", f.length, static_cast<unsigned long>(int_value(f)));
    return fixed(buf, f.length);
}

std::string float_text(const FormField& f)
{
    return field_number_text(float_value(f), f.length, f.decimals);
}

// Whether a value is shown in the field's own form, its point in place:
// never a NaN or an infinity, whose "nan" and "inf" have no point.
bool float_fits(const FormField& f)
{
    char buf[600];
    double v = float_value(f);
    return std::isfinite(v) && std::snprintf(buf, sizeof buf, "%*.*f", f.length, f.decimals, v) <= f.length;
}

// The six digits of a date as three pairs: month, day, two-digit year.
std::string date_digits(const FormField& f)
{
    uint16_t v;
    std::memcpy(&v, f.value, 2);
    const char* t = date_text(v, 1);
    return std::string{t[0], t[1], t[3], t[4], t[6], t[7]};
}

void show_date(const std::string& d)
{
    std::string shown{d[0], d[1], '-', d[2], d[3], '-', d[4], d[5]};
    for (int i = 0; i < 8; ++i) put_at(i, static_cast<uint8_t>(shown[i]));
}

long leading_number(const std::string& text)
{
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return 0;
    long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) v = v * 10 + (text[i] - '0');
    return v;
}

// The keys a number editor shares: Backspace and Left go back (and leave
// from the first position), Right goes on (and leaves from the last), F1
// asks for help, Enter and the keys of the list end the edit. true when the
// key ended the edit.
bool number_key(const FormField& f, const int* keys, int key, int& pos, int len)
{
    switch (key) {
    case KEY_BACKSPACE_CODE:
    case KEY_LEFT_CODE:
        if (pos == 0) return true;
        --pos;
        return false;
    case KEY_RIGHT_CODE:
        if (pos >= len - 1) return true;
        ++pos;
        return false;
    case KEY_F1: help_of(f); return false;
    default: return key == KEY_ENTER_CODE || in_list(keys, key);
    }
}

int text_editor(const FormField& f, const int* keys, bool (*accept)(char))
{
    char* v = static_cast<char*>(f.value);
    int len = f.length;
    auto redraw = [&] { field_put(v, len); };
    int pos = 0;
    for (;;) {
        int key = key_nearest(key_at(pos));
        bool editing = key == KEY_RIGHT_CODE || ((key == KEY_LEFT_CODE || key == KEY_BACKSPACE_CODE) && pos > 0);
        if (in_list(keys, key) && !editing) return key;
        if (key == KEY_F1) {
            help_of(f);
        } else if ((key >= 32 && key <= 126) ||
                   (key >= 128 && key <= 255 && cp437_is_letter(static_cast<uint8_t>(key)))) {
            if (pos >= len) continue;
            uint8_t ch = static_cast<uint8_t>(key);
            if (f.type == FIELD_UPPER) {
                ch = cp437_upper(ch);
            } else if (f.type == FIELD_NAME) {
                bool word_start =
                    pos == 0 || ch == ' ' || v[pos - 1] == ' ' || std::ispunct(static_cast<unsigned char>(v[pos - 1]));
                if (word_start) ch = cp437_upper(ch) != ch ? cp437_upper(ch) : cp437_lower(ch);
            } else if (f.type == FIELD_DIGITS && !std::isdigit(ch)) {
                continue;
            }
            // A stored text never holds the markup character.
            if (ch == '~') ch = '.';
            if (accept && !accept(static_cast<char>(ch))) continue;
            v[pos] = static_cast<char>(ch);
            put_at(pos, ch);
            if (++pos >= len) return KEY_ENTER_CODE;
        } else if (key == KEY_BACKSPACE_CODE && pos > 0) {
            std::memmove(v + pos - 1, v + pos, static_cast<size_t>(len - pos));
            v[len - 1] = ' ';
            redraw();
            --pos;
        } else if (key == KEY_DEL) {
            if (pos < len) {
                std::memmove(v + pos, v + pos + 1, static_cast<size_t>(len - pos - 1));
                v[len - 1] = ' ';
                redraw();
            }
        } else if (key == KEY_INS) {
            if (pos < len) {
                std::memmove(v + pos + 1, v + pos, static_cast<size_t>(len - pos - 1));
                v[pos] = ' ';
                redraw();
            }
        } else if (key == KEY_LEFT_CODE && pos > 0) {
            --pos;
        } else if (key == KEY_RIGHT_CODE && pos < len - 1) {
            ++pos;
        }
    }
}

int16_t quantity_value(const FormField& f)
{
    int16_t v;
    std::memcpy(&v, f.value, 2);
    return v;
}

// A quantity field shows the signed value that is stored.
std::string quantity_text(const FormField& f)
{
    char buf[300];
    std::snprintf(buf, sizeof buf, "%*d", f.length, quantity_value(f));
    return fixed(buf, f.length);
}

// Types 5, 6 and 7, and quantities: for a quantity a digit that would take
// the number past QUANTITY_MAX is refused as typed, and a field left
// without a digit or blank typed keeps its value.
int integer_editor(const FormField& f, const int* keys)
{
    bool quantity = f.type == FIELD_QUANTITY;
    int len = f.length;
    std::string text = quantity ? quantity_text(f) : int_text(f);
    bool zero = quantity ? quantity_value(f) == 0 : int_value(f) == 0;
    bool typed = false;
    auto redraw = [&] { field_put(text.c_str(), len); };
    int pos = 0;
    bool first = true;
    int result;
    for (;;) {
        int key = key_at(pos);
        bool was_first = first;
        first = false;
        if (is_digit_key(key) || key == ' ') {
            std::string next = was_first && zero ? std::string(static_cast<size_t>(len), ' ') : text;
            next[static_cast<size_t>(pos)] = static_cast<char>(key);
            if (quantity) {
                // A quantity below 0 (from a split) is typed over as a count.
                for (char& ch : next)
                    if (ch == '-') ch = ' ';
                if (leading_number(next) > QUANTITY_MAX) continue;
            }
            text = next;
            typed = true;
            redraw();
            if (++pos >= len) {
                result = KEY_ENTER_CODE;
                break;
            }
            continue;
        }
        if (number_key(f, keys, key, pos, len)) {
            result = key;
            break;
        }
    }
    if (!quantity) {
        set_int_value(f, leading_number(text));
    } else if (typed) {
        int16_t v = static_cast<int16_t>(leading_number(text));
        std::memcpy(f.value, &v, 2);
    }
    return result;
}

// A value that does not fit the field (another program wrote it) is shown
// as field_number_text gives it; the first key typed starts it afresh, as
// for 0. A field left without a digit, blank or point typed keeps its value
// to the last bit: what it shows is never read back in its place.
int decimal_editor(const FormField& f, const int* keys)
{
    int len = f.length;
    int point = len - f.decimals - 1;
    bool fits = float_fits(f);
    std::string text = float_text(f);
    if (fits && point >= 0 && point < len) text[point] = '.';
    bool fresh = float_value(f) == 0.0 || !fits;
    bool typed = false;
    auto redraw = [&] { field_put(text.c_str(), len); };
    auto clear = [&] {
        for (int i = 0; i < len; ++i) text[i] = i == point ? '.' : ' ';
    };
    redraw();
    int pos = 0;
    bool first = true;
    int result;
    for (;;) {
        int key = key_at(pos);
        bool was_first = first;
        first = false;
        if ((is_digit_key(key) || key == ' ') && pos < len) {
            if (was_first && fresh) clear();
            typed = true;
            text[pos] = static_cast<char>(key);
            redraw();
            int next = pos + 1 == point ? pos + 2 : pos + 1;
            if (pos + 1 >= len || next >= len) {
                result = KEY_ENTER_CODE;
                break;
            }
            pos = next;
            continue;
        }
        if (key == '.') {
            if (was_first && !fits) clear();
            typed = true;
            if (pos < point) {
                // What was typed stands right-aligned against the point.
                for (int n = pos; n < point; ++n) {
                    std::memmove(&text[1], &text[0], static_cast<size_t>(point - 1));
                    text[0] = ' ';
                }
                pos = point + 1;
                text[point] = '.';
                redraw();
            }
            continue;
        }
        if (number_key(f, keys, key, pos, len)) {
            result = key;
            break;
        }
    }
    if (typed) {
        size_t start = text.find_first_not_of(' ');
        set_float_value(f, start == std::string::npos ? 0.0 : std::strtod(text.c_str() + start, nullptr));
    }
    text = float_text(f);
    redraw();
    return result;
}

int date_editor(const FormField& f, const int* keys)
{
    std::string d = date_digits(f);
    auto at = [](int pair, int p) { return pair * 2 + p; };
    int pair = 0, p = 0, result;
    for (;;) {
        show_date(d);
        int key = key_at(3 * pair + p);
        if (is_digit_key(key) || key == ' ') {
            d[at(pair, p)] = static_cast<char>(key);
            if (++p == 2) {
                p = 0;
                if (++pair == 3) {
                    result = KEY_RIGHT_CODE;
                    break;
                }
            }
        } else if (key == KEY_LEFT_CODE) {
            if (pair == 0 && p == 0) {
                result = key;
                break;
            }
            if (p == 1) p = 0;
            else {
                --pair;
                p = 1;
            }
        } else if (key == KEY_RIGHT_CODE) {
            if (pair == 2 && p == 1) {
                result = key;
                break;
            }
            if (p == 0) p = 1;
            else {
                ++pair;
                p = 0;
            }
        } else if (key == KEY_BACKSPACE_CODE) {
            if (p == 1) {
                d[at(pair, 0)] = d[at(pair, 1)];
                d[at(pair, 1)] = ' ';
                p = 0;
            } else if (pair > 0) {
                --pair;
                p = 1;
            } else {
                result = key;
                break;
            }
        } else if (key == '-') {
            if (pair < 2) {
                d[at(pair, 1)] = d[at(pair, 0)];
                d[at(pair, 0)] = ' ';
                ++pair;
                p = 0;
            }
        } else if (key == KEY_INS) {
            if (p == 0) {
                d[at(pair, 1)] = d[at(pair, 0)];
                d[at(pair, 0)] = ' ';
            } else {
                d[at(pair, 1)] = ' ';
            }
        } else if (key == KEY_F1) {
            help_of(f);
        } else if (in_list(keys, key)) {
            result = key;
            break;
        }
    }
    int month = static_cast<int>(leading_number(d.substr(0, 2)));
    int day = static_cast<int>(leading_number(d.substr(2, 2)));
    int year = static_cast<int>(leading_number(d.substr(4, 2)));
    // Two-digit years: 80..99 are 1980..1999, 00..79 are 2000..2079, all
    // inside the range a packed date can hold.
    uint16_t v = date_pack(month, day, year + (year >= 80 ? 1900 : 2000));
    std::memcpy(f.value, &v, 2);
    return result;
}

// A year field: the four digits of the year, or " 0" while none is typed.
std::string year_text(const FormField& f)
{
    uint8_t y = *static_cast<const uint8_t*>(f.value);
    char buf[16];
    std::snprintf(buf, sizeof buf, y == YEAR_NONE ? "%2d" : "%d", y == YEAR_NONE ? 0 : YEAR_FIRST + y);
    return fixed(buf, f.length);
}

// The year of typed digits: two digits or fewer are a year of the 1900s,
// four are the year itself; -1 for anything outside 1900-2099, and, for a
// set's year (own), for a lone 0, the year not typed (00 and 1900 are 1900).
int typed_year(const std::string& digits, bool own)
{
    if (digits.empty() || digits.size() == 3 || (own && digits == "0")) return -1;
    int n = std::atoi(digits.c_str());
    if (digits.size() <= 2) return YEAR_FIRST + n;
    return n >= YEAR_FIRST && n <= YEAR_LAST ? n : -1;
}

// Two digits end the year, unless they are 19 or 20: then two more may
// follow, so both 91 and 1991 are 1991, and 2024 is typed in full.
int year_editor(const FormField& f, const int* keys)
{
    std::string digits;
    auto redraw = [&] { field_put(fixed(digits.c_str(), f.length).c_str(), f.length); };
    int result;
    for (;;) {
        int key = key_at(static_cast<int>(digits.size()));
        if (is_digit_key(key)) {
            digits += static_cast<char>(key);
            redraw();
            bool century = digits == "19" || digits == "20";
            if (digits.size() >= 4 || (digits.size() == 2 && !century)) {
                result = KEY_ENTER_CODE;
                break;
            }
            continue;
        }
        if ((key == KEY_BACKSPACE_CODE || key == KEY_LEFT_CODE) && !digits.empty()) {
            digits.pop_back();
            redraw();
            continue;
        }
        if (key == KEY_F1) {
            help_of(f);
            continue;
        }
        if (key == KEY_ENTER_CODE || key == KEY_RIGHT_CODE || in_list(keys, key)) {
            result = key;
            break;
        }
    }
    // Digits that make no year leave the value as it was; a set's year they
    // leave without a year, which the form then asks for.
    bool own = f.type == FIELD_SET_YEAR;
    int year = typed_year(digits, own);
    if (year >= 0) *static_cast<uint8_t*>(f.value) = static_cast<uint8_t>(year - YEAR_FIRST);
    else if (own && !digits.empty()) *static_cast<uint8_t*>(f.value) = YEAR_NONE;
    return result;
}

int flag_editor(const FormField& f, const int* keys)
{
    char* v = static_cast<char*>(f.value);
    for (;;) {
        int key = key_at(0);
        if (key >= 32 && key <= 126) {
            char ch = static_cast<char>(std::toupper(key));
            if (ch == ' ' || ch == 'N' || ch == 'Y') {
                *v = ch;
                put_at(0, static_cast<uint8_t>(ch));
                return KEY_ENTER_CODE;
            }
            continue;
        }
        if (key == KEY_F1) help_of(f);
        else if (in_list(keys, key)) return key;
    }
}

// A UTF-8 field's text as code points.
std::u32string utf8_value(const FieldUtf8& v)
{
    return utf8_decode(std::string(v.text, strnlen(v.text, v.size)));
}

// Stores the text without its trailing blanks, cut at a whole character
// when it would not fit, and NUL-padded.
void store_utf8(const FieldUtf8& v, std::u32string t)
{
    while (!t.empty() && t.back() == U' ') t.pop_back();
    std::string bytes;
    for (char32_t cp : t) {
        if (bytes.size() + utf8_size(cp) > v.size) break;
        utf8_append(bytes, cp);
    }
    std::memset(v.text, 0, v.size);
    std::memcpy(v.text, bytes.data(), bytes.size());
}

// The cell of a character: its code page 437 byte, or a stand-in (its Latin
// base letter, else "?"), which is drawn with the intensity turned over.
void put_utf8_cell(int offset, char32_t cp)
{
    int byte = cp < 0x80 ? static_cast<int>(cp) : cp437_from_unicode(cp);
    bool stand_in = byte <= 0 && cp != 0;
    if (stand_in) {
        std::string base = latin_base(cp);
        byte = base.empty() ? '?' : base[0];
    }
    uint8_t attr = fields.attr;
    if (stand_in) fields.attr = static_cast<uint8_t>(attr ^ 0x08);
    put_at(offset, static_cast<uint8_t>(byte));
    fields.attr = attr;
}

void show_utf8(const FormField& f, const std::u32string& t, size_t first)
{
    for (size_t i = 0; i < f.length; ++i) put_utf8_cell(static_cast<int>(i), first + i < t.size() ? t[first + i] : 0);
}

// The character a key types into a UTF-8 field, or 0.
char32_t typed_char(int key)
{
    if (key >= 32 && key <= 126) return static_cast<char32_t>(key);
    if (key >= 128 && key <= 255) return cp437_to_unicode(static_cast<uint8_t>(key));
    if (key > KEY_UNICODE && key <= KEY_UNICODE + 0x10FFFF) return static_cast<char32_t>(key - KEY_UNICODE);
    return 0;
}

// The editor of a UTF-8 field: the text editor's keys (overtype, Backspace,
// Delete, Insert, Left, Right; Left and Backspace leave from the first
// position, Right never leaves), over characters rather than bytes, with
// Home and End, the view scrolled to the cursor. A character that would
// pass the field's bytes is refused; one that fills them ends the edit
// with Enter, as a full field does.
int utf8_editor(const FormField& f, const int* keys)
{
    const FieldUtf8& v = *static_cast<const FieldUtf8*>(f.value);
    std::u32string t = utf8_value(v);
    auto bytes = [&] { return utf8_encode(t).size(); };
    const size_t width = f.length > 0 ? f.length : 1;
    size_t pos = 0, first = 0;
    for (;;) {
        if (pos < first) first = pos;
        if (pos >= first + width) first = pos - width + 1;
        show_utf8(f, t, first);
        int key = key_at(static_cast<int>(pos - first));
        bool editing = key == KEY_RIGHT_CODE || ((key == KEY_LEFT_CODE || key == KEY_BACKSPACE_CODE) && pos > 0);
        if (in_list(keys, key) && !editing) return key;
        char32_t typed = typed_char(key);
        if (key == KEY_F1) {
            help_of(f);
        } else if (typed) {
            size_t replaced = pos < t.size() ? utf8_size(t[pos]) : 0;
            if (bytes() - replaced + utf8_size(typed) > v.size) continue;
            if (pos < t.size()) t[pos] = typed;
            else t += typed;
            ++pos;
            store_utf8(v, t);
            if (pos == t.size() && bytes() == v.size) return KEY_ENTER_CODE;
        } else if (key == KEY_BACKSPACE_CODE && pos > 0) {
            t.erase(--pos, 1);
            store_utf8(v, t);
        } else if (key == KEY_DEL) {
            if (pos < t.size()) t.erase(pos, 1);
            store_utf8(v, t);
        } else if (key == KEY_INS) {
            if (pos < t.size() && bytes() < v.size) t.insert(pos, 1, U' ');
            store_utf8(v, t);
        } else if (key == KEY_LEFT_CODE && pos > 0) {
            --pos;
        } else if (key == KEY_RIGHT_CODE && pos < t.size()) {
            ++pos;
        } else if (key == KEY_HOME_CODE) {
            pos = 0;
        } else if (key == KEY_END_CODE) {
            pos = t.size();
        }
    }
}

}  // namespace

void fields_reset()
{
    fields = FieldState{};
}

std::string field_number_text(double v, int n, int decimals)
{
    char buf[600];
    if (n <= 0) return "";
    for (int d = decimals; d >= 0; --d)
        if (std::snprintf(buf, sizeof buf, "%*.*f", n, d, v) <= n) return buf;
    for (int p = n; p >= 0; --p)
        if (std::snprintf(buf, sizeof buf, "%*.*e", n, p, v) <= n) return buf;
    return std::string(static_cast<size_t>(n), '*');
}

void field_put(const char* text, int n)
{
    for (int i = 0; i < n; ++i) put_at(i, static_cast<uint8_t>(text[i]));
}

void field_show(const FormField& f)
{
    place(f);
    switch (f.type) {
    case FIELD_TEXT:
    case FIELD_UPPER:
    case FIELD_NAME:
    case FIELD_DIGITS: field_put(static_cast<const char*>(f.value), f.length); break;
    case FIELD_SECRET: {
        bool mask = fields.mask;
        fields.mask = true;
        field_put(static_cast<const char*>(f.value), f.length);
        fields.mask = mask;
        break;
    }
    case FIELD_BYTE:
    case FIELD_WORD:
    case FIELD_LONG: field_put(int_text(f).c_str(), f.length); break;
    case FIELD_FLOAT:
    case FIELD_DOUBLE: field_put(float_text(f).c_str(), f.length); break;
    case FIELD_DATE: show_date(date_digits(f)); break;
    case FIELD_FLAG: field_put(static_cast<const char*>(f.value), 1); break;
    case FIELD_YEAR:
    case FIELD_SET_YEAR: field_put(year_text(f).c_str(), f.length); break;
    case FIELD_QUANTITY: field_put(quantity_text(f).c_str(), f.length); break;
    case FIELD_UTF8: show_utf8(f, utf8_value(*static_cast<const FieldUtf8*>(f.value)), 0); break;
    default: break;
    }
}

int field_edit(const FormField& f, const int* keys)
{
    return field_edit_filtered(f, keys, nullptr);
}

int field_edit_filtered(const FormField& f, const int* keys, bool (*accept)(char))
{
    uint8_t saved_fill = fields.fill;
    fields.fill = FIELD_EDIT_FILL;
    field_show(f);
    place(f);
    int result;
    if (f.handler) {
        fields.fill = saved_fill;
        result = f.handler(f, keys);
        fields.fill = FIELD_EDIT_FILL;
    } else {
        bool mask = fields.mask;
        if (f.type == FIELD_SECRET) fields.mask = true;
        switch (f.type) {
        case FIELD_TEXT:
        case FIELD_UPPER:
        case FIELD_NAME:
        case FIELD_SECRET:
        case FIELD_DIGITS: result = text_editor(f, keys, accept); break;
        case FIELD_BYTE:
        case FIELD_WORD:
        case FIELD_LONG:
        case FIELD_QUANTITY: result = integer_editor(f, keys); break;
        case FIELD_FLOAT:
        case FIELD_DOUBLE: result = decimal_editor(f, keys); break;
        case FIELD_DATE: result = date_editor(f, keys); break;
        case FIELD_FLAG: result = flag_editor(f, keys); break;
        case FIELD_YEAR:
        case FIELD_SET_YEAR: result = year_editor(f, keys); break;
        case FIELD_UTF8: result = utf8_editor(f, keys); break;
        default: result = -1; break;
        }
        fields.mask = mask;
    }
    fields.fill = saved_fill;
    field_show(f);
    return result;
}

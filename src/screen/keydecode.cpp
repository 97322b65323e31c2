// Key decoding.
#include "screen/keydecode.h"

#include "dates/cp437.h"
#include "screen/keys.h"

namespace {

constexpr char kEsc = '\x1b';

// A control sequence ends with a byte 0x40..0x7E after its parameters.
bool csi_complete(const std::string& s)
{
    if (s.size() < 3) return false;
    uint8_t last = static_cast<uint8_t>(s.back());
    return last >= 0x40 && last <= 0x7E;
}

// Mouse reports. SGR: "ESC [ <" button ";" column ";" row, then "M" for a
// press or "m" for a release; X10: "ESC [ M" and three bytes, button,
// column and row, each + 32. Columns and rows count from 1. Only a press of
// the first button and the wheel are events; a release, a motion, the other
// buttons and a cell off the grid are nothing.
constexpr int kMouseMotion = 32, kMouseWheel = 64, kMouseModifiers = 4 | 8 | 16;
constexpr size_t kX10Length = 6;

int mouse_report(int button, int col, int row, bool press)
{
    if (!press || (button & kMouseMotion)) return 0;
    button &= ~kMouseModifiers;
    if (button == kMouseWheel) return mouse_key(MouseKind::wheel_up, col - 1, row - 1);
    if (button == kMouseWheel + 1) return mouse_key(MouseKind::wheel_down, col - 1, row - 1);
    return button == 0 ? mouse_key(MouseKind::press, col - 1, row - 1) : 0;
}

bool is_x10_mouse(const std::string& s)
{
    return s.size() >= 3 && s.compare(0, 3, "\x1b[M") == 0;
}

bool is_sgr_mouse(const std::string& s)
{
    return s.size() >= 3 && s.compare(0, 3, "\x1b[<") == 0;
}

// A complete SGR report: its event, 0 for anything malformed.
int sgr_mouse(const std::string& s)
{
    int values[3] = {0, 0, 0};
    size_t i = 3;
    for (int v = 0; v < 3; ++v) {
        size_t digits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
            if (digits == 5) return 0;  // no cell or button is that large
            values[v] = values[v] * 10 + (s[i] - '0');
        }
        if (digits == 0 || i >= s.size()) return 0;
        char sep = s[i++];
        bool ends = sep == 'M' || sep == 'm';
        if (v < 2 ? sep != ';' : !ends || i != s.size()) return 0;
    }
    return mouse_report(values[0], values[1], values[2], s.back() == 'M');
}

int x10_mouse(const std::string& s)
{
    int b = static_cast<uint8_t>(s[3]) - 32, col = static_cast<uint8_t>(s[4]) - 32,
        row = static_cast<uint8_t>(s[5]) - 32;
    if (b < 0) return 0;
    return mouse_report(b, col, row, (b & 3) != 3);
}

}  // namespace

void KeyDecoder::add(const std::string& seq, int code)
{
    if (!seq.empty()) seqs_[seq] = code;
}

void KeyDecoder::add_defaults()
{
    // clang-format off
    const struct {
        const char* seq;
        int code;
    } defaults[] = {
        {"\x1b[A", KEY_UP_CODE},     {"\x1bOA", KEY_UP_CODE},     {"\x1b[B", KEY_DOWN_CODE},  {"\x1bOB", KEY_DOWN_CODE},
        {"\x1b[C", KEY_RIGHT_CODE},  {"\x1bOC", KEY_RIGHT_CODE},  {"\x1b[D", KEY_LEFT_CODE},  {"\x1bOD", KEY_LEFT_CODE},
        {"\x1b[H", KEY_HOME_CODE},   {"\x1bOH", KEY_HOME_CODE},   {"\x1b[1~", KEY_HOME_CODE}, {"\x1b[7~", KEY_HOME_CODE},
        {"\x1b[F", KEY_END_CODE},    {"\x1bOF", KEY_END_CODE},    {"\x1b[4~", KEY_END_CODE},  {"\x1b[8~", KEY_END_CODE},
        {"\x1b[2~", KEY_INS},        {"\x1b[3~", KEY_DEL},        {"\x1b[5~", KEY_PGUP},      {"\x1b[6~", KEY_PGDN},
        {"\x1b[Z", KEY_SHIFT_TAB},   {"\x1bOP", KEY_F1},          {"\x1bOQ", KEY_F1 + 1},     {"\x1bOR", KEY_F1 + 2},
        {"\x1bOS", KEY_F1 + 3},      {"\x1b[11~", KEY_F1},        {"\x1b[12~", KEY_F1 + 1},   {"\x1b[13~", KEY_F1 + 2},
        {"\x1b[14~", KEY_F1 + 3},    {"\x1b[15~", KEY_F1 + 4},    {"\x1b[17~", KEY_F1 + 5},   {"\x1b[18~", KEY_F1 + 6},
        {"\x1b[19~", KEY_F1 + 7},    {"\x1b[20~", KEY_F1 + 8},    {"\x1b[21~", KEY_F10},      {"\x1b[[A", KEY_F1},
        {"\x1b[[B", KEY_F1 + 1},     {"\x1b[[C", KEY_F1 + 2},     {"\x1b[[D", KEY_F1 + 3},    {"\x1b[[E", KEY_F1 + 4},
        {"\x1bOM", KEY_ENTER_CODE},
    };
    // clang-format on
    for (const auto& d : defaults) add(d.seq, d.code);
}

bool KeyDecoder::is_prefix(const std::string& s) const
{
    auto it = seqs_.lower_bound(s);
    return it != seqs_.end() && it->first.size() > s.size() && it->first.compare(0, s.size(), s) == 0;
}

void KeyDecoder::emit(int code)
{
    if (code > 0) out_.push_back(code);
}

void KeyDecoder::emit_plain(uint8_t byte)
{
    if (byte == 0x7F) emit(KEY_BACKSPACE_CODE);
    else if (byte == '\n') emit(KEY_ENTER_CODE);
    else emit(byte);
}

// Esc followed by a key's sequence: Alt plus that key. Alt-Home and
// Alt-End stand in for Ctrl-Home and Ctrl-End; other keys stay themselves.
int KeyDecoder::alt_of(const std::string& rest) const
{
    auto it = seqs_.find(rest);
    if (it == seqs_.end()) return 0;
    if (it->second == KEY_HOME_CODE) return KEY_CTRL_HOME;
    if (it->second == KEY_END_CODE) return KEY_CTRL_END;
    return it->second;
}

void KeyDecoder::feed(uint8_t byte)
{
    buf_.push_back(static_cast<char>(byte));
    decode();
}

void KeyDecoder::decode()
{
    while (!buf_.empty()) {
        uint8_t first = static_cast<uint8_t>(buf_[0]);
        if (first != kEsc) {
            if (utf8_length(first) > 1) {
                // Continuation bytes must follow; anything else drops the lead.
                char32_t cp = 0;
                size_t len = 0;
                Utf8 got = utf8_next(buf_.data(), buf_.size(), cp, len);
                if (got == Utf8::partial) return;
                if (got == Utf8::bad) {
                    buf_.erase(0, 1);
                    continue;
                }
                // A letter the code page lacks comes as KEY_UNICODE + its code
                // point: a UTF-8 field keeps it, a code page field takes its
                // nearest (key_nearest).
                if (int key = key_of_unicode(cp)) emit(key);
                buf_.erase(0, len);
                continue;
            }
            auto it = seqs_.find(buf_.substr(0, 1));
            if (it != seqs_.end()) emit(it->second);
            else emit_plain(first);
            buf_.erase(0, 1);
            continue;
        }
        // An escape: a known sequence, or one that may still become one, waits.
        if (seqs_.count(buf_) && !is_prefix(buf_)) {
            emit(seqs_.at(buf_));
            buf_.clear();
            return;
        }
        if (buf_.size() == 1 || is_prefix(buf_)) return;
        std::string rest = buf_.substr(1);
        if (rest[0] == kEsc) {
            // Esc Esc: the first is a lone Esc, unless an Alt key follows.
            if (rest.size() == 1) return;
            if (rest.size() > 1 && (seqs_.count(rest) || is_prefix(rest))) {
                if (int a = alt_of(rest)) {
                    emit(a);
                    buf_.clear();
                    return;
                }
                if (is_prefix(rest)) return;
            }
            emit(KEY_ESC_CODE);
            buf_.erase(0, 1);
            continue;
        }
        if (rest.size() == 1) {
            char c = rest[0];
            if (int a = alt_key(c)) emit(a);
            else if (c >= '1' && c <= '9') emit(KEY_F1 + c - '1');
            else if (c == '0') emit(KEY_F10);
            else if (c == '[' || c == 'O') return;  // an unknown sequence may follow
            else {
                emit(KEY_ESC_CODE);
                buf_.erase(0, 1);
                continue;
            }
            buf_.clear();
            return;
        }
        // A mouse report, unless a key of the table sends the same bytes.
        if (is_x10_mouse(buf_)) {
            if (buf_.size() < kX10Length) return;
            emit(x10_mouse(buf_));
            buf_.erase(0, kX10Length);
            continue;
        }
        if (is_sgr_mouse(buf_) && csi_complete(buf_)) {
            emit(sgr_mouse(buf_));
            buf_.clear();
            return;
        }
        // An unknown sequence: a control sequence is dropped whole once it
        // is complete; SS3 takes one byte.
        if (rest[0] == 'O' || csi_complete(buf_)) {
            buf_.clear();
            return;
        }
        if (rest[0] == '[' && buf_.size() < 32) return;
        buf_.clear();
        return;
    }
}

void KeyDecoder::flush()
{
    if (buf_.empty()) return;
    if (buf_[0] == kEsc) {
        auto it = seqs_.find(buf_);
        if (it != seqs_.end()) {
            emit(it->second);
            buf_.clear();
            return;
        }
        if (is_x10_mouse(buf_) || is_sgr_mouse(buf_)) {
            buf_.clear();  // a mouse report cut short is no typing
            return;
        }
        if (buf_.size() == 2) {
            // Esc and one character: Alt plus a letter, even "O" or "[".
            if (int a = alt_key(buf_[1])) {
                emit(a);
                buf_.clear();
                return;
            }
        }
        if (buf_.size() > 2 && buf_[1] == kEsc) {
            if (int a = alt_of(buf_.substr(1))) {
                emit(a);
                buf_.clear();
                return;
            }
        }
        // What came after the Esc is typed text.
        emit(KEY_ESC_CODE);
        std::string rest = buf_.substr(1);
        buf_.clear();
        for (char c : rest) {
            if (c == kEsc) emit(KEY_ESC_CODE);
            else emit_plain(static_cast<uint8_t>(c));
        }
        return;
    }
    buf_.clear();  // an unfinished UTF-8 character
}

int KeyDecoder::next()
{
    if (out_.empty()) return 0;
    int k = out_.front();
    out_.pop_front();
    return k;
}

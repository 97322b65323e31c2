// Document and text viewers.
#include "help/viewer.h"

#include "help/help.h"
#include "help/topics.h"
#include "screen/help_hook.h"
#include "screen/dialogs.h"
#include "screen/keyboard.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Two pagers share one window layout and one row painter. doc_view reads a file and keeps its
// lines in memory; text_view_of checks a coded text by its sum and decodes the lines as it draws
// them. Both hold the index of the top line, change it by key until Esc and redraw when it has
// moved. open_viewer pushes a status line that close_viewer pops, so the two must be called in
// pairs.
constexpr int kDocLines = 800;  // the file's lines, the end line included
constexpr int kLineChars = 249;
constexpr int kShownChars = 250;

const char* const kHint =
    "~2~O \x18 ~o/~O \x19 ~o/~O PgDn ~o/~O PgUp ~o~2-~1View Or ~O ESC ~o~2-~1Exit ~O F1 ~o~2-~1Help";

// Writes a markup line on a page row and blanks after it up to width; a
// line wider than the page is cut there.
void page_row(int row, const std::string& line, int width)
{
    scr_goto_in(0, 1 + row);
    scr_colour(1);
    int shown = 0;
    std::string out;
    for (size_t i = 0; i < line.size() && shown < width;) {
        size_t len = 1;
        // Markup codes are copied but take no cell, while "~~" counts as one; without this a line
        // with colours would be cut too early. "~2abc" fills three cells.
        if (line[i] == '~' && i + 1 < line.size()) {
            len = line[i + 1] == 'G' || line[i + 1] == 'P' ? 3 : 2;
            if (line[i + 1] == '~') ++shown;
        } else {
            ++shown;
        }
        out.append(line, i, len);
        i += len;
    }
    scr_puts(out.c_str());
    // The blanks wipe the rest of the row, so a short line leaves nothing of the page drawn before
    // it.
    for (; shown < width; ++shown) scr_putc(' ');
}

int open_viewer(const char* title)
{
    // The caller keeps this handle for close_viewer.
    int handle = win_open(0, 1, 78, 23, SCHEME_FORM, 1);
    status_push();
    status_show(kHint);
    win_title(title, 0, 0);
    scr_puts("~1~c");
    return handle;
}

void close_viewer(int handle)
{
    win_close(handle);
    status_pop();
}

// The document's text lines: after the first line, up to the end line
// (the first whose third character is "@") or the end of the file.
std::vector<std::string> document_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    int read = 0;
    // The count takes in the first line, which is skipped, so at most 799 lines come back.
    while (pos < text.size() && read < kDocLines) {
        size_t end = text.find('\n', pos);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, (end == std::string::npos ? text.size() : end) - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pos = next;
        if (read++ == 0) continue;  // the first line is never shown
        // An "@" in another column is ordinary text, and a line shorter than three characters
        // cannot end the document.
        if (line.size() >= 3 && line[2] == '@') break;
        if (line.size() > kLineChars) line.resize(kLineChars);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

void doc_view(const char* file_name)
{
    std::string path = data_file(file_name);
    // Tested before the busy box goes up, so a missing file brings up the message alone.
    if (access(path.c_str(), R_OK) != 0) {
        msg_box("Document File Missing..", nullptr);
        return;
    }
    // The box is up while the file is read.
    busy_box("One Moment!", "Please Wait..", 1);
    std::string text;
    bool read = read_text_file(path, text);
    std::vector<std::string> lines = document_lines(text);
    // Taken down before the result is looked at, so the error message does not appear while the
    // busy box is up.
    busy_box("", "", 0);
    if (!read) {
        msg_box("Document File Missing..", nullptr);
        return;
    }
    int n = static_cast<int>(lines.size());
    constexpr int kPage = 20, kWidth = 75;
    WriterSave saved;
    int handle = open_viewer("~0> ~3INFORMATION~0 <");
    int top = 0;
    auto draw = [&] {
        // Rows below the last line are drawn empty, which clears them.
        for (int r = 0; r < kPage; ++r) page_row(r, top + r < n ? lines[static_cast<size_t>(top + r)] : "", kWidth);
    };
    draw();
    for (;;) {
        int key = get_key(1);
        int was = top;
        if (key == KEY_DOWN_CODE && top + kPage < n) ++top;
        else if (key == KEY_UP_CODE && top > 0) --top;
        else if (key == KEY_PGDN && top + kPage < n) top = std::min(top + kPage, n - kPage);
        else if (key == KEY_PGUP && top > 0) top = std::max(top - kPage, 0);
        else if (key == KEY_F1) screen_help(TOPIC_VIEWTXT);
        else if (key == KEY_ESC_CODE) break;
        // Keys that do not move the page, F1 among them, cause no redraw.
        if (top != was) draw();
    }
    close_viewer(handle);
}

void text_view_of(const BuiltInText& t)
{
    uint32_t sum = 0;
    int end = 0;
    // The sum runs over the bytes as stored, before the shift is applied, and leaves out the end
    // line.
    for (; end < t.count && t.lines[end][0] != '@'; ++end)
        for (const unsigned char* p = t.lines[end]; *p; ++p) sum += *p;
    // A text without an end line or with another sum is dropped before the window is opened, so
    // nothing has to be undone.
    if (end == t.count || sum != t.sum) return;
    // PgDn and PgUp move one row less than a page, so a line carries over: from top 0, PgDn goes
    // to 17, and the last row becomes the first.
    constexpr int kPage = 18, kWidth = 76, kStep = 17;
    int handle = open_viewer("~0> ~3SIMPLE GOSPEL~0 <");
    int top = 0, used = 0;
    auto draw = [&] {
        used = kPage;
        for (int r = 0; r < kPage; ++r) {
            if (top + r >= end) {
                for (int b = r; b < kPage; ++b) page_row(b, "", kWidth);
                used = r + 1;
                return;
            }
            std::string line;
            // The shift is added modulo 256: a stored byte 250 with shift 10 becomes 4. Decoding
            // goes into a fresh string, so the stored text, and with it the sum, stays as it was.
            for (const unsigned char* p = t.lines[top + r]; *p && line.size() < kShownChars; ++p)
                line += static_cast<char>(static_cast<unsigned char>(*p + t.shift));
            page_row(r, line, kWidth - 1);
        }
    };
    draw();
    for (;;) {
        int key = get_key(1);
        int was = top;
        if (key == KEY_DOWN_CODE && used == kPage) ++top;
        else if (key == KEY_PGDN && used == kPage) top += kStep;
        else if (key == KEY_UP_CODE && top > 0) --top;
        else if (key == KEY_PGUP && top > 0) top = std::max(top - kStep, 0);
        else if (key == KEY_F1) screen_help(TOPIC_VIEWTXT);
        else if (key == KEY_ESC_CODE) break;
        if (top != was) draw();
    }
    close_viewer(handle);
}

void text_view()
{
    text_view_of(gospel_text);
}

// Help file and help viewer.
#include "help/help.h"

#include "screen/dialogs.h"
#include "screen/help_hook.h"
#include "screen/keyboard.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Finds topics in a help file and pages through one of them in a window. help_load comes first: it
// stores the file name and the byte offset of each topic's text in help, and registers help_show
// as the help hook. help_show then reads the file again and starts at the stored offset, so the
// offsets hold for the file as it was when indexed. The window's place and size are also kept in
// help and are used at the next showing.
HelpState help;

namespace {

constexpr long kMaxFile = 8L << 20;  // larger files are read up to here

// The line that starts at pos: its text without the line end, and where
// the next line starts.
std::string line_at(const std::string& s, size_t pos, size_t& next)
{
    // Without a line feed the line runs to the end of s and next becomes s.size(), which ends the
    // callers' loops.
    size_t end = s.find('\n', pos);
    next = end == std::string::npos ? s.size() : end + 1;
    std::string line = s.substr(pos, (end == std::string::npos ? s.size() : end) - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// As much of a markup line as shows in at most width cells.
std::string fit(const std::string& line, int width)
{
    std::string out;
    int shown = 0;
    for (size_t i = 0; i < line.size() && shown < width;) {
        // A "~" and its code take no cell, except "~~", which shows one; G and P are followed by
        // one more character that belongs to the code. So "~1ab" at width 1 gives "~1a". A "~" at
        // the very end of the line counts as an ordinary character.
        if (line[i] == '~' && i + 1 < line.size()) {
            char code = line[i + 1];
            size_t len = (code == 'G' || code == 'P') ? 3 : 2;
            if (code == '~') ++shown;
            out.append(line, i, len);
            i += len;
            continue;
        }
        out += line[i++];
        ++shown;
    }
    return out;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string exe_dir()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink writes no NUL, hence the byte held back in its size argument. The folder is what
    // stands before the last slash: "/usr/bin/x" gives "/usr/bin".
    buf[n] = 0;
    std::string p(buf);
    return p.substr(0, p.rfind('/'));
}

void draw_page(const std::vector<std::string>& lines, int top, int page, int page_width)
{
    for (int r = 0; r < page; ++r) {
        scr_goto_in(0, 1 + r);
        scr_colour(1);
        int n = top + r;
        int shown = 0;
        // Rows past the last line and empty lines are filled with blanks alone.
        if (n < static_cast<int>(lines.size()) && !lines[n].empty()) {
            std::string text = fit(lines[n], page_width);
            scr_puts(text.c_str());
            shown = scr_textlen(text.c_str());
        }
        // Blanks up to the page width wipe what the previous page left on this row.
        for (; shown < page_width; ++shown) scr_putc(' ');
    }
}

}  // namespace

bool read_text_file(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.clear();
    char buf[65536];
    while (in && static_cast<long>(out.size()) < kMaxFile) {
        in.read(buf, sizeof buf);
        out.append(buf, static_cast<size_t>(in.gcount()));
    }
    // Reaching the end of the file also stops the loop, but sets other flags than bad, so it is no
    // failure.
    if (in.bad()) return false;
    size_t eof = out.find('\x1a');
    if (eof != std::string::npos) out.resize(eof);
    return true;
}

std::string data_file(const char* name)
{
    if (exists(name)) return name;
    std::string dir = exe_dir();
#ifdef VLM_BUILD_DIR
    // rfind from position 0 tests whether dir begins with the build folder.
    if (!dir.empty() && dir.rfind(VLM_BUILD_DIR, 0) == 0) {
        std::string p = std::string(VLM_SOURCE_DATA_DIR) + "/" + name;
        if (exists(p)) return p;
    }
#endif
    if (!dir.empty()) {
        std::string p = dir + "/../share/velmora/" + name;
        if (exists(p)) return p;
    }
    // With no file found the bare name goes back, so the caller's own attempt to open it decides
    // and reports.
    return name;
}

void help_reset()
{
    help = HelpState{};
}

void help_set_window(int col, int row, int width, int height, int style)
{
    help.col = col;
    help.row = row;
    help.width = width;
    help.height = height;
    help.style = style;
}

int help_load(const char* file_name)
{
    help.file = file_name;
    help.count = 0;
    std::memset(help.names, 0, sizeof help.names);
    std::memset(help.starts, 0, sizeof help.starts);
    // Registered before the file is read: if loading fails, F1 still reaches help_show, which
    // finds no topic and shows the error box.
    help_hook_set(help_show);
    std::string s;
    if (!read_text_file(help.file, s)) return -1;
    size_t pos = 0;
    while (pos < s.size() && help.count < HELP_TOPICS) {
        // The bracket is looked for from pos onward, not just at the start of a line, so text
        // between topics must hold no "[".
        size_t open = s.find('[', pos);
        if (open == std::string::npos) break;
        size_t p = open + 1;
        std::string name;
        while (p < s.size() && s[p] != ']' && s[p] != '\n' && s[p] != '\r' && name.size() < HELP_NAME) name += s[p++];
        size_t next;
        // Moves past the rest of the heading line, whatever ended the name; next is where the
        // topic's text begins.
        line_at(s, p, next);
        std::snprintf(help.names[help.count], sizeof help.names[0], "%s", name.c_str());
        help.starts[help.count++] = static_cast<long>(next);
        // The topic's text runs to the next line that begins with "@".
        pos = next;
        while (pos < s.size()) {
            // The "@" line is consumed too, so the search for the next heading starts behind it. A
            // topic without one runs to the end of the file.
            bool end = s[pos] == '@';
            line_at(s, pos, next);
            pos = next;
            if (end) break;
        }
    }
    return help.count > 0 ? 0 : -1;
}

void help_show(const char* topic)
{
    if (!topic) return;
    std::string s;
    int found = -1;
    bool readable = read_text_file(help.file, s);
    // Case does not matter, and of two topics with the same name the first in the file is shown.
    for (int i = 0; readable && i < help.count && found < 0; ++i)
        if (strcasecmp(help.names[i], topic) == 0) found = i;
    if (found < 0) {
        msg_box("Error In Help File...  No Help Available...", nullptr);
        return;
    }
    std::vector<std::string> lines;
    size_t pos = static_cast<size_t>(help.starts[found]);
    while (pos < s.size() && s[pos] != '@' && static_cast<int>(lines.size()) < HELP_LINES) {
        size_t next;
        std::string line = line_at(s, pos, next);
        // Bytes are counted here, markup codes included; the cut to the visible width comes later,
        // in fit.
        if (line.size() > HELP_LINE) line.resize(HELP_LINE);
        lines.push_back(line);
        pos = next;
    }

    WriterSave saved;
    int handle = win_open(help.col, help.row, help.width, help.height, SCHEME_HELP, help.style);
    status_push();
    status_show("~2~O \x18 ~o/~O \x19 ~o/~O PgDn ~o/~O PgUp ~o~2-~1View Or ~O ESC ~o~2-~1Exit");
    win_title("~0> ~3Help~0 <", 0, 0);
    scr_puts("~1~c");
    // The default window of 50 by 14 gives a page of 10 rows and 46 columns.
    int page = help.height - 4, page_width = help.width - 4;
    int n = static_cast<int>(lines.size());
    int top = 0;
    draw_page(lines, top, page, page_width);
    for (;;) {
        int key = get_key(1);
        int was = top;
        switch (key) {
        case KEY_DOWN_CODE:
            if (top + page < n) ++top;
            break;
        case KEY_UP_CODE:
            if (top > 0) --top;
            break;
        case KEY_PGDN:
            // The last page stays full: with 25 lines and a page of 10, PgDn moves top from 0 to
            // 10 and then to 15. A topic that fits on one page does not scroll.
            if (top + page < n) top = std::min(top + page, n - page);
            break;
        case KEY_PGUP:
            if (top > 0) top = std::max(top - page, 0);
            break;
        case KEY_ESC_CODE:
            // The window and the status line opened above are both given up here, the one way out
            // of the loop.
            win_close(handle);
            status_pop();
            return;
        default: break;
        }
        if (top != was) draw_page(lines, top, page, page_width);
    }
}

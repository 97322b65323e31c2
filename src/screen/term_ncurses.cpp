// The ncursesw terminal backend. The only file that knows ncurses.
#include "screen/term_ncurses.h"

#include "dates/cp437.h"
#include "screen/keys.h"

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Runs the 80 x 25 cell screen and the keyboard on a terminal through ncurses. start must succeed
// first: it checks the terminal, sets the input modes, loads the key strings and sets up the
// colours. present then draws the cells that differ from those last shown, while poll_key feeds
// input bytes to keys_ and hands out the decoded keys. Both follow the terminal's size, and a null
// scr_ means that the terminal is not running. The macro must stand before the curses header,
// which declares the wide-character calls used in draw_cell only when it is set.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace {

// PC colour number -> curses colour.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// What a crash handler writes to give the terminal back: prepared at start,
// since a signal handler may only call write().
char crash_reset[512];
size_t crash_reset_len = 0;
// -1 while no terminal is in use; on_crash then writes nothing.
int crash_fd = -1;
termios crash_termios;
bool crash_termios_saved = false;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

void on_crash(int sig)
{
    if (crash_fd >= 0 && crash_reset_len) {
        ssize_t r = write(crash_fd, crash_reset, crash_reset_len);
        (void)r;
    }
    if (crash_termios_saved) tcsetattr(crash_fd, TCSANOW, &crash_termios);
    // With the default action back in place, raising the signal again ends the process by that
    // same signal, so its parent sees the true cause. The signal is blocked while its handler
    // runs, so it strikes on return.
    signal(sig, SIG_DFL);
    raise(sig);
}

void add_crash_bytes(const char* s)
{
    size_t n = std::strlen(s);
    // A string that does not fit is dropped whole, so half an escape sequence is never sent. The
    // buffer is written by length and needs no NUL.
    if (crash_reset_len + n >= sizeof crash_reset) return;
    std::memcpy(crash_reset + crash_reset_len, s, n);
    crash_reset_len += n;
}

void add_crash_string(const char* cap)
{
    char* s = tigetstr(const_cast<char*>(cap));
    // tigetstr gives null for a string the terminal lacks and -1 for a name that is no string
    // capability; neither may be read.
    if (s && s != reinterpret_cast<char*>(-1)) add_crash_bytes(s);
}

void install_crash_handlers(int fd)
{
    crash_fd = fd;
    crash_reset_len = 0;
    // Attributes off, cursor visible, keypad mode off, and last the return from the alternate
    // screen. The length was set to 0 just before, so a second start does not append to the first
    // one's bytes.
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) add_crash_string(cap);
    crash_termios_saved = tcgetattr(fd, &crash_termios) == 0;
    struct sigaction sa {};
    sa.sa_handler = on_crash;
    sigemptyset(&sa.sa_mask);
    // The default action returns as soon as the handler is entered, so a second fault inside it
    // ends the process and cannot loop.
    sa.sa_flags = SA_RESETHAND;
    for (int sig : kCrashSignals) sigaction(sig, &sa, nullptr);
}

void remove_crash_handlers()
{
    for (int sig : kCrashSignals) signal(sig, SIG_DFL);
    crash_fd = -1;
}

// Terminfo capabilities of the keys, looked up at run time.
struct KeyCap {
    const char* cap;
    int code;
};
// clang-format off
constexpr KeyCap kKeyCaps[] = {
    {"kf1", KEY_F1},          {"kf2", KEY_F1 + 1},     {"kf3", KEY_F1 + 2},      {"kf4", KEY_F1 + 3},
    {"kf5", KEY_F1 + 4},      {"kf6", KEY_F1 + 5},     {"kf7", KEY_F1 + 6},      {"kf8", KEY_F1 + 7},
    {"kf9", KEY_F1 + 8},      {"kf10", KEY_F10},       {"kcuu1", KEY_UP_CODE},   {"kcud1", KEY_DOWN_CODE},
    {"kcub1", KEY_LEFT_CODE}, {"kcuf1", KEY_RIGHT_CODE}, {"khome", KEY_HOME_CODE}, {"kend", KEY_END_CODE},
    {"kpp", KEY_PGUP},        {"knp", KEY_PGDN},       {"kich1", KEY_INS},       {"kdch1", KEY_DEL},
    {"kcbt", KEY_SHIFT_TAB},  {"kbs", KEY_BACKSPACE_CODE}, {"kent", KEY_ENTER_CODE},
    {"kHOM5", KEY_CTRL_HOME}, {"kEND5", KEY_CTRL_END}, {"kHOM3", KEY_CTRL_HOME}, {"kEND3", KEY_CTRL_END},
};
// clang-format on

// Writes a terminfo string straight to the terminal's stream.
void send_cap(FILE* out, const char* cap)
{
    char* s = tigetstr(const_cast<char*>(cap));
    if (!s || s == reinterpret_cast<char*>(-1)) return;
    // This goes past the curses buffers, so it is flushed at once to keep its place among the
    // curses output.
    std::fputs(s, out);
    std::fflush(out);
}

int env_escdelay()
{
    const char* e = std::getenv("ESCDELAY");
    if (!e || !*e) return 25;
    // Text that is no number counts as 0. Only 1 to 9999 milliseconds are accepted; anything else
    // gives 25.
    int v = std::atoi(e);
    return v > 0 && v < 10000 ? v : 25;
}

void put_acs(int row, int col, Cp437Line line, attr_t attrs, short pair)
{
    chtype ch;
    // The ACS_ values are read from a table that curses fills for the terminal in use, so they
    // cannot go into a constant array and are valid only after newterm.
    switch (line) {
    case Cp437Line::vline: ch = ACS_VLINE; break;
    case Cp437Line::hline: ch = ACS_HLINE; break;
    case Cp437Line::ul: ch = ACS_ULCORNER; break;
    case Cp437Line::ur: ch = ACS_URCORNER; break;
    case Cp437Line::ll: ch = ACS_LLCORNER; break;
    case Cp437Line::lr: ch = ACS_LRCORNER; break;
    case Cp437Line::ltee: ch = ACS_LTEE; break;
    case Cp437Line::rtee: ch = ACS_RTEE; break;
    case Cp437Line::ttee: ch = ACS_TTEE; break;
    case Cp437Line::btee: ch = ACS_BTEE; break;
    case Cp437Line::plus: ch = ACS_PLUS; break;
    case Cp437Line::board: ch = ACS_CKBOARD; break;
    case Cp437Line::block: ch = ACS_BLOCK; break;
    default: ch = ' '; break;
    }
    mvaddch(row, col, ch | attrs | COLOR_PAIR(pair));
}

}  // namespace

NcursesTerminal::NcursesTerminal(FILE* out, FILE* in, const char* term_type)
    : out_(out ? out : stdout), in_(in ? in : stdin), term_type_(term_type)
{
}

NcursesTerminal::~NcursesTerminal()
{
    // Does nothing when start failed or stop has already run, as both leave scr_ null.
    if (scr_) {
        endwin();
        delscreen(scr_);
    }
}

int NcursesTerminal::start(std::string& error)
{
    // Must come before the character set is asked for and before curses starts, since both go by
    // the locale. Only an exact "UTF-8" selects Unicode output in draw_cell.
    std::setlocale(LC_ALL, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!isatty(fileno(in_))) {
        error = "vlm: standard input is not a terminal; Velmora runs only on a terminal";
        return -1;
    }
    if (!isatty(fileno(out_))) {
        error = "vlm: standard output is not a terminal; Velmora runs only on a terminal";
        return -1;
    }
    const char* t = term_type_ ? term_type_ : std::getenv("TERM");
    std::string name = std::string("'") + (t ? t : "") + "'";
    // Unlike initscr, newterm returns null for an unknown terminal and does not exit, so the error
    // can be passed to the caller. A null type makes it use TERM.
    scr_ = newterm(term_type_, out_, in_);
    if (!scr_) {
        error = "vlm: cannot use the terminal " + name + " (unknown to terminfo)";
        return -1;
    }
    set_term(scr_);
    // The screen is drawn by cursor addressing: a terminal that cannot move
    // its cursor (dumb, a printing terminal) cannot show it.
    char* cup = tigetstr(const_cast<char*>("cup"));
    // hc marks a printing terminal. tigetflag can also return -1, hence the test for more than 0.
    if (!cup || cup == reinterpret_cast<char*>(-1) || tigetflag(const_cast<char*>("hc")) > 0) {
        endwin();
        delscreen(scr_);
        // Keeps the destructor and the other methods from using the deleted screen.
        scr_ = nullptr;
        error =
            "vlm: the terminal " + name + " cannot address the cursor; Velmora needs one that can (xterm, linux, ...)";
        return -1;
    }
    // Ctrl-C, Ctrl-Z and the like arrive as bytes and not as signals.
    raw();
    noecho();
    // Enter stays 13 on input and is not turned into 10.
    nonl();
    // Curses leaves escape sequences alone, and keys_ decodes them from the bytes.
    keypad(stdscr, FALSE);
    // Input keeps all eight bits, without which the bytes of a UTF-8 character would be damaged.
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    curs_set(0);
    // Cursor keys in application mode, as terminfo describes them.
    send_cap(out_, "smkx");

    keys_.add_defaults();
    for (const auto& k : kKeyCaps) {
        char* s = tigetstr(const_cast<char*>(k.cap));
        if (s && s != reinterpret_cast<char*>(-1)) keys_.add(s, k.code);
    }
    esc_delay_ms_ = env_escdelay();

    const char* no_colour = std::getenv("NO_COLOR");
    if (!has_colors()) {
        palette_ = 3;
        colours_ = Colours::mono;
    } else if (no_colour && *no_colour) {
        palette_ = 2;
        colours_ = Colours::mono;
    } else {
        palette_ = 1;
        start_color();
        // Sixteen colours on eight backgrounds use pairs 1 to 1 + 7 * 16 + 15 = 128, so more than
        // 128 must exist, pair 0 being reserved by curses. With eight colours the last pair is 1 +
        // 7 * 8 + 7 = 64. draw_cell computes the same numbers, so the formulas must agree.
        colours_ = COLORS >= 16 && COLOR_PAIRS > 128 ? Colours::sixteen : Colours::eight;
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < (colours_ == Colours::sixteen ? 16 : 8); ++fg) {
                // The PC and curses order colours differently. PC colour 9, light blue, is blue (4
                // in curses) plus the bright bit: 12.
                short f = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8));
                short pair = static_cast<short>(colours_ == Colours::sixteen ? 1 + bg * 16 + fg : 1 + bg * 8 + fg);
                init_pair(pair, f, kPcToCurses[bg]);
            }
        }
    }
    install_crash_handlers(fileno(out_));
    getmaxyx(stdscr, lines_, cols_);
    // shown_ does not yet describe the screen, so the first present must draw every cell.
    full_redraw_ = true;
    return 0;
}

// ncurses asks the terminal for the reports (terminfo's XM, else xterm's
// mode 1000) and takes the request back at endwin and while the program is
// suspended, so the shell never receives them; the reports themselves come
// in as bytes (keypad is off), and keys_ decodes them.
bool NcursesTerminal::start_mouse()
{
    if (!scr_) return false;
    mmask_t old = 0;
    // mousemask returns the events it can report; 0 means that this terminal has no usable mouse.
    if (mousemask(BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED, &old) == 0) return false;
    // A crash takes the request back too.
    char* xm = tigetstr(const_cast<char*>("XM"));
    if (xm && xm != reinterpret_cast<char*>(-1)) {
        // XM with the parameter 0 is the string that turns the reports off. It must be added after
        // install_crash_handlers, which empties the buffer.
        if (char* off = tiparm(xm, 0)) add_crash_bytes(off);
    } else {
        add_crash_bytes("\x1b[?1000l");
    }
    return true;
}

// With draw false the closing sequences and endwin are skipped and only the curses data is freed.
// A second call does nothing.
void NcursesTerminal::stop(bool draw)
{
    if (!scr_) return;
    remove_crash_handlers();
    if (draw) {
        send_cap(out_, "rmkx");
        curs_set(1);
        endwin();
        // Moves to a fresh line for whatever is printed next.
        std::fputs("\n", out_);
        std::fflush(out_);
    }
    delscreen(scr_);
    scr_ = nullptr;
}

void NcursesTerminal::draw_cell(int col, int row, Cell cell)
{
    // The low byte is the character. In the high byte, bits 0-3 are the foreground, 4-6 the
    // background and 7 the blink. 0x1E41 is "A" in 14 on 1: pair 1 + 16 + 14 = 31 with sixteen
    // colours, or pair 1 + 8 + 6 = 15 plus bold with eight.
    uint8_t ch = static_cast<uint8_t>(cell & 0xFF);
    uint8_t a = static_cast<uint8_t>(cell >> 8);
    int fg = a & 0x0F, bg = (a >> 4) & 0x07;
    attr_t attrs = (a & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    switch (colours_) {
    case Colours::sixteen: pair = static_cast<short>(1 + bg * 16 + fg); break;
    case Colours::eight:
        pair = static_cast<short>(1 + bg * 8 + (fg & 7));
        if (fg & 8) attrs |= A_BOLD;
        break;
    case Colours::mono:
        // Without colours any background other than black turns into reverse video; colour 8 is
        // dim and the brighter ones are bold.
        if (bg != 0) attrs |= A_REVERSE;
        if (fg == 8) attrs |= A_DIM;
        else if (fg & 8) attrs |= A_BOLD;
        break;
    }
    if (utf8_) {
        wchar_t wc[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
        cchar_t cc;
        setcchar(&cc, wc, attrs, pair, nullptr);
        mvadd_wch(row, col, &cc);
    } else if (Cp437Line line = cp437_line(ch); line != Cp437Line::none) {
        put_acs(row, col, line, attrs, pair);
    } else {
        mvaddch(row, col, static_cast<chtype>(static_cast<unsigned char>(cp437_ascii(ch))) | attrs | COLOR_PAIR(pair));
    }
}

bool NcursesTerminal::too_small() const
{
    return lines_ < SCREEN_ROWS || cols_ < SCREEN_COLS;
}

void NcursesTerminal::show_size_notice()
{
    erase();
    char msg[96];
    std::snprintf(msg, sizeof msg, "Velmora needs a terminal of 80 x 25; this one is %d x %d.", cols_, lines_);
    // Cut at the terminal's width, so the notice does not wrap.
    mvaddnstr(0, 0, msg, cols_ > 0 ? cols_ : 0);
    refresh();
}

// Follows a change of the terminal's size, whether or not ncurses reported it.
void NcursesTerminal::check_size()
{
    winsize ws{};
    // A size of 0 means that the terminal does not know it, and is ignored.
    if (ioctl(fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != lines_ || ws.ws_col != cols_))
        resizeterm(ws.ws_row, ws.ws_col);
    int lines, cols;
    getmaxyx(stdscr, lines, cols);
    // Compared with curses' own size, so a resize that curses handled by itself is noticed as
    // well.
    if (lines == lines_ && cols == cols_) return;
    lines_ = lines;
    cols_ = cols;
    full_redraw_ = true;
    if (too_small()) show_size_notice();
    else present(grid_, cursor_col_, cursor_row_, cursor_on_);
}

void NcursesTerminal::present(const Cell* cells, int cursor_col, int cursor_row, bool cursor_on)
{
    // The cells are kept even when they cannot be shown, so check_size can draw them once the
    // terminal is large enough. It passes grid_ itself, and memcpy must not copy an array onto
    // itself.
    if (cells != grid_) std::memcpy(grid_, cells, sizeof grid_);
    cursor_col_ = cursor_col;
    cursor_row_ = cursor_row;
    cursor_on_ = cursor_on;
    if (!scr_) return;
    if (too_small()) {
        show_size_notice();
        return;
    }
    if (full_redraw_) {
        erase();
        // Makes the next refresh repaint the whole terminal and not trust what curses believes is
        // there.
        clearok(stdscr, TRUE);
    }
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLS; ++c) {
            int i = r * SCREEN_COLS + c;
            if (!full_redraw_ && shown_[i] == cells[i]) continue;
            draw_cell(c, r, cells[i]);
            shown_[i] = cells[i];
        }
    }
    full_redraw_ = false;
    bool on = cursor_on && cursor_col >= 0 && cursor_col < SCREEN_COLS && cursor_row >= 0 && cursor_row < SCREEN_ROWS;
    curs_set(on ? 1 : 0);
    // Comes after the drawing, since each cell drawn moves the cursor.
    if (on) move(cursor_row, cursor_col);
    refresh();
}

int NcursesTerminal::poll_key(int timeout_ms)
{
    if (!scr_) return 0;
    for (;;) {
        // Keys already decoded go out before any new wait, as the bytes read so far may hold more
        // than one.
        if (int k = keys_.next()) {
            if (too_small()) continue;  // keys typed blind are not acted on
            return k;
        }
        check_size();
        // The wait is ours, so that the end of the input (or a terminal
        // that went away) is told from a wait without a key: the input is
        // then readable, yet no byte comes.
        pollfd p{fileno(in_), POLLIN, 0};
        // After the start of an escape sequence the wait is short, because a lone Esc and the
        // first byte of a cursor key look the same until more bytes come or the delay passes.
        int ready = poll(&p, 1, keys_.pending() ? esc_delay_ms_ : timeout_ms);
        if (ready < 0) return 0;  // a signal cut the wait short
        int ch = ERR;
        if (ready > 0) {
            timeout(0);
            ch = getch();
            if (ch == ERR) {
                if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return KEY_INPUT_ENDED;
                // One empty read may be harmless, so the input counts as ended only at the third
                // in a row; a byte that arrives resets the count.
                if (++empty_reads_ >= 3) return KEY_INPUT_ENDED;
                continue;
            }
            empty_reads_ = 0;
        }
        if (ch == ERR) {
            if (keys_.pending()) {
                // The sequence was not completed in time, so its bytes are released as they are
                // and next() is asked again.
                keys_.flush();
                continue;
            }
            return 0;
        }
        // This code lies above 0xFF and never reaches keys_. Returning 0 gives the caller a turn
        // after the redraw.
        if (ch == KEY_RESIZE) {
            check_size();
            return 0;
        }
        if (ch >= 0 && ch <= 0xFF) keys_.feed(static_cast<uint8_t>(ch));
    }
}

void NcursesTerminal::wait_key_after_stop()
{
    int fd = fileno(in_);
    if (!isatty(fd)) return;
    termios saved;
    if (tcgetattr(fd, &saved) != 0) return;
    termios raw = saved;
    // Without line mode a single key is enough, and it is not echoed. Curses is gone by now, so
    // the modes are set by hand and the saved ones put back after the read. VMIN 1 with VTIME 0
    // waits for one byte without a time limit.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    char c;
    ssize_t r = read(fd, &c, 1);
    (void)r;
    tcsetattr(fd, TCSANOW, &saved);
}

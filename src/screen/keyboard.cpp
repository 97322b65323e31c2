// Keyboard, clock and screen set-up.
#include "screen/keyboard.h"

#include "dates/cp437.h"
#include "dates/dates.h"
#include "screen/dialogs.h"
#include "screen/end_request.h"
#include "screen/keys.h"
#include "screen/picklist.h"
#include "screen/status.h"
#include "screen/video.h"
#include "screen/window.h"
#include "screen/writer.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

KeyboardState keyboard;

namespace {

volatile std::sig_atomic_t pending_signal = 0;

// Every signal whose default ends the process, but for the crash signals
// (the terminal's crash handler): each only notes itself, and the next key
// wait ends the program through the end request, so that the terminal is
// given back and no change to a file is cut off.
struct sigaction saved_actions[NSIG];
bool installed[NSIG];

bool is_end_signal(int sig)
{
    switch (sig) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGPIPE:
    case SIGALRM:
    case SIGTERM:
    case SIGUSR1:
    case SIGUSR2:
    case SIGXCPU:
    case SIGXFSZ:
    case SIGVTALRM:
    case SIGPROF:
    case SIGIO:
    case SIGPWR:
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
        return true;
    default: return sig >= SIGRTMIN && sig <= SIGRTMAX;
    }
}

void note_signal(int sig)
{
    pending_signal = sig;
}

void install_signals()
{
    pending_signal = 0;
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a signal cuts the key wait short
    for (int sig = 1; sig < NSIG; ++sig) {
        installed[sig] = false;
        if (!is_end_signal(sig)) continue;
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        // A signal the caller ignores stays ignored (nohup); SIGINT, SIGTERM
        // and SIGHUP always end the program.
        if (old.sa_handler == SIG_IGN && sig != SIGINT && sig != SIGTERM && sig != SIGHUP) continue;
        installed[sig] = sigaction(sig, &sa, &saved_actions[sig]) == 0;
    }
}

void restore_signals()
{
    for (int sig = 1; sig < NSIG; ++sig)
        if (installed[sig]) sigaction(sig, &saved_actions[sig], nullptr);
}

// A signal asked for the end: leave through the end request.
void act_on_signal()
{
    if (int sig = pending_signal) {
        EndRequest e{1, sig};
        throw e;
    }
}

int ms_to_next_second()
{
    int ms = (100 - clock_read().hundredths) * 10;
    return ms < 10 ? 10 : ms;
}

}  // namespace

void end_request(int value)
{
    throw EndRequest{value};
}

int screen_signal()
{
    return pending_signal;
}

void key_push(int key)
{
    if (keyboard.npushed < 255) keyboard.pushed[keyboard.npushed++] = key;
}

int key_nearest(int key)
{
    if (key <= KEY_UNICODE || key > KEY_UNICODE + 0x10FFFF) return key;
    char near[4];
    int n = cp437_nearest(static_cast<char32_t>(key - KEY_UNICODE), near);
    if (n <= 0) return key;
    for (int i = n - 1; i > 0; --i) key_push(static_cast<uint8_t>(near[i]));
    return static_cast<uint8_t>(near[0]);
}

namespace {

// The next key or mouse event, pushed back or from the terminal.
int next_input(int wait)
{
    keyboard.blank_request = false;
    if (keyboard.npushed > 0) return keyboard.pushed[--keyboard.npushed];
    if (keyboard.idle_blank_minutes != 0) keyboard.wait_start = clock_seconds(clock_read());
    for (;;) {
        act_on_signal();
        clock_tick();
        if (keyboard.blank_request) screen_blank();
        vid_present();
        int key = keyboard.term ? keyboard.term->poll_key(wait ? ms_to_next_second() : 0) : 0;
        if (key == KEY_INPUT_ENDED) {
            // The terminal went away: as if it had hung up.
            pending_signal = SIGHUP;
            act_on_signal();
        }
        if (key != 0) return key;
        if (!wait) {
            act_on_signal();
            return 0;
        }
    }
}

// The wheel where the status row shows Up and Down: the first of the
// presses, the others pushed back; 0 elsewhere.
int wheel_key(const MouseEvent& e)
{
    int key = e.kind == MouseKind::wheel_up ? KEY_UP_CODE : e.kind == MouseKind::wheel_down ? KEY_DOWN_CODE : 0;
    if (!key || !status_shows_key(KEY_UP_CODE) || !status_shows_key(KEY_DOWN_CODE)) return 0;
    for (int i = 1; i < MOUSE_WHEEL_LINES; ++i) key_push(key);
    return key;
}

bool mouse_wanted()
{
    const char* e = std::getenv("VLM_MOUSE");
    return !e || std::strcmp(e, "0") != 0;
}

}  // namespace

int get_event(int wait)
{
    for (;;) {
        int key = next_input(wait);
        if (!is_mouse_key(key)) return key;
        if (keyboard.mouse) {
            MouseEvent e = mouse_event(key);
            if (e.kind != MouseKind::press || e.row != STATUS_ROW) return key;
            int shown = status_key_at(e.col);
            return shown ? shown : key;
        }
        if (!wait) return 0;  // a report the program did not ask for
    }
}

int get_key(int wait)
{
    for (;;) {
        int key = get_event(wait);
        if (!is_mouse_key(key)) return key;
        if (int k = wheel_key(mouse_event(key))) return k;
        if (!wait) return 0;
    }
}

void clock_setup(int on, int col, int row, int attr)
{
    keyboard.clock_on = on != 0;
    keyboard.clock_col = col;
    keyboard.clock_row = row;
    keyboard.clock_attr = attr;
    keyboard.clock_minute = -1;
}

void clock_tick()
{
    if (!keyboard.clock_on) return;
    DateTime t;
    datetime_now(t);
    if (t.minute == keyboard.clock_minute) return;
    if (keyboard.idle_blank_minutes != 0 &&
        clock_seconds(clock_read()) - keyboard.wait_start > keyboard.idle_blank_minutes * 60LL)
        keyboard.blank_request = true;
    keyboard.clock_minute = t.minute;

    WriterSave saved;
    int vcol = vid_col(), vrow = vid_row();
    scr_goto(keyboard.clock_col, keyboard.clock_row);
    scr_set_attr(static_cast<uint16_t>(keyboard.clock_attr));
    scr_printf("%-3.3s %02d-%02d-%02d %2d:%02d%cm", t.weekday_name, t.month, t.day, t.year % 100, t.hour, t.minute,
               t.ampm);
    vid_goto(vcol, vrow);
}

void screen_blank()
{
    int handle = win_save(0, 0, 80, 25);
    hw_clear(0, 0, 79, 24, 0);
    int col = 0, row = 0;
    int key = 0;
    while (key == 0) {
        act_on_signal();
        hw_cursor_to(col, row);
        if (++col == 80) {
            col = 0;
            if (++row == 25) row = 0;
        }
        vid_present();
        key = keyboard.term ? keyboard.term->poll_key(100) : 1;
        if (key == KEY_INPUT_ENDED) {
            pending_signal = SIGHUP;
            act_on_signal();
        }
    }
    win_close(handle);
    hw_cursor_to(scr_col(), scr_row());
    keyboard.blank_request = false;
    clock_tick();
    // The key that woke the screen, and any behind it, are not delivered.
    while (keyboard.term && keyboard.term->poll_key(0) > 0) {
    }
}

int screen_init(Terminal* term, std::string& error)
{
    keyboard = KeyboardState{};
    keyboard.term = term;
    if (term->start(error) != 0) return -1;
    keyboard.mouse = mouse_wanted() && term->start_mouse();
    install_signals();
    video_reset(term);
    writer_reset(vid_palette());
    windows_reset();
    status_reset();
    dialogs_reset();
    picklist_reset();
    scr_set_area(0, 0, 80, 25);
    scr_set_scheme(0);
    scr_set_attr(colour_table[SCHEME_DESKTOP][0]);
    keyboard.user_screen = win_save(0, 0, 80, 25);
    scr_desktop(0, 25);
    hw_cursor(0);
    return 0;
}

void screen_restore()
{
    win_close(keyboard.user_screen);
    hw_cursor(1);
    if (keyboard.term) keyboard.term->stop(pending_signal != SIGHUP);
    restore_signals();
    keyboard.term = nullptr;
    video_detach();
}

// Report output and paging.
#include "reports/output.h"

#include "dates/cp437.h"
#include "screen/dialogs.h"
#include "screen/keyboard.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/video.h"
#include "screen/window.h"
#include "screen/writer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

ReportOutput report_output;

namespace {

const char* const kNotPrinted = "The Printer Failed..  The Report Was Not Printed..";
const char* const kLinkedPrinter = "vlm.prn Is A Link Or Not A Plain File..  The Report Was Not Printed..";
const char* const kBadCharset = "VLM_PRINTER_CHARSET Is Neither utf-8 Nor cp437..  Not Printed..";

struct sigaction saved_sigpipe;
bool sigpipe_saved = false;

using Clock = std::chrono::steady_clock;

int ms_since(Clock::time_point t)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A printer that went away must not end the program: SIGPIPE is ignored
// while printing, and a write fails with EPIPE instead.
void ignore_sigpipe()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigpipe_saved = sigaction(SIGPIPE, &ignore, &saved_sigpipe) == 0;
}

void restore_sigpipe()
{
    if (sigpipe_saved) sigaction(SIGPIPE, &saved_sigpipe, nullptr);
    sigpipe_saved = false;
}

// Ends the printer command: SIGTERM to its process group, SIGKILL when it
// is still there a second later, and reaps it.
void end_child()
{
    if (report_output.child <= 0) return;
    kill(-report_output.child, SIGTERM);
    kill(report_output.child, SIGTERM);
    Clock::time_point asked = Clock::now();
    int status = 0;
    for (;;) {
        pid_t r = waitpid(report_output.child, &status, WNOHANG);
        if (r == report_output.child || (r < 0 && errno != EINTR)) break;
        if (ms_since(asked) >= 1000) {
            kill(-report_output.child, SIGKILL);
            kill(report_output.child, SIGKILL);
            while (waitpid(report_output.child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        poll(nullptr, 0, 10);
    }
    kill(-report_output.child, SIGKILL);  // what the command left behind in its group
    report_output.child = -1;
}

// The printing failed: nothing more is written, a command is ended.
void printer_fail()
{
    report_output.failed = true;
    report_output.pending.clear();
    if (report_output.fd >= 0) {
        close(report_output.fd);
        report_output.fd = -1;
    }
    end_child();
}

// Writes the pending bytes. Fails the printing when a write fails, when
// the printer takes nothing for stall_ms, or when an end signal comes.
void printer_drain()
{
    size_t done = 0;
    Clock::time_point progress = Clock::now();
    while (report_output.fd >= 0 && done < report_output.pending.size()) {
        if (screen_signal()) {
            printer_fail();
            return;
        }
        ssize_t n = write(report_output.fd, report_output.pending.data() + done, report_output.pending.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            progress = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int left = report_output.stall_ms - ms_since(progress);
            if (left <= 0) {
                printer_fail();
                return;
            }
            // Short waits, so that a signal between the check and the
            // wait is seen soon.
            pollfd p{report_output.fd, POLLOUT, 0};
            poll(&p, 1, left < 100 ? left : 100);
            continue;
        }
        printer_fail();
        return;
    }
    report_output.pending.clear();
}

// The character set of the printer stream from VLM_PRINTER_CHARSET: code
// page 437 unless it says utf-8; false for a set the printer cannot have.
bool printer_charset()
{
    const char* cs = std::getenv("VLM_PRINTER_CHARSET");
    report_output.utf8 = false;
    if (!cs || !*cs || strcasecmp(cs, "cp437") == 0) return true;
    report_output.utf8 = strcasecmp(cs, "utf-8") == 0 || strcasecmp(cs, "utf8") == 0;
    return report_output.utf8;
}

// Opens the printer; false, with the message to show, when it cannot be
// opened. A FIFO without a reader fails at once instead of blocking.
bool open_printer(const char*& why)
{
    const char* env = std::getenv("VLM_PRINTER");
    bool chosen = env && *env;
    std::string target = chosen ? env : "vlm.prn";
    report_output.failed = false;
    report_output.pending.clear();
    report_output.pending.reserve(PRINTER_RUN + 512);
    why = kNotPrinted;
    if (!printer_charset()) {
        why = kBadCharset;
        return false;
    }
    ignore_sigpipe();
    if (target[0] != '|') {
        // The default printer file lies in the collection's folder, which may
        // come from anyone: it is never written through a link, nor when it
        // is a file with another name. VLM_PRINTER may name anything.
        int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        if (!chosen) flags |= O_NOFOLLOW;
        report_output.fd = open(target.c_str(), flags, 0666);
        if (report_output.fd < 0 && !chosen && (errno == ELOOP || errno == EISDIR || errno == ENXIO))
            why = kLinkedPrinter;
        struct stat st {};
        if (report_output.fd >= 0 && !chosen &&
            (fstat(report_output.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
            close(report_output.fd);
            report_output.fd = -1;
            why = kLinkedPrinter;
        }
        return report_output.fd >= 0;
    }
    // A printer command in a process group of its own, so that ending it
    // ends what it started; its output is kept from the screen.
    int in[2];
    if (pipe(in) != 0) return false;
    report_output.child_errors = std::tmpfile();
    // Signals are held across the fork, so that one sent to the command
    // before it has dropped the program's handlers still ends it.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    pid_t pid = fork();
    if (pid != 0) sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    if (pid == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        int err = report_output.child_errors ? fileno(report_output.child_errors) : open("/dev/null", O_WRONLY);
        dup2(err, 1);
        dup2(err, 2);
        close(in[0]);
        close(in[1]);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execl("/bin/sh", "sh", "-c", target.c_str() + 1, static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    close(in[0]);
    fcntl(in[1], F_SETFD, FD_CLOEXEC);
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    report_output.child = pid;
    report_output.fd = in[1];
    return true;
}

// Writes what is left and closes the printer; false when anything went
// wrong. A command gets stall_ms after its input ends to finish; an end
// signal or that bound ends it.
bool close_printer()
{
    if (report_output.fd >= 0) {
        printer_drain();
        if (report_output.fd >= 0 && close(report_output.fd) != 0) report_output.failed = true;
        report_output.fd = -1;
    }
    if (report_output.child > 0) {
        Clock::time_point closed = Clock::now();
        int status = 0;
        for (;;) {
            pid_t r = waitpid(report_output.child, &status, WNOHANG);
            if (r == report_output.child) {
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report_output.failed = true;
                kill(-report_output.child, SIGKILL);  // what it left behind in its group
                report_output.child = -1;
                break;
            }
            if (r < 0 && errno != EINTR) {
                report_output.failed = true;
                report_output.child = -1;
                break;
            }
            if (screen_signal() || ms_since(closed) >= report_output.stall_ms) {
                printer_fail();
                break;
            }
            poll(nullptr, 0, 20);
        }
    }
    if (report_output.child_errors) {
        std::fclose(report_output.child_errors);
        report_output.child_errors = nullptr;
    }
    restore_sigpipe();
    report_output.pending.clear();
    return !report_output.failed;
}

void printer_put(const char* bytes, size_t n)
{
    if (report_output.fd < 0) return;
    report_output.pending.append(bytes, n);
    if (report_output.pending.size() >= PRINTER_RUN) printer_drain();
}

// Report text for the printer: a control byte (0-31, 127) is not the
// report's own line end or form feed, so it goes as "?" and never acts on
// the printer; in UTF-8 each code page character as its Unicode one.
void printer_text(const char* bytes, size_t n)
{
    if (report_output.fd < 0) return;
    std::string& out = report_output.pending;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x20 || b == 0x7F) out += '?';
        else if (b < 0x80 || !report_output.utf8) out += static_cast<char>(b);
        else append_utf8(out, cp437_to_unicode(b));
    }
    if (out.size() >= PRINTER_RUN) printer_drain();
}

// The header with its page number: "%2d" takes page + 1, "%%" is one "%";
// nothing of the header is ever used as a format itself.
std::string formatted_header()
{
    std::string out;
    const std::string& h = report_output.header;
    for (size_t i = 0; i < h.size(); ++i) {
        if (h[i] != '%') {
            out += h[i];
        } else if (h.compare(i, 3, "%2d") == 0) {
            char num[16];
            std::snprintf(num, sizeof num, "%2d", report_output.page + 1);
            out += num;
            i += 2;
        } else if (h.compare(i, 2, "%%") == 0) {
            out += '%';
            ++i;
        } else {
            out += '%';
        }
    }
    return out;
}

}  // namespace

std::string header_value(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

void reports_output_reset()
{
    if (report_output.fd >= 0 || report_output.child > 0) close_printer();
    report_output = ReportOutput{};
}

int rpt_begin()
{
    report_output.page = 0;
    static const char* const kItems[] = {"~3P~2-~1Printer", "~3S~2-~1Screen", ""};
    int choice = choice_box(2, 2, kItems, "Output", nullptr);
    if (choice < 1) return -1;
    choice_box_close();
    const char* why = nullptr;
    if (choice == 1 && !open_printer(why)) {
        close_printer();
        msg_box(why, nullptr);
        return -1;
    }
    status_push();
    status_show("Please Wait...");
    if (choice == 1) {
        report_output.device = ReportDevice::printer;
        report_output.lines_per_page = PRINTER_LINES;
        report_output.window = win_open(-1, -1, 30, 5, SCHEME_FORM, 0);
        scr_puts("~c~n Printing - Please Wait...");
        vid_present();  // shown before the printing starts
    } else {
        report_output.device = ReportDevice::screen;
        report_output.window = win_open(0, 1, 80, 24, SCHEME_LIST, 2);
        scr_set_area(0, 1, 80, 24);
        scr_puts("~1~c~n");
    }
    return 0;
}

void rpt_end()
{
    bool ok = true;
    if (report_output.device == ReportDevice::printer) ok = close_printer();
    report_output.page = 0;
    win_close(report_output.window);
    status_pop();
    report_output.device = ReportDevice::none;
    // After an end signal the next key wait ends the program; no box first.
    if (!ok && !screen_signal()) msg_box(kNotPrinted, nullptr);
}

void rpt_header(const char* text)
{
    rpt_set_header(text);
    report_output.line = 0;
    rpt_print_header();
}

void rpt_set_header(const char* text)
{
    report_output.has_header = text != nullptr;
    report_output.header = text ? text : "";
}

void rpt_print_header()
{
    if (!report_output.has_header) return;
    std::string h = report_output.header.find('%') != std::string::npos ? formatted_header() : report_output.header;
    rpt_text(h.c_str());
}

void rpt_emit(const char* from, const char* to)
{
    if (report_output.device == ReportDevice::printer) {
        // In runs: the text up to each "\n" at once, then LF CR.
        const char* p = from;
        while (p <= to && *p) {
            const char* q = p;
            while (q <= to && *q && *q != '\n') ++q;
            printer_text(p, static_cast<size_t>(q - p));
            if (q > to || !*q) break;
            printer_put("\n\r", 2);
            p = q + 1;
        }
        return;
    }
    for (const char* p = from; p <= to && *p; ++p) {
        switch (report_output.device) {
        case ReportDevice::printer:
            if (*p == '\n') printer_put("\n\r", 2);
            else printer_text(p, 1);
            break;
        case ReportDevice::screen:
            if (*p == '\n') scr_newline();
            else scr_putc(static_cast<uint8_t>(*p));
            break;
        case ReportDevice::none: break;
        }
    }
}

void rpt_text(const char* text)
{
    const char* p = text;
    for (;;) {
        if ((report_output.device == ReportDevice::printer && report_output.line == report_output.lines_per_page) ||
            (report_output.device == ReportDevice::screen && report_output.line == SCREEN_LINES))
            rpt_page();
        const char* nl = std::strchr(p, '\n');
        if (!nl) {
            size_t n = std::strlen(p);
            if (n > 256) n = 256;
            if (n) rpt_emit(p, p + n - 1);
            return;
        }
        rpt_emit(p, nl);
        ++report_output.line;
        p = nl + 1;
    }
}

void rpt_page()
{
    report_output.line = 0;
    switch (report_output.device) {
    case ReportDevice::printer:
        printer_put("\f", 1);
        ++report_output.page;
        rpt_print_header();
        break;
    case ReportDevice::screen: {
        scr_newline();
        status_push();
        status_show("Press ~O ESC ~o To Exit Or Any Other Key To Continue..");
        int key = get_key(1);
        status_pop();
        if (key == KEY_ESC_CODE) report_output.device = ReportDevice::none;
        scr_goto(scr_col(), scr_row() - 1);
        break;
    }
    case ReportDevice::none: break;
    }
}

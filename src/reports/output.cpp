// Report output and paging.
#include "reports/output.h"

#include "screen/dialogs.h"
#include "screen/keyboard.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/video.h"
#include "screen/window.h"
#include "screen/writer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

ReportOutput report;

namespace {

const char* const kNotPrinted = "The Printer Failed..  The Report Was Not Printed..";

struct sigaction saved_sigpipe;

// Opens the printer stream; false when it cannot be opened.
bool open_printer()
{
    const char* env = std::getenv("VLM_PRINTER");
    std::string target = env && *env ? env : "vlm.prn";
    report.failed = false;
    if (target[0] != '|') {
        report.stream = std::fopen(target.c_str(), "ab");
        return report.stream != nullptr;
    }
    // A printer command: its standard error is kept from the screen, and a
    // command that ends early must not end the program.
    int in[2];
    if (pipe(in) != 0) return false;
    report.child_errors = std::tmpfile();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_sigpipe);
    pid_t pid = fork();
    if (pid < 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    if (pid == 0) {
        dup2(in[0], 0);
        int err = report.child_errors ? fileno(report.child_errors) : open("/dev/null", O_WRONLY);
        dup2(err, 1);
        dup2(err, 2);
        close(in[0]);
        close(in[1]);
        signal(SIGPIPE, SIG_DFL);
        execl("/bin/sh", "sh", "-c", target.c_str() + 1, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    fcntl(in[1], F_SETFD, FD_CLOEXEC);
    report.child = pid;
    report.stream = fdopen(in[1], "wb");
    return report.stream != nullptr;
}

// Closes the printer stream; false when anything went wrong.
bool close_printer()
{
    bool ok = !report.failed;
    if (report.stream) {
        if (std::fflush(report.stream) != 0 || std::ferror(report.stream)) ok = false;
        if (std::fclose(report.stream) != 0) ok = false;
        report.stream = nullptr;
    }
    if (report.child > 0) {
        int status = 0;
        while (waitpid(report.child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
        report.child = -1;
        sigaction(SIGPIPE, &saved_sigpipe, nullptr);
    }
    if (report.child_errors) {
        std::fclose(report.child_errors);
        report.child_errors = nullptr;
    }
    return ok;
}

void printer_put(const char* bytes, size_t n)
{
    if (report.stream && std::fwrite(bytes, 1, n, report.stream) != n) report.failed = true;
}

// The header with its page number: "%2d" takes page + 1, "%%" is one "%";
// nothing of the header is ever used as a format itself.
std::string formatted_header()
{
    std::string out;
    const std::string& h = report.header;
    for (size_t i = 0; i < h.size(); ++i) {
        if (h[i] != '%') {
            out += h[i];
        } else if (h.compare(i, 3, "%2d") == 0) {
            char num[16];
            std::snprintf(num, sizeof num, "%2d", report.page + 1);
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
    if (report.stream || report.child > 0) close_printer();
    report = ReportOutput{};
}

int rpt_begin()
{
    report.page = 0;
    static const char* const kItems[] = {"~3P~2-~1Printer", "~3S~2-~1Screen", ""};
    int choice = choice_box(2, 2, kItems, "Output", nullptr);
    if (choice < 1) return -1;
    choice_box_close();
    if (choice == 1 && !open_printer()) {
        close_printer();
        msg_box(kNotPrinted, nullptr);
        return -1;
    }
    status_push();
    status_show("Please Wait...");
    if (choice == 1) {
        report.device = ReportDevice::printer;
        report.lines_per_page = PRINTER_LINES;
        report.window = win_open(-1, -1, 30, 5, SCHEME_FORM, 0);
        scr_puts("~c~n Printing - Please Wait...");
        vid_present();  // shown before the printing starts
    } else {
        report.device = ReportDevice::screen;
        report.window = win_open(0, 1, 80, 24, SCHEME_LIST, 2);
        scr_set_area(0, 1, 80, 24);
        scr_puts("~1~c~n");
    }
    return 0;
}

void rpt_end()
{
    bool ok = true;
    if (report.stream || report.child > 0) ok = close_printer();
    report.page = 0;
    win_close(report.window);
    status_pop();
    report.device = ReportDevice::none;
    if (!ok) msg_box(kNotPrinted, nullptr);
}

void rpt_header(const char* text)
{
    rpt_set_header(text);
    report.line = 0;
    rpt_print_header();
}

void rpt_set_header(const char* text)
{
    report.has_header = text != nullptr;
    report.header = text ? text : "";
}

void rpt_print_header()
{
    if (!report.has_header) return;
    std::string h = report.header.find('%') != std::string::npos ? formatted_header() : report.header;
    rpt_text(h.c_str());
}

void rpt_emit(const char* from, const char* to)
{
    for (const char* p = from; p <= to && *p; ++p) {
        switch (report.device) {
        case ReportDevice::printer:
            if (*p == '\n') printer_put("\n\r", 2);
            else printer_put(p, 1);
            break;
        case ReportDevice::screen:
            if (*p == '\n') scr_newline();
            else scr_putc(static_cast<uint8_t>(*p));
            break;
        case ReportDevice::none:
            break;
        }
    }
}

void rpt_text(const char* text)
{
    const char* p = text;
    for (;;) {
        if ((report.device == ReportDevice::printer && report.line == report.lines_per_page) ||
            (report.device == ReportDevice::screen && report.line == SCREEN_LINES))
            rpt_page();
        const char* nl = std::strchr(p, '\n');
        if (!nl) {
            size_t n = std::strlen(p);
            if (n > 256) n = 256;
            if (n) rpt_emit(p, p + n - 1);
            return;
        }
        rpt_emit(p, nl);
        ++report.line;
        p = nl + 1;
    }
}

void rpt_page()
{
    report.line = 0;
    switch (report.device) {
    case ReportDevice::printer:
        printer_put("\f", 1);
        ++report.page;
        rpt_print_header();
        break;
    case ReportDevice::screen: {
        scr_newline();
        status_push();
        status_show("Press ~O ESC ~o To Exit Or Any Other Key To Continue..");
        int key = get_key(1);
        status_pop();
        if (key == KEY_ESC_CODE) report.device = ReportDevice::none;
        --writer.cur_row;
        break;
    }
    case ReportDevice::none:
        break;
    }
}

// The screen: processor time of keys through the whole program on the
// scripted terminal, and the bytes the ncursesw backend sends to a
// pseudo-terminal when a 50-cell highlight bar moves down one row, against
// ncurses' own minimal update of those cells and against a full repaint.
#include "app/startup.h"
#include "screen/term_ncurses.h"
#include "screen/term_script.h"
#include "screen/video.h"

#include <benchmark/benchmark.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// 10 000 keys that the desktop ignores, through get_key, the clock and present.
void desktop_keys(benchmark::State& state)
{
    std::string dir = std::filesystem::temp_directory_path() / "vlm-bench-keys";
    std::filesystem::create_directories(dir);
    std::string script(10000, 'k');
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (auto _ : state) {
        ScriptTerminal term(script);
        char arg0[] = "vlm";
        char* argv[] = {arg0, nullptr};
        if (vlm_main(1, argv, term) != -1) std::abort();
    }
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * 10000);
}

// A pseudo-terminal of 80 x 25 whose output is counted by a reader thread.
class Pty {
public:
    Pty()
    {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
        out = fdopen(slave_, "w");
        in = fdopen(dup(slave_), "r");
        reader_ = std::thread([this] {
            char buf[4096];
            pollfd p{master_, POLLIN, 0};
            while (!stop_) {
                if (poll(&p, 1, 20) > 0) {
                    ssize_t n = read(master_, buf, sizeof buf);
                    if (n > 0) bytes_ += n;
                }
            }
        });
    }
    ~Pty()
    {
        stop_ = true;
        reader_.join();
        std::fclose(out);
        std::fclose(in);
        close(master_);
    }
    // Bytes the terminal received, once it has been quiet for a moment.
    long settle()
    {
        std::fflush(out);
        long last = -1;
        while (last != bytes_.load()) {
            last = bytes_.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        return last;
    }

    FILE* out = nullptr;
    FILE* in = nullptr;

private:
    int master_ = -1, slave_ = -1;
    std::atomic<long> bytes_{0};
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

constexpr uint8_t kText = 0x1B, kBar = 0x70, kBack = 0x17;

// A list-like screen: the desktop, and rows 5 and 6 of 50 text cells.
void fill(Cell* cells, int bar_row)
{
    for (int i = 0; i < SCREEN_CELLS; ++i) cells[i] = static_cast<Cell>('.' | kBack << 8);
    for (int r = 5; r <= 6; ++r)
        for (int c = 10; c < 60; ++c)
            cells[r * 80 + c] = static_cast<Cell>(('A' + (c % 26)) | (r == bar_row ? kBar : kText) << 8);
}

struct Bytes {
    long bar_move = 0, full_repaint = 0, ncurses_minimum = 0;
};

Bytes measure_backend()
{
    Bytes b;
    static Cell cells[SCREEN_CELLS];
    {
        Pty pty;
        NcursesTerminal term(pty.out, pty.in, "xterm-256color");
        std::string err;
        if (term.start(err) != 0) std::abort();
        fill(cells, 5);
        term.present(cells, 0, 0, false);
        long before = pty.settle();
        fill(cells, 6);
        term.present(cells, 0, 0, false);
        b.bar_move = pty.settle() - before;
        term.stop(false);
    }
    {
        // A fresh terminal draws everything: the cost of a full repaint.
        Pty pty;
        NcursesTerminal term(pty.out, pty.in, "xterm-256color");
        std::string err;
        if (term.start(err) != 0) std::abort();
        long before = pty.settle();
        fill(cells, 6);
        term.present(cells, 0, 0, false);
        b.full_repaint = pty.settle() - before;
        term.stop(false);
    }
    {
        // ncurses on its own: the same screen, then only the two rows'
        // attributes changed with chgat.
        Pty pty;
        SCREEN* s = newterm("xterm-256color", pty.out, pty.in);
        set_term(s);
        start_color();
        init_pair(1, COLOR_WHITE, COLOR_BLUE);     // 0x17
        init_pair(2, COLOR_CYAN + 8, COLOR_BLUE);  // 0x1B
        init_pair(3, COLOR_BLACK, COLOR_WHITE);    // 0x70
        curs_set(0);
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                bool text = (r == 5 || r == 6) && c >= 10 && c < 60;
                short pair = text ? (r == 5 ? 3 : 2) : 1;
                mvaddch(r, c, static_cast<chtype>(text ? 'A' + c % 26 : '.') | COLOR_PAIR(pair));
            }
        refresh();
        long before = pty.settle();
        mvchgat(5, 10, 50, A_NORMAL, 2, nullptr);
        mvchgat(6, 10, 50, A_NORMAL, 3, nullptr);
        refresh();
        b.ncurses_minimum = pty.settle() - before;
        endwin();
        delscreen(s);
    }
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    unsetenv("LINES");
    unsetenv("COLUMNS");
    benchmark::RegisterBenchmark("screen/desktop_10000_keys", desktop_keys)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    Bytes b = measure_backend();
    std::printf("\nbytes to the terminal when a 50-cell bar moves down one row (xterm-256color):\n");
    std::printf("  %-34s %6ld\n", "ncursesw backend, bar moved", b.bar_move);
    std::printf("  %-34s %6ld\n", "ncurses alone, chgat of the cells", b.ncurses_minimum);
    std::printf("  %-34s %6ld\n", "full repaint of the screen", b.full_repaint);
    return 0;
}

// Start-up and shutdown.
#include "app/startup.h"
#include "catalog/catalog.h"
#include "catalog/price_dir.h"

#include "app/menu.h"
#include "model/records.h"
#include "model/text.h"
#include "help/help.h"
#include "reports/estimator.h"
#include "reports/reports.h"
#include "dates/dates.h"
#include "forms/field.h"
#include "forms/form.h"
#include "screen/dialogs.h"
#include "screen/end_request.h"
#include "screen/keyboard.h"
#include "screen/keys.h"
#include "screen/term_script.h"
#include "screen/video.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Why FABRV.DAT could not be opened, in words.
std::string open_failure(int result)
{
    static const RefusalWords kWords = {
        "it is marked as being in the middle of a change", nullptr, "another copy of Velmora has it open",
        "it is not an abbreviation file of Velmora",       nullptr, "it cannot be opened"};
    return open_refusal(result, kWords);
}

// The main screen: the menu bar row with the clock and the title.
void paint_main_screen()
{
    uint8_t bar = scheme_colour(SCHEME_MENU, 5);
    vid_goto(0, 0);
    vid_put_run(' ', bar, 80);
    clock_setup(1, 59, 0, bar);
    menu_init(program_menus, 4, KEY_F1, 1);
    scr_goto(33, 0);
    uint16_t attr = scr_attr();
    scr_set_attr(bar);
    scr_puts("Velmora V2");
    scr_set_attr(attr);
}

const char* const kUsage =
    "Usage: vlm [--help | --version]\n"
    "Velmora, a catalogue for sports-card collectors, on a terminal of 80 x 25.\n"
    "Start it in the folder that holds the collection; it takes no other argument.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Environment: VLM_PRINTER (a file or device to print to, or |command),\n"
    "VLM_PRINTER_CHARSET (cp437 or utf-8), ESCDELAY, NO_COLOR, TERM.\n"
    "Exit codes: 0 after Quit; 7 for any other argument, a standard input or\n"
    "output that is not a terminal, a terminal that cannot be used, or a file\n"
    "that cannot be opened; 128 + the signal that ended it.\n"
    "See vlm(1).\n";

}  // namespace

// --help and --version answer on standard output before any screen.
int vlm_main(int argc, char** argv, Terminal& term)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("vlm (Velmora) 2.0\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
    }
    db_reset();
    dates_reset();  // before the terminal starts: it sets the clock
    fields_reset();
    forms_reset();
    catalog_reset();
    help_reset();
    reports_reset();
    estimator = EstimatorState{};
    menus = MenuState{};
    std::string error;
    if (screen_init(&term, error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return EXIT_FAILED;
    }
    int code = 0;
    bool fatal = false;
    try {
        if (argc > 1) {
            scr_printf("\n USAGE: VLM \n\n Hit Any Key");
            get_key(1);
            screen_restore();
            std::printf("USAGE: VLM\n");
            return EXIT_FAILED;
        }
        cat.FSET = -1;
        // Every change goes to the redo log beside the files, and every
        // checkpoint through a journal there: a folder that cannot take
        // them is refused now, not at the first change.
        if (db_folder_writable("") != 0) {
            int e = db_errno();
            char cwd[4096];
            screen_restore();
            std::fprintf(stderr, "vlm: cannot write in the collection folder %s: %s\n",
                         visible_text(getcwd(cwd, sizeof cwd) ? cwd : ".").c_str(), std::strerror(e));
            return EXIT_FAILED;
        }
        int slot = db_open(abbrev_def());
        if (slot < 0 && slot != DB_NO_SLOT && db_errno() == ENOENT) {
            // A first run: the abbreviation list starts empty.
            if (db_create(abbrev_def()) == 0) slot = db_open(abbrev_def());
        }
        if (slot < 0) {
            screen_restore();
            std::fprintf(stderr, "vlm: cannot open FABRV.DAT: %s\n", open_failure(slot).c_str());
            db_close_all();
            return EXIT_FAILED;
        }
        cat.FABRV = static_cast<int16_t>(slot);
        // The end point: an end request from here on lands below.
        help_set_window(0, 9, 50, 14, 1);
        help_load(data_file("vlm.hlp").c_str());
        paint_main_screen();
        report_set_aside();
        scr_goto(0, 24);
        int m = 0;
        for (;;) m = menu_run(m);
    } catch (const EndRequest& e) {
        code = e.signal ? 128 + e.signal : 0;
    } catch (const ScriptEnd&) {
        code = -1;
    } catch (const FatalExit& f) {
        code = f.code;
        fatal = true;  // the screen is back; the files go with the process
    }
    if (!fatal) {
        bool closed = db_close_all() == 0;
        int e = db_errno();
        screen_restore();
        if (!closed) {
            // Nothing is lost: the changes are committed in the log.
            std::fprintf(stderr,
                         "vlm: the files could not all be brought up to date (%s); their changes stay in %s and are "
                         "applied at the next start\n",
                         std::strerror(e ? e : EIO), DB_LOG_NAME);
            if (code == 0) code = EXIT_FAILED;
        }
    }
    // What the store set aside, in full, once the screen is given back; the
    // names in it come from the folder and reach the terminal only visible.
    for (const char* n = db_notice(); n; n = db_notice()) std::fprintf(stderr, "vlm: %s\n", visible_text(n).c_str());
    return code;
}

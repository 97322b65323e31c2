// The price directory.
#include "catalog/price_dir.h"
#include "catalog/catalog.h"
#include "model/history.h"

#include "model/records.h"
#include "model/text.h"
#include "screen/dialogs.h"
#include "screen/lineinput.h"
#include "screen/status.h"
#include "screen/video.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A message box about a file that is not indexed; long names are cut so
// that the box fits the screen.
void skipped(const std::string& name, const char* why)
{
    // The name comes from the folder: shown as itself, nothing in it taken
    // as markup or sent to the terminal raw.
    size_t room = 80 - 6 - 2 - std::strlen(why);
    std::string text = visible_markup(name, room) + ": " + why;
    msg_box(text.c_str(), nullptr);
}

// Reads the set that a card data file holds into cur_set; false (and the
// file is reported) when it holds none that can be indexed.
bool read_set_of(const std::string& name)
{
    if (card_def_named(std::string(data_path()) + name) != 0) {
        skipped(name, "Name Too Long, Not Indexed");
        return false;
    }
    int slot = card_file_open();
    if (slot == CARD_OUT_OF_ORDER) return false;  // card_file_open said why
    if (slot < 0) {
        // Whatever the store refuses is reported with its reason and skipped.
        static const RefusalWords kWords = {
            "Marked As Being Changed", "Too Many Files Open", "In Use By Another Program",
            "Not A Card Data File",    "Too Large",           nullptr};
        std::string why = slot == -1 && db_errno() == ELOOP ? "A Link, Copy The File Here" : open_refusal(slot, kWords);
        skipped(name, (why + ", Not Indexed").c_str());
        return false;
    }
    bool has_record = db_first(cat.FCARD, &cat.cur_card) == 0;
    card_file_close();
    if (!has_record) {
        skipped(name, "No Set Record, Not Indexed");
        return false;
    }
    std::memcpy(&cat.cur_set, reinterpret_cast<const uint8_t*>(&cat.cur_card) + 4, sizeof cat.cur_set);
    char check[DB_NAME_SIZE];
    if (card_file_name(check, sizeof check, cat.cur_set) != 0) {
        skipped(name, "Bad Abbreviation, Not Indexed");
        return false;
    }
    return true;
}

}  // namespace

int price_directory_check()
{
    for (;;) {
        dir_def_name();
        int slot = db_open(dir_def());
        if (slot >= 0) {
            cat.FSET = static_cast<int16_t>(slot);
            report_set_aside();
            return 0;
        }
        cat.FSET = -1;
        if (slot == DB_NO_SLOT) return -1;
        if (db_errno() == EWOULDBLOCK) {
            msg_box("The Price Directory Is In Use By Another Copy Of Velmora..", nullptr);
            return -1;
        }
        if (ask_yes_no("Price Directory Index Not Found..", "Would You Like To Attemp To Create One", 'y', "") != 'y')
            return -1;
        // The new index is left open in FSET; opening it a second time would
        // take a second slot on the same file.
        reindex_directory();
        if (cat.FSET >= 0) return 0;
    }
}

void reindex_directory()
{
    status_push();
    int handle = win_open(-1, -1, 40, 5, SCHEME_FORM, 2);
    win_title("~0>~2 Reindexing Directory ~0<", 0, 0);
    scr_puts("~1~c~n");
    vid_present();
    dir_def_name();
    card_file_close();
    // The index is rebuilt where it stands, in one transaction: a crash, a
    // failed write or a refused card data file never leaves it half-built.
    if (cat.FSET < 0) {
        int slot = db_open(dir_def());
        if (slot < 0 && slot != DB_NO_SLOT && db_errno() != EWOULDBLOCK && db_create(dir_def()) == 0)
            slot = db_open(dir_def());
        if (slot >= 0) cat.FSET = static_cast<int16_t>(slot);
    }
    if (cat.FSET < 0) fatal_file_error("Cannot Master DIRINDEX.DAT File");

    std::vector<DirEntry> sets;
    std::vector<AbbrevRec> abbrevs;
    for (const std::string& name : card_files(data_path())) {
        if (!read_set_of(name)) continue;
        scr_printf("~h~n Set %s:%s", year_text(cat.cur_set.year).c_str(), field_text(cat.cur_set.name, 25).c_str());
        vid_present();
        AbbrevRec found;
        bool queued = false;
        for (const auto& a : abbrevs) queued = queued || std::memcmp(a.abbrev, cat.cur_set.abbrev, 5) == 0;
        if (db_find(cat.FABRV, cat.cur_set.abbrev, &found) == 0) {
            if (std::memcmp(found.name, cat.cur_set.name, 26) != 0) msg_box("ABRV Mismatch Found", nullptr);
        } else if (!queued) {
            std::memcpy(&cat.cur_abbrev, reinterpret_cast<const uint8_t*>(&cat.cur_set) + 1, sizeof cat.cur_abbrev);
            abbrevs.push_back(cat.cur_abbrev);
        }
        sets.push_back(cat.cur_set);
    }

    // New abbreviations join the index's transaction when both files share a
    // folder; otherwise they are committed first (an abbreviation that no set
    // uses yet does no harm).
    bool together = db_same_folder(cat.FABRV, cat.FSET);
    auto add_abbrevs = [&] {
        for (auto& a : abbrevs) db_insert(cat.FABRV, &a);
    };
    if (!together && !abbrevs.empty()) {
        if (db_begin() != 0) fatal_file_error("Cannot Master DIRINDEX.DAT File");
        add_abbrevs();
        if (db_commit() != 0) fatal_file_error("Cannot Master DIRINDEX.DAT File");
    }
    if (db_begin() != 0) fatal_file_error("Cannot Master DIRINDEX.DAT File");
    if (together) add_abbrevs();
    DirEntry old;
    while (db_first(cat.FSET, &old) == 0)
        if (db_delete(cat.FSET) != 0) fatal_file_error("Cannot Master DIRINDEX.DAT File");
    for (auto& set : sets) db_insert(cat.FSET, &set);  // a second file of the same set is not indexed
    if (db_commit() != 0) fatal_file_error("Cannot Master DIRINDEX.DAT File");
    status_pop();
    win_close(handle);
    report_set_aside();
}

void report_set_aside()
{
    if (db_notice_count() <= cat.notices_shown) return;
    cat.notices_shown = db_notice_count();
    msg_box("A Stale Log Or Journal Was Set Aside..  Details Follow At Exit..", nullptr);
}

int change_disk()
{
    card_file_close();
    if (cat.FSET >= 0) db_close(cat.FSET);
    cat.FSET = -1;
    for (;;) {
        char path[DB_NAME_SIZE];
        prompt_text("Path: ", "Enter The New Drive:Path And Press ~O ENTER ~o To Continue.", path, 0, 60, nullptr);
        // Trailing blanks go; an all-blank entry is the current folder.
        int end = 60;
        while (end > 0 && path[end - 1] == ' ') --end;
        path[end] = 0;
        std::string p = end == 0 ? "." : path;
        if (p.back() != '/') p += '/';
        struct stat st;
        if (p.size() + 12 >= DB_NAME_SIZE || stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            msg_box("No Such Directory..  Check The Path And Try Again..", nullptr);
            continue;
        }
        if (db_folder_writable(p.c_str()) != 0) {
            msg_box("Cannot Write In That Directory..  Check The Path And Try Again..", nullptr);
            continue;
        }
        set_data_path(p);
        if (price_directory_check() == 0) return 0;
    }
}

// The player lookup report.
#include "catalog/form_tables.h"
#include "catalog/catalog.h"
#include "catalog/price_dir.h"
#include "model/records.h"
#include "model/text.h"
#include "dates/dates.h"
#include "forms/form.h"
#include "help/topics.h"
#include "reports/lines.h"
#include "reports/output.h"
#include "reports/reports.h"
#include "dates/cp437.h"
#include "screen/dialogs.h"
#include "screen/status.h"
#include "screen/video.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

// clang-format off
const FormField player_form[4] = {
    {13, 1, FIELD_YEAR, 4, 0, &report_forms.pl_start, TOPIC_PLSRCH, nullptr},
    {18, 1, FIELD_YEAR, 4, 0, &report_forms.pl_end, TOPIC_PLSRCH, nullptr},
    {31, 1, FIELD_UPPER, 1, 0, &report_forms.pl_sport, TOPIC_PLSRCH, nullptr},
    {14, 3, FIELD_NAME, 25, 0, report_forms.pl_pattern, TOPIC_PLSRCH, nullptr},
};
// clang-format on

namespace {

// The limit is tested only when a further card matches, so exactly 300 hits pass without a message
// and the 301st match ends the search.
constexpr size_t kMostHits = 300;
const int kKeys[] = {13, 324, 0};

// Year and abbreviation are copied out of the set because the search reads the next set into the
// same cat.cur_set. The five bytes of abbrev get no closing NUL, so it must not be used as a C
// string.
struct PlayerHit {
    uint8_t year;
    char abbrev[5];
    CardRec card;
};

// Letters compare without regard to case, accented ones too.
int lower(char c)
{
    return cp437_lower(static_cast<uint8_t>(c));
}

// The form; false when the user left it.
bool ask_search(int& handle)
{
    // On success the form's window and status entry stay open while the search writes into them,
    // and report_player closes both; only the false path cleans up here.
    handle = open_entry_form("~0>~2 Player Lookup Report ~0<", " Year Range: ####-####  Sport: #~n~n Player Name:", 44,
                             7, SHORT_FORM_HINT);
    if (!report_forms.pl_used) {
        report_forms.pl_used = true;
        report_forms.pl_start = 0;
        report_forms.pl_end = YEAR_LAST - YEAR_FIRST;
        report_forms.pl_sport = 'B';
        blank_fill(report_forms.pl_pattern, 25);
    }
    for (;;) {
        form_show(player_form);
        int r = form_edit(player_form, 0, kKeys);
        if (r < 1) {
            win_close(handle);
            status_pop();
            return false;
        }
        if (report_forms.pl_start <= report_forms.pl_end) return true;
        msg_box("Starting Year In Search Is Later Than The Last Year!", nullptr);
    }
}

// Searches the card data files of the sets in the range; the matches in
// set order, then card order.
std::vector<PlayerHit> search()
{
    std::vector<PlayerHit> hits;
    bool more = first_set_from(report_forms.pl_start, report_forms.pl_sport);
    while (more) {
        // Stopping at the first year outside the range, instead of skipping that set, relies on
        // the sets being read in year order.
        if (cat.cur_set.year < report_forms.pl_start || cat.cur_set.year > report_forms.pl_end) break;
        if (sport_matches(report_forms.pl_sport, cat.cur_set)) {
            scr_printf("~1~c~n Searching....~n~n Set: %s %s", year_text(cat.cur_set.year).c_str(),
                       field_text(cat.cur_set.name, 25).c_str());
            vid_present();
            // A set whose cards cannot be opened is passed over, and the search goes on with the
            // next one.
            if (open_cards_of_cur_set()) {
                CardRec c;
                db_set_pos(cat.FCARD, 0);
                while (db_next(cat.FCARD, &c) == 0) {
                    if (name_match(report_forms.pl_pattern, c.player, 25) != 0) continue;
                    if (hits.size() == kMostHits) {
                        msg_box("Too Many Positions Of That Player -- Cutting Down To Fit", nullptr);
                        card_file_close();
                        return hits;
                    }
                    PlayerHit h;
                    h.year = cat.cur_set.year;
                    std::memcpy(h.abbrev, cat.cur_set.abbrev, 5);
                    h.card = c;
                    hits.push_back(h);
                }
                card_file_close();
            }
        }
        more = db_next(cat.FSET, &cat.cur_set) == 0;
    }
    return hits;
}

}  // namespace

// Both fields have an index of their own, because a star moves them by different amounts: it skips
// the rest of the current name word and the blanks after it. For "* ruth*" against "Babe Ruth" the
// first star takes j to 2 and i to 5, the four letters agree, and the last star ends the match.
int name_match(const char* pattern, const char* name, int n)
{
    int i = 0, j = 0;
    for (;;) {
        int p = lower(pattern[j]);
        if (p == '*') {
            ++j;
            while (j < n && pattern[j] == ' ') ++j;
            // Only blanks followed the star, so whatever remains of the name is accepted.
            if (j >= n) return 0;
            if (name[i] != ' ') {
                ++i;
                while (i < n && name[i] != ' ') ++i;
            }
            if (i >= n) return 1;
            while (i < n && name[i] == ' ') ++i;
            if (i >= n) return 1;
            continue;
        }
        int c = lower(name[i]);
        // A NUL on either side agrees with whatever stands opposite it.
        if (p != 0 && c != 0 && p != c) return 1;
        ++i;
        ++j;
        if (i >= n && j >= n) return 0;
        if (i >= n || j >= n) return 1;
    }
}

void report_player()
{
    if (cat.FSET < 0) price_directory_check();
    if (cat.FSET < 0) {
        msg_box("No Price Directory..  Check Disk Or Configuation For Error..", nullptr);
        return;
    }
    int handle = 0;
    if (!ask_search(handle)) return;
    status_show("Please Wait...  Searching...");
    scr_puts("~1~c~n");
    std::vector<PlayerHit> hits = search();
    win_close(handle);
    status_pop();
    if (hits.empty()) {
        msg_box("No Matching Cards Found!", nullptr);
        return;
    }
    bool wide = false;
    // A single hit from a wide year widens the set column for the whole report, so that headings,
    // card lines, quantities and rule stay aligned.
    for (const auto& h : hits) wide = wide || year_is_wide(h.year);
    // The years asked for: two digits each, as always, unless one is from 2000 on.
    char years[16];
    // Years 95 to 104 print as "1995-2004", while 85 to 99 print as "85-99".
    bool wide_range = year_is_wide(report_forms.pl_start) || year_is_wide(report_forms.pl_end);
    std::snprintf(years, sizeof years, wide_range ? "%d-%d" : "%2d-%2d",
                  report_forms.pl_start + (wide_range ? 1900 : 0), report_forms.pl_end + (wide_range ? 1900 : 0));
    // The hits are kept, so the same result can go to the screen and then to the printer without a
    // new search; Esc or a printer that cannot be opened ends the loop.
    while (rpt_begin() == 0) {
        // This header is only stored, not printed: the first page gets the longer heading below,
        // and the first printer page break shows page 2.
        rpt_set_header(("\n\nPlayer Search Page [%2d]\n\n" + set_card_columns(wide)).c_str());
        char buf[512];
        // A sport of 0 is printed as a blank, since a NUL here would end the text early and lose
        // the column headings.
        std::snprintf(buf, sizeof buf, "\n\n Report Search For Player:\n\n %-25.25s\n\n Years: %s  Sport: %c\n\n%s",
                      text_of(report_forms.pl_pattern, 25).c_str(), years,
                      report_forms.pl_sport ? report_forms.pl_sport : ' ', set_card_columns(wide).c_str());
        rpt_text(buf);
        for (const auto& h : hits) {
            rpt_text(card_line(set_column(h.year, h.abbrev, wide), h.card).c_str());
            rpt_text(quantity_line(wide ? 53 : 51, h.card).c_str());
        }
        rpt_text(rule_line(73, wide).c_str());
        // The header is dropped first, so the last form feed is not followed by a heading on an
        // empty page. On the screen rpt_page pauses before the window closes. It also sets the
        // line count back to 0, which rpt_begin does not do for the next pass.
        rpt_set_header(nullptr);
        rpt_page();
        rpt_end();
    }
}

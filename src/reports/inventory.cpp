// The inventory report: one set or a range of years of one sport, in detail
// or as totals, and the totals block.
#include "catalog/form_tables.h"
#include "catalog/catalog.h"
#include "model/records.h"
#include "catalog/price_dir.h"
#include "catalog/set_list.h"
#include "model/text.h"
#include "dates/dates.h"
#include "forms/form.h"
#include "help/topics.h"
#include "reports/lines.h"
#include "reports/output.h"
#include "reports/reports.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cstdio>
#include <cstring>

// Prints card quantities and book values, either for one chosen set or for a range of years in the
// index. report_inventory asks two questions and hands over to one_set or range; both walk cards
// through FCARD, let Totals::add decide which of them count, and finish with inv_totals. Report
// text is written between rpt_begin and rpt_end. report_forms keeps the answers of the range form
// from one report to the next, until reports_reset.
ReportForms report_forms;

// clang-format off
const FormField inventory_range_form[3] = {
    {13, 1, FIELD_YEAR, 4, 0, &report_forms.inv_start, TOPIC_RNGRPT, nullptr},
    {18, 1, FIELD_YEAR, 4, 0, &report_forms.inv_end, TOPIC_RNGRPT, nullptr},
    {31, 1, FIELD_UPPER, 1, 0, &report_forms.inv_sport, TOPIC_RNGRPT, nullptr},
};
// clang-format on

namespace {

const int kRangeKeys[] = {13, 324, 0};

// Sums by condition: index 0 is Mint, 1 Near Mint and 2 Very Good, the order in which inv_totals
// takes them.
struct Totals {
    int32_t q[3] = {0, 0, 0};
    double v[3] = {0, 0, 0};

    // A card counts when its quantities add up to more than 0.
    bool add(const CardRec& c)
    {
        int sum = card_qty(c, 0) + card_qty(c, 1) + card_qty(c, 2);
        if (sum <= 0) return false;
        for (int k = 0; k < 3; ++k) {
            int qty = card_qty(c, k);
            q[k] += qty;
            // A negative quantity lowers the count but not the value: quantities 3, -1 and 0 with
            // Mint at 2.00 add 3 and -1 to q, but 6.00 and 0 to v.
            v[k] += static_cast<double>(card_price(c, k)) * (qty < 0 ? 0 : qty);
        }
        return true;
    }
};

std::string amount(double value, int width, int decimals)
{
    return amount_text(value, width, decimals);
}

void one_set(bool summary)
{
    // The chosen set is left in cat.open_set with its cards in FCARD; everything below reads those
    // two.
    if (set_list() < 0) return;
    if (rpt_begin() != 0) return;
    std::string name = header_value(text_of(cat.open_set.name, 26));
    char buf[512];
    if (summary) {
        rpt_set_header(nullptr);
        std::snprintf(buf, sizeof buf, "\n\n Card Inventory Summary For: %s %s \n\n\n",
                      year_text(cat.open_set.year).c_str(), text_of(cat.open_set.name, 26).c_str());
        rpt_text(buf);
    } else {
        // snprintf turns %%2d into %2d, so the place for the page number survives into the header
        // text.
        std::snprintf(buf, sizeof buf,
                      "\n\n Card Inventory For: %s %s  Page [%%2d]\n\n Card       Player Name          Class   Mint   "
                      "Near Mt  Very Gd \n ----- ------------------------- ----- -------- -------- --------\n",
                      year_text(cat.open_set.year).c_str(), name.c_str());
        rpt_header(buf);
    }
    Totals t;
    CardRec c;
    // Position 0 lies before the first record, so the first db_next gives the first card.
    db_set_pos(cat.FCARD, 0);
    while (db_next(cat.FCARD, &c) == 0) {
        // add comes first in the test because a summary needs the sums too, though it prints no
        // card lines.
        if (!t.add(c) || summary) continue;
        rpt_text(card_line("", c).c_str());
        // With no prefix the Mint price of card_line ends in column 47, and so does the first
        // quantity: 42 blanks and 5 digits.
        rpt_text(quantity_line(42, c).c_str());
    }
    if (!summary) rpt_text(" ----------------------------------------------------------------\n");
    inv_totals(t.q[0], t.q[1], t.q[2], t.v[0], t.v[1], t.v[2]);
    rpt_set_header(nullptr);
    rpt_page();
    rpt_end();
}

// The range form; false when the user left it.
bool ask_range()
{
    int handle =
        open_entry_form("~0>~2 Inventory Report ~0<", " Year Range: ####-####  Sport: #", 34, 5, SHORT_FORM_HINT);
    // Defaults are filled in once; after that the form comes up with the last answers.
    if (!report_forms.inv_used) {
        report_forms.inv_used = true;
        report_forms.inv_start = 0;
        // Years are held as offsets, on the same scale as a set's year byte, so the full range
        // runs from 0 to this difference.
        report_forms.inv_end = YEAR_LAST - YEAR_FIRST;
        report_forms.inv_sport = 'B';
    }
    bool ok = false;
    for (;;) {
        form_show(inventory_range_form);
        int r = form_edit(inventory_range_form, 0, kRangeKeys);
        if (r < 1) break;
        // Equal years are accepted and report a single year. A reversed range brings the form back
        // with the typed values still in it.
        if (report_forms.inv_start > report_forms.inv_end) {
            msg_box("Starting Year In Search Is Later Than The Last Year!", nullptr);
            continue;
        }
        ok = true;
        break;
    }
    win_close(handle);
    status_pop();
    return ok;
}

void range(bool summary)
{
    // A negative FSET means that the index is not open; the directory check gets one chance to
    // open it before the report gives up.
    if (cat.FSET < 0) price_directory_check();
    if (cat.FSET < 0) {
        msg_box("No Price Directory..  Check Disk Or Configuation For Error..", nullptr);
        return;
    }
    if (!ask_range()) return;
    if (rpt_begin() != 0) return;
    // This search moves FSET, so it has to come before first_set_from, which sets the position
    // that the loop goes on from.
    bool wide = wide_years_in(report_forms.inv_start, report_forms.inv_end, report_forms.inv_sport);
    std::string header = summary ? std::string("\n\n Card Inventory Summary Page [%2d]\n\n") + (wide ? "  " : "") +
                                       "              Set                 Mint        Near Mint     Very Good\n " +
                                       (wide ? "----" : "--") +
                                       " ------------------------- ------------- ------------- -------------\n"
                                 : "\n\n Card Inventory Page [%2d]\n\n" + set_card_columns(wide);
    rpt_header(header.c_str());
    bool more = first_set_from(report_forms.inv_start, report_forms.inv_sport);
    Totals all;
    while (more) {
        Totals set;
        // The index runs in year order, so the first set past the end year finishes the walk.
        if (cat.cur_set.year < report_forms.inv_start || cat.cur_set.year > report_forms.inv_end) break;
        // first_set_from uses the letter only to find the start; from there the index brings sets
        // of other sports as well, and each one is tested.
        if (sport_matches(report_forms.inv_sport, cat.cur_set)) {
            // After a failure the user has seen a message; the walk goes on with the next set, and
            // this one adds nothing.
            if (open_cards_of_cur_set()) {
                CardRec c;
                db_set_pos(cat.FCARD, 0);
                while (db_next(cat.FCARD, &c) == 0) {
                    CardRec counted = c;
                    if (!set.add(counted)) continue;
                    all.add(counted);
                    if (summary) continue;
                    rpt_text(card_line(set_column(cat.cur_set.year, cat.cur_set.abbrev, wide), c).c_str());
                    // The set column takes 9 places, or 11 when wide, which added to one_set's
                    // indent of 42 gives 51 and 53.
                    rpt_text(quantity_line(wide ? 53 : 51, c).c_str());
                }
                card_file_close();
            }
        }
        // Every counted card adds more than 0 to this sum, so zero means that no card counted, and
        // the set gets no line.
        if (summary && set.q[0] + set.q[1] + set.q[2] != 0) {
            std::string m = amount(set.v[0], 10, 2), n = amount(set.v[1], 10, 2), v = amount(set.v[2], 10, 2);
            char buf[512];
            std::snprintf(buf, sizeof buf,
                          wide ? " %4d %-25.25s %-13s %-13s %-13s\n" : " %2d %-25.25s %-13s %-13s %-13s\n",
                          wide ? 1900 + cat.cur_set.year : cat.cur_set.year, text_of(cat.cur_set.name, 26).c_str(),
                          m.c_str(), n.c_str(), v.c_str());
            rpt_text(buf);
        }
        more = db_next(cat.FSET, &cat.cur_set) == 0;
    }
    // After the leading blank, 70 or 73 dashes end in the same column as the rule under the
    // heading; rule_line adds the two places of the wide form.
    rpt_text(rule_line(summary ? 70 : 73, wide).c_str());
    inv_totals(all.q[0], all.q[1], all.q[2], all.v[0], all.v[1], all.v[2]);
    rpt_set_header(nullptr);
    rpt_page();
    rpt_end();
}

}  // namespace

void inv_totals(int32_t q_mint, int32_t q_near, int32_t q_good, double v_mint, double v_near, double v_good)
{
    std::string vm = amount(v_mint, 10, 2), vn = amount(v_near, 10, 2), vg = amount(v_good, 10, 2);
    std::string vt = amount(v_mint + v_near + v_good, 11, 2);
    std::string qm = amount(q_mint, 12, 0), qn = amount(q_near, 12, 0), qg = amount(q_good, 12, 0);
    // Converting the first count makes the whole sum a double, so three large counts cannot
    // overflow int32_t.
    std::string qt = amount(static_cast<double>(q_mint) + q_near + q_good, 13, 0);
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "\n            Mint        Near Mint     Very Good       Total\n        ------------- ------------- "
                  "------------- --------------\nValues: %-13s %-13s %-13s %-14s\n",
                  vm.c_str(), vn.c_str(), vg.c_str(), vt.c_str());
    rpt_text(buf);
    std::snprintf(buf, sizeof buf, "  Quan: %-13s %-13s %-13s %-14s\n", qm.c_str(), qn.c_str(), qg.c_str(), qt.c_str());
    rpt_text(buf);
}

void reports_reset()
{
    // This also drops the mark that the range form was used, so its defaults are filled in again.
    report_forms = ReportForms{};
    reports_output_reset();
}

void report_inventory()
{
    // Only "y" selects the single set or the summary; any other answer means the range or the
    // detailed list.
    bool one = ask_yes_no("List One Card Set Only?", "Would You Like A Report Of Only One Card Set? ", 'n', "") == 'y';
    bool summary = ask_yes_no("List Totals Only?", "Would You Like Only A Summary Of Your Inventory? ", 'n', "") == 'y';
    if (one) one_set(summary);
    else range(summary);
}

// Print A Card Set and Print Rookie Cards.
#include "model/records.h"
#include "catalog/catalog.h"
#include "model/text.h"
#include "catalog/set_list.h"
#include "reports/lines.h"
#include "reports/output.h"
#include "reports/reports.h"
#include "store/db.h"

#include <cstdio>

namespace {

const char* const kColumns =
    "\n\n Card       Player Name          Class   Mint   Near Mt  Very Gd \n"
    " ----- ------------------------- ----- -------- -------- --------\n";

// The header of a one-set report: title, set, page number, columns.
std::string set_header(const char* title)
{
    char buf[400];
    // The text is formatted twice: "%%2d" becomes "%2d" here, and the page number is put in when
    // the header is printed. A "%" in the set name is doubled to survive that second pass, so "50%
    // Club" is stored as "50%% Club".
    std::snprintf(buf, sizeof buf, "\n\n%s%s %s  Page [%%2d]%s", title, year_text(cat.open_set.year).c_str(),
                  header_value(text_of(cat.open_set.name, 26)).c_str(), kColumns);
    return buf;
}

void one_set_report(bool rookies)
{
    if (set_list() < 0) return;
    if (rpt_begin() != 0) return;
    // Unlike rpt_set_header, this prints the header at once and starts the line count at 0.
    rpt_header(set_header(rookies ? "Rookie Report For Set: " : "Set List: ").c_str());
    CardRec c;
    db_set_pos(cat.FCARD, 0);
    while (db_next(cat.FCARD, &c) == 0) {
        if (rookies && c.cls != 'R') continue;
        rpt_text(card_line("", c).c_str());
        if (rookies) rpt_text(quantity_line(42, c).c_str());
    }
    // Without this the closing page break would print the header again on an otherwise empty
    // printer page.
    rpt_set_header(nullptr);
    rpt_page();
    rpt_end();
}

}  // namespace

void report_card_set()
{
    one_set_report(false);
}

void report_rookies()
{
    one_set_report(true);
}

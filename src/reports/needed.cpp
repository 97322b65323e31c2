// The needed cards report.
#include "model/records.h"
#include "catalog/catalog.h"
#include "model/text.h"
#include "catalog/set_list.h"
#include "reports/lines.h"
#include "reports/output.h"
#include "reports/reports.h"
#include "screen/dialogs.h"
#include "screen/lineinput.h"
#include "store/db.h"

#include <cstdio>
#include <cstring>

// Lists the cards of a chosen set that are needed to complete one more set in one condition. A
// first pass over FCARD finds the smallest quantity held of a single card, which is the number of
// complete sets; a second prints the cards that do not exceed it and adds up their prices. Both
// passes leave out card number 0, and they must keep doing so alike, or the list would not match
// the count.
void report_needed()
{
    if (set_list() < 0) return;
    char letter[2];
    if (prompt_text("Condition: ", "Enter ~O M ~oint  ~O N ~oear Mint  ~O V ~oery Good Or ~O ESC ~o Exit", letter, 1, 1,
                    nullptr) < 0)
        return;
    // An empty answer must not reach strchr, which would match the end of "MNV" and give condition
    // 3.
    const char* at = letter[0] ? std::strchr("MNV", letter[0]) : nullptr;
    if (!at || letter[0] == ' ') {
        msg_box("Not An Allowable Type..  Only M, N, or V..", nullptr);
        return;
    }
    cat.cur_condition = static_cast<int16_t>(at - "MNV");
    busy_box("Scanning Card Set", "Please Wait....", 1);
    // Complete sets: the smallest quantity over the single cards, not below 0;
    // a set without single cards has none.
    int smallest = 32767;
    bool any_single = false;
    CardRec c;
    for (int ok = db_first(cat.FCARD, &c); ok == 0; ok = db_next(cat.FCARD, &c)) {
        if (card_number(c) == 0) continue;
        any_single = true;
        if (card_qty(c, cat.cur_condition) < smallest) smallest = card_qty(c, cat.cur_condition);
    }
    // Quantities 3, 1 and 2 make one complete set; a negative quantity anywhere makes it none.
    int complete = !any_single || smallest < 0 ? 0 : smallest;
    // The box is taken down before rpt_begin, because a refusal there returns at once.
    busy_box("", "", 0);
    if (rpt_begin() != 0) return;
    // This header carries the page number; the first heading, with the set's name and the counts,
    // is printed as text below.
    rpt_set_header(
        "\n\nNeeded Card Report Page [%2d]\n\n  Card        Player Name           Book \n ------ "
        "------------------------- --------\n");
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "\n\n Needed Card Report:\n\n Set: %s%c-%-4.4s %-25.25s\n\n Number Of Complete Sets Are: %d\n\n To "
                  "Make Set #%d You Need:\n\n  Card        Player Name           Book \n ------ "
                  "------------------------- --------\n",
                  year_text(cat.open_set.year).c_str(), cat.open_set.abbrev[0] ? cat.open_set.abbrev[0] : ' ',
                  text_of(cat.open_set.abbrev + 1, 4).c_str(), text_of(cat.open_set.name, 26).c_str(), complete,
                  complete + 1);
    rpt_text(buf);
    int count = 0;
    double sum = 0;
    for (int ok = db_first(cat.FCARD, &c); ok == 0; ok = db_next(cat.FCARD, &c)) {
        // With one complete set, a card held once is listed for set 2, while a card held twice is
        // already there.
        if (card_number(c) == 0 || card_qty(c, cat.cur_condition) > complete) continue;
        std::snprintf(buf, sizeof buf, " %3d%-2.2s%c %-25.25s %8.2f\n", card_number(c), text_of(c.type, 2).c_str(),
                      plain_char(c.cls), text_of(c.player, 25).c_str(), card_price(c, cat.cur_condition));
        rpt_text(buf);
        ++count;
        sum += card_price(c, cat.cur_condition);
    }
    rpt_text(" -----------------------------------------\n");
    std::snprintf(buf, sizeof buf, " #Cards Needed:%4d  Book Price:$%9.2f\n", count, sum);
    rpt_text(buf);
    rpt_set_header(nullptr);
    rpt_page();
    rpt_end();
}

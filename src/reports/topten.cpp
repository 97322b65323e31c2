// The top ten cards of a set by Mint book price.
#include "model/records.h"
#include "catalog/catalog.h"
#include "catalog/set_list.h"
#include "model/text.h"
#include "reports/lines.h"
#include "reports/reports.h"
#include "screen/keyboard.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kRanks = 10;

// Ranks are kept in falling order of Mint price, with unused slots at the end. The spare is never
// ranked or drawn; it takes the card pushed off rank 10.
struct TopTen {
    CardRec slot[kRanks + 1];  // ranks 1..10 and the spare
};

float mint(const CardRec& c)
{
    return card_price(c, COND_MINT);
}

// Here k counts from 0: slot 0 is shown as rank 1 on row 5 of the window.
void draw_rank(const TopTen& t, int k)
{
    const CardRec& c = t.slot[k];
    scr_goto_in(1, k + 5);
    // The type always takes its two columns, a tilde in a name is shown as
    // itself, never as a markup code, and a card number of five digits
    // takes its room from the end of the name.
    char number[8];
    std::snprintf(number, sizeof number, "%3d", card_number(c));
    size_t name_width = std::strlen(number) > 4 ? 25 - (std::strlen(number) - 4) : 25;
    char cls = c.cls != '~' ? c.cls : ' ';
    scr_printf("~1%2d %s%s %s   %s   %9.2f  %9.2f  %9.2f", k + 1, number, field_text(c.type, 2).c_str(),
               field_text(c.player, name_width).c_str(), field_text(&cls, 1).c_str(), mint(c),
               card_price(c, COND_NEAR_MINT), card_price(c, COND_VERY_GOOD));
}

// Finds the first slot with a lower price, so a card equal to one already ranked goes below it.
// With 50, 20, 20 in place, another 20 becomes rank 4, while a 30 becomes rank 2 and moves both
// 20s down.
void place(TopTen& t, const CardRec& card)
{
    float p = mint(card);
    int k = 0;
    while (k < kRanks && mint(t.slot[k]) >= p) ++k;
    if (k == kRanks) return;
    // An unused slot has only unused slots after it, so nothing has to move and one row is drawn.
    if (mint(t.slot[k]) < 0) {
        t.slot[k] = card;
        draw_rank(t, k);
        return;
    }
    // For k = 3 this moves seven records, slots 3 to 9, into 4 to 10; without the spare the last
    // would land past the array.
    std::memmove(&t.slot[k + 1], &t.slot[k], sizeof(CardRec) * static_cast<size_t>(kRanks - k));
    t.slot[k] = card;
    // The rows from k down have changed, and drawing stops at the first unused slot.
    for (int r = k; r < kRanks && mint(t.slot[r]) != -1.0f; ++r) draw_rank(t, r);
}

}  // namespace

void top_ten()
{
    status_push();
    int handle = win_open(-1, -1, 76, 18, SCHEME_LIST, 2);
    win_title("~0>~2 Top Ten Cards ~0<", 0, 0);
    status_show("~O F10 ~o Finished   ~O ESC ~o Exit  ~O F1 ~o Help");
    while (set_list() >= 0) {
        scr_puts("~1~c~n");
        scr_puts(" Set:~2~n");
        scr_puts(" ------------------------------------------------------------------------~1~n");
        scr_puts(
            "    Card  Name                      Class   Mint       Good     Very Good ~2~n "
            "------------------------------------------------------------------------ ~1");
        scr_goto_in(1, 1);
        scr_printf("~1Set: ~2%s %s %s~1", year_text(cat.open_set.year).c_str(),
                   field_text(cat.open_set.abbrev, 5).c_str(), field_text(cat.open_set.name, 25).c_str());
        TopTen t;
        for (auto& s : t.slot) {
            std::memset(&s, 0, sizeof s);
            // The price of -1 marks a slot as unused, so even a card priced 0 can take it; a
            // zeroed record alone would tie with such a card and keep it out.
            card_set_price(s, COND_MINT, -1.0f);
        }
        CardRec c;
        db_set_pos(cat.FCARD, 0);
        while (db_next(cat.FCARD, &c) == 0) {
            cat.card_num = card_number(c);
            // Cards are ranked and drawn as they are read, so the headings must already be on the
            // screen. Records with card number 0 are left out.
            if (cat.card_num != 0) place(t, c);
        }
        status_push();
        status_show("Press Any Key To Continue...");
        get_key(1);
        status_pop();
    }
    win_close(handle);
    status_pop();
}

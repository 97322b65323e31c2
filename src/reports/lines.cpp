// Lines that several reports print alike.
#include "reports/lines.h"
#include "catalog/catalog.h"
#include "model/text.h"

#include "screen/dialogs.h"
#include "store/db.h"

#include <cstdio>
#include <cstring>

// Formats card and set records as fixed-width report lines and positions the set index for reports
// over many sets. Text fields pass through plain_text and are then cut or padded by the printf
// widths, which keeps the columns in line. first_set_from leaves FSET and cur_set at the start of
// a range, and open_cards_of_cur_set works on that cur_set. wide_years_in reads into a record of
// its own but moves the same FSET.
std::string text_of(const char* field, size_t n)
{
    return plain_text(field, n);
}

std::string card_line(const std::string& prefix, const CardRec& c)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, " %s%3d%-2.2s %-25.25s   %c   %8.2f %8.2f %8.2f\n", prefix.c_str(), card_number(c),
                  text_of(c.type, 2).c_str(), text_of(c.player, 25).c_str(), plain_char(c.cls),
                  card_price(c, COND_MINT), card_price(c, COND_NEAR_MINT), card_price(c, COND_VERY_GOOD));
    return buf;
}

std::string quantity_line(int indent, const CardRec& c)
{
    char buf[128];
    // Each further quantity ends 9 places after the one before, the same spacing as the prices in
    // card_line.
    std::snprintf(buf, sizeof buf, "%*s%5d    %5d    %5d\n", indent, "", card_qty(c, COND_MINT),
                  card_qty(c, COND_NEAR_MINT), card_qty(c, COND_VERY_GOOD));
    return buf;
}

std::string set_column(uint8_t year, const char* abbrev, bool wide)
{
    char buf[32];
    // The year byte counts from 1900, so 101 prints as 2001 when wide.
    std::snprintf(buf, sizeof buf, wide ? "%4d %-5.5s " : "%2d %-5.5s ", wide ? 1900 + year : year,
                  text_of(abbrev, 5).c_str());
    return buf;
}

std::string set_card_columns(bool wide)
{
    if (!wide)
        return "   Set    Card       Player Name          Class   Mint   Near Mt  Very Gd \n -------- ----- "
               "------------------------- ----- -------- -------- --------\n";
    return "    Set     Card       Player Name          Class   Mint   Near Mt  Very Gd \n ---------- ----- "
           "------------------------- ----- -------- -------- --------\n";
}

std::string rule_line(int n, bool wide)
{
    std::string line(1, ' ');
    line.append(static_cast<size_t>(n + (wide ? 2 : 0)), '-');
    line += '\n';
    return line;
}

bool every_sport(char sport)
{
    return sport == ' ' || sport == '*' || sport == 0;
}

bool sport_matches(char sport, const DirEntry& set)
{
    return every_sport(sport) || set.abbrev[0] == sport;
}

bool first_set_from(uint8_t year, char sport)
{
    std::memset(&cat.cur_set, 0, sizeof cat.cur_set);
    cat.cur_set.year = year;
    // A zero byte sorts before every letter, so the search lands on the year's first set of any
    // sport.
    cat.cur_set.abbrev[0] = every_sport(sport) ? 0 : sport;
    // A miss is normal, as the key holds only a year and a letter. It fails only when the position
    // has reached the count, with no set left at or after the key.
    return db_find(cat.FSET, &cat.cur_set, &cat.cur_set) == 0 || db_pos(cat.FSET) < db_count(cat.FSET);
}

bool wide_years_in(uint8_t from, uint8_t to, char sport)
{
    DirEntry s{};
    // Years before 2000 cannot make the report wide, so a range from 91 to 105 is searched from
    // 100 on.
    s.year = from < 100 ? 100 : from;
    bool more = db_find(cat.FSET, &s, &s) == 0 || db_pos(cat.FSET) < db_count(cat.FSET);
    for (; more && s.year <= to; more = db_next(cat.FSET, &s) == 0)
        if (sport_matches(sport, s)) return true;
    return false;
}

bool open_cards_of_cur_set()
{
    int opened = card_file_open_of(cat.cur_set);
    if (opened >= 0) return true;
    // A file refused for its order has had its own box.
    if (opened != CARD_OUT_OF_ORDER) msg_box("Cannot Find A Card Data File --  Need To Reindex..", nullptr);
    return false;
}

// The Cards screen.
#include "catalog/card_list.h"
#include "catalog/catalog.h"

#include "catalog/card_forms.h"
#include "model/records.h"
#include "catalog/set_cards.h"
#include "forms/field.h"
#include "model/text.h"
#include "help/topics.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/picklist.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kRowWidth = 51;
constexpr int16_t kMostCards = 32766;

const char* const kHint =
    "~O \x18 ~o ~O \x19 ~o ~O PgDn ~o ~O PgUp ~o-Select ~O A ~o-Add ~O D ~o-Delete ~O E "
    "~o-Edit ~O ESC ~o-Exit ~O F1 ~o-Help";

const char* const kConditionWords[3] = {"~1  Mint  ", "~1Nr Mint ", "~1Vr Good "};

// The condition the prices and quantities are shown in, above the rows.
void condition_heading()
{
    scr_goto_in(38, 1);
    scr_puts(kConditionWords[cat.cur_condition >= 0 && cat.cur_condition < 3 ? cat.cur_condition : 0]);
}

// What the list's search looks in: the player.
std::string card_search_text()
{
    return std::string(cat.cur_card.player, strnlen(cat.cur_card.player, sizeof cat.cur_card.player));
}

ListDesc card_desc()
{
    return {cat.FCARD, &cat.cur_card, card_row, kRowWidth, TOPIC_CRDMN, 1, condition_heading, card_search_text};
}

// Reads the highlighted card into cur_card, leaving FCARD's current record
// on it; a failure ends the program with the message.
void read_card(const ListPos& pos, const char* failure)
{
    if (!list_read(card_desc(), pos)) fatal_file_error(failure);
}

void rewrite_row(const ListPos& pos)
{
    scr_goto_in(2, 3 + pos.row);
    card_row(pos.row);
}

// Opening step 4: a set without cards asks for some; false when none came.
bool has_cards()
{
    while (db_count(cat.FCARD) < 2)
        if (card_add() == 0) return false;
    return true;
}

void start_on_first_card(ListPos& pos)
{
    CardRec scratch;
    std::memset(&cat.cur_card, 0, sizeof cat.cur_card);
    db_find(cat.FCARD, &cat.cur_card, &scratch);
    list_start(pos, db_pos(cat.FCARD), 1);
}

}  // namespace

// A card number of four or five digits takes its room from the end of the
// player's name; the price and the quantity keep their columns whatever
// they hold (a price too wide for them, written by another program, is
// shown shorter, a quantity of -32768 takes the blank before it), and the
// row always covers its whole width, so it never runs past the window's
// frame and leaves no cells of a wider row behind.
void card_row(int)
{
    char head[16], qty[16];
    std::snprintf(head, sizeof head, "%3d", card_number(cat.cur_card));
    std::snprintf(qty, sizeof qty, "%6d", card_qty(cat.cur_card, cat.cur_condition));
    std::string tail = "  ";
    // A control byte as its glyph, as every record text is shown.
    tail += cat.cur_card.cls == '~' ? std::string(".") : field_text(&cat.cur_card.cls, 1);
    tail += "  " + field_number_text(card_price(cat.cur_card, cat.cur_condition), 8, 2) + qty;
    int room = kRowWidth - static_cast<int>(std::strlen(head)) - 2 - 1 - static_cast<int>(tail.size());
    size_t name_width = static_cast<size_t>(room < 0 ? 0 : (room > 25 ? 25 : room));
    std::string pad(static_cast<size_t>(room > 25 ? room - 25 : 0), ' ');
    scr_printf("~1%s%s %s%s%s", head, field_text(cat.cur_card.type, 2).c_str(),
               field_text(cat.cur_card.player, name_width).c_str(), tail.c_str(), pad.c_str());
}

int card_list()
{
    int handle = list_open(
        55, "~0>~2 Cards ~0<", kHint,
        "~1~c~n  Card  Name                      Cls   Mint   Quan~2~n  \xc4\xc4\xc4\xc4\xc4 "
        "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4 "
        "\xc4\xc4\xc4 \xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4 \xc4\xc4\xc4\xc4\xc4~1");
    std::string name(cat.open_set.name, strnlen(cat.open_set.name, 25));
    name.erase(name.find_last_not_of(' ') + 1);
    char title[96];
    std::snprintf(title, sizeof title, "~0>~2 %s %s ~0<", year_text(cat.open_set.year).c_str(),
                  field_text(name.c_str(), name.size()).c_str());
    win_title(title, 1, 0);
    auto leave = [&] {
        list_close(handle);
        return -1;
    };
    if (!has_cards()) return leave();
    const ListDesc list = card_desc();
    ListPos start;
    start_on_first_card(start);
    list_run(list, start, [&](int key, ListPos& pos) {
        switch (key) {
        case KEY_ENTER_CODE:
        case 'E':
        case 'e':
            read_card(pos, "Can Not Find Card Before Change");
            card_change();
            read_card(pos, "Can Not Find Card After Change");
            rewrite_row(pos);
            // On to the next card, ready for editing.
            return list_move(pos, KEY_DOWN_CODE, nullptr) == ListMove::redraw ? ListStep::redraw : ListStep::stay;
        case '+': {
            read_card(pos, "Can Not Find Card Before '+' To FCARD");
            int q = card_qty(cat.cur_card, cat.cur_condition) + 1;
            card_set_qty(cat.cur_card, cat.cur_condition, static_cast<int16_t>(q > kMostCards ? kMostCards : q));
            if (db_update(cat.FCARD, &cat.cur_card) != 0) fatal_file_error("Cannot Return Record In '+' FCARD.");
            rewrite_row(pos);
            return ListStep::stay;
        }
        case '-': {
            read_card(pos, "Can Not Find Card Before Sub '-' To FCARD");
            int q = card_qty(cat.cur_card, cat.cur_condition);
            // A split can leave a quantity below 0; the lowest one stays, never wrapping round.
            if (q != 0 && q > INT16_MIN) card_set_qty(cat.cur_card, cat.cur_condition, static_cast<int16_t>(q - 1));
            if (db_update(cat.FCARD, &cat.cur_card) != 0) fatal_file_error("Cannot Return Record In '-' FCARD.");
            rewrite_row(pos);
            return ListStep::stay;
        }
        case 'A':
        case 'a': return card_add() > 0 ? ListStep::redraw : ListStep::stay;
        case 'D':
        case 'd':
            if (!list_delete(list, pos, "WARNING: This Will Erase This Card, Continue? ", TOPIC_ERASE,
                             "Can Not Find Card Before Delete", "Cannot Delete Record In FCARD.", card_erase))
                return ListStep::stay;
            if (db_count(cat.FCARD) < 2) {
                if (!has_cards()) return ListStep::end;
                start_on_first_card(pos);
            }
            return ListStep::redraw;
        case 'G':
        case 'g': list_start(pos, card_goto(), 1); return ListStep::redraw;
        case 'M':
        case 'm':
        case 'N':
        case 'n':
        case 'V':
        case 'v':
            cat.cur_condition = static_cast<int16_t>(key == 'M' || key == 'm' ? 0 : key == 'N' || key == 'n' ? 1 : 2);
            return ListStep::redraw;
        case 'S':
        case 's':
            read_card(pos, "Can Not Find Set In Break");
            if (card_is_set_card(cat.cur_card) &&
                (cat.cur_card.type[0] == '0' || cat.cur_card.type[0] == '1' || cat.cur_card.type[0] == '3') &&
                set_split() == 0)
                return ListStep::redraw;
            return ListStep::stay;
        case 'B':
        case 'b':
            read_card(pos, "Can Not Find Set In Make");
            return card_is_set_card(cat.cur_card) && cat.cur_card.type[0] == '3' && set_make() == 1 ? ListStep::redraw
                                                                                                    : ListStep::stay;
        case KEY_ESC_CODE: return ListStep::end;
        default: return ListStep::stay;
        }
    });
    return leave();
}

// vlmtool movers: the cards whose Mint price rose or fell most since a date,
// from the price history.
#include "tool/vlmtool.h"
#include "tool/csv.h"
#include "tool/internal.h"
#include "tool/prices.h"
#include "model/details.h"
#include "model/history.h"

#include "store/db.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

const char* const kHelp =
    "Prints the cards of the collection in DIR whose Mint price rose most, then\n"
    "those whose Mint price fell most, since a date: \"then\" is the price in\n"
    "force on that day by the price history (without --since, the price from\n"
    "before the history began), \"now\" the price in the collection. Rises come\n"
    "largest first, falls most negative first; equal changes by the larger per\n"
    "cent change, then by set, number and type. Unchanged cards are not listed;\n"
    "a card deleted from the collection has no price now and is left out.\n"
    "Columns: year, abbreviation, number, \"type\", then, now, change, per cent\n"
    "(\"new\" when then is 0), the change of the owned cards' worth (quantity\n"
    "in each condition times that condition's change), player (its full name\n"
    "and printed number when its details give them; in CSV, with details in the\n"
    "collection, the columns printed_number and full_name last). First pricings\n"
    "(then 0) are left out unless --new is given. A collection without a price\n"
    "history prints only the header. A card or entry whose price is not a\n"
    "number or is below 0 is refused (vlmtool check names it), exit 1.\n"
    "  --since DATE     the day whose prices are \"then\"\n"
    "  --top N          the N biggest rises and the N biggest falls (10)\n"
    "  --new            first pricings too (a price from 0)\n"
    "  --csv            CSV with a header row instead of plain columns\n";

// A card of the collection, and of its history the entries that decide its
// price on the day: the first (the "before" one when it has one) and the
// last dated one on or before the day, in that order.
struct Held {
    std::string card;  // history_card
    CardRec rec;
    std::string printed, full_name;  // of its details ("" for none)
    std::vector<HistoryEntry> kept{};
};

// A card whose Mint price changed; money in cents, so that equal changes
// compare equal.
struct Mover {
    const Held* held;
    long long then_cents, now_cents, change, owned;
};

// One pass over the history: of each card of cards (in history_card order)
// the entries that decide its price on day.
// Returns the records left out as not sound.
// An entry whose price is below 0 is named, and refused set.
int read_history(VlmTool& t, int slot, uint32_t day, std::vector<Held>& cards, bool& refused)
{
    std::vector<std::string> keys;
    keys.reserve(cards.size());
    for (const Held& h : cards) keys.push_back(h.card);
    return history_scan(slot, keys, [&](int card, const HistoryRec& rec) {
        if (!tool_history_prices_sound(t, rec)) refused = true;
        // A card no longer in the collection (-1) is not a mover.
        if (card >= 0) history_keep_deciding(cards[static_cast<size_t>(card)].kept, history_entry(rec), day);
    });
}

// Whole cents; a price that is not a number (a damaged card) counts as 0.
long long cents(float price)
{
    double c = static_cast<double>(price) * 100.0;
    return std::isfinite(c) && std::fabs(c) < 1e15 ? std::llround(c) : 0;
}

std::string money(long long c, bool sign)
{
    char buf[48];
    long long a = c < 0 ? -c : c;
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", c < 0 ? "-" : sign && c > 0 ? "+" : "", a / 100, a % 100);
    return buf;
}

std::string per_cent(const Mover& m)
{
    if (m.then_cents == 0) return "new";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%+.1f", 100.0 * static_cast<double>(m.change) / static_cast<double>(m.then_cents));
    return buf;
}

// Whether a's per cent change is larger in size than b's, for changes of
// one sign: change / then compared across, "new" (then 0) largest.
bool larger_share(const Mover& a, const Mover& b)
{
    if (a.then_cents == 0 || b.then_cents == 0) return a.then_cents == 0 && b.then_cents != 0;
    // |a.change| * b.then > |b.change| * a.then, exactly (cents up to 10^11).
    return static_cast<__int128>(std::llabs(a.change)) * b.then_cents >
           static_cast<__int128>(std::llabs(b.change)) * a.then_cents;
}

// Biggest first: the larger change in size, then the larger share, then key order.
bool before_in_list(const Mover& a, const Mover& b)
{
    long long sa = std::llabs(a.change), sb = std::llabs(b.change);
    if (sa != sb) return sa > sb;
    if (larger_share(a, b)) return true;
    if (larger_share(b, a)) return false;
    return a.held->card < b.held->card;
}

// The n first of list in that order, in order.
void keep_top(std::vector<Mover>& list, size_t n)
{
    if (list.size() > n) {
        std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n), list.end(), before_in_list);
        list.resize(n);
    } else {
        std::sort(list.begin(), list.end(), before_in_list);
    }
}

// The player as the plain columns show it: the name in full where the
// card's details give it, and its printed number after it.
std::string shown_player(const Held& h)
{
    std::string name = h.full_name.empty() ? utf8_of_field(h.rec.player, 26) : h.full_name;
    return h.printed.empty() ? name : name + " (" + h.printed + ")";
}

void print_row(VlmTool& t, const Mover& m, bool csv, bool with_details)
{
    const std::string& card = m.held->card;
    std::string year = csv_year_text(static_cast<uint8_t>(card[0]));
    std::string abbrev = utf8_of_field(card.data() + 1, 5);
    unsigned number = card_number(m.held->rec);
    std::string type = utf8_of_field(m.held->rec.type, 2);
    std::string player = utf8_of_field(m.held->rec.player, 26);
    // The detail cells built piece by piece (GCC 12's -Wrestrict takes a
    // string sum for an overlapping copy).
    std::string details;
    if (with_details) {
        details += ',';
        details += csv_text_cell(m.held->printed);
        details += ',';
        details += csv_text_cell(m.held->full_name);
    }
    if (csv)
        std::fprintf(t.out, "%s,%s,%u,%s,%s,%s,%s,%s,%s,%s%s\r\n", year.c_str(), csv_text_cell(abbrev).c_str(), number,
                     csv_text_cell(type).c_str(), csv_text_cell(player).c_str(), money(m.then_cents, false).c_str(),
                     money(m.now_cents, false).c_str(), money(m.change, true).c_str(), per_cent(m).c_str(),
                     money(m.owned, true).c_str(), details.c_str());
    else
        std::fprintf(t.out, "%-4s %-5s %6u %-4s %12s %12s %12s %8s %14s  %s\n", year.c_str(), abbrev.c_str(), number,
                     ("\"" + type + "\"").c_str(), money(m.then_cents, false).c_str(),
                     money(m.now_cents, false).c_str(), money(m.change, true).c_str(), per_cent(m).c_str(),
                     money(m.owned, true).c_str(), shown_player(*m.held).c_str());
}


int movers(VlmTool& t, const ToolArgs& args)
{
    bool csv = args.has("csv"), first_pricings = args.has("new");
    uint32_t since = HISTORY_BEFORE;
    if (args.has("since") && !history_parse_day(args.value("since"), since))
        return tool_usage_error(t, args, "the date %s is not a date from 1900-01-01 to 2155-12-31 (YYYY-MM-DD)",
                                args.value("since").c_str());
    long top = 10;
    if (args.has("top") && !csv_whole_number(args.value("top"), 1, INT_MAX, top))
        return tool_usage_error(t, args, "--top takes a number from 1 up, not %s", args.value("top").c_str());
    std::vector<IndexedSet> sets;
    if (!tool_collection_sets(t, sets)) return TOOL_FAULTS;

    // The cards of the collection, in the order of the history's cards; a card
    // deleted after its history began has no price now and is not among them.
    std::vector<Held> cards;
    int result = TOOL_OK;
    bool refused = false;  // a price that is not a number or is below 0
    bool with_details = false;  // the CSV's detail columns, as the export has them
    if (history_present(t.dir)) {
        int details = tool_open_details(t);
        if (details == -2) return TOOL_FAULTS;
        with_details = details >= 0 && db_count(details) > 0;
        if (!tool_walk_cards(t, sets, details, [&](const IndexedSet& s, const CardRec& c, const DetailRec* d) {
                if (!tool_prices_sound(t, s, c)) refused = true;
                cards.push_back({history_card(s.entry.year, s.entry.abbrev, c), c,
                                 d ? detail_get(*d, DetailField::printed_number) : "",
                                 d ? detail_get(*d, DetailField::full_name) : ""});
            }))
            result = TOOL_FAULTS;
        if (details >= 0) db_close(details);
    }
    auto by_key = [](const Held& a, const Held& b) { return a.card < b.card; };
    if (!std::is_sorted(cards.begin(), cards.end(), by_key)) std::sort(cards.begin(), cards.end(), by_key);
    int skipped = 0;
    if (!cards.empty()) {
        int hist = tool_open_history(t);
        if (hist == -2) return TOOL_FAULTS;
        if (hist >= 0) {
            skipped = read_history(t, hist, since, cards, refused);
            db_close(hist);
        }
    }
    if (refused) {
        tool_error(t, "movers: no list of a collection with such prices (vlmtool check names every fault)");
        return TOOL_FAULTS;
    }

    std::vector<Mover> rises, falls;
    for (const Held& h : cards) {
        if (h.kept.empty()) continue;  // no history
        float then[3];
        history_price_on(h.kept, since, then);
        Mover m{&h, cents(then[0]), cents(card_price(h.rec, 0)), 0, 0};
        m.change = m.now_cents - m.then_cents;
        if (m.change == 0 || (m.then_cents == 0 && !first_pricings)) continue;
        for (int k = 0; k < 3; ++k)
            m.owned += std::max<long long>(card_qty(h.rec, k), 0) * (cents(card_price(h.rec, k)) - cents(then[k]));
        (m.change > 0 ? rises : falls).push_back(m);
    }
    keep_top(rises, static_cast<size_t>(top));
    keep_top(falls, static_cast<size_t>(top));

    if (csv)
        std::fprintf(t.out, "year,abbreviation,number,type,player,then,now,change,per_cent,owned_change%s\r\n",
                     with_details ? ",printed_number,full_name" : "");
    else
        std::fprintf(t.out, "%-4s %-5s %6s %-4s %12s %12s %12s %8s %14s  %s\n", "year", "abbr", "number", "type",
                     "then", "now", "change", "per_cent", "owned_change", "player");
    for (const Mover& m : rises) print_row(t, m, csv, with_details);
    for (const Mover& m : falls) print_row(t, m, csv, with_details);
    return tool_history_skipped(t, skipped, result);
}

}  // namespace

const ToolCommand tool_movers_command = {"movers",
                                         "[--since YYYY-MM-DD] [--top N] [--new] [--csv] [DIR]",
                                         "the cards whose Mint price moved most",
                                         kHelp,
                                         {{"since", "YYYY-MM-DD"}, {"top", "N"}, {"new"}, {"csv"}},
                                         {},
                                         {ToolOperand::folder},
                                         movers};

// vlmtool value: the worth of the owned cards on every date of the price
// history, in total or by set, sport or year.
#include "tool/vlmtool.h"
#include "tool/chart.h"
#include "tool/csv.h"
#include "tool/internal.h"
#include "tool/prices.h"
#include "tool/value.h"
#include "model/details.h"
#include "model/history.h"

#include "store/db.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Works out what the owned cards are worth and prints it as rows by date, a chart or a table of
// costs. owned_cards walks the collection and hands both tables the same cards, groups and
// refusals. tool_value_table then scans the price history twice, first for the dates and opening
// prices, then for the changes, which running sums turn into worths; tool_cost_table takes today's
// prices alone and counts in whole cents. A refused price leaves a table's usable flag unset, and
// value prints no table without it.
const char* const kHelp =
    "Prints the worth of the owned cards of the collection in DIR (quantity in\n"
    "each condition times that condition's book price, set cards included) on\n"
    "every date on which a price changed, oldest first, after the worth from\n"
    "before the price history began (\"before\"), each with the change from the\n"
    "row before. Columns: date, worth, change and, with --by, the set (in the\n"
    "order of the set list), sport letter or year. A card or entry whose price\n"
    "is not a number or is below 0 is refused (vlmtool check names it), exit 1.\n"
    "A card whose details give a graded copy's market price counts one copy of\n"
    "its best owned condition at that price on every date; the column graded\n"
    "then shows that part of the worth.\n"
    "  --by WHAT        one row per set, sport or year on each date\n"
    "  --condition C    only the quantities and prices of Mint, Near Mint or Very Good\n"
    "  --csv            CSV with a header row instead of plain columns\n"
    "  --chart          a chart of the worth by date in place of the columns (with\n"
    "                   --by, of the total of all), as wide as the terminal; under\n"
    "                   40 columns, a bar across for each date\n"
    "  --svg FILE       the chart as an SVG image in FILE (with --by, a line for\n"
    "                   each), beside the columns or --chart; - is standard\n"
    "                   output (the image alone); a file FILE is replaced, a\n"
    "                   link is refused\n"
    "  --cost           what was paid for the owned cards (their details' purchase\n"
    "                   prices) beside what those cards are worth now, the profit\n"
    "                   or loss, the worth of all, the counts and the graded part,\n"
    "                   per set (or --by) and in total\n";

std::string money(double v)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    // A sum that should be nil can end at something like -0.001, which prints as -0.00; the sign
    // is dropped.
    return std::string(buf) == "-0.00" ? "0.00" : buf;
}

std::string signed_money(double v)
{
    std::string m = money(v);
    // Decided on the rounded text, not on v: 1.5 gives +1.50, but 0.001 gives 0.00 without a sign.
    return m[0] == '-' || m == "0.00" ? m : "+" + m;
}

std::string cents_text(int64_t c)
{
    char buf[48];
    // The sign is printed apart because -5 / 100 is 0 and would lose it: -5 comes out as -0.05.
    int64_t a = c < 0 ? -c : c;
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", c < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    return buf;
}

std::string signed_cents(int64_t c)
{
    // Built in place: GCC 12 takes "+" + text for an overlapping copy.
    std::string s = cents_text(c);
    if (c > 0) s.insert(0, 1, '+');
    return s;
}

// Whole cents of a price (a sound one: a number of 0 or more).
int64_t cents(float price)
{
    // Rounded, not cut: 0.29 as a float lies just under 0.29, and cutting its 28.999999 would give
    // 28 cents.
    return std::llround(static_cast<double>(price) * 100.0);
}

// The group of a set under --by.
std::string group_label(const IndexedSet& s, const std::string& by)
{
    // The label is also the group's key in owned_cards, so sets with equal labels share a group.
    // With by empty each set gets "", which makes one group of the whole collection.
    if (by == "set")
        return csv_year_text(s.entry.year) + " " + utf8_of_field(s.entry.abbrev, 5) + " " +
               utf8_of_field(s.entry.name, 26);
    if (by == "sport") return utf8_of_field(s.entry.abbrev, 1);
    // The stored year counts from 1900: 91 is 1991 and 124 is 2024.
    if (by == "year") return std::to_string(1900 + s.entry.year);
    return "";
}

// An owned card as value and --cost count it.
struct Owned {
    std::string key;  // history_card
    size_t group;
    int qty[3];       // each condition's quantity; one below 0 counts as none
    float price[3];   // the prices now
    int64_t graded;   // a graded copy's price in cents, DETAIL_NO_PRICE for none
    // Starts at -1; a card that makes it into the list has 0 to 2 here, so it can serve as an
    // index.
    int graded_in;    // the condition of that copy: the best one owned
    int64_t paid;     // the purchase price in cents, DETAIL_NO_PRICE for none
};

// The owned cards of the collection and their groups (labels in order:
// by set the set list's, else sorted). refused is set for a price that is
// not a number or is below 0, each named on err. TOOL_OK, or TOOL_FAULTS
// when a set or the details could not be read.
int owned_cards(VlmTool& t, const std::string& by, std::vector<Owned>& owned, std::vector<std::string>& labels,
                bool& refused)
{
    std::vector<IndexedSet> sets;
    // The early returns leave labels empty, and that is how the callers tell a failure to read
    // from a collection without cards.
    if (!tool_collection_sets(t, sets)) return TOOL_FAULTS;
    int details = tool_open_details(t);
    if (details == -2) return TOOL_FAULTS;
    std::map<std::string, size_t> group_of;
    // A new label takes the next free index, so labels[group] names it. The walk's last callback
    // calls this as well, which gives a set a group even when none of its cards is owned.
    auto group = [&](const IndexedSet& s) {
        auto [it, fresh] = group_of.try_emplace(group_label(s, by), labels.size());
        if (fresh) labels.push_back(it->first);
        return it->second;
    };
    bool read = tool_walk_cards(
        t, sets, details,
        [&](const IndexedSet& s, const CardRec& c, const DetailRec* d) {
            // Comes before the test of ownership, so a bad price on a card that is not owned is
            // refused too. The walk goes on, and later faults are named as well.
            if (!tool_prices_sound(t, s, c)) refused = true;
            Owned o{history_card(s.entry.year, s.entry.abbrev, c), group(s), {}, {}, DETAIL_NO_PRICE, -1,
                    DETAIL_NO_PRICE};
            for (int k = 0; k < 3; ++k) {
                o.qty[k] = std::max<int>(card_qty(c, k), 0);
                o.price[k] = card_price(c, k);
                // Conditions run from Mint downwards, so the first with a quantity is the best
                // one: quantities 0, 2, 1 give 1, Near Mint.
                if (o.graded_in < 0 && o.qty[k] > 0) o.graded_in = k;
            }
            if (o.graded_in < 0) return;  // not owned
            if (d) {
                // Both amounts are checked before either is stored; DETAIL_NO_PRICE passes as none
                // given.
                for (int64_t p : {detail_graded_price(*d), detail_purchase_price(*d)})
                    if (p != DETAIL_NO_PRICE && (p < 0 || p > DETAIL_PRICE_MAX)) {
                        tool_error(t, "%s%s: card %s: a price of its details is no amount from 0 to 99999999.99; "
                                      "refused",
                                   t.dir.c_str(), DETAILS_FILE, history_card_text(o.key).c_str());
                        refused = true;
                        // Leaves the callback, not the walk: this card is dropped and the next one
                        // follows.
                        return;
                    }
                o.graded = detail_graded_price(*d);
                o.paid = detail_purchase_price(*d);
            }
            owned.push_back(std::move(o));
        },
        [&](const IndexedSet& s, int) { group(s); });
    if (details >= 0) db_close(details);
    if (by != "set") {
        // Sports and years in the order of their labels.
        std::vector<std::string> sorted = labels;
        std::sort(sorted.begin(), sorted.end());
        std::map<std::string, size_t> place;
        for (size_t i = 0; i < sorted.size(); ++i) place[sorted[i]] = i;
        // Cards still hold indexes into the old order, so they are moved before labels is
        // replaced. With labels 1992, 1991 a card of group 0 goes to group 1.
        for (Owned& o : owned) o.group = place[labels[o.group]];
        labels = sorted;
    }
    // Without any set there is still one group, so empty labels keep their meaning of failure.
    if (labels.empty()) labels.push_back("");
    return read ? TOOL_OK : TOOL_FAULTS;
}

}  // namespace

int tool_value_table(VlmTool& t, const std::string& by, int only, ValueTable& table)
{
    table = ValueTable{};
    std::vector<Owned> all;
    std::vector<std::string> labels;
    // A fault with labels filled means that part of the cards could not be read; the work goes on
    // with the rest, and result carries the fault to the end.
    int result = owned_cards(t, by, all, labels, table.refused);
    if (labels.empty()) return TOOL_FAULTS;  // the sets or the details could not be read
    for (const std::string& label : labels) table.series.push_back({label, {}, 0});

    // The quantities counted at book prices, and the graded copies apart.
    struct Counted {
        std::string key;
        size_t group;
        double qty[3];
        float price[3];  // now, then before the history began
    };
    std::vector<Counted> owned;
    for (const Owned& o : all) {
        Counted c{o.key, o.group, {}, {}};
        bool any = false;
        for (int k = 0; k < 3; ++k) {
            // Conditions that were not asked for become 0 here, so the sums below need no test of
            // their own.
            c.qty[k] = only < 0 || only == k ? o.qty[k] : 0;
            c.price[k] = o.price[k];
            any = any || c.qty[k] > 0;
        }
        if (!any) continue;
        // A graded copy in another condition than the chosen one stays out. Of 3 copies, 2 remain
        // at book prices, and the third is kept apart in graded, where price changes do not reach
        // it.
        if (o.graded >= 0 && c.qty[o.graded_in] > 0) {
            // One copy at its graded price on every date.
            c.qty[o.graded_in] -= 1;
            table.series[o.group].graded += static_cast<double>(o.graded) / 100.0;
            table.graded = true;
        }
        owned.push_back(std::move(c));
    }
    // keys is filled from owned in this order, so the card number that history_scan hands back is
    // an index into owned, first and now alike.
    std::sort(owned.begin(), owned.end(), [](const Counted& a, const Counted& b) { return a.key < b.key; });

    // Every date of the history, and each group's worth on it: a card
    // counts at its first entry before its first dated one (at its price
    // now without a history), then at each dated one. The second pass adds
    // each group's changes by date; their running sum gives the worth.
    table.days = {HISTORY_BEFORE};
    std::vector<uint32_t>& days = table.days;
    int hist = tool_open_history(t);
    if (hist == -2) return TOOL_FAULTS;
    if (hist >= 0) {
        std::vector<std::string> keys;
        keys.reserve(owned.size());
        for (const Counted& o : owned) keys.push_back(o.key);
        std::vector<char> first(owned.size(), 0);  // 1: a dated entry's prices, 2: the "before" entry's
        // The first pass collects the dates and the opening prices. Entries of cards that are not
        // owned count for both the price check and the dates, as card is looked at after these.
        int skipped = history_scan(hist, keys, [&](int card, const HistoryRec& rec) {
            if (!tool_history_prices_sound(t, rec)) table.refused = true;
            HistoryEntry e = history_entry(rec);
            if (!e.before && e.day != days.back()) days.push_back(e.day);  // the file is in date order
            // The first dated entry gives the opening prices until a "before" entry turns up,
            // which replaces them and is then final. Later dated entries change nothing here; a
            // card without entries keeps its price of now.
            if (card < 0 || first[card] == 2 || (!e.before && first[card] == 1)) return;
            std::copy(e.price, e.price + 3, owned[card].price);
            first[card] = e.before ? 2 : 1;
        });
        result = tool_history_skipped(t, skipped, result);
        // Has to wait for the first pass, since the number of days is not known until then.
        for (ValueSeries& g : table.series) g.worth.assign(days.size(), 0.0);
        // The prices last seen, from the opening ones on. Two copies opening at 1.00, then 1.50
        // and 1.25 on two later dates, put +1.00 and -0.50 into those days; with 2.00 in front the
        // running sum reads 2.00, 3.00, 2.50.
        std::vector<std::array<float, 3>> now(owned.size());
        for (size_t i = 0; i < owned.size(); ++i) std::copy(owned[i].price, owned[i].price + 3, now[i].begin());
        // Moves forward with the entries' dates and is not set back for each card, so days is gone
        // through once.
        size_t at = 0;
        history_scan(hist, keys, [&](int card, const HistoryRec& rec) {
            // A "before" entry is no change: its prices are in the opening worth already.
            if (rec.kind == HISTORY_KIND_BEFORE || card < 0) return;
            HistoryEntry e = history_entry(rec);
            while (at < days.size() && days[at] != e.day) ++at;
            if (at == days.size()) {
                at = 0;  // a day the first pass did not see: a read failed (said at the end)
                return;
            }
            const Counted& o = owned[card];
            for (int k = 0; k < 3; ++k) {
                table.series[o.group].worth[at] += o.qty[k] * (static_cast<double>(e.price[k]) - now[card][k]);
                now[card][k] = e.price[k];
            }
        });
        db_close(hist);
    }
    // Asked after the scans, so that bad prices of the cards and of the history have all been
    // named by then.
    if (table.refused) {
        tool_error(t, "value: no worth of a collection with such prices (vlmtool check names every fault)");
        return TOOL_FAULTS;
    }
    for (ValueSeries& g : table.series) g.worth.resize(days.size(), 0.0);  // without a history: "before" alone
    // Day 0 gets a full worth at the opening prices; the later days still hold nothing but
    // changes.
    for (const Counted& o : owned)
        for (int k = 0; k < 3; ++k) table.series[o.group].worth[0] += o.qty[k] * static_cast<double>(o.price[k]);
    for (ValueSeries& g : table.series) {
        // Added before the running sum, which then carries the graded copies to every date at the
        // same amount.
        g.worth[0] += g.graded;
        for (size_t d = 1; d < days.size(); ++d) g.worth[d] += g.worth[d - 1];
    }
    // Set even when result holds a fault for something skipped or unread: the rows are printed,
    // and the exit code tells of the gap.
    table.usable = true;
    return result;
}

void tool_value_print(VlmTool& t, const ValueTable& table, const std::string& by, bool csv)
{
    if (csv)
        std::fprintf(t.out, "date,worth,change%s%s%s\r\n", table.graded ? ",graded" : "", by.empty() ? "" : ",",
                     by.c_str());
    for (size_t d = 0; d < table.days.size(); ++d) {
        for (const ValueSeries& g : table.series) {
            // The first row has no row before it, so its change is 0.
            double change = d == 0 ? 0.0 : g.worth[d] - g.worth[d - 1];
            std::string date = history_day_text(table.days[d]);
            std::string graded = table.graded ? money(g.graded) : "";
            if (csv)
                std::fprintf(t.out, "%s,%s,%s%s%s%s%s\r\n", date.c_str(), money(g.worth[d]).c_str(),
                             signed_money(change).c_str(), table.graded ? "," : "", graded.c_str(),
                             by.empty() ? "" : ",", by.empty() ? "" : csv_text_cell(g.label).c_str());
            else
                std::fprintf(t.out, "%-10s %14s %14s%s%s%s%s\n", date.c_str(), money(g.worth[d]).c_str(),
                             signed_money(change).c_str(), table.graded ? "  graded " : "", graded.c_str(),
                             by.empty() ? "" : "  ", g.label.c_str());
        }
    }
}

int tool_cost_table(VlmTool& t, const std::string& by_given, CostTable& table)
{
    table = CostTable{};
    // An empty choice means per set here, while the table by date takes it as one total.
    const std::string by = by_given.empty() ? "set" : by_given;
    std::vector<Owned> owned;
    std::vector<std::string> labels;
    int result = owned_cards(t, by, owned, labels, table.refused);
    if (labels.empty()) return TOOL_FAULTS;
    if (table.refused) {
        tool_error(t, "value: no worth of a collection with such prices (vlmtool check names every fault)");
        return TOOL_FAULTS;
    }
    for (const std::string& label : labels) table.rows.push_back({label});
    table.total.label = "total";
    for (const Owned& o : owned) {
        int64_t worth = 0, graded = 0;
        // Each price is rounded to cents before it is multiplied, so 3 copies at 0.29 are 87
        // exactly.
        for (int k = 0; k < 3; ++k) worth += o.qty[k] * cents(o.price[k]);
        // One book price is exchanged for the graded one: 2 copies at 10.00, one of them graded at
        // 50.00, make 2000 + 5000 - 1000 = 6000 cents.
        if (o.graded >= 0) {
            // One copy of the best condition owned at its graded price.
            worth += o.graded - cents(o.price[o.graded_in]);
            graded = o.graded;
        }
        // The group's row and the total take the same amounts in one go, so the total cannot drift
        // from the rows.
        for (CostRow* r : {&table.rows[o.group], &table.total}) {
            ++r->cards;
            r->worth += worth;
            r->graded += graded;
            // A card without a purchase price counts in worth but not in paid_worth, so the profit
            // compares the same cards on both sides. A price of 0 does count as paid.
            if (o.paid < 0) continue;
            ++r->paid_cards;
            r->paid += o.paid;
            r->paid_worth += worth;
        }
    }
    table.usable = true;
    return result;
}

void tool_cost_print(VlmTool& t, const CostTable& table, const std::string& by_given, bool csv)
{
    const std::string by = by_given.empty() ? "set" : by_given;
    if (csv)
        std::fprintf(t.out, "paid,worth_of_paid,profit,worth,cards_paid,cards,graded,%s\r\n", by.c_str());
    else
        std::fprintf(t.out, "%12s %13s %12s %12s %10s %6s %12s  %s\n", "paid", "worth_of_paid", "profit", "worth",
                     "cards_paid", "cards", "graded", by.c_str());
    // Puts the total behind the groups, so that it goes through the same formats as they do.
    std::vector<const CostRow*> rows;
    for (const CostRow& r : table.rows) rows.push_back(&r);
    rows.push_back(&table.total);
    for (const CostRow* r : rows) {
        if (csv)
            std::fprintf(t.out, "%s,%s,%s,%s,%d,%d,%s,%s\r\n", cents_text(r->paid).c_str(),
                         cents_text(r->paid_worth).c_str(), signed_cents(r->profit()).c_str(),
                         cents_text(r->worth).c_str(), r->paid_cards, r->cards, cents_text(r->graded).c_str(),
                         csv_text_cell(r->label).c_str());
        else
            std::fprintf(t.out, "%12s %13s %12s %12s %10d %6d %12s  %s\n", cents_text(r->paid).c_str(),
                         cents_text(r->paid_worth).c_str(), signed_cents(r->profit()).c_str(),
                         cents_text(r->worth).c_str(), r->paid_cards, r->cards, cents_text(r->graded).c_str(),
                         r->label.c_str());
    }
}

namespace {

int value(VlmTool& t, const ToolArgs& args)
{
    bool csv = args.has("csv"), chart = args.has("chart"), svg_given = args.has("svg"), cost = args.has("cost");
    const std::string &by = args.value("by"), &cond = args.value("condition"), &svg = args.value("svg");
    // Options that exclude each other are turned down before anything is read.
    if (csv && chart) return tool_usage_error(t, args, "--csv and --chart both take standard output; give one of them");
    if (svg_given && svg == "-" && (csv || chart))
        return tool_usage_error(t, args, "--svg - takes standard output, as --%s does; give one of them",
                                csv ? "csv" : "chart");
    if (cost && (chart || svg_given || args.has("condition")))
        return tool_usage_error(t, args, "--cost is a table of every condition at today's prices; it takes no --%s",
                                chart ? "chart" : svg_given ? "svg" : "condition");
    int only = -1;  // one condition, or all three
    if (args.has("condition")) {
        const char* const letters[3] = {"M", "N", "V"};
        // The position of the letter is the condition's index in the quantities and prices: M is
        // 0, N is 1, V is 2.
        for (int k = 0; k < 3; ++k)
            if (cond == letters[k] || cond == csv_lower(letters[k])) only = k;
        if (only < 0) return tool_usage_error(t, args, "--condition takes M, N or V, not %s", cond.c_str());
    }
    if (cost) {
        CostTable table;
        int result = tool_cost_table(t, by, table);
        if (table.usable) tool_cost_print(t, table, by, csv);
        return result;
    }
    ValueTable table;
    int result = tool_value_table(t, by, only, table);
    if (!table.usable) return TOOL_FAULTS;
    if (chart || svg_given) {
        ChartData data{table.days, {}, by, only};
        for (const ValueSeries& g : table.series) data.series.push_back({g.label, g.worth});
        // A chart that fails turns the result into a fault but does not end the command: with
        // --svg FILE alone the columns are still printed.
        if (chart_output(t, data, chart, svg_given ? svg.c_str() : nullptr) != TOOL_OK) result = TOOL_FAULTS;
        if (chart || svg == "-") return result;  // standard output holds the chart alone
    }
    tool_value_print(t, table, by, csv);
    return result;
}

}  // namespace

const ToolCommand tool_value_command = {
    "value",
    "[--by set|sport|year] [--condition M|N|V] [--csv | --chart]\n                     [--svg FILE] [--cost] [DIR]",
    "the owned cards' worth by date",
    kHelp,
    {{"by", "WHAT", "set|sport|year"}, {"condition", "C"}, {"csv"}, {"chart"}, {"svg", "FILE"}, {"cost"}},
    {},
    {ToolOperand::folder},
    value};

// vlmtool value: the worth of the owned cards on every date of the price
// history, in total or by set, sport or year.
#include "tool/vlmtool.h"
#include "tool/chart.h"
#include "tool/csv.h"
#include "tool/internal.h"
#include "tool/prices.h"
#include "model/history.h"

#include "store/db.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kHelp =
    "Prints the worth of the owned cards of the collection in DIR (quantity in\n"
    "each condition times that condition's book price, set cards included) on\n"
    "every date on which a price changed, oldest first, after the worth from\n"
    "before the price history began (\"before\"), each with the change from the\n"
    "row before. Columns: date, worth, change and, with --by, the set (in the\n"
    "order of the set list), sport letter or year. A card or entry whose price\n"
    "is not a number or is below 0 is refused (vlmtool check names it), exit 1.\n"
    "  --by WHAT        one row per set, sport or year on each date\n"
    "  --condition C    only the quantities and prices of Mint, Near Mint or Very Good\n"
    "  --csv            CSV with a header row instead of plain columns\n"
    "  --chart          a chart of the worth by date in place of the columns (with\n"
    "                   --by, of the total of all), as wide as the terminal; under\n"
    "                   40 columns, a bar across for each date\n"
    "  --svg FILE       the chart as an SVG image in FILE (with --by, a line for\n"
    "                   each), beside the columns or --chart; - is standard\n"
    "                   output (the image alone); a file FILE is replaced, a\n"
    "                   link is refused\n";

struct Group {
    std::vector<double> worth;  // by date, "before" first
};

std::string money(double v)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return std::string(buf) == "-0.00" ? "0.00" : buf;
}

std::string signed_money(double v)
{
    std::string m = money(v);
    return m[0] == '-' || m == "0.00" ? m : "+" + m;
}


int value(VlmTool& t, const ToolArgs& args)
{
    bool csv = args.has("csv"), chart = args.has("chart"), svg_given = args.has("svg");
    const std::string &by = args.value("by"), &cond = args.value("condition"), &svg = args.value("svg");
    if (csv && chart) return tool_usage_error(t, args, "--csv and --chart both take standard output; give one of them");
    if (svg_given && svg == "-" && (csv || chart))
        return tool_usage_error(t, args, "--svg - takes standard output, as --%s does; give one of them",
                                csv ? "csv" : "chart");
    int only = -1;  // one condition, or all three
    if (args.has("condition")) {
        const char* const letters[3] = {"M", "N", "V"};
        for (int k = 0; k < 3; ++k)
            if (cond == letters[k] || cond == csv_lower(letters[k])) only = k;
        if (only < 0) return tool_usage_error(t, args, "--condition takes M, N or V, not %s", cond.c_str());
    }
    int index = tool_open_index(t);
    if (index < 0) return TOOL_FAULTS;
    std::vector<IndexedSet> sets = indexed_sets(index);
    db_close(index);

    // The owned cards of every set, with their group.
    struct Owned {
        std::string key;  // history_card
        Group* group;
        double qty[3];
        float price[3];  // now, then before the history began
    };
    std::vector<Owned> owned;
    int result = TOOL_OK;
    // By label ("" when not split): sets in the order of the set list (the
    // index's key order), sports and years in the order of their labels.
    std::map<std::string, Group> groups;
    std::vector<std::string> order;  // of the labels, with --by set
    bool refused = false;            // a price that is not a number or is below 0
    for (const IndexedSet& s : sets) {
        int slot = tool_open_set(t, s);
        if (slot < 0) {
            result = TOOL_FAULTS;
            continue;
        }
        std::string label;
        if (by == "set")
            label = csv_year_text(s.entry.year) + " " + utf8_of_field(s.entry.abbrev, 5) + " " +
                    utf8_of_field(s.entry.name, 26);
        else if (by == "sport") label = utf8_of_field(s.entry.abbrev, 1);
        else if (by == "year") label = std::to_string(1900 + s.entry.year);
        auto [at, fresh] = groups.try_emplace(label);
        if (fresh) order.push_back(label);
        Group& g = at->second;
        CardRec c;
        db_set_pos(slot, 0);  // record 0 is the header record
        while (db_next(slot, &c) == 0) {
            if (!tool_prices_sound(t, s, c)) refused = true;
            Owned o{history_card(s.entry.year, s.entry.abbrev, c), &g, {}, {}};
            bool any = false;
            for (int k = 0; k < 3; ++k) {
                int q = card_qty(c, k);
                o.qty[k] = (only < 0 || only == k) && q > 0 ? q : 0;
                o.price[k] = card_price(c, k);
                any = any || o.qty[k] > 0;
            }
            if (any) owned.push_back(std::move(o));
        }
        db_close(slot);
    }
    if (groups.empty()) {
        groups[""];
        order = {""};
    }
    if (by != "set") {
        order.clear();
        for (const auto& [label, g] : groups) order.push_back(label);
    }
    std::sort(owned.begin(), owned.end(), [](const Owned& a, const Owned& b) { return a.key < b.key; });

    // Every date of the history, and each group's worth on it: a card
    // counts at its first entry before its first dated one (at its price
    // now without a history), then at each dated one. The second pass adds
    // each group's changes by date; their running sum gives the worth.
    std::vector<uint32_t> days{HISTORY_BEFORE};
    int hist = tool_open_history(t);
    if (hist == -2) return TOOL_FAULTS;
    if (hist >= 0) {
        std::vector<std::string> keys;
        keys.reserve(owned.size());
        for (const Owned& o : owned) keys.push_back(o.key);
        std::vector<char> first(owned.size(), 0);  // 1: a dated entry's prices, 2: the "before" entry's
        int skipped = history_scan(hist, keys, [&](int card, const HistoryRec& rec) {
            if (!tool_history_prices_sound(t, rec)) refused = true;
            HistoryEntry e = history_entry(rec);
            if (!e.before && e.day != days.back()) days.push_back(e.day);  // the file is in date order
            if (card < 0 || first[card] == 2 || (!e.before && first[card] == 1)) return;
            std::copy(e.price, e.price + 3, owned[card].price);
            first[card] = e.before ? 2 : 1;
        });
        result = tool_history_skipped(t, skipped, result);
        for (auto& [label, g] : groups) g.worth.assign(days.size(), 0.0);
        std::vector<std::array<float, 3>> now(owned.size());
        for (size_t i = 0; i < owned.size(); ++i) std::copy(owned[i].price, owned[i].price + 3, now[i].begin());
        size_t at = 0;
        history_scan(hist, keys, [&](int card, const HistoryRec& rec) {
            if (rec.kind == HISTORY_KIND_BEFORE || card < 0) return;
            HistoryEntry e = history_entry(rec);
            while (days[at] != e.day) ++at;
            const Owned& o = owned[card];
            for (int k = 0; k < 3; ++k) {
                o.group->worth[at] += o.qty[k] * (static_cast<double>(e.price[k]) - now[card][k]);
                now[card][k] = e.price[k];
            }
        });
        db_close(hist);
    }
    if (refused) {
        tool_error(t, "value: no worth of a collection with such prices (vlmtool check names every fault)");
        return TOOL_FAULTS;
    }
    for (auto& [label, g] : groups) g.worth.resize(days.size(), 0.0);  // without a history: "before" alone
    for (const Owned& o : owned)
        for (int k = 0; k < 3; ++k) o.group->worth[0] += o.qty[k] * static_cast<double>(o.price[k]);
    for (auto& [label, g] : groups)
        for (size_t d = 1; d < days.size(); ++d) g.worth[d] += g.worth[d - 1];

    if (chart || svg_given) {
        ChartData data{days, {}, by, only};
        for (const std::string& label : order) data.series.push_back({label, groups[label].worth});
        if (chart_output(t, data, chart, svg_given ? svg.c_str() : nullptr) != TOOL_OK) result = TOOL_FAULTS;
        if (chart || svg == "-") return result;  // standard output holds the chart alone
    }

    if (csv) std::fprintf(t.out, "date,worth,change%s%s\r\n", by.empty() ? "" : ",", by.c_str());
    for (size_t d = 0; d < days.size(); ++d) {
        for (const std::string& label : order) {
            const Group& g = groups[label];
            double change = d == 0 ? 0.0 : g.worth[d] - g.worth[d - 1];
            std::string date = history_day_text(days[d]);
            if (csv)
                std::fprintf(t.out, "%s,%s,%s%s%s\r\n", date.c_str(), money(g.worth[d]).c_str(),
                             signed_money(change).c_str(), by.empty() ? "" : ",",
                             by.empty() ? "" : csv_text_cell(label).c_str());
            else
                std::fprintf(t.out, "%-10s %14s %14s%s%s\n", date.c_str(), money(g.worth[d]).c_str(),
                             signed_money(change).c_str(), by.empty() ? "" : "  ", label.c_str());
        }
    }
    return result;
}

}  // namespace

const ToolCommand tool_value_command = {
    "value",
    "[--by set|sport|year] [--condition M|N|V] [--csv | --chart]\n                     [--svg FILE] [DIR]",
    "the owned cards' worth by date",
    kHelp,
    {{"by", "WHAT", "set|sport|year"}, {"condition", "C"}, {"csv"}, {"chart"}, {"svg", "FILE"}},
    {},
    {ToolOperand::folder},
    value};

// vlmtool value: the worth of the owned cards by date and group, and what
// was paid for them beside their worth (--cost), each computed apart from
// its printing.
#pragma once

#include "tool/internal.h"

#include <cstdint>
#include <string>
#include <vector>

// The groups of --by: "" (the whole collection), "set", "sport" or "year".
// One group's worth on every date of its table.
struct ValueSeries {
    std::string label;          // "" when not split; "91 BTOPP Topps", "B" or "1991"
    std::vector<double> worth;  // by date, the worth from before the history first
    double graded = 0;          // of each worth, the graded copies at their own price
};

struct ValueTable {
    std::vector<uint32_t> days;       // HISTORY_BEFORE, then every date of the history
    std::vector<ValueSeries> series;  // by set: in the set list's order; else by label
    bool graded = false;              // some copy counts at its graded price
    bool refused = false;             // a price that is not a number or is below 0
    bool usable = false;              // the worth was found: no refusal, every file read that is needed
};

// The worth of the owned cards of the collection on every date, grouped
// by by, of one condition only (0 to 2) or all three (-1): a card's
// quantity in each condition times that condition's price on the day; a
// card whose details give a graded price counts one copy of its best owned
// condition at that price on every day instead. TOOL_OK, or TOOL_FAULTS
// with the reasons on err (a set or the history that could not be read,
// entries left out, a price refused).
int tool_value_table(VlmTool& t, const std::string& by, int condition, ValueTable& table);
// The table as plain columns (date, worth, change, the graded part when a
// copy counts at its graded price, the group) or as CSV.
void tool_value_print(VlmTool& t, const ValueTable& table, const std::string& by, bool csv);

// What was paid for a group's owned cards beside their worth now, in cents.
struct CostRow {
    std::string label;       // the group ("total" for the whole)
    int cards = 0;           // owned cards
    int paid_cards = 0;      // of them, those whose purchase price is known
    int64_t paid = 0;        // what was paid for those
    int64_t paid_worth = 0;  // what those are worth now
    int64_t worth = 0;       // what all the owned cards are worth now
    int64_t graded = 0;      // of worth, the graded copies at their own price
    int64_t profit() const { return paid_worth - paid; }
};

struct CostTable {
    std::vector<CostRow> rows;  // by group, as ValueTable's series
    CostRow total;
    bool refused = false, usable = false;  // as ValueTable's
};

// The cost table of the collection, grouped by by ("set" when empty), at
// the cards' prices now. A card's purchase price is what was paid for the
// copies its record counts, all together. TOOL_OK or TOOL_FAULTS, as
// tool_value_table.
int tool_cost_table(VlmTool& t, const std::string& by, CostTable& table);
void tool_cost_print(VlmTool& t, const CostTable& table, const std::string& by, bool csv);

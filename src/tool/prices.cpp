// vlmtool: prices that a reading of the collection refuses.
#include "tool/prices.h"

#include <cmath>
#include <string>

namespace {

// Tests the three condition prices of a card record or a history entry and names on the error
// output what it refuses. Both checks share fault_of, whose empty answer means sound. The card
// check goes through all three conditions, so each bad price is named; the history check stops at
// the first bad one.
const char* const kConditions[3] = {"Mint", "Near Mint", "Very Good"};

// "" for a sound price, else what is wrong with it.
std::string fault_of(float p)
{
    // Tested first: NaN compares false with everything, so the test for below 0 would let it pass.
    // Infinities stop here too.
    if (!std::isfinite(p)) return "is not a number";
    if (p < 0) return "is below 0";
    return "";
}

}  // namespace

bool tool_prices_sound(VlmTool& t, const IndexedSet& set, const CardRec& card)
{
    bool sound = true;
    for (int k = 0; k < 3; ++k) {
        std::string why = fault_of(card_price(card, k));
        if (why.empty()) continue;
        tool_error(t, "%s: card %s: its %s price %s (%g); refused", set.path.c_str(),
                   history_card_text(history_card(set.entry.year, set.entry.abbrev, card)).c_str(), kConditions[k],
                   why.c_str(), static_cast<double>(card_price(card, k)));
        sound = false;
    }
    return sound;
}

bool tool_history_prices_sound(VlmTool& t, const HistoryRec& rec)
{
    HistoryEntry e = history_entry(rec);
    for (int k = 0; k < 3; ++k) {
        std::string why = fault_of(e.price[k]);
        if (why.empty()) continue;
        tool_error(t, "%s%s: the entry of %s for %s: its %s price %s (%g); refused", t.dir.c_str(), HISTORY_FILE,
                   history_card_text(history_card(rec)).c_str(), history_day_text(history_rec_day(rec)).c_str(),
                   kConditions[k], why.c_str(), static_cast<double>(e.price[k]));
        return false;
    }
    return true;
}

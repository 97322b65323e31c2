// Fuzz target: a PRICEHIS.HIS of arbitrary bytes opened and read as every
// reader of the history reads it: the scan over all cards, one card's
// entries and the prices in force on a day by them.
#include "model/history.h"
#include "store/db.h"
#include "support/sim_fs.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SimFs fs;
    fs.put(HISTORY_FILE, std::vector<uint8_t>(data, data + size));
    db_reset();
    model_reset();
    history_reset();
    db_set_io(&fs);
    int s = db_open(history_def(""));
    if (s >= 0) {
        // The cards it names, as a collection would list them (sorted, one each).
        std::vector<std::string> cards;
        HistoryRec h;
        for (int ok = db_first(s, &h); ok == 0 && cards.size() < 64; ok = db_next(s, &h))
            cards.push_back(history_card(h));
        std::sort(cards.begin(), cards.end());
        cards.erase(std::unique(cards.begin(), cards.end()), cards.end());
        uint32_t last_day = 0;
        history_scan(s, cards, [&](int card, const HistoryRec& rec) {
            if (card >= static_cast<int>(cards.size())) __builtin_trap();
            last_day = history_rec_day(rec);
            history_day_text(last_day);
        });
        for (const std::string& card : cards) {
            CardRec c{};
            std::memcpy(c.number, card.data() + 6, 2);
            std::memcpy(c.type, card.data() + 8, 2);
            std::vector<HistoryEntry> entries =
                history_of(s, static_cast<uint8_t>(card[0]), card.data() + 1, card_number(c), c.type);
            float out[3];
            history_price_on(entries, last_day, out);
            history_price_on(entries, HISTORY_BEFORE, out);
            std::vector<HistoryEntry> kept;
            for (const HistoryEntry& e : entries) history_keep_deciding(kept, e, last_day);
        }
        db_close(s);
    }
    db_reset();
    return 0;
}

// What the history knows of a card when a change is noted: whether it has
// entries, and its last dated day. A few cards are looked up one by one;
// past a certain cost the history reads its file once instead. Both ways
// must give the same answers, unsound records included.
#include "model/history.h"
#include "store/db.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

DirEntry set_of(uint8_t year, const char* abbrev)
{
    DirEntry e{};
    e.year = year;
    std::memcpy(e.abbrev, abbrev, 5);
    return e;
}

CardRec card(uint16_t number)
{
    CardRec c{};
    card_set_number(c, number);
    std::memcpy(c.type, "  ", 2);
    return c;
}

HistoryRec rec(uint32_t day, const DirEntry& set, uint16_t number, uint8_t kind, float mint = 1.0f)
{
    HistoryRec h{};
    for (int i = 0; i < 4; ++i) h.day[i] = static_cast<uint8_t>(day >> (24 - 8 * i));
    h.year = set.year;
    std::memcpy(h.abbrev, set.abbrev, 5);
    h.number[0] = static_cast<uint8_t>(number >> 8);
    h.number[1] = static_cast<uint8_t>(number);
    std::memcpy(h.type, "  ", 2);
    h.kind = kind;
    std::memcpy(h.price[0], &mint, 4);
    return h;
}

// Whether the noted change of card wrote a "before" entry (so: whether the
// history took the card for one without entries).
bool wrote_before(const std::string& dir, const DirEntry& set, uint16_t number, uint32_t day)
{
    int before = db_count(db_open(history_def(dir)));
    db_close_all();
    EXPECT_EQ(history_begin(dir), 0);
    history_note(set, card(number), card(number), day, false);
    EXPECT_EQ(history_write(), 0);
    history_kept();
    history_end();
    int slot = db_open(history_def(dir));
    int added = db_count(slot) - before;
    db_close_all();
    EXPECT_TRUE(added == 1 || added == 2) << number;
    return added == 2;
}

TEST(HistoryTaken, CardsLookedUpOneByOneOrByOnePassAgree)
{
    db_reset();
    TempDir dir;
    std::string d = dir.path() + "/";
    DirEntry fill = set_of(90, "FILL "), spec = set_of(91, "SPEC ");
    // 30 000 cards priced on days 10 to 40: enough records that a few
    // look-ups cost less than a pass, and not many more.
    std::vector<HistoryRec> recs;
    for (uint32_t day : {10u, 20u, 30u, 40u})
        for (uint16_t n = 1; n <= 30000; ++n) recs.push_back(rec(day, fill, n, HISTORY_KIND_PRICE));
    struct Case {
        uint16_t number;
        bool has;
        uint32_t latest;
    };
    const std::vector<Case> cases = {
        {1, true, 30},  // priced on days 10, 20 and 30
        {2, true, 20},  // before and price on day 20
        {3, true, 0},   // a "before" entry alone
        {4, true, 10},  // its day-40 price is not a number
        {5, true, 0},   // a kind no program writes
        {6, false, 0},  // no entries
        {7, true, 0},   // a day no program writes (0)
    };
    for (uint32_t day : {10u, 20u, 30u}) recs.push_back(rec(day, spec, 1, HISTORY_KIND_PRICE));
    recs.push_back(rec(20, spec, 2, HISTORY_KIND_BEFORE));
    recs.push_back(rec(20, spec, 2, HISTORY_KIND_PRICE));
    recs.push_back(rec(30, spec, 3, HISTORY_KIND_BEFORE));
    recs.push_back(rec(10, spec, 4, HISTORY_KIND_PRICE));
    recs.push_back(rec(40, spec, 4, HISTORY_KIND_PRICE, std::nanf("")));
    recs.push_back(rec(40, spec, 5, 7));
    recs.push_back(rec(0, spec, 7, HISTORY_KIND_PRICE));
    std::sort(recs.begin(), recs.end(), [](const HistoryRec& a, const HistoryRec& b) {
        return std::memcmp(&a, &b, HISTORY_KEY_LENGTH) < 0;
    });
    ASSERT_EQ(db_create_with(history_def(d), recs.data(), static_cast<int>(recs.size())), 0);

    // Looked up one by one, on a fresh taking each time (a change notes
    // the card and, when it has no entries, its prices before).
    for (const Case& c : cases) {
        ASSERT_EQ(history_begin(d), 0);
        EXPECT_EQ(history_latest(spec, card(c.number)), c.latest) << c.number;
        history_end();
    }
    for (uint16_t number : {3, 5, 6, 7})
        EXPECT_EQ(wrote_before(d, spec, number, 50), number == 6) << number;

    // Cards 3, 5, 6 and 7 are now priced on day 50. One taking asked of many cards: the first few are looked up, the rest
    // come from one pass over the file; asked again, the same answers.
    ASSERT_EQ(history_begin(d), 0);
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases)
            EXPECT_EQ(history_latest(spec, card(c.number)), c.number == 1 || c.number == 2 || c.number == 4 ? c.latest : 50u)
                << "round " << round << ", card " << c.number;
        for (uint16_t n = 1; n <= 400; ++n) ASSERT_EQ(history_latest(fill, card(n)), 40u) << n;
    }
    EXPECT_EQ(history_latest(fill, card(30001)), 0u);
    history_end();
    db_close_all();
}

}  // namespace

// The price history: day numbers, the history written by import-prices and
// import, both or neither after a failed write, the worth by date of value,
// and collections that read-only commands leave byte for byte as they were.
#include "tool/support.h"
#include "model/history.h"
#include "dates/dates.h"

#include <filesystem>
#include <limits>
#include <map>
#include <sstream>

namespace {

// Day numbers: 1900-01-01 is day 1, and day order is date order.
TEST(HistoryDays, NumbersTextsAndRefusals)
{
    EXPECT_EQ(history_day(1900, 1, 1), 1u);
    EXPECT_EQ(history_day(1900, 3, 1), 60u);  // 1900 is no leap year
    EXPECT_EQ(history_day(1901, 1, 1), 366u);
    EXPECT_EQ(history_day(2000, 3, 1) - history_day(2000, 2, 28), 2u);  // 2000 is one
    EXPECT_EQ(history_day_text(HISTORY_BEFORE), "before");
    // Every day of the range and back, in order.
    uint32_t last = 0;
    for (int y = 1900; y <= 2155; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= days_in_month(y, m); ++d) {
                uint32_t n = history_day(y, m, d);
                ASSERT_EQ(n, last + 1) << y << "-" << m << "-" << d;
                int yy, mm, dd;
                history_date(n, yy, mm, dd);
                ASSERT_TRUE(yy == y && mm == m && dd == d) << n;
                last = n;
            }
    EXPECT_GT(last, 65535u);  // the reason the day takes four bytes
    struct Case {
        const char* text;
        bool ok;
    };
    for (const Case& c : std::vector<Case>{{"2024-02-29", true},
                                           {"1900-01-01", true},
                                           {"2155-12-31", true},
                                           {"2023-02-29", false},
                                           {"1899-12-31", false},
                                           {"2156-01-01", false},
                                           {"2024-1-01", false},
                                           {"2024-01-01x", false},
                                           {"2024/01/01", false},
                                           {"", false}}) {
        uint32_t day = 0;
        EXPECT_EQ(history_parse_day(c.text, day), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(history_day_text(day), c.text);
        }
    }
}

const char* const kHeader =
    "year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,price_very_good,"
    "quantity_mint,quantity_near_mint,quantity_very_good\r\n";

class HistoryTest : public VlmtoolTest {
protected:
    // Two sets: 91 BTOPP with a set card, owned cards and one not owned;
    // 92 FFLEE with a card of a negative quantity, which counts as none.
    void small_collection()
    {
        abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer")});
        DirEntry a = set_rec(91, "BTOPP", "Topps"), b = set_rec(92, "FFLEE", "Fleer");
        sets({a, b});
        card_file(a, {{0, "1A", "Wax Box", ' ', 10, 8, 6, 1, 0, 0},
                      {1, "  ", "Ann", 'R', 1.5f, 1, 0.5f, 2, 1, 0},
                      {2, "A ", "Bob", ' ', 0.25f, 0.2f, 0.1f, 0, 0, 3},
                      {3, "  ", "Cy", ' ', 5, 4, 3, 0, 0, 0}});
        card_file(b, {{5, "  ", "Ren", ' ', 2, 1.5f, 1, 1, 1, 1}, {6, "  ", "Neg", ' ', 4, 4, 4, -1, 0, 0}});
        db_close_all();
        db_reset();
    }
    ToolRun prices(const std::string& date, const std::string& rows)
    {
        write_file(dir.file("p.csv"), rows);
        std::vector<std::string> args{"import-prices"};
        if (!date.empty()) args.insert(args.end(), {"--date", date});
        args.insert(args.end(), {dir.file("p.csv"), dir.path()});
        return tool(args);
    }
    // A card's history as the file holds it.
    std::vector<HistoryEntry> entries(uint8_t year, const char* abbrev, uint16_t number, const char* type)
    {
        db_reset();
        int s = history_open(dir.path() + "/");
        if (s < 0) return {};
        std::vector<HistoryEntry> e = history_of(s, year, abbrev, number, type);
        db_close(s);
        db_reset();
        return e;
    }
    static void expect_entry(const HistoryEntry& e, const char* day, float m, float n, float v)
    {
        EXPECT_EQ(e.before ? "before" : history_day_text(e.day), day);
        EXPECT_FLOAT_EQ(e.price[0], m);
        EXPECT_FLOAT_EQ(e.price[1], n);
        EXPECT_FLOAT_EQ(e.price[2], v);
    }
    std::map<std::string, std::string> files()
    {
        std::map<std::string, std::string> s;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.is_regular_file() && !e.path().filename().string().ends_with(".csv"))
                s[e.path().filename().string()] = read_file(e.path().string());
        return s;
    }
    std::string history_path() { return dir.file(HISTORY_FILE); }
};

TEST_F(HistoryTest, ImportPricesRecordsEveryChangeWithItsDate)
{
    small_collection();
    // A dry run and a run that changes nothing make no history.
    write_file(dir.file("p.csv"), "91,BTOPP,1,,2.00,,\n");
    ToolRun dry = tool({"import-prices", "--dry-run", "--date", "2024-01-15", dir.file("p.csv"), dir.path()});
    EXPECT_EQ(dry.code, TOOL_OK) << dry.err;
    EXPECT_FALSE(exists(history_path()));
    EXPECT_EQ(prices("2024-01-15", "91,BTOPP,1,,1.50,1,0.5\n").code, TOOL_OK);
    EXPECT_FALSE(exists(history_path()));

    ToolRun first = prices("2024-01-15", "91,BTOPP,1,,2.00,,\n91,BTOPP,2,A,,,\n");
    EXPECT_EQ(first.code, TOOL_OK) << first.err;
    ASSERT_TRUE(exists(history_path()));
    // A later guide, and a second one of the same day that replaces it.
    EXPECT_EQ(prices("2024-02-01", "91,BTOPP,1,,3.00,1.50,\n").code, TOOL_OK);
    EXPECT_EQ(prices("2024-02-01", "91,BTOPP,1,,3.50,,\n92,FFLEE,5,,,,0.75\n").code, TOOL_OK);
    auto ann = entries(91, "BTOPP", 1, "  ");
    ASSERT_EQ(ann.size(), 3u);
    expect_entry(ann[0], "before", 1.5f, 1, 0.5f);
    expect_entry(ann[1], "2024-01-15", 2, 1, 0.5f);
    expect_entry(ann[2], "2024-02-01", 3.5f, 1.5f, 0.5f);
    auto ren = entries(92, "FFLEE", 5, "  ");
    ASSERT_EQ(ren.size(), 2u);
    expect_entry(ren[0], "before", 2, 1.5f, 1);
    expect_entry(ren[1], "2024-02-01", 2, 1.5f, 0.75f);
    EXPECT_TRUE(entries(91, "BTOPP", 2, "A ").empty());  // its row changed nothing

    // Without --date, the day of the clock.
    date_set_clock([] { return ClockReading{2025, 6, 30, 12, 0, 0, 0}; });
    EXPECT_EQ(prices("", "91,BTOPP,2,A,0.30,,\n").code, TOOL_OK);
    date_set_clock({});
    auto bob = entries(91, "BTOPP", 2, "A ");
    ASSERT_EQ(bob.size(), 2u);
    expect_entry(bob[1], "2025-06-30", 0.3f, 0.2f, 0.1f);

    // The history command, "before" first; the abbreviation in any case.
    ToolRun h = tool({"history", "1991", "btopp", "1", dir.path()});
    EXPECT_EQ(h.code, TOOL_OK) << h.err;
    auto w = words_of(h.out);
    ASSERT_EQ(w.size(), 5u) << h.out;
    EXPECT_EQ(w[2], (std::vector<std::string>{"before", "1.50", "1.00", "0.50"}));
    EXPECT_EQ(w[3], (std::vector<std::string>{"2024-01-15", "2.00", "1.00", "0.50"}));
    EXPECT_EQ(w[4], (std::vector<std::string>{"2024-02-01", "3.50", "1.50", "0.50"}));
    ToolRun typed = tool({"history", "91", "BTOPP", "2", "A", dir.path()});
    EXPECT_EQ(typed.code, TOOL_OK) << typed.err;
    EXPECT_NE(typed.out.find("2025-06-30"), std::string::npos) << typed.out;
    EXPECT_EQ(tool({"history", "91", "BTOPP", "99", dir.path()}).code, TOOL_FAULTS);
    EXPECT_EQ(tool({"check", dir.path()}).out, "0 faults found\n");
}

TEST_F(HistoryTest, ImportRecordsPriceChangesAndNewCards)
{
    small_collection();
    write_file(dir.file("in.csv"), std::string(kHeader) +
                                       "91,BTOPP,Topps,1,,Ann,R,1.75,,,,,\r\n"    // a price
                                       "91,BTOPP,Topps,2,A,Bob,,,,,5,,\r\n"       // a quantity only
                                       "91,BTOPP,Topps,4,,Dee,,9,8,7,1,0,0\r\n"   // a new card
                                       "93,BNEWS,News,1,,Eve,,1,1,1,1,0,0\r\n");  // a new set
    ToolRun r = tool({"import", "--date", "2024-04-01", dir.file("in.csv"), dir.path()});
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    auto ann = entries(91, "BTOPP", 1, "  ");
    ASSERT_EQ(ann.size(), 2u);
    expect_entry(ann[0], "before", 1.5f, 1, 0.5f);
    expect_entry(ann[1], "2024-04-01", 1.75f, 1, 0.5f);
    EXPECT_TRUE(entries(91, "BTOPP", 2, "A ").empty());
    // A new card's prices start its history, with nothing from before.
    auto dee = entries(91, "BTOPP", 4, "  ");
    ASSERT_EQ(dee.size(), 1u);
    expect_entry(dee[0], "2024-04-01", 9, 8, 7);
    auto eve = entries(93, "BNEWS", 1, "  ");
    ASSERT_EQ(eve.size(), 1u);
    expect_entry(eve[0], "2024-04-01", 1, 1, 1);
    // A dry run writes nothing; a bad date is refused before anything.
    auto before = files();
    write_file(dir.file("in.csv"), std::string(kHeader) + "91,BTOPP,Topps,1,,Ann,R,4,,,,,\r\n");
    EXPECT_EQ(tool({"import", "--dry-run", "--date", "2024-05-01", dir.file("in.csv"), dir.path()}).code, TOOL_OK);
    ToolRun bad = tool({"import", "--date", "2024-02-30", dir.file("in.csv"), dir.path()});
    EXPECT_EQ(bad.code, TOOL_USAGE);
    EXPECT_NE(bad.err.find("2024-02-30"), std::string::npos) << bad.err;
    EXPECT_EQ(tool({"import-prices", "--date", dir.file("in.csv"), dir.path()}).code, TOOL_USAGE);
    EXPECT_EQ(files(), before);
}

// A guide over more sets than the store has slots is one transaction: with
// every write to the log after its first failing, the one commit stands
// (the next open replays it), and no set is left with its old price.
TEST_F(HistoryTest, AGuideOverManySetsIsOneTransaction)
{
    std::vector<DirEntry> all = many_sets(2 * DB_SLOTS);
    std::string rows;
    for (const DirEntry& e : all) rows += "91," + std::string(e.abbrev, 5) + ",1,,2.50,,\n";
    FailingWrites io(DB_LOG_NAME, 1);
    db_set_default_io(&io);
    ToolRun r = prices("2024-03-01", rows);
    db_set_default_io(nullptr);
    db_reset();
    EXPECT_NE(r.out.find(std::to_string(2 * DB_SLOTS) + " cards changed"), std::string::npos) << r.out << r.err;
    ASSERT_EQ(tool({"check", dir.path()}).code, TOOL_OK);
    for (const DirEntry& e : all) {
        std::string abbrev(e.abbrev, 5);
        std::string path = dir.file("91" + abbrev + ".DAT");
        EXPECT_FLOAT_EQ(card_price(read_all<CardRec>(path, 2)[1], COND_MINT), 2.5f) << abbrev;
        EXPECT_EQ(entries(91, abbrev.c_str(), 1, "  ").size(), 2u) << abbrev;
    }
}

// A write that fails anywhere in the transaction leaves the price and its
// history both as before; one that fails only after the commit (bringing
// the files up to date) leaves both changed, once the log is replayed.
TEST_F(HistoryTest, PriceAndHistoryBothOrNeither)
{
    struct Case {
        const char* failing;
        bool changed[2];  // both there after the next open: the first change, one to a history
    };
    // The first change makes the history beside (PRICEHIS.HIS-new) before
    // the commit; later ones write it in place, after the commit.
    for (const Case& c : std::vector<Case>{
             {"PRICEHIS.HIS", {false, true}}, {"VLMREDO.LOG", {false, false}}, {"91BTOPP.DAT", {true, true}}}) {
        SCOPED_TRACE(c.failing);
        for (bool had_history : {false, true}) {
            SCOPED_TRACE(had_history ? "with a history" : "the first change");
            bool changed = c.changed[had_history];
            for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(e.path());
            db_reset();
            small_collection();
            if (had_history) {
                ASSERT_EQ(prices("2024-01-01", "91,BTOPP,1,,2.00,,\n").code, TOOL_OK);
            }
            std::string old_history = exists(history_path()) ? read_file(history_path()) : "<none>";
            FailingWrites io(c.failing);
            db_set_default_io(&io);
            ToolRun r = prices("2024-03-01", "91,BTOPP,1,,4.00,,\n");
            db_set_default_io(nullptr);
            db_reset();
            // A failed transaction is a failure; a committed one that could
            // not be brought up to date stays in the log, and the next open
            // replays it.
            if (!changed) {
                EXPECT_EQ(r.code, TOOL_FAULTS) << r.out;
            }
            ToolRun check = tool({"check", dir.path()});
            ASSERT_EQ(check.code, TOOL_OK) << check.out;
            float mint = card_price(read_all<CardRec>(dir.file("91BTOPP.DAT"), 4)[2], COND_MINT);
            auto ann = entries(91, "BTOPP", 1, "  ");
            if (changed) {
                EXPECT_FLOAT_EQ(mint, 4);
                ASSERT_FALSE(ann.empty());
                expect_entry(ann.back(), "2024-03-01", 4, 1, 0.5f);
                EXPECT_EQ(ann.size(), had_history ? 3u : 2u);
            } else {
                EXPECT_FLOAT_EQ(mint, had_history ? 2 : 1.5f);
                EXPECT_EQ(exists(history_path()) ? read_file(history_path()) : "<none>", old_history);
                EXPECT_EQ(ann.size(), had_history ? 2u : 0u);
            }
        }
    }
}

TEST_F(HistoryTest, ValueByDateWorkedByHand)
{
    small_collection();
    // Without a history: the worth as it is, as "before".
    // Set card 10; Ann 2 x 1.50 + 1 x 1.00; Bob 3 x 0.10; Ren 2 + 1.50 + 1; Neg none.
    ToolRun none = tool({"value", dir.path()});
    EXPECT_EQ(none.code, TOOL_OK) << none.err;
    EXPECT_EQ(words_of(none.out), (std::vector<std::vector<std::string>>{{"before", "18.80", "0.00"}}));

    // The set card's Mint 10 -> 12 (+2); Cy, not owned, 5 -> 9 (nothing).
    ASSERT_EQ(prices("2024-01-15", "91,BTOPP,0,1A,12,,\n91,BTOPP,3,,9,,\n").code, TOOL_OK);
    // Ren's Very Good 1 -> 3 (+2); Bob's Very Good 0.10 -> 0.50 (3 x 0.40 = +1.20); Neg's all (nothing).
    ASSERT_EQ(prices("2024-03-01", "92,FFLEE,5,,,,3\n91,BTOPP,2,A,,,0.5\n92,FFLEE,6,,8,8,8\n").code, TOOL_OK);

    struct Case {
        std::vector<std::string> options;
        std::vector<std::vector<std::string>> rows;
    };
    const std::vector<Case> cases = {
        {{}, {{"before", "18.80", "0.00"}, {"2024-01-15", "20.80", "+2.00"}, {"2024-03-01", "24.00", "+3.20"}}},
        {{"--condition", "M"},
         {{"before", "15.00", "0.00"}, {"2024-01-15", "17.00", "+2.00"}, {"2024-03-01", "17.00", "0.00"}}},
        {{"--condition", "V"},
         {{"before", "1.30", "0.00"}, {"2024-01-15", "1.30", "0.00"}, {"2024-03-01", "4.50", "+3.20"}}},
        {{"--by", "year"},
         {{"before", "14.30", "0.00", "1991"},
          {"before", "4.50", "0.00", "1992"},
          {"2024-01-15", "16.30", "+2.00", "1991"},
          {"2024-01-15", "4.50", "0.00", "1992"},
          {"2024-03-01", "17.50", "+1.20", "1991"},
          {"2024-03-01", "6.50", "+2.00", "1992"}}},
        {{"--by", "sport", "--condition", "N"},
         {{"before", "1.00", "0.00", "B"},  // Ann's one Near Mint
          {"before", "1.50", "0.00", "F"},
          {"2024-01-15", "1.00", "0.00", "B"},
          {"2024-01-15", "1.50", "0.00", "F"},
          {"2024-03-01", "1.00", "0.00", "B"},
          {"2024-03-01", "1.50", "0.00", "F"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"value"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.path());
        ToolRun r = tool(args);
        EXPECT_EQ(r.code, TOOL_OK) << r.err;
        EXPECT_EQ(words_of(r.out), c.rows) << r.out;
    }
    ToolRun csv = tool({"value", "--by", "set", "--csv", dir.path()});
    EXPECT_EQ(csv.out,
              "date,worth,change,set\r\n"
              "before,14.30,0.00,91 BTOPP Topps\r\n"
              "before,4.50,0.00,92 FFLEE Fleer\r\n"
              "2024-01-15,16.30,+2.00,91 BTOPP Topps\r\n"
              "2024-01-15,4.50,0.00,92 FFLEE Fleer\r\n"
              "2024-03-01,17.50,+1.20,91 BTOPP Topps\r\n"
              "2024-03-01,6.50,+2.00,92 FFLEE Fleer\r\n");
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"value", "--by", "team", dir.path()}, {"value", "--condition", "X", dir.path()}, {"value", "--by"}})
        EXPECT_EQ(tool(bad).code, TOOL_USAGE) << bad[1];
}

// Only a card's first change keeps its old prices ("before"), whichever
// days its earlier changes fell on and however many runs made them.
TEST_F(HistoryTest, OnlyTheFirstChangeKeepsTheOldPrices)
{
    small_collection();
    ASSERT_EQ(prices("2024-01-01", "91,BTOPP,1,,2,,\n").code, TOOL_OK);
    ASSERT_EQ(prices("2024-02-01", "91,BTOPP,3,,6,,\n92,FFLEE,5,,3,,\n").code, TOOL_OK);
    ASSERT_EQ(prices("2024-03-01", "91,BTOPP,1,,4,,\n").code, TOOL_OK);
    ASSERT_EQ(prices("2024-04-01", "91,BTOPP,1,,5,,\n91,BTOPP,3,,7,,\n92,FFLEE,5,,4,,\n92,FFLEE,6,,1,,\n").code,
              TOOL_OK);
    struct Want {
        uint8_t year;
        const char* abbrev;
        uint16_t number;
        size_t entries;  // "before" and the dated ones
    };
    for (const Want& w :
         std::vector<Want>{{91, "BTOPP", 1, 4}, {91, "BTOPP", 3, 3}, {92, "FFLEE", 5, 3}, {92, "FFLEE", 6, 2}}) {
        auto e = entries(w.year, w.abbrev, w.number, "  ");
        ASSERT_EQ(e.size(), w.entries) << w.abbrev << " " << w.number;
        EXPECT_TRUE(e[0].before);
        for (size_t i = 1; i < e.size(); ++i) EXPECT_FALSE(e[i].before) << w.abbrev << " " << w.number;
    }
    EXPECT_EQ(tool({"check", dir.path()}).out, "0 faults found\n");
}

// A guide of a day before a card's latest prices (a month imported late)
// goes to the history only: the later prices stay on the card, the
// conditions it does not give keep the prices in force on its day, and
// value ends on the worth the collection has now.
TEST_F(HistoryTest, AGuideOfADayGoneByGoesToTheHistoryOnly)
{
    small_collection();
    ASSERT_EQ(prices("2024-02-01", "91,BTOPP,1,,2,1.25,\n").code, TOOL_OK);
    ASSERT_EQ(prices("2024-05-01", "91,BTOPP,1,,5,3,\n").code, TOOL_OK);
    ToolRun late = prices("2024-03-01", "91,BTOPP,1,,3,,\n91,BTOPP,2,A,0.5,,\n");
    EXPECT_EQ(late.code, TOOL_OK) << late.err;
    EXPECT_NE(late.out.find("kept 91 BTOPP 1 \"\" for 2024-03-01 in the history: Mint 3.00; those of 2024-05-01 stay"),
              std::string::npos)
        << late.out;
    EXPECT_NE(late.out.find("1 card changed"), std::string::npos) << late.out;  // Bob, without a later price
    EXPECT_NE(late.out.find("1 card kept prices of 2024-03-01 in the history only"), std::string::npos) << late.out;
    auto cards = read_all<CardRec>(dir.file("91BTOPP.DAT"), 4);  // the header record, the set card, Ann, Bob
    EXPECT_FLOAT_EQ(card_price(cards[2], COND_MINT), 5);
    EXPECT_FLOAT_EQ(card_price(cards[2], COND_NEAR_MINT), 3);
    EXPECT_FLOAT_EQ(card_price(cards[3], COND_MINT), 0.5f);
    auto ann = entries(91, "BTOPP", 1, "  ");
    ASSERT_EQ(ann.size(), 4u);
    expect_entry(ann[0], "before", 1.5f, 1, 0.5f);
    expect_entry(ann[1], "2024-02-01", 2, 1.25f, 0.5f);
    expect_entry(ann[2], "2024-03-01", 3, 1.25f, 0.5f);  // Near Mint as in force that day
    expect_entry(ann[3], "2024-05-01", 5, 3, 0.5f);

    // The checklist import too: the quantity changes, the price waits in the history.
    write_file(dir.file("in.csv"), std::string(kHeader) + "91,BTOPP,Topps,1,,Ann,R,4,,,7,,\r\n");
    ToolRun imp = tool({"import", "--date", "2024-04-01", dir.file("in.csv"), dir.path()});
    EXPECT_EQ(imp.code, TOOL_OK) << imp.err;
    EXPECT_NE(imp.out.find("kept for 2024-04-01 in the history only"), std::string::npos) << imp.out;
    cards = read_all<CardRec>(dir.file("91BTOPP.DAT"), 4);
    EXPECT_EQ(card_qty(cards[2], COND_MINT), 7);
    EXPECT_FLOAT_EQ(card_price(cards[2], COND_MINT), 5);
    ann = entries(91, "BTOPP", 1, "  ");
    ASSERT_EQ(ann.size(), 5u);
    expect_entry(ann[3], "2024-04-01", 4, 1.25f, 0.5f);

    // The last row of value is the worth of the collection as it is now.
    ToolRun v = tool({"value", dir.path()});
    ASSERT_EQ(v.code, TOOL_OK) << v.err;
    auto rows = words_of(v.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()[0], "2024-05-01");
    // Set card 1 x 10, Ann 7 x 5.00 + 1 x 3.00, Bob 3 x 0.10, Ren 2 + 1.50 + 1.
    EXPECT_EQ(rows.back()[1], "52.80");
    EXPECT_EQ(tool({"check", dir.path()}).out, "0 faults found\n");
}

// check reads the history: a card deleted after its history began is said,
// not a fault; entries no program writes are faults.
TEST_F(HistoryTest, CheckReadsTheHistory)
{
    small_collection();
    ASSERT_EQ(prices("2024-01-15", "91,BTOPP,1,,2.00,,\n91,BTOPP,3,,6,,\n").code, TOOL_OK);
    ASSERT_EQ(prices("2024-02-15", "91,BTOPP,3,,7,,\n").code, TOOL_OK);
    EXPECT_EQ(tool({"check", dir.path()}).out, "0 faults found\n");
    // Cy (card 3) leaves the collection; its three entries stay.
    db_reset();
    DbDef def = card_def();
    std::snprintf(def.name, sizeof def.name, "%s", dir.file("91BTOPP.DAT").c_str());
    int cards = db_open(def);
    ASSERT_GE(cards, 0);
    CardRec key{}, found;
    card_set_number(key, 3);
    std::memcpy(key.type, "  ", 2);
    ASSERT_EQ(db_find(cards, &key, &found), 0);
    ASSERT_EQ(db_delete(cards), 0);
    db_close_all();
    ToolRun gone = tool({"check", dir.path()});
    EXPECT_EQ(gone.code, TOOL_OK) << gone.out;
    EXPECT_NE(gone.out.find("PRICEHIS.HIS: note: 3 entries of 1 card deleted from the collection, first 91 BTOPP 3"),
              std::string::npos)
        << gone.out;

    // Crafted entries: an unknown kind, a second "before" entry (on a day
    // without a change of its card, so two faults), one more on such a
    // day, a day past 2155.
    db_reset();
    int h = history_open(dir.path() + "/");
    ASSERT_GE(h, 0);
    HistoryRec first;
    ASSERT_EQ(db_first(h, &first), 0);  // Ann's "before" entry of 2024-01-15
    ASSERT_EQ(first.kind, HISTORY_KIND_BEFORE);
    auto crafted = [&](uint32_t day, uint16_t number, uint8_t kind) {
        HistoryRec r = first;
        for (int i = 0; i < 4; ++i) r.day[i] = static_cast<uint8_t>(day >> (24 - 8 * i));
        r.number[0] = static_cast<uint8_t>(number >> 8);
        r.number[1] = static_cast<uint8_t>(number);
        r.kind = kind;
        EXPECT_EQ(db_insert(h, &r), 0);
    };
    crafted(history_day(2024, 1, 15), 1, 7);
    crafted(history_day(2024, 2, 15), 1, HISTORY_KIND_BEFORE);
    crafted(history_day(2024, 3, 1), 5, HISTORY_KIND_BEFORE);
    crafted(HISTORY_LAST_DAY + 1, 5, HISTORY_KIND_PRICE);
    HistoryRec nan = first;  // Ann on 2024-01-15 once more, of kind 1, with two prices that are not numbers
    nan.kind = HISTORY_KIND_PRICE;
    ASSERT_EQ(db_find(h, &nan, &nan), 0);
    float bad_prices[2] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    std::memcpy(nan.price[0], &bad_prices[0], 4);
    std::memcpy(nan.price[1], &bad_prices[1], 4);
    ASSERT_EQ(db_update(h, &nan), 0);
    db_close_all();
    ToolRun bad = tool({"check", dir.path()});
    EXPECT_EQ(bad.code, TOOL_FAULTS);
    for (const char* want :
         {"record 2: an entry of unknown kind 7", "card 91 BTOPP 1 \"\": more than one \"before\" entry",
          "card 91 BTOPP 5 \"\": a \"before\" entry without a change that day",
          "record 8: not a date from 1900 to 2155", "record 1: a price that is not a number (Mint, Near Mint)",
          "6 faults found"})
        EXPECT_NE(bad.out.find(want), std::string::npos) << want << "\n" << bad.out;
    // The readers leave out what no program writes, and say so.
    ToolRun v = tool({"value", dir.path()});
    EXPECT_EQ(v.code, TOOL_FAULTS);
    EXPECT_EQ(v.out.find("nan"), std::string::npos) << v.out;
    EXPECT_NE(v.err.find("PRICEHIS.HIS: 3 entries left out"), std::string::npos) << v.err;
}

// Commands that only read leave a collection as it was, byte for byte, and
// make no history and no log; one with a history is left as it was too.
TEST_F(HistoryTest, ReadingCommandsChangeNothing)
{
    small_collection();
    for (bool with_history : {false, true}) {
        SCOPED_TRACE(with_history ? "with a history" : "without a history");
        if (with_history) {
            ASSERT_EQ(prices("2024-01-15", "91,BTOPP,1,,2.00,,\n").code, TOOL_OK);
        } else {
            // As a collection made elsewhere comes: without a redo log either.
            std::filesystem::remove(dir.file(DB_LOG_NAME));
        }
        db_reset();
        auto before = files();
        ASSERT_EQ(before.count(HISTORY_FILE), with_history ? 1u : 0u);
        for (const auto& args : std::vector<std::vector<std::string>>{{"history", "91", "BTOPP", "1", dir.path()},
                                                                      {"value", dir.path()},
                                                                      {"value", "--by", "set", "--csv", dir.path()},
                                                                      {"export", dir.path()},
                                                                      {"check", dir.path()}}) {
            ToolRun r = tool(args);
            EXPECT_EQ(r.code, TOOL_OK) << args[0] << ": " << r.err;
            EXPECT_EQ(files(), before) << args[0];
        }
    }
}

}  // namespace

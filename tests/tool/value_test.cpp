// vlmtool value with the cards' details: graded copies at their own price,
// what was paid beside the worth (--cost), the tables computed apart from
// their printing and worked by hand; history and movers naming cards by
// their details.
#include "tool/support.h"
#include "tool/value.h"
#include "model/history.h"

namespace {

class ValueTest : public VlmtoolTest {
protected:
    // 91 BTOPP: Ann (graded, bought), Bob (bought), Cy (bought, not owned);
    // 2024 BTOPP: Dee (no price paid), Eve (graded in Near Mint, bought).
    void SetUp() override
    {
        VlmtoolTest::SetUp();
        abbrevs({abbrev_rec("BTOPP", "Topps")});
        DirEntry a = set_rec(91, "BTOPP", "Topps"), b = set_rec(124, "BTOPP", "Topps");
        sets({a, b});
        //                         price M   N  V  qty M  N  V
        card_file(a, {{1, "  ", "Ann", ' ', 10, 6, 2, 2, 1, 0},
                      {2, "  ", "Bob", ' ', 4, 2, 1, 0, 0, 3},
                      {3, "  ", "Cy", ' ', 8, 0, 0, 0, 0, 0}});
        card_file(b, {{1, "US", "Dee", ' ', 3, 2, 1, 1, 1, 1}, {2, "US", "Eve", ' ', 20, 12, 5, 0, 1, 0}});
        db_close_all();
        db_reset();
        ASSERT_TRUE(write_details(
            dir.path() + "/",
            {detail_of(a, 1, "  ",
                       {{DetailField::purchase_price, "15"}, {DetailField::graded_price, "50"},
                        {DetailField::grader, "PSA"}, {DetailField::grade, "10"}}),
             detail_of(a, 2, "  ", {{DetailField::purchase_price, "1.00"}}),
             detail_of(a, 3, "  ", {{DetailField::purchase_price, "5"}}),
             detail_of(b, 1, "US", {{DetailField::printed_number, "US1"}}),
             detail_of(b, 2, "US",
                       {{DetailField::printed_number, "US2"}, {DetailField::full_name, "Evelyn \xc5\x8ctani"},
                        {DetailField::graded_price, "100"}, {DetailField::purchase_price, "30"}})}));
        db_reset();
    }
    // The prices of 2024-02-01: Ann's Mint 10 -> 14, Eve's Mint 20 -> 22 and Near Mint 12 -> 15.
    void second_guide()
    {
        write_file(dir.file("p.csv"), "91,BTOPP,1,,14,,\n2024,BTOPP,2,US,22,15,\n");
        ToolRun r = tool({"import-prices", "--date", "2024-02-01", dir.file("p.csv"), dir.path()});
        ASSERT_EQ(r.code, TOOL_OK) << r.out << r.err;
    }
    // A table function run on the collection as the command runs it.
    template <typename Table>
    int computed(int (*fn)(VlmTool&, const std::string&, Table&), const std::string& by, Table& table)
    {
        VlmTool t{stdout, stderr};
        EXPECT_TRUE(tool_use_folder(t, dir.path().c_str()));
        int r = fn(t, by, table);
        db_close_all();
        db_reset();
        return r;
    }
    int value_table(const std::string& by, int condition, ValueTable& table)
    {
        VlmTool t{stdout, stderr};
        EXPECT_TRUE(tool_use_folder(t, dir.path().c_str()));
        int r = tool_value_table(t, by, condition, table);
        db_close_all();
        db_reset();
        return r;
    }
};

// Worked by hand. Ann: one of her two Mint copies at its graded 50.00, the
// other 10.00, her Near Mint 6.00: 66.00. Bob: 3 x 1.00 Very Good. Cy is not
// owned. Dee: 3 + 2 + 1. Eve's best owned condition is Near Mint: her one
// copy there at its graded 100.00.
TEST_F(ValueTest, GradedCopiesCountAtTheirOwnPriceWorkedByHand)
{
    ValueTable t;
    ASSERT_EQ(value_table("", -1, t), TOOL_OK);
    ASSERT_TRUE(t.usable);
    EXPECT_TRUE(t.graded);
    ASSERT_EQ(t.days, std::vector<uint32_t>{HISTORY_BEFORE});
    ASSERT_EQ(t.series.size(), 1u);
    EXPECT_DOUBLE_EQ(t.series[0].worth[0], 66 + 3 + 6 + 100);
    EXPECT_DOUBLE_EQ(t.series[0].graded, 150);

    ASSERT_EQ(value_table("set", -1, t), TOOL_OK);
    ASSERT_EQ(t.series.size(), 2u);
    EXPECT_EQ(t.series[0].label, "91 BTOPP Topps");
    EXPECT_DOUBLE_EQ(t.series[0].worth[0], 69);
    EXPECT_DOUBLE_EQ(t.series[0].graded, 50);
    EXPECT_EQ(t.series[1].label, "2024 BTOPP Topps");
    EXPECT_DOUBLE_EQ(t.series[1].worth[0], 106);
    EXPECT_DOUBLE_EQ(t.series[1].graded, 100);

    // With a guide: Ann's Mint change counts for her one copy at book
    // price (+4.00), Eve's Near Mint change for none (her one copy there is
    // graded), her Mint for none (she has no Mint copy).
    second_guide();
    ASSERT_EQ(value_table("", -1, t), TOOL_OK);
    ASSERT_EQ(t.days.size(), 2u);
    EXPECT_EQ(history_day_text(t.days[1]), "2024-02-01");
    EXPECT_DOUBLE_EQ(t.series[0].worth[0], 175);
    EXPECT_DOUBLE_EQ(t.series[0].worth[1], 179);
    // One condition: the graded copy counts in its own condition only.
    struct Case {
        int condition;
        double before, after, graded;
    };
    for (const Case& c : {Case{COND_MINT, 50 + 10 + 3, 50 + 14 + 3, 50}, Case{COND_NEAR_MINT, 6 + 2 + 100, 108, 100},
                          Case{COND_VERY_GOOD, 3 + 1, 4, 0}}) {
        ASSERT_EQ(value_table("", c.condition, t), TOOL_OK);
        EXPECT_DOUBLE_EQ(t.series[0].worth[0], c.before) << c.condition;
        EXPECT_DOUBLE_EQ(t.series[0].worth[1], c.after) << c.condition;
        EXPECT_DOUBLE_EQ(t.series[0].graded, c.graded) << c.condition;
        EXPECT_EQ(t.graded, c.graded > 0) << c.condition;
    }
    // The printing: the graded part in a column of its own.
    ToolRun csv = tool({"value", "--csv", dir.path()});
    EXPECT_EQ(csv.code, TOOL_OK) << csv.err;
    EXPECT_EQ(csv.out, "date,worth,change,graded\r\nbefore,175.00,0.00,150.00\r\n2024-02-01,179.00,+4.00,150.00\r\n");
    ToolRun plain = tool({"value", "--by", "set", dir.path()});
    EXPECT_EQ(words_of(plain.out), (std::vector<std::vector<std::string>>{
                                       {"before", "69.00", "0.00", "graded", "50.00", "91", "BTOPP", "Topps"},
                                       {"before", "106.00", "0.00", "graded", "100.00", "2024", "BTOPP", "Topps"},
                                       {"2024-02-01", "73.00", "+4.00", "graded", "50.00", "91", "BTOPP", "Topps"},
                                       {"2024-02-01", "106.00", "0.00", "graded", "100.00", "2024", "BTOPP", "Topps"}}));
}

// --cost worked by hand, at the prices after the guide. 91: Ann paid 15.00,
// worth 50 + 14 + 6 = 70.00; Bob paid 1.00, worth 3.00; Cy (paid 5.00) is
// not owned and not counted. 2024: Dee has no price paid (her 6.00 is in
// the worth of all only); Eve paid 30.00, worth her graded 100.00.
TEST_F(ValueTest, CostBesideWorthPerSetAndInTotalWorkedByHand)
{
    second_guide();
    CostTable t;
    ASSERT_EQ(computed(tool_cost_table, "", t), TOOL_OK);
    ASSERT_TRUE(t.usable);
    struct Want {
        const char* label;
        int cards, paid_cards;
        int64_t paid, paid_worth, profit, worth, graded;
    };
    const Want want[] = {
        {"91 BTOPP Topps", 2, 2, 1500 + 100, 7000 + 300, 7300 - 1600, 7300, 5000},
        {"2024 BTOPP Topps", 2, 1, 3000, 10000, 10000 - 3000, 600 + 10000, 10000},
        {"total", 4, 3, 4600, 17300, 17300 - 4600, 17900, 15000},
    };
    ASSERT_EQ(t.rows.size(), 2u);
    for (size_t i = 0; i < 3; ++i) {
        const CostRow& r = i < 2 ? t.rows[i] : t.total;
        SCOPED_TRACE(want[i].label);
        EXPECT_EQ(r.label, want[i].label);
        EXPECT_EQ(r.cards, want[i].cards);
        EXPECT_EQ(r.paid_cards, want[i].paid_cards);
        EXPECT_EQ(r.paid, want[i].paid);
        EXPECT_EQ(r.paid_worth, want[i].paid_worth);
        EXPECT_EQ(r.profit(), want[i].profit);
        EXPECT_EQ(r.worth, want[i].worth);
        EXPECT_EQ(r.graded, want[i].graded);
    }
    // By year: the same two groups; the total the same.
    ASSERT_EQ(computed(tool_cost_table, "year", t), TOOL_OK);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0].label, "1991");
    EXPECT_EQ(t.rows[1].label, "2024");
    EXPECT_EQ(t.total.profit(), 12700);

    ToolRun csv = tool({"value", "--cost", "--csv", dir.path()});
    EXPECT_EQ(csv.code, TOOL_OK) << csv.err;
    EXPECT_EQ(csv.out, "paid,worth_of_paid,profit,worth,cards_paid,cards,graded,set\r\n"
                       "16.00,73.00,+57.00,73.00,2,2,50.00,91 BTOPP Topps\r\n"
                       "30.00,100.00,+70.00,106.00,1,2,100.00,2024 BTOPP Topps\r\n"
                       "46.00,173.00,+127.00,179.00,3,4,150.00,total\r\n");
    ToolRun plain = tool({"value", "--cost", dir.path()});
    EXPECT_EQ(words_of(plain.out),
              (std::vector<std::vector<std::string>>{
                  {"paid", "worth_of_paid", "profit", "worth", "cards_paid", "cards", "graded", "set"},
                  {"16.00", "73.00", "+57.00", "73.00", "2", "2", "50.00", "91", "BTOPP", "Topps"},
                  {"30.00", "100.00", "+70.00", "106.00", "1", "2", "100.00", "2024", "BTOPP", "Topps"},
                  {"46.00", "173.00", "+127.00", "179.00", "3", "4", "150.00", "total"}}));
    // A loss is signed too.
    ASSERT_TRUE(write_details(dir.path() + "/", {detail_of(set_rec(124, "BTOPP", "Topps"), 1, "US",
                                                            {{DetailField::printed_number, "US1"},
                                                             {DetailField::purchase_price, "99.99"}})}));
    db_reset();
    ToolRun loss = tool({"value", "--cost", "--by", "sport", "--csv", dir.path()});
    EXPECT_EQ(loss.out, "paid,worth_of_paid,profit,worth,cards_paid,cards,graded,sport\r\n"
                        "145.99,179.00,+33.01,179.00,4,4,150.00,B\r\n"
                        "145.99,179.00,+33.01,179.00,4,4,150.00,total\r\n");
    ASSERT_TRUE(write_details(dir.path() + "/", {detail_of(set_rec(91, "BTOPP", "Topps"), 1, "  ",
                                                            {{DetailField::purchase_price, "200"}})}));
    db_reset();
    loss = tool({"value", "--cost", "--csv", dir.path()});
    // Ann now without her graded price: 2 x 14 + 6, and Bob's 3.
    EXPECT_NE(loss.out.find("\r\n201.00,37.00,-164.00,37.00,2,2,0.00,91 BTOPP Topps\r\n"), std::string::npos)
        << loss.out;
    for (const auto& bad : std::vector<std::vector<std::string>>{{"value", "--cost", "--chart", dir.path()},
                                                                 {"value", "--cost", "--condition", "M", dir.path()},
                                                                 {"value", "--cost", "--svg", "x.svg", dir.path()}}) {
        ToolRun r = tool(bad);
        EXPECT_EQ(r.code, TOOL_USAGE) << bad[2];
        EXPECT_NE(r.err.find("--cost"), std::string::npos) << r.err;
    }
}

// history and movers name a card by its printed number and full name.
TEST_F(ValueTest, HistoryAndMoversShowTheDetailsThatNameACard)
{
    second_guide();
    ToolRun h = tool({"history", "2024", "BTOPP", "2", "US", dir.path()});
    EXPECT_EQ(h.code, TOOL_OK) << h.err;
    EXPECT_EQ(h.out.substr(0, h.out.find('\n')),
              "2024 BTOPP 2 \"US\" Eve  printed number: US2  full name: Evelyn \xc5\x8ctani");
    h = tool({"history", "91", "BTOPP", "2", dir.path()});
    EXPECT_EQ(h.out.substr(0, h.out.find('\n')), "91 BTOPP 2 \"\" Bob");
    ToolRun m = tool({"movers", dir.path()});
    EXPECT_EQ(m.code, TOOL_OK) << m.err;
    auto lines = words_of(m.out);
    ASSERT_EQ(lines.size(), 3u) << m.out;
    EXPECT_EQ(lines[1], (std::vector<std::string>{"91", "BTOPP", "1", "\"\"", "10.00", "14.00", "+4.00", "+40.0",
                                                  "+8.00", "Ann"}));
    EXPECT_EQ(lines[2], (std::vector<std::string>{"2024", "BTOPP", "2", "\"US\"", "20.00", "22.00", "+2.00", "+10.0",
                                                  "+3.00", "Evelyn", "\xc5\x8ctani", "(US2)"}));
    m = tool({"movers", "--csv", dir.path()});
    EXPECT_EQ(m.out, "year,abbreviation,number,type,player,then,now,change,per_cent,owned_change,printed_number,"
                     "full_name\r\n"
                     "91,BTOPP,1,,Ann,10.00,14.00,+4.00,+40.0,+8.00,,\r\n"
                     "2024,BTOPP,2,US,Eve,20.00,22.00,+2.00,+10.0,+3.00,US2,Evelyn \xc5\x8ctani\r\n");
}

}  // namespace

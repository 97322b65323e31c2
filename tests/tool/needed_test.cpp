// vlmtool needed: the want list on a small collection worked by hand.
#include "tool/support.h"
#include "tool/internal.h"

#include <cmath>
#include <limits>

namespace {

class NeededTest : public VlmtoolTest {
protected:
    // 91 BTOPP: Mint quantities 2, 2, 3 and a set card held 0 times (no
    // part): 2 complete sets, cards 1 and 2 needed for the third.
    // 92 FFLEE: a card held -1 times: 0 complete sets; every card held 0
    // times or less needed (5, 6, 7), not 8 (held once).
    // 93 BDONR: no single card: nothing needed.
    void fixture()
    {
        abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer"), abbrev_rec("BDONR", "Donruss")});
        DirEntry a = set_rec(91, "BTOPP", "Topps"), b = set_rec(92, "FFLEE", "Fleer, \"Gold\""),
                 c = set_rec(93, "BDONR", "Donruss");
        sets({a, b, c});
        card_file(a, {{0, "1A", "Factory set", ' ', 20, 10, 5, 0, 4, 4},
                      {1, "  ", "Ann Able", 'R', 1.5f, 1, 0.5f, 2, 0, 1},
                      {2, "A ", "Bob Baker", ' ', 0.25f, 0.2f, 0.1f, 2, 1, 0},
                      {3, "  ", "Cy Young", ' ', 3.1f, 2, 1, 3, 1, 0}});
        card_file(b, {{5, "  ", "Ren\x82 Roy", ' ', 2, 1.5f, 1, -1, 1, 1},
                      {6, "  ", "Ed, \"E\"", ' ', 0.05f, 0.04f, 0.03f, 0, 1, 1},
                      {7, "  ", "=Eve", ' ', 0.1f, 0.1f, 0.1f, 0, 1, 1},
                      {8, "  ", "Hal", ' ', 9.99f, 5, 1, 1, 1, 1}});
        db_close_all();
        db_reset();
    }
};

TEST_F(NeededTest, CsvWorkedByHand)
{
    fixture();
    ToolRun r = tool({"needed", "--csv", dir.path()});
    ASSERT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_EQ(r.out,
              "kind,year,abbreviation,set_name,complete_sets,number,type,class,player,cards,price\r\n"
              "card,91,BTOPP,Topps,2,1,,R,Ann Able,1,1.50\r\n"
              "card,91,BTOPP,Topps,2,2,A,,Bob Baker,1,0.25\r\n"
              "set,91,BTOPP,Topps,2,,,,,2,1.75\r\n"
              "card,92,FFLEE,\"Fleer, \"\"Gold\"\"\",0,5,,,Ren\xc3\xa9 Roy,1,2.00\r\n"
              "card,92,FFLEE,\"Fleer, \"\"Gold\"\"\",0,6,,,\"Ed, \"\"E\"\"\",1,0.05\r\n"
              "card,92,FFLEE,\"Fleer, \"\"Gold\"\"\",0,7,,,'=Eve,1,0.10\r\n"
              "set,92,FFLEE,\"Fleer, \"\"Gold\"\"\",0,,,,,3,2.15\r\n"
              "set,93,BDONR,Donruss,0,,,,,0,0.00\r\n"
              "all,,,,,,,,,5,3.90\r\n");
    // Near Mint: 91 has 0 complete sets (card 1 held 0 times) and needs it
    // alone; 92 has 1 (every card once) and needs all four.
    r = tool({"needed", "--csv", "--condition", "n", dir.path()});
    ASSERT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_NE(r.out.find("set,91,BTOPP,Topps,0,,,,,1,1.00\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("set,92,FFLEE,\"Fleer, \"\"Gold\"\"\",1,,,,,4,6.64\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("all,,,,,,,,,5,7.64\r\n"), std::string::npos) << r.out;
}

TEST_F(NeededTest, OneSetAsText)
{
    fixture();
    // The abbreviation without regard to case, the year in four digits.
    for (const char* year : {"91", "1991"}) {
        ToolRun r = tool({"needed", "--set", year, "btopp", dir.path()});
        ASSERT_EQ(r.code, TOOL_OK) << r.err;
        EXPECT_EQ(r.out,
                  "91 BTOPP Topps: 2 complete sets\n"
                  "      1    R Ann Able                        1.50\n"
                  "      2 A    Bob Baker                       0.25\n"
                  "  set #3: 2 cards needed, 1.75\n"
                  "\n"
                  "all 1 set: 2 cards needed, 1.75\n");
    }
    ToolRun r = tool({"needed", dir.path(), "--set=92", "FFLEE", "--condition", "V"});
    ASSERT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_NE(r.out.find("92 FFLEE Fleer, \"Gold\": 1 complete set\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Ren\xc3\xa9 Roy                        1.00\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  set #2: 4 cards needed, 2.13\n"), std::string::npos) << r.out;
}

TEST_F(NeededTest, WrongArgumentsAndMissingSets)
{
    fixture();
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* word;
    };
    for (const Case& c : std::vector<Case>{
             {{"needed", "--set", "91"}, TOOL_USAGE, "--set takes a YEAR and an ABBREVIATION"},
             {{"needed", "--set", "3000", "BTOPP", dir.path()}, TOOL_USAGE, "the year 3000"},
             {{"needed", "--set", "91", "TOOLONG", dir.path()}, TOOL_USAGE, "not 1 to 5 characters"},
             {{"needed", "--condition", "X", dir.path()}, TOOL_USAGE, "--condition takes M, N or V"},
             {{"needed", "--set", "95", "BTOPP", dir.path()}, TOOL_FAULTS, "no set 95 BTOPP"},
             {{"needed", dir.path(), "extra"}, TOOL_USAGE, "too many arguments"},
             {{"needed", dir.file("none")}, TOOL_FAULTS, "cannot use the folder"},
         }) {
        ToolRun r = tool(c.args);
        EXPECT_EQ(r.code, c.code) << c.word;
        EXPECT_NE(r.err.find(c.word), std::string::npos) << r.err;
    }
    // A card data file that cannot be read is said, the other sets listed.
    write_file(dir.file("92FFLEE.DAT"), "garbage");
    ToolRun r = tool({"needed", "--csv", dir.path()});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(r.err.find("92FFLEE.DAT"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("set,91,BTOPP,Topps,2,,,,,2,1.75\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("all,,,,,,,,,2,1.75\r\n"), std::string::npos) << r.out;
}

// Damaged prices (not a number, infinite, beyond any book price) count as
// 0, as movers counts them; sums past what 64 bits hold are still exact.
TEST_F(NeededTest, DamagedAndHugePricesGiveExactSums)
{
    abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer")});
    DirEntry a = set_rec(91, "BTOPP", "Topps"), b = set_rec(92, "FFLEE", "Fleer");
    sets({a, b});
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<CardSpec> damaged;
    uint16_t n = 1;
    for (float p : {std::nanf(""), inf, -inf, 1e30f, -1e30f, 3.4e38f, 2e13f})
        damaged.push_back({n++, "  ", "Damaged", ' ', p, p, p, 0, 0, 0});
    damaged.push_back({n++, "  ", "Fine", ' ', 2.5f, 1, 1, 0, 0, 0});
    card_file(a, damaged);
    // 20,000 cards at 2^43 dollars (a float exactly): 20,000 x 879,609,302,220,800
    // cents is more than a long long holds.
    std::vector<CardRec> dear(20001);
    card_make_header(dear[0], b);
    for (uint16_t k = 1; k <= 20000; ++k) dear[k] = card_rec({k, "  ", "Dear", ' ', 8796093022208.0f, 1, 1, 0, 0, 0});
    ASSERT_EQ(db_create_with(def_named(card_def(), "92FFLEE.DAT"), dear.data(), static_cast<int>(dear.size())), 0);
    db_close_all();
    db_reset();

    ToolRun r = tool({"needed", "--csv", dir.path()});
    ASSERT_EQ(r.code, TOOL_OK) << r.err;
    for (int k = 1; k <= 7; ++k)
        EXPECT_NE(r.out.find("card,91,BTOPP,Topps,0," + std::to_string(k) + ",,,Damaged,1,0.00\r\n"), std::string::npos)
            << "card " << k << ":\n" << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("set,91,BTOPP,Topps,0,,,,,8,2.50\r\n"), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("card,92,FFLEE,Fleer,0,20000,,,Dear,1,8796093022208.00\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("set,92,FFLEE,Fleer,0,,,,,20000,175921860444160000.00\r\n"), std::string::npos)
        << r.out.substr(r.out.size() - 200);
    EXPECT_NE(r.out.find("all,,,,,,,,,20008,175921860444160002.50\r\n"), std::string::npos)
        << r.out.substr(r.out.size() - 200);
}

}  // namespace

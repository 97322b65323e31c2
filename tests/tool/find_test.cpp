// vlmtool find: the player and the details searched across every set,
// with case and accents ignored.
#include "tool/support.h"
#include "model/details.h"

namespace {

class FindTest : public CatalogTest {
protected:
    // Two sets: 1991 BTOPP and 2024 BTOPP, with details for some cards.
    void SetUp() override
    {
        CatalogTest::SetUp();
        abbrevs({abbrev_rec("BTOPP", "Topps")});
        DirEntry old_set = set_rec(91, "BTOPP", "Topps"), new_set = set_rec(124, "BTOPP", "Topps");
        sets({old_set, new_set});
        card_file(old_set, {{1, "  ", "Jos\x82 Ram\xa1rez"}, {2, "  ", "Ann Able"}});
        card_file(new_set, {{1, " A", "Alvarez"}, {2, " A", "Imanaga"}, {3, " A", "Bob Baker"}, {0, "3A", "set"}});
        ASSERT_TRUE(write_details(
            "./",
            {detail_of(new_set, 1, " A",
                       {{DetailField::full_name, "Yordan Álvarez"}, {DetailField::team, "Houston Astros"}}),
             detail_of(new_set, 2, " A",
                       {{DetailField::full_name, "Shōta Imanaga"}, {DetailField::team, "Chicago Cubs"},
                        {DetailField::printed_number, "US1"}, {DetailField::certificate, "00812345"}}),
             detail_of(new_set, 3, " A",
                       {{DetailField::note, "signed at the Astros' show"}, {DetailField::location, "Cubs box"}}),
             detail_of(old_set, 2, "  ", {{DetailField::printed_number, "BCP-1"}})}));
    }
};

TEST_F(FindTest, CaseAndAccentsAreIgnoredAcrossSets)
{
    const std::string alvarez = "2024 BTOPP 1 \" A\"  Alvarez  full name: Yordan Álvarez\n";
    const std::string imanaga = "2024 BTOPP 2 \" A\"  Imanaga  full name: Shōta Imanaga\n";
    // clang-format off
    struct Case {
        const char* text;
        std::string out;
    } cases[] = {
        {"ÁLVAREZ", alvarez},
        {"yordan alv", alvarez},
        {"SHŌTA", imanaga},
        {"shota", imanaga},
        {"imanaga", imanaga},                                   // the player and the full name: one line
        {"jose RAMIREZ", "91 BTOPP 1 \"\"  José Ramírez\n"},  // the player's own accents, in code page 437
        {"astros", "2024 BTOPP 1 \" A\"  Alvarez  team: Houston Astros\n"
                   "2024 BTOPP 3 \" A\"  Bob Baker  note: signed at the Astros' show\n"},
        {"cubs", "2024 BTOPP 2 \" A\"  Imanaga  team: Chicago Cubs\n"},  // not the location
        {"us1", "2024 BTOPP 2 \" A\"  Imanaga  printed number: US1\n"},
        {"bcp-1", "91 BTOPP 2 \"\"  Ann Able  printed number: BCP-1\n"},
        {"0081", "2024 BTOPP 2 \" A\"  Imanaga  certificate number: 00812345\n"},
        {"set", "2024 BTOPP 0 \"3A\"  set\n"},
        {"a", ""},  // counted below
    };
    // clang-format on
    for (const auto& c : cases) {
        ToolRun r = tool({"find", c.text, dir.path()});
        EXPECT_EQ(r.err, "") << c.text;
        EXPECT_EQ(r.code, 0) << c.text;
        if (std::string(c.text) != "a") EXPECT_EQ(r.out, c.out) << c.text;
        else EXPECT_EQ(count_of(r.out, "\n"), 5u) << r.out;  // every card with an a, in set and card order
    }
}

// In ASCII text only the capitals A to Z are lowered, wherever they stand;
// the characters beside them in the code table stay as they are.
TEST_F(FindTest, OnlyTheCapitalsOfAsciiTextAreLowered)
{
    DirEntry new_set = set_rec(124, "BTOPP", "Topps");
    ASSERT_TRUE(write_details("./", {detail_of(new_set, 3, " A", {{DetailField::note, "Q@R[S 0123456789SMITHz"}})}));
    struct Case {
        const char* text;
        bool found;
    } cases[] = {
        {"q@r[s", true}, {"Q@R[S", true}, {"r[s 0", true}, {"`", false}, {"{", false},
        {"9smith", true},  // across the blocks lowered at a time
        {"smithz", true},  {"thZ", true},
    };
    for (const auto& c : cases) {
        ToolRun r = tool({"find", c.text, dir.path()});
        EXPECT_EQ(r.code, c.found ? 0 : TOOL_FAULTS) << c.text;
        EXPECT_EQ(r.out.find("Bob Baker  note: Q@R[S 0123456789SMITHz\n") != std::string::npos, c.found)
            << c.text << ": " << r.out;
    }
}

TEST_F(FindTest, NothingFoundAndRefusals)
{
    ToolRun none = tool({"find", "Zzyzx", dir.path()});
    EXPECT_EQ(none.code, TOOL_FAULTS);
    EXPECT_EQ(none.out, "");
    ToolRun empty = tool({"find", "  ", dir.path()});
    EXPECT_EQ(empty.code, TOOL_USAGE);
    EXPECT_NE(empty.err.find("empty"), std::string::npos);
    EXPECT_EQ(tool({"find"}).code, TOOL_USAGE);
    // A collection without details is searched by its players.
    ASSERT_EQ(std::remove(dir.file(DETAILS_FILE).c_str()), 0);
    ToolRun players = tool({"find", "BAKER", dir.path()});
    EXPECT_EQ(players.code, 0);
    EXPECT_EQ(players.out, "2024 BTOPP 3 \" A\"  Bob Baker\n");
    EXPECT_FALSE(exists(dir.file(DETAILS_FILE))) << "find makes nothing";
}

}  // namespace

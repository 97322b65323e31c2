// The reports: each to the printer (a file through VLM_PRINTER) compared
// byte for byte with the expected outputs in tests/reports/golden, which
// were written from the report formats; the screen's pages and pauses; and
// the counting rules that matter.
#include "reports/output.h"
#include "catalog/catalog.h"
#include "reports/reports.h"
#include "support/catalog_fixture.h"
#include "support/screen_checks.h"

#include <cstdlib>
#include <fstream>

namespace {

// The expected printer bytes: each line ended by LF CR.
std::string golden(const std::string& name)
{
    // The golden files are read from the reports/golden folder under VLM_TEST_DATA, a path fixed
    // when the tests are compiled.
    std::string text = read_file(std::string(VLM_TEST_DATA) + "/reports/golden/" + name);
    std::string out;
    for (char c : text) {
        out += c;
        // A report line ends with LF and then CR, the reverse of the usual pair, so the CR is
        // added after the newline. A golden file edited by hand must therefore have plain LF ends;
        // a CR already in it would be kept and break the comparison.
        if (c == '\n') out += '\r';
    }
    return out;
}

// clang-format off
const std::vector<CardSpec> kCards91 = {
    {0, "1A", "Box Of Ten", ' ', 10, 8, 6, 1, -1, 0},
    {1, "  ", "Ann Able", 'R', 1.5f, 1, 0.5f, 2, -1, 0},
    {2, "  ", "Bob Baker", ' ', 0.25f, 0.2f, 0.1f, 0, 0, 0},
    {3, "  ", "Cal Cole", 'R', 1234.5f, 600, 300, 1, 0, 0},
};
// clang-format on

class ReportsTest : public CatalogTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the printer path below is built from dir.
        // reports_reset then puts the report forms back to their first use, so a key script does
        // not depend on what an earlier test typed.
        CatalogTest::SetUp();
        reports_reset();
        // The last argument replaces a value already in the environment, so the tests write to
        // this file even on a machine where VLM_PRINTER is set.
        setenv("VLM_PRINTER", dir.file("printer.out").c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the variable is removed here and the
        // next test does not inherit a path from this one.
        unsetenv("VLM_PRINTER");
        CatalogTest::TearDown();
    }

    // Sets 91 BTOPP, 92 FFLEE and 95 BDONR; the list opens on 92.
    void collection()
    {
        abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer"), abbrev_rec("BDONR", "Donruss")});
        // The first letter of an abbreviation is the sport: a range report for sport B takes 91
        // and 95 and passes over 92, which is an F set.
        DirEntry s91 = set_rec(91, "BTOPP", "Topps"), s92 = set_rec(92, "FFLEE", "Fleer"),
                 s95 = set_rec(95, "BDONR", "Donruss");
        sets({s91, s92, s95});
        card_file(s91, kCards91);
        // After the class come the prices in Mint, Near Mint and Very Good, then the quantities in
        // the same order. Dee Dunn is priced 2.00, 1.50 and 1.00, with one card in each condition.
        card_file(s92, {{5, "  ", "Dee Dunn", ' ', 2, 1.5f, 1, 1, 1, 1}});
        card_file(s95, {{7, "  ", "Eve Elm", ' ', 3, 2, 1, 4, 0, 1}});
    }
    // Reads the whole printer file, so a test that prints twice removes the file in between and
    // compares the second report alone.
    std::string printed() { return read_file(dir.file("printer.out")); }

    // Set 93 BLONG "Long Set" of n cards of "Some Player".
    void players_set(uint16_t n)
    {
        abbrevs({abbrev_rec("BLONG", "Long")});
        DirEntry s = set_rec(93, "BLONG", "Long Set");
        sets({s});
        std::vector<CardSpec> cards;
        // The short initialiser leaves the class, prices and quantities at the defaults of
        // CardSpec; the tests that use this set look at line counts and names, not at amounts.
        for (uint16_t k = 1; k <= n; ++k) cards.push_back({k, "  ", "Some Player"});
        card_file(s, cards);
    }
};

TEST_F(ReportsTest, SetListAndRookiesToThePrinter)
{
    collection();
    // Up moves from set 92, where the list opens, to 91; Enter takes it and p chooses the printer.
    start("<Up><Enter>p");
    report_card_set();
    EXPECT_EQ(printed(), golden("set_list.txt"));
    std::remove(dir.file("printer.out").c_str());
    start("<Enter>p");  // the list opens on the set chosen last
    report_rookies();
    EXPECT_EQ(printed(), golden("rookies.txt"));
    EXPECT_TRUE(cat.fcard_open);  // the set stays open
}

TEST_F(ReportsTest, InventoryOfOneSet)
{
    collection();
    // The first answer chooses between one set (y) and a range of years (n), the second asks for a
    // summary (y) or the single cards (n). Here it is one set, card by card, and then the set is
    // picked from the list.
    start("yn<Up><Enter>p");
    report_inventory();
    EXPECT_EQ(printed(), golden("inventory_set.txt"));
}

TEST_F(ReportsTest, InventorySummaryOverARangeOfYears)
{
    collection();
    // A range (n) as a summary (y), years 90 to 99, sport b, to the printer. The fields of the
    // range form take their characters one after another without Enter.
    start("ny9099bp");
    report_inventory();
    EXPECT_EQ(printed(), golden("inventory_range_summary.txt"));
    EXPECT_FALSE(cat.fcard_open);  // no card data file stays open
}

TEST_F(ReportsTest, PlayerLookupOfEveryCardOfASport)
{
    collection();
    // Years 90 to 99 and sport b as in the inventory, then the name pattern: a lone star matches
    // any name, so the report lists all the cards of the two B sets.
    start("9099b*<Enter>p<Esc>");
    report_player();
    EXPECT_EQ(printed(), golden("player.txt"));
    EXPECT_FALSE(cat.fcard_open);
}

TEST_F(ReportsTest, NeededCards)
{
    collection();
    // After set 91 is chosen the form asks for a condition letter; m is Mint, which is kept as 0
    // in cur_condition.
    start("<Up><Enter>m<Enter>p");
    report_needed();
    EXPECT_EQ(printed(), golden("needed.txt"));
    EXPECT_EQ(cat.cur_condition, 0);
}

TEST_F(ReportsTest, APrintedReportLongerThanAPage)
{
    abbrevs({abbrev_rec("BLONG", "Long")});
    DirEntry s = set_rec(93, "BLONG", "Long Set");
    sets({s});
    std::vector<CardSpec> cards;
    std::vector<std::string> names;
    // All names are built before the loop below takes their c_str(). A push_back made afterwards
    // could move the strings and leave those pointers dangling. The leading zero gives the names
    // one length, from Player 01 to Player 60.
    for (int k = 1; k <= 60; ++k) names.push_back("Player " + std::string(k < 10 ? "0" : "") + std::to_string(k));
    for (int k = 1; k <= 60; ++k)
        cards.push_back({static_cast<uint16_t>(k), "  ", names[static_cast<size_t>(k - 1)].c_str(), ' ', k * 1.0f,
                         k * 0.5f, k * 0.25f});
    card_file(s, cards);
    start("<Enter>p");
    report_card_set();
    EXPECT_EQ(printed(), golden("set_list_long.txt"));
}

TEST_F(ReportsTest, ThePrinterCommandAndItsFailures)
{
    collection();
    std::string out = dir.file("piped.out");
    // A value that starts with a bar is a command that gets the report on its standard input. The
    // noise goes to standard error, after cat has ended, and must not change the bytes that cat
    // wrote.
    setenv("VLM_PRINTER", ("|cat > '" + out + "'; echo noise >&2").c_str(), 1);
    start("<Up><Enter>p");
    report_card_set();
    EXPECT_EQ(read_file(out), golden("set_list.txt"));

    // The command starts but ends with a status other than zero, which has to count as a failed
    // print. The script then needs an Enter to close the message.
    setenv("VLM_PRINTER", "|exit 3", 1);
    start("<Enter>p<Snap><Enter>");
    report_card_set();
    EXPECT_TRUE(shows(term().snaps()[0], "The Report Was Not Printed.."));

    // Here the failure comes earlier: the folder does not exist, so the file cannot be created.
    // The user sees the same message as for a failed command.
    setenv("VLM_PRINTER", dir.file("no/such/folder/out").c_str(), 1);
    start("<Enter>p<Snap><Enter>");
    report_card_set();
    EXPECT_TRUE(shows(term().snaps()[0], "The Report Was Not Printed.."));
}

TEST_F(ReportsTest, TheScreenPausesEveryEighteenLines)
{
    players_set(12);
    // 6 header lines + 12 cards = exactly 18: a pause right after the 18th
    // line, and the closing pause once more.
    start("<Enter>s<Snap>x<Snap>x");
    report_card_set();
    // An assertion that stops the test, because the next line takes an element of the list. Two
    // pictures mean two waits for a key, each answered by an x.
    ASSERT_EQ(term().snaps().size(), 2u);
    const ScreenShot& first = term().snaps()[0];
    EXPECT_TRUE(shows(first, "Set List: 93 Long Set"));
    EXPECT_TRUE(shows(first, " 12   Some Player"));
    EXPECT_TRUE(shows(first, "Press  ESC  To Exit Or Any Other Key To Continue.."));
    EXPECT_EQ(term().keys_left(), 0u);
}

TEST_F(ReportsTest, EscAtTheFirstPauseShowsNothingMore)
{
    players_set(40);
    // Forty cards fill several screens, so without Esc there would be more pauses. The Snap after
    // it takes a picture at the next wait for a key, if one comes.
    start("<Enter>s<Esc><Snap>");
    report_card_set();
    EXPECT_EQ(term().keys_left(), 0u);  // no second pause waited for a key
    // No picture means that the program never waited again, neither at a second page nor at the
    // closing pause.
    EXPECT_TRUE(term().snaps().empty());
}

TEST_F(ReportsTest, TextWithoutALineEndIsNotCounted)
{
    start("s");
    ASSERT_EQ(rpt_begin(), 0);
    // The text has one newline, so the count goes to 1 although two lines have been started. The
    // unfinished "two" counts when its newline arrives in the next call.
    rpt_text("one\ntwo");
    EXPECT_EQ(report_output.line, 1);
    rpt_text("\n");
    EXPECT_EQ(report_output.line, 2);
    // The script has no key left for a closing pause, so the device is cleared before rpt_end is
    // called.
    report_output.device = ReportDevice::none;
    rpt_end();
}

TEST_F(ReportsTest, HeadersNeverUseTheirTextAsAFormat)
{
    abbrevs({abbrev_rec("BPCT%", "Per%cent")});
    // If this name were passed to printf as a format, %s would read an argument that was never
    // given and %n would write through one. The card name below carries a %d for the same reason.
    DirEntry s = set_rec(94, "BPCT%", "100% %s %n Fun");
    sets({s});
    card_file(s, {{1, "  ", "Pat %d Poe"}});
    start("<Enter>p");
    report_card_set();
    std::string out = printed();
    EXPECT_NE(out.find("Set List: 94 100% %s %n Fun"), std::string::npos) << out;
    // The page number in the header still has to be filled in, although the set name in the same
    // header must stay as it is.
    EXPECT_NE(out.find("Page [ 1]"), std::string::npos);
    EXPECT_NE(out.find("Pat %d Poe"), std::string::npos);
}

TEST_F(ReportsTest, PageNumbersAbove255)
{
    start("p");
    ASSERT_EQ(rpt_begin(), 0);
    rpt_set_header("Page [%2d]\n");
    // The report starts on page 1, so 300 page changes lead to page 301. A counter of one byte
    // would have wrapped round to 45.
    for (int i = 0; i < 300; ++i) rpt_page();
    rpt_set_header(nullptr);
    rpt_end();
    EXPECT_NE(printed().find("Page [301]"), std::string::npos);
}

TEST_F(ReportsTest, InventoryCountingRulesAndAmounts)
{
    // A card whose quantities add up to zero is left out altogether. Counts adds up to 1 and is
    // taken; None and Zero Sum are not. Mint is therefore 2 + 1233 = 1235 and Near Mint -1, where
    // Zero Sum would have made them 1236 and -2.
    topps_91({{1, "  ", "Counts", ' ', 1000, 0, 0, 2, -1, 0},
              {2, "  ", "None", ' ', 5, 5, 5, 0, 0, 0},
              {3, "  ", "Zero Sum", ' ', 5, 5, 5, 1, -1, 0},
              {4, "  ", "More", ' ', 0, 0, 0, 1233, 0, 0}});
    start("yy<Enter>p");
    report_inventory();
    std::string out = printed();
    // The value is 2 cards at 1,000.00. More adds 1233 cards at a price of zero, so it changes the
    // quantities and not the amounts.
    EXPECT_NE(out.find("Values:      2,000.00          0.00          0.00       2,000.00"), std::string::npos) << out;
    EXPECT_NE(out.find("  Quan:          1235            -1             0           1234"), std::string::npos) << out;
}

TEST_F(ReportsTest, ARangeOfOneYearAndASportWithoutSets)
{
    collection();
    // The same year at both ends is a valid range and includes that year: 91 is printed and 95 is
    // not.
    start("nn9191bp");
    report_inventory();
    std::string out = printed();
    EXPECT_NE(out.find("91 BTOPP"), std::string::npos);
    EXPECT_EQ(out.find("95 BDONR"), std::string::npos);
    std::remove(dir.file("printer.out").c_str());
    // No set has the sport letter h. The report is still printed, with its closing rule and totals
    // of 0.00, instead of stopping without output.
    start("nn0099hp");
    report_inventory();
    out = printed();
    EXPECT_NE(out.find(" -------------------------------------------------------------------------"),
              std::string::npos);
    EXPECT_NE(out.find("Values:          0.00"), std::string::npos);
}

TEST(NameMatch, Patterns)
{
    // name_match compares fields of a fixed width, here 25, so pattern and name are both padded
    // with blanks. That is why "smith" does not match "SMITH JR": the J meets a blank of the
    // pattern.
    auto field = [](const char* s) {
        std::string f(s);
        f.resize(25, ' ');
        return f;
    };
    // clang-format off
    struct Case {
        // Case is ignored. A star at the end accepts whatever follows. A star in front keeps its
        // column, and so do the blanks after it: in "*  KEN" the K is the fourth character, which
        // fits "JR KEN" but not "GRIFFEY KEN", and "*KEN" wants the K in the second.
        const char* pattern;
        const char* name;
        // True stands for a result of 0, since name_match returns 0 for a match in the way strcmp
        // does.
        bool match;
    } cases[] = {
        {"smith", "SMITH", true},          {"smith", "SMITH JR", false}, {"SMITH*", "SMITH", true},
        {"SMITH*", "SMITH JR", true},      {"SMITH*", "SMYTH", false},   {"*  KEN", "JR KEN", true},
        {"*  KEN", "GRIFFEY KEN", false},  {"*KEN", "JR KEN", false},    {"*KEN", "GRIFFEY KEN", false},
        {"*", "ANYONE AT ALL", true},      {"*", "", true},              {"griffey*", "Griffey Ken Jr", true},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(name_match(field(c.pattern).c_str(), field(c.name).c_str(), 25) == 0, c.match)
            << c.pattern << " / " << c.name;
}

TEST_F(ReportsTest, ThreeHundredMatchesAndOneMore)
{
    std::vector<CardSpec> many;
    for (uint16_t k = 1; k <= 300; ++k) many.push_back({k, "  ", "Same Name"});
    topps_91(many);
    // Three Enters keep the years and the sport that the form offers on its first use, and then
    // the star is typed as the name.
    start("<Enter><Enter><Enter>*<Enter>p<Esc>");
    report_player();
    std::string out = printed();
    size_t n = 0;
    for (size_t at = out.find("Same Name"); at != std::string::npos; at = out.find("Same Name", at + 1)) ++n;
    EXPECT_EQ(n, 300u);

    // Card 301 is added to the set's existing card file, which makes one match more than the
    // lookup can hold.
    CardRec extra = card_rec({301, "  ", "Same Name"});
    int slot = db_open(card_def());
    ASSERT_GE(slot, 0);
    ASSERT_EQ(db_insert(slot, &extra), 0);
    // The slot is closed before the next report, which opens the card data by itself.
    db_close(slot);
    std::remove(dir.file("printer.out").c_str());
    // A fourth Enter stands where the star was typed before, because the form still holds the
    // pattern of the first lookup. The Enter after the picture closes the warning, and the report
    // goes on to the printer.
    start("<Enter><Enter><Enter><Enter><Snap><Enter>p<Esc>");
    report_player();
    EXPECT_TRUE(shows(term().snaps()[0], "Too Many Positions Of That Player -- Cutting Down To Fit"));
    out = printed();
    n = 0;
    for (size_t at = out.find("Same Name"); at != std::string::npos; at = out.find("Same Name", at + 1)) ++n;
    // The match beyond the limit is dropped after the warning, and the other 300 are printed as
    // before.
    EXPECT_EQ(n, 300u);
}

// One run of the needed cards report on set 91. The text fields are pieces looked for in the
// printed output, so they carry their blanks and punctuation exactly as the report prints them.
struct NeededCase {
    const char* name;
    std::vector<CardSpec> cards;
    const char* condition;  // the letter typed in the form
    // The index that the condition letter is turned into: 0 for m and 1 for n in the cases below.
    int16_t cur_condition;
    const char* complete;
    const char* make;  // nullptr: not checked
    std::vector<const char*> listed, not_listed;
    const char* needed;
};
// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as NeededCase.
void PrintTo(const NeededCase& c, std::ostream* os)
{
    *os << c.name;
}  // the case by its name in test output

// ReportsTest is a plain fixture, so the parameter interface is added beside it; TEST_P needs
// both.
class NeededCardsTest : public ReportsTest, public ::testing::WithParamInterface<NeededCase> {};

TEST_P(NeededCardsTest, Counts)
{
    const NeededCase& c = GetParam();
    topps_91(c.cards);
    start(std::string("<Enter>") + c.condition + "<Enter>p");
    report_needed();
    std::string out = printed();
    EXPECT_NE(out.find(c.complete), std::string::npos) << out;
    // std::string::find must not be given a null pointer, so a case without this text is skipped
    // here.
    if (c.make) {
        EXPECT_NE(out.find(c.make), std::string::npos) << out;
    }
    for (const char* n : c.listed) EXPECT_NE(out.find(n), std::string::npos) << n;
    for (const char* n : c.not_listed) EXPECT_EQ(out.find(n), std::string::npos) << n;
    EXPECT_NE(out.find(c.needed), std::string::npos) << out;
    EXPECT_EQ(cat.cur_condition, c.cur_condition);
}

// The lowest quantity gives the complete sets. In the first case it is 2, so set 3 lacks the two
// cards held twice: 1.00 + 4.00 = 5.00. Card 0 of type 3A is no single card, and its 9 is ignored.
// In the second case the lowest is -1, which gives 0 sets and not -1; Minus and Zero are needed
// once each, 1.00 + 2.00 = 3.00. In the third there are no single cards, so nothing is needed.
INSTANTIATE_TEST_SUITE_P(Sets, NeededCardsTest,
                         ::testing::Values(NeededCase{"two_complete_and_the_cards_with_two_missing",
                                                      {{0, "3A", "Set", ' ', 0, 0, 0, 9},
                                                       {1, "  ", "Two", ' ', 1, 0, 0, 2},
                                                       {2, "  ", "Three", ' ', 2, 0, 0, 3},
                                                       {3, "  ", "Also Two", ' ', 4, 0, 0, 2}},
                                                      "m",
                                                      0,
                                                      "Number Of Complete Sets Are: 2",
                                                      "To Make Set #3 You Need:",
                                                      {"Two", "Also Two"},
                                                      {"Three"},
                                                      " #Cards Needed:   2  Book Price:$     5.00"},
                                           NeededCase{"a_negative_quantity_means_no_complete_set",
                                                      {{1, "  ", "Minus", ' ', 1, 0, 0, -1},
                                                       {2, "  ", "Zero", ' ', 2, 0, 0, 0},
                                                       {3, "  ", "One", ' ', 4, 0, 0, 1}},
                                                      "m",
                                                      0,
                                                      "Number Of Complete Sets Are: 0",
                                                      nullptr,
                                                      {"Minus", "Zero"},
                                                      {" One "},
                                                      " #Cards Needed:   2  Book Price:$     3.00"},
                                           NeededCase{"no_single_cards_no_complete_sets",
                                                      {{0, "3A", "Set", ' ', 0, 0, 0, 9}},
                                                      "n",
                                                      1,
                                                      "Number Of Complete Sets Are: 0",
                                                      "To Make Set #1 You Need:",
                                                      {},
                                                      {},
                                                      " #Cards Needed:   0"}),
                         [](const ::testing::TestParamInfo<NeededCase>& c) { return std::string(c.param.name); });

TEST_F(ReportsTest, NeededCardsTakeOnlyMNOrV)
{
    topps_91({{0, "3A", "Set", ' ', 0, 0, 0, 9}});
    // The x is accepted as typed and refused when Enter sends the form; the last Enter closes the
    // message.
    start("<Enter>x<Enter><Snap><Enter>");
    report_needed();
    EXPECT_TRUE(shows(term().snaps()[0], "Not An Allowable Type..  Only M, N, or V.."));
}

TEST_F(ReportsTest, TopTen)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    DirEntry twelve = set_rec(91, "BTOPP", "Topps"), three = set_rec(92, "BTOPP", "Topps");
    sets({twelve, three});
    // At 999 the set card would head the list if it were ranked, but the top ten takes single
    // cards.
    std::vector<CardSpec> cards = {{0, "3A", "Set Card", ' ', 999}};
    std::vector<std::string> names;
    for (int k = 1; k <= 12; ++k) names.push_back(std::string("P").append(std::to_string(k)));
    // Card k costs k, except that card 12 costs 11 like card 11. The ranks are then 11, 11, 10, 9
    // and so on down to 3, which puts P3 in tenth place and leaves out P2 and P1.
    for (int k = 1; k <= 12; ++k)
        cards.push_back({static_cast<uint16_t>(k), "  ", names[static_cast<size_t>(k - 1)].c_str(), ' ',
                         static_cast<float>(k == 12 ? 11 : k)});
    card_file(twelve, cards);
    card_file(three, {{1, "  ", "Low", ' ', 0}, {2, "  ", "High", ' ', 5}, {3, "  ", "Mid", ' ', 1}});
    start("<Up><Enter><Snap>x<Down><Enter><Snap>x<Esc>");
    top_ten();
    const ScreenShot& a = term().snaps()[0];
    // The window's interior: rank rows at rows 5 to 14 of it.
    int top = 3, left = 2 + 1;
    // Two columns of rank, a blank, three of card number and two of type: rank 1 is card 11 with a
    // blank type.
    EXPECT_EQ(a.row(top + 5).substr(left, 8), " 1  11  ");
    EXPECT_NE(a.row(top + 5).find("P11"), std::string::npos);  // equal prices: the first read ranks higher
    EXPECT_NE(a.row(top + 6).find("P12"), std::string::npos);
    EXPECT_NE(a.row(top + 14).find("P3 "), std::string::npos);
    EXPECT_FALSE(shows(a, "Set Card"));
    const ScreenShot& b = term().snaps()[1];
    EXPECT_NE(b.row(top + 5).find("High"), std::string::npos);
    EXPECT_NE(b.row(top + 7).find("Low"), std::string::npos);  // 0.00 is listed
    EXPECT_NE(b.row(top + 7).find("0.00"), std::string::npos);
    // The second set has three cards, so the row for a fourth rank must be blank and show nothing
    // of the set listed before.
    EXPECT_EQ(b.row(top + 8).substr(left, 20), std::string(20, ' '));
}

// A collection of today: a 1991 set and a 2024 set of one maker.
class TodayTest : public ReportsTest {
protected:
    void SetUp() override
    {
        ReportsTest::SetUp();
        abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer")});
        // A year is kept as its distance from 1900: 91 is 1991 and 124 is 2024. Sorting by this
        // number puts the sets of both centuries in the right order.
        DirEntry s91 = set_rec(91, "BTOPP", "Topps 91"), s124 = set_rec(124, "BTOPP", "Topps Chrome"),
                 f92 = set_rec(92, "FFLEE", "Fleer");
        sets({s91, f92, s124});
        card_file(s91, {{1, "  ", "Ann Able", 'R', 1.5f, 1, 0.5f, 2, -1, 0}});
        card_file(s124, {{7, "  ", "Zed Zane", ' ', 3, 2, 1, 4, 0, 1}});
        card_file(f92, {{5, "  ", "Dee Dunn", ' ', 2, 1.5f, 1, 1, 1, 1}});
    }
    // The printed lines, without their LF CR.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        std::string text = printed();
        // Two bytes are skipped for each LF CR. Text that ends with the pair gives no empty last
        // line, and a last line without the pair is still taken.
        for (size_t at = 0, end; at < text.size(); at = end + 2) {
            end = text.find("\n\r", at);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(at, end - at));
        }
        return out;
    }
    // Compares whole lines, trailing blanks included, so a column that has moved by one place is
    // not found. The result is npos when no line is equal.
    static size_t index_of(const std::vector<std::string>& lines, const std::string& line)
    {
        for (size_t k = 0; k < lines.size(); ++k)
            if (lines[k] == line) return k;
        return std::string::npos;
    }
};

// A summary line " %4d %-25.25s %-13s %-13s %-13s" with three amounts of
// amount_text(value, 10, 2), which are right-aligned in 13 characters.
std::string summary_line(const char* year, const char* name, const char* m, const char* n, const char* v)
{
    // The text may have 13 characters at most: the length is unsigned, so a longer one would wrap
    // the subtraction round to a huge count.
    auto right = [](const char* s) { return std::string(13 - std::strlen(s), ' ') + s; };
    std::string padded(name);
    padded.resize(25, ' ');
    return std::string(" ") + year + " " + padded + " " + right(m) + " " + right(n) + " " + right(v);
}

// The card lines of the range reports with four-digit years, written out
// from " %4d %-5.5s %3d%-2.2s %-25.25s   %c   %8.2f %8.2f %8.2f".
const char* const kAnn91 = " 1991 BTOPP   1   Ann Able                    R       1.50     1.00     0.50";
const char* const kZed24 = " 2024 BTOPP   7   Zed Zane                            3.00     2.00     1.00";

TEST_F(TodayTest, ARangeOverBothCenturiesListsThemInYearOrder)
{
    start("nn19912024bp");
    report_inventory();
    auto out = lines();
    size_t ann = index_of(out, kAnn91), zed = index_of(out, kZed24);
    // Both positions must be real before they are compared, and the one of Ann Able is also used
    // as an index below.
    ASSERT_NE(ann, std::string::npos) << printed();
    ASSERT_NE(zed, std::string::npos) << printed();
    EXPECT_LT(ann, zed);
    // The quantities stand on the line under their card, each ending below its price: 53 blanks
    // and five more columns put the 2 in column 58, where 1.50 ends.
    EXPECT_EQ(out[ann + 1], std::string(53, ' ') + "    2       -1        0");
    EXPECT_NE(index_of(out, "    Set     Card       Player Name          Class   Mint   Near Mt  Very Gd "),
              std::string::npos);
    EXPECT_NE(index_of(out, " ---------- ----- ------------------------- ----- -------- -------- --------"),
              std::string::npos);
    EXPECT_NE(index_of(out, " " + std::string(75, '-')), std::string::npos);  // the closing rule
    EXPECT_EQ(printed().find("Dee Dunn"), std::string::npos);                 // another sport
    for (const auto& l : out) EXPECT_LE(l.size(), 80u) << l;
}

TEST_F(TodayTest, TheSummaryAndTheFirstUseRangeCoverEveryYear)
{
    start("ny<Enter><Enter><Enter>p");  // the range form's first values: 1900-2099, B
    report_inventory();
    auto out = lines();
    // A negative quantity adds nothing to the value. Ann Able has 2 at 1.50, which is 3.00, and -1
    // at 1.00, which gives 0.00 and not -1.00. Zed Zane has 4 at 3.00 and 1 at 1.00, so 12.00 and
    // 1.00.
    size_t a = index_of(out, summary_line("1991", "Topps 91", "3.00", "0.00", "0.00")),
           z = index_of(out, summary_line("2024", "Topps Chrome", "12.00", "0.00", "1.00"));
    ASSERT_NE(a, std::string::npos) << printed();
    ASSERT_NE(z, std::string::npos) << printed();
    EXPECT_LT(a, z);
    EXPECT_NE(index_of(out, "                Set                 Mint        Near Mint     Very Good"),
              std::string::npos);
    EXPECT_NE(index_of(out, " " + std::string(72, '-')), std::string::npos);
}

TEST_F(TodayTest, ThePlayerLookupOverBothCenturies)
{
    start("19002099b*<Enter>p<Esc>");
    report_player();
    auto out = lines();
    EXPECT_NE(index_of(out, " Years: 1900-2099  Sport: B"), std::string::npos) << printed();
    size_t ann = index_of(out, kAnn91), zed = index_of(out, kZed24);
    ASSERT_NE(ann, std::string::npos) << printed();
    ASSERT_NE(zed, std::string::npos) << printed();
    EXPECT_LT(ann, zed);
}

TEST_F(TodayTest, OneSetOfToday)
{
    start("<Down><Enter>p");  // the list opens after 1992: Down to the 2024 set
    report_card_set();
    std::string name = "Topps Chrome";
    name.resize(25, ' ');
    // The line ends around the header are part of the text searched for: a blank line comes before
    // it, and the page number closes the line.
    EXPECT_NE(printed().find("\n\r\n\rSet List: 2024 " + name + "  Page [ 1]\n\r"), std::string::npos) << printed();
    EXPECT_NE(printed().find("\n\r   7   Zed Zane                            3.00     2.00     1.00\n\r"),
              std::string::npos);
}

// A blank sport letter, or "*", is every sport.
TEST_F(TodayTest, ABlankSportLetterReportsEverySport)
{
    for (const char* sport : {" ", "*"}) {
        // The file of the previous round is removed, so a match cannot come from the report for
        // the other sport letter.
        std::remove(dir.file("printer.out").c_str());
        start(std::string("ny19002099") + sport + "p");
        report_inventory();
        auto out = lines();
        EXPECT_NE(index_of(out, summary_line("1991", "Topps 91", "3.00", "0.00", "0.00")), std::string::npos)
            << sport << printed();
        EXPECT_NE(index_of(out, summary_line("1992", "Fleer", "2.00", "1.50", "1.00")), std::string::npos)
            << sport << printed();
        // 3 + 2 + 12 in Mint, 1.50 in Near Mint, 1 + 1 in Very Good
        EXPECT_NE(printed().find("Values:         17.00          1.50          2.00          20.50"), std::string::npos)
            << sport << printed();
    }
    std::remove(dir.file("printer.out").c_str());
    // The player lookup below starts again from the form's first use and not from the range typed
    // in the loop.
    reports_reset();
    // The blank is the sport and the star is the name pattern. The range 91 to 92 leaves out the
    // 2024 set, and the years come out with two digits.
    start("9192 *<Enter>p<Esc>");
    report_player();
    auto out = lines();
    EXPECT_NE(index_of(out, " 91 BTOPP   1   Ann Able                    R       1.50     1.00     0.50"),
              std::string::npos)
        << printed();
    EXPECT_NE(index_of(out, " 92 FFLEE   5   Dee Dunn                            2.00     1.50     1.00"),
              std::string::npos);
    EXPECT_NE(index_of(out, " Years: 91-92  Sport:  "), std::string::npos);
}

TEST_F(TodayTest, APlayerLookupWithoutAMatchSaysSo)
{
    start("9099bnobody<Enter><Snap><Enter>");
    report_player();
    EXPECT_TRUE(shows(term().snaps()[0], "No Matching Cards Found!"));
    // Without a match the report ends at the message, before a device is asked for, so no printer
    // file is created.
    EXPECT_FALSE(exists(dir.file("printer.out")));
    EXPECT_EQ(term().keys_left(), 0u);
}

// An old collection keeps its printed bytes whatever the range asked for.
TEST_F(ReportsTest, AnOldCollectionPrintsAsBeforeOverEveryYear)
{
    collection();
    start("ny19002099bp");
    report_inventory();
    // The same golden file as for the range 90 to 99: the wider range finds no further sets here,
    // and the four-digit years typed in the form do not change the output.
    EXPECT_EQ(printed(), golden("inventory_range_summary.txt"));
}

// The top ten pads a type with a NUL byte to its two columns and shows a
// tilde in a name as itself.
TEST_F(ReportsTest, TopTenRowsKeepTheirColumns)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    // A tilde followed by a digit is a colour code in the texts of the choice box. In a name from
    // the data it has to be shown and must not change the colour.
    DirEntry set = set_rec(124, "BTOPP", "Odd ~1 Set");
    sets({set});
    CardSpec odd{5, "A", "Ti~lde", ' ', 5, 4, 3};  // the type's second byte is NUL
    card_file(set, {odd, {6, "  ", "Plain", ' ', 2, 1, 1}});
    start("<Enter><Snap><Esc><Esc>");
    top_ten();
    const ScreenShot& s = term().snaps()[0];
    int top = 3, left = 2 + 1;
    EXPECT_EQ(s.row(top + 1).substr(left, 33), "Set: 2024 BTOPP Odd ~1 Set       ");
    // "%2d %3d%-2.2s %-25.25s   %c   %9.2f  %9.2f  %9.2f"
    auto row = [](const char* head, const char* name, const char* prices) {
        std::string n(name);
        n.resize(25, ' ');
        return std::string(head) + n + "       " + prices;
    };
    // The type is one letter, so a blank takes the place of its NUL byte and the name still starts
    // in the ninth column.
    EXPECT_EQ(s.row(top + 5).substr(left, 72), row(" 1   5A  ", "Ti~lde", "     5.00       4.00       3.00"));
    EXPECT_EQ(s.row(top + 6).substr(left, 72), row(" 2   6   ", "Plain", "     2.00       1.00       1.00"));
}

// The range forms with four-digit years stay inside their windows (34 and
// 44 wide): on their first use 1900-2099 and sport B, the sport letter
// inside the frame.
TEST_F(TodayTest, TheRangeFormsFitTheirWindows)
{
    struct Case {
        void (*report)();
        const char* script;
        int width;
    } cases[] = {{report_inventory, "nn<Snap><Esc>", 34}, {report_player, "<Snap><Esc>", 44}};
    for (const auto& c : cases) {
        start(c.script);
        c.report();
        const ScreenShot& s = term().snaps()[0];
        int row = -1;
        size_t at = std::string::npos;
        // The loop ends at the first row that has the text, with its column left in at.
        for (int r = 0; r < 25 && row < 0; ++r)
            if ((at = s.row(r).find(" Year Range: 1900-2099  Sport: B")) != std::string::npos) row = r;
        ASSERT_GE(row, 0) << c.script;
        // The text begins with the blank next to the frame, so the left side is one column before
        // it and the right side follows from the window's width.
        int left = static_cast<int>(at) - 1, right = left + c.width - 1;
        EXPECT_EQ(s.ch(left, row), 0xB3) << c.script;  // the frame's sides
        EXPECT_EQ(s.ch(right, row), 0xB3) << c.script;
        // The text has 32 characters, so the sport letter is in column at + 31. In the window 34
        // wide the right side is in column at + 32, which makes the letter the last one inside.
        EXPECT_LT(static_cast<int>(at) + 32, right + 1) << c.script;
    }
}

}  // namespace

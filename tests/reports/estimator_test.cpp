// The card estimator through the scripted terminal.
#include "reports/estimator.h"
#include "catalog/catalog.h"
#include "support/catalog_fixture.h"
#include "support/screen_checks.h"

#include <cstdio>

namespace {

class EstimatorTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        estimator = EstimatorState{};
        abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer")});
        DirEntry a = set_rec(91, "BTOPP", "Topps"), b = set_rec(92, "FFLEE", "Fleer");
        sets({a, b});
        card_file(a, {{5, "  ", "Ann Able", ' ', 2.5f, 1.25f, 0.5f}, {6, "  ", "Bob Baker", ' ', 1, 1, 1}});
        card_file(b, {{5, "  ", "Cal Cole", ' ', 10, 5, 1}});
    }
    // The total shown at a snap, as text.
    std::string total(size_t snap)
    {
        const ScreenShot& s = term().snaps()[snap];
        for (int r = 0; r < 25; ++r) {
            size_t at = s.row(r).find("Total Amount Of Selected Cards: $");
            if (at != std::string::npos) {
                std::string t = s.row(r).substr(at + 33, 10);
                return t.substr(t.find_first_not_of(' '));
            }
        }
        return "?";
    }
};

// The card line as the estimator's format writes it.
std::string line(char cond, int number, const char* player, int qty, double price)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%c %3d%-2.2s %-25.25s   %c   %4d %8.2f", cond, number, "  ", player, ' ', qty,
                  price);
    return buf;
}

// "m", the set list (91, highlighted with Up), card 5, type blank: shown.
const std::string kCard5 = "m<Up><Enter>5<Enter><Enter>";

TEST_F(EstimatorTest, AddingAndTakingOffCopies)
{
    start(kCard5 + "<Snap>+++<Snap>-<Snap>*<Snap><Esc>");
    card_estimator();
    EXPECT_TRUE(shows(term().snaps()[0], line('M', 5, "Ann Able", 0, 2.5)));
    EXPECT_EQ(total(0), "0.00");
    EXPECT_TRUE(shows(term().snaps()[1], line('M', 5, "Ann Able", 3, 2.5)));
    EXPECT_EQ(total(1), "7.50");
    EXPECT_EQ(total(2), "5.00");
    EXPECT_EQ(total(3), "0.00");
    EXPECT_TRUE(cat.fcard_open);  // the chosen set stays open
}

TEST_F(EstimatorTest, MinusOnANewCardAndAnotherSet)
{
    start(kCard5 + "-<Snap><Esc>");
    card_estimator();
    EXPECT_TRUE(shows(term().snaps()[0], line('M', 5, "Ann Able", -1, 2.5)));
    EXPECT_EQ(total(0), "-2.50");
}

TEST_F(EstimatorTest, CardsOfTwoSetsAreSeparateEntries)
{
    // Card 5 of 91 twice, then the set field again (Up from the number) to
    // choose 92 and its card 5.
    start(kCard5 + "++<Up><Down><Enter>5<Enter><Enter><Snap>+<Snap><Esc>");
    card_estimator();
    EXPECT_TRUE(shows(term().snaps()[0], line('M', 5, "Cal Cole", 0, 10)));
    EXPECT_EQ(total(0), "5.00");
    EXPECT_TRUE(shows(term().snaps()[1], line('M', 5, "Cal Cole", 1, 10)));
    EXPECT_EQ(total(1), "15.00");
}

TEST_F(EstimatorTest, RefusalsAndPaging)
{
    start(
        "x<Enter>5<Enter><Enter><Snap><Enter>"      // a wrong letter
        "m<Up><Enter>9<Enter><Enter><Snap><Enter>"  // a card the set does not hold
        "5<Enter><Enter><PgUp><Snap><PgDn><Snap><PgDn><Snap><Esc>");
    card_estimator();
    const auto& s = term().snaps();
    EXPECT_TRUE(shows(s[0], "Must Have Condition Of Card M-Mint/N-Near Mint/V-Very Good"));
    EXPECT_TRUE(shows(s[1], "Cannot Find That Card Number!"));
    EXPECT_TRUE(shows(s[2], "Ann Able"));  // PgUp at the first card keeps it
    EXPECT_TRUE(shows(s[3], "Bob Baker"));
    EXPECT_TRUE(shows(s[4], "Bob Baker"));  // PgDn at the last card keeps it
}

TEST_F(EstimatorTest, EscLeavesOnlyWithAValidCondition)
{
    start("x<Esc><Snap><Enter>m<Esc>");
    card_estimator();
    EXPECT_TRUE(shows(term().snaps()[0], "Must Have Condition Of Card M-Mint/N-Near Mint/V-Very Good"));
    EXPECT_EQ(term().keys_left(), 0u);
}

TEST_F(EstimatorTest, TheEstimateHoldsTwoHundredEntries)
{
    std::vector<CardSpec> many;
    for (uint16_t n = 1; n <= 201; ++n) many.push_back({n, "  ", "Card", ' ', 1});
    card_file(set_rec(91, "BTOPP", "Topps"), many);
    std::string script = "m<Up><Enter>1<Enter><Enter>";
    for (int i = 0; i < 201; ++i) script += "+<PgDn>";
    start(script + "<Snap><Enter><Snap><Esc>");
    card_estimator();
    EXPECT_TRUE(shows(term().snaps()[0], "The Estimate Is Full.."));
    EXPECT_EQ(total(1), "200.00");
}

// The set field shows the name as stored, a tilde once, all 25 characters,
// after a four-digit year from 2000 on.
TEST_F(EstimatorTest, TheSetFieldShowsTheNameAsStored)
{
    sets({set_rec(88, "BODDB", "Odd Bytes ~1 Set"), set_rec(124, "BTOPP", "Twenty Five Chars ~ Named")});
    start("m<Enter><Snap><Esc>");  // the list opens after 1992: on the 2024 set
    card_estimator();
    EXPECT_TRUE(shows(term().snaps()[0], "2024 Twenty Five Chars ~ Named  "));
    start("m<Up><Enter><Snap><Esc>");
    card_estimator();
    EXPECT_TRUE(shows(term().snaps()[0], "88 Odd Bytes ~1 Set      "));
    EXPECT_FALSE(shows(term().snaps()[0], "~~"));
}

}  // namespace

// The set list and the card list with the mouse and the search, whole
// screens through the scripted terminal, with what the keys did checked in
// the files (a "+" marks the highlighted card) and in the chosen set.
#include "catalog/card_list.h"
#include "catalog/catalog.h"
#include "catalog/set_list.h"
#include "model/text.h"
#include "support/catalog_fixture.h"
#include "support/screen_checks.h"

#include <string>
#include <vector>

namespace {

// Both lists' page rows stand on screen rows 5-20; column 40 is inside both.
std::string click_row(int row)
{
    return "<Click 40 " + std::to_string(5 + row) + ">";
}

class ListsTest : public CatalogTest {
protected:
    MouseEnv mouse{nullptr};

    // 91 BTOPP "Topps" with these cards, chosen, and the card list run on it.
    void run_cards(const std::vector<CardSpec>& cards, const std::string& script)
    {
        DirEntry set = topps_91(cards);
        cat.FSET = static_cast<int16_t>(db_open(dir_def()));
        cat.open_set = set;
        cat.open_set_recno = 0;
        ASSERT_GE(card_file_open_of(set), 0);
        start(script + "<Esc>");
        EXPECT_EQ(card_list(), -1);
        EXPECT_EQ(term().keys_left(), 0u);
    }
    // The Mint quantity of each card, in key order.
    std::vector<int> quantities()
    {
        std::vector<int> q;
        auto all = cards_of("91BTOPP.DAT");
        for (size_t i = 1; i < all.size(); ++i) q.push_back(card_qty(all[i], COND_MINT));
        return q;
    }
};

const std::vector<CardSpec> kCards = {
    {1, "  ", "Ken Griffey Jr."}, {2, "  ", "Bo Jackson"},      {3, "  ", "Nolan Ryan"},
    {4, "  ", "Jos\x82 Canseco"}, {5, "  ", "Ken Griffey Sr."}, {6, "  ", "Dave Stewart"},
};

TEST_F(ListsTest, TheCardSearchMovesToTheNextPlayerThatHoldsTheText)
{
    // Griffey, then the next Griffey by an empty answer; then José by
    // "jose", round from the first card; then "RYAN" in capitals.
    run_cards(kCards, "/griffey<Enter>+/<Enter>++/<Enter>+++/jose<Enter>+/RYAN<Enter>+");
    EXPECT_EQ(quantities(), (std::vector<int>{2, 0, 1, 1, 4, 0}));
}

TEST_F(ListsTest, ACardSearchThatFindsNothingSaysSoAndStays)
{
    run_cards(kCards, "<Down>/mantle<Enter><Snap><Enter>+");
    EXPECT_TRUE(shows(term().snaps()[0], "Not Found: mantle"));
    EXPECT_EQ(quantities(), (std::vector<int>{0, 1, 0, 0, 0, 0}));
}

TEST_F(ListsTest, AClickOnACardHighlightsItAndASecondOneChangesIt)
{
    run_cards(kCards, click_row(2) + "+" + click_row(4) + click_row(4) + "<Snap><Esc>+" + click_row(9) + "+");
    EXPECT_TRUE(shows(term().snaps()[0], "> Change Card <")) << term().snaps()[0].text();
    // After Change Card the highlight moves on, as Enter does; a row below
    // the last card is nothing.
    EXPECT_EQ(quantities(), (std::vector<int>{0, 0, 1, 0, 0, 2}));
}

TEST_F(ListsTest, TheWheelMovesInTheCardListAndTheHintsKeysArePressed)
{
    // The hint: " ↑   ↓   PgDn   PgUp -Select  A -Add ..." with A at column 30.
    run_cards(kCards, "<WheelDown 40 10>+<WheelUp 1 1><WheelDown 1 1><WheelUp 1 1>+<Click 30 24><Snap><Esc>");
    EXPECT_TRUE(shows(term().snaps()[0], "> Add New Card <")) << term().snaps()[0].row(24);
    EXPECT_EQ(quantities(), (std::vector<int>{1, 0, 0, 1, 0, 0}));
}

TEST_F(ListsTest, WithVlmMouseZeroTheCardListIgnoresTheMouse)
{
    MouseEnv off("0");
    run_cards(kCards, click_row(2) + "<WheelDown 40 10>" + click_row(0) + "<Click 30 24>+");
    EXPECT_EQ(quantities(), (std::vector<int>{1, 0, 0, 0, 0, 0}));
}

// Sets in key order: 90 BDONR Donruss, 91 BTOPP Topps, 91 FFLEE Fleer
// Ultra, 92 BTOPP Topps, 92 FSCOR Score; the list starts on 92 BTOPP.
class SetListsTest : public ListsTest {
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        abbrevs({abbrev_rec("BDONR", "Donruss"), abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer"),
                 abbrev_rec("FSCOR", "Score")});
        sets({set_rec(90, "BDONR", "Donruss"), set_rec(91, "BTOPP", "Topps"), set_rec(91, "FFLEE", "Fleer Ultra"),
              set_rec(92, "BTOPP", "Topps"), set_rec(92, "FSCOR", "Score")});
    }
    // The set chosen by the script.
    std::string chosen(const std::string& script)
    {
        start(script);
        EXPECT_EQ(set_list(), SET_CHOSEN);
        return year_text(cat.open_set.year) + " " + std::string(cat.open_set.abbrev, 5);
    }
};

TEST_F(SetListsTest, TheSetSearchLooksInTheNameAndTheAbbreviation)
{
    struct Case {
        const char* script;
        const char* set;
    } cases[] = {
        {"/ultra<Enter><Enter>", "91 FFLEE"},
        {"/topps<Enter><Enter>", "91 BTOPP"},  // round from the first set
        {"/fscor<Enter><Enter>", "92 FSCOR"},
        {"/don<Enter>/<Enter><Enter>", "90 BDONR"},     // the only one: the search stays on it
        {"/PPTOPPS<Enter><Enter><Enter>", "92 BTOPP"},  // nothing across the two
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        cat.open_set_recno = -1;  // from 92 BTOPP each time
        EXPECT_EQ(chosen(c.script), c.set);
    }
}

TEST_F(SetListsTest, AClickOnASetHighlightsItAndASecondOneChoosesIt)
{
    // The list opens on 92 BTOPP, its page row 3.
    EXPECT_EQ(chosen(click_row(0) + click_row(1) + click_row(1)), "91 BTOPP");
    EXPECT_EQ(chosen("<WheelUp 40 12>" + click_row(0)), "90 BDONR");
}

}  // namespace

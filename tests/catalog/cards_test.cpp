// The card list, the card forms, and split and make set, through the
// scripted terminal, with the card data file checked through the store.
#include "catalog/card_forms.h"
#include "catalog/catalog.h"
#include "catalog/card_list.h"
#include "model/history.h"
#include "support/catalog_fixture.h"
#include "support/real_io.h"
#include "support/screen_checks.h"

namespace {

class CardsTest : public CatalogTest {
protected:
    // One set, 91 BTOPP "Topps", holding these cards, chosen in the set list.
    void with_set(const std::vector<CardSpec>& cards)
    {
        abbrevs({abbrev_rec("BTOPP", "Topps")});
        DirEntry set = set_rec(91, "BTOPP", "Topps    ");
        sets({set});
        cat.FSET = static_cast<int16_t>(db_open(dir_def()));
        card_file(set, cards);
        cat.open_set = set;
        cat.open_set_recno = 0;
        ASSERT_GE(card_file_open_of(set), 0);
    }
    // The cards of the set (without the header record).
    std::vector<CardRec> cards()
    {
        auto all = cards_of("91BTOPP.DAT");
        if (!all.empty()) all.erase(all.begin());
        return all;
    }
    CardRec card(size_t i) { return cards().at(i); }
};

TEST_F(CardsTest, ASetWithoutCardsOpensAddNewCardAtOnce)
{
    with_set({});
    start("<Snap><Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_TRUE(shows(term().snaps()[0], "> Add New Card <"));
    EXPECT_TRUE(shows(term().snaps()[0], "Card Num#:"));
    EXPECT_TRUE(cards().empty());
}

TEST_F(CardsTest, AddingARunOfCards)
{
    with_set({});
    start("12<Enter>ABann able<F10><Snap><F10><Esc>");
    EXPECT_EQ(card_add(), 2);
    auto c = cards();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(card_number(c[0]), 12);
    EXPECT_EQ(std::string(c[0].type, 2), "AB");
    EXPECT_EQ(name_of(c[0].player), "Ann Able");
    EXPECT_EQ(card_number(c[1]), 13);  // the number moves on, the type stays
    EXPECT_EQ(std::string(c[1].type, 2), "AB");
    EXPECT_EQ(name_of(c[1].player), "");
    EXPECT_EQ(card_price(c[1], COND_MINT), 0.0f);
    EXPECT_EQ(card_qty(c[1], COND_VERY_GOOD), 0);
    // The second form waits in the player field with number 13.
    const ScreenShot& s = term().snaps()[0];
    EXPECT_TRUE(shows(s, "Card Num#:  13    Type: AB"));
    EXPECT_EQ(s.cursor_row, 6 + 3);
    EXPECT_EQ(s.cursor_col, 18 + 13);
}

TEST_F(CardsTest, ADuplicateCardIsRefusedAndTheValuesKept)
{
    with_set({{5, "  ", "Old Card"}});
    start("5<Enter><Enter>bob<Tab>r<Tab>4.5<Enter><F10><Snap><Enter><Snap><Esc>");
    EXPECT_EQ(card_add(), 0);
    EXPECT_TRUE(shows(term().snaps()[0], "Card Already Exists!"));
    EXPECT_TRUE(shows(term().snaps()[1], "Player: Bob"));
    EXPECT_TRUE(shows(term().snaps()[1], "4.50"));
    ASSERT_EQ(cards().size(), 1u);
    EXPECT_EQ(name_of(card(0).player), "Old Card");
}

TEST_F(CardsTest, ChangeCardStartsInTheMintPriceAndEscWritesNothing)
{
    with_set({{7, "  ", "Carl Cole", 'R', 1.25f}});
    start("<Enter><Snap>99<Esc><Snap><Enter><Tab><Tab><Tab>2<Enter><F10><Esc>");
    EXPECT_EQ(card_list(), -1);
    const ScreenShot& s = term().snaps()[0];
    EXPECT_TRUE(shows(s, "> Change Card <"));
    EXPECT_EQ(s.cursor_row, 6 + 7);  // the Mint book price
    EXPECT_EQ(s.cursor_col, 18 + 7);
    EXPECT_TRUE(shows(term().snaps()[1], "  7   Carl Cole                  R      1.25     0"));
    // The second change goes through: Mint quantity 2.
    EXPECT_EQ(card_qty(card(0), COND_MINT), 2);
    EXPECT_FLOAT_EQ(card_price(card(0), COND_MINT), 1.25f);
}

// A book price typed in Change Card or Add New Card is kept in the price
// history with the day of the clock; other changes add nothing to it.
TEST_F(CardsTest, TypedPricesAreKeptInThePriceHistory)
{
    with_set({{7, "  ", "Carl Cole", 'R', 1.25f}});
    auto history = [&] {
        std::vector<std::pair<std::string, float>> h;  // day (or "before") and Mint price
        db_close_all();
        int s = history_open(data_path());
        if (s < 0) return h;
        for (const HistoryEntry& e : history_of(s, 91, "BTOPP", 7, "  "))
            h.emplace_back(e.before ? "before" : history_day_text(e.day), e.price[0]);
        db_close(s);
        return h;
    };
    using H = std::vector<std::pair<std::string, float>>;
    // A quantity changes: no history yet.
    start("<Enter><Tab><Tab><Tab>2<Enter><F10><Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_FALSE(history_present(data_path()));
    // The Mint price 1.25 -> 4.50, then on the same day -> 5: one entry a day.
    ASSERT_GE(card_file_open_of(cat.open_set), 0);
    start("<Enter>4.5<F10><Enter>5<F10><Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_FLOAT_EQ(card_price(card(0), COND_MINT), 5);
    EXPECT_EQ(history(), (H{{"before", 1.25f}, {"1992-03-07", 5.0f}}));
    // With a history, a price change and its entry are still one sync.
    ASSERT_GE(card_file_open_of(cat.open_set), 0);
    struct CountingSyncs : RealIo {
        int syncs = 0;
        int sync(int fd) override { return ++syncs, real().sync(fd); }
        int sync_dir(const char* p) override { return ++syncs, real().sync_dir(p); }
    } counting;
    db_set_io(&counting);
    start("<Enter>6<F10><Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_EQ(counting.syncs, 1);
    card_file_close();
    db_set_io(nullptr);
    EXPECT_EQ(history(), (H{{"before", 1.25f}, {"1992-03-07", 6.0f}}));
    // A new card with a price starts its own history, nothing from before.
    ASSERT_GE(card_file_open_of(cat.open_set), 0);
    start("8<Enter><Enter>dee<Tab><Tab>2.25<F10><Esc>");
    EXPECT_EQ(card_add(), 1);
    card_file_close();
    int s = history_open(data_path());
    ASSERT_GE(s, 0);
    auto dee = history_of(s, 91, "BTOPP", 8, "  ");
    db_close(s);
    ASSERT_EQ(dee.size(), 1u);
    EXPECT_FALSE(dee[0].before);
    EXPECT_FLOAT_EQ(dee[0].price[0], 2.25f);
}

TEST_F(CardsTest, GotoCard)
{
    with_set({{0, "1A", "box"}, {1, "  ", "a"}, {5, "  ", "b"}, {9, "  ", "c"}});
    start("99<Enter>");
    EXPECT_EQ(card_goto(), 5);  // past the last card: the record count
    start("<Enter>");
    EXPECT_EQ(card_goto(), 1);  // 0: the first record after the header
    start("5<Enter>");
    EXPECT_EQ(card_goto(), 3);
    start("4<Esc>");
    EXPECT_EQ(card_goto(), 3);  // Esc searches too
}

TEST_F(CardsTest, PlusAndMinusStopAtTheirLimits)
{
    // A split can leave a quantity below 0: at the lowest it stays, not wrapping round to 32767.
    with_set({{1, "  ", "Full", ' ', 0, 0, 0, 32766},
              {2, "  ", "Empty"},
              {3, "  ", "Some", ' ', 0, 0, 0, 4},
              {4, "  ", "Owed", ' ', 0, 0, 0, -32768}});
    start("+<Down>-<Down>++-<Down>-<Esc>");
    card_list();
    EXPECT_EQ(card_qty(card(0), COND_MINT), 32766);
    EXPECT_EQ(card_qty(card(1), COND_MINT), 0);
    EXPECT_EQ(card_qty(card(2), COND_MINT), 5);
    EXPECT_EQ(card_qty(card(3), COND_MINT), -32768);
}

TEST_F(CardsTest, EnterMovesDownAndScrollsOnTheLastRow)
{
    std::vector<CardSpec> many;
    for (uint16_t n = 1; n <= 20; ++n) many.push_back({n, "  ", "Player"});
    with_set(many);
    std::string script;
    for (int i = 0; i < 15; ++i) script += "<Down>";
    start(script + "<Enter><Esc><Snap><Enter><Esc><Snap><Esc>");
    card_list();
    const auto& s = term().snaps();
    // The window stands at column 11, row 1: page rows from screen row 5,
    // the pointer in column 13, the card number from column 14.
    int top_row = 5;
    EXPECT_EQ(s[0].row(top_row).substr(14, 3), "  2");  // the page scrolled by one
    EXPECT_EQ(s[0].ch(13, top_row + 15), 0x10);         // the highlight on card 17
    EXPECT_EQ(s[0].row(top_row + 15).substr(14, 3), " 17");
    EXPECT_EQ(s[1].row(top_row).substr(14, 3), "  3");
}

TEST_F(CardsTest, ConditionsChangeTheHeadingAndWhatPlusCounts)
{
    with_set({{1, "  ", "Dan Dee", ' ', 1.5f, 0.75f, 0.25f, 3, 2, 1}});
    start("<Snap>n<Snap>+v<Snap>m<Esc>");
    card_list();
    const auto& s = term().snaps();
    EXPECT_TRUE(shows(s[0], "Cls   Mint   Quan"));
    EXPECT_TRUE(shows(s[0], "1.50     3"));
    EXPECT_TRUE(shows(s[1], "Cls Nr Mint  Quan"));
    EXPECT_TRUE(shows(s[1], "0.75     2"));
    EXPECT_TRUE(shows(s[2], "Cls Vr Good  Quan"));
    EXPECT_EQ(card_qty(card(0), COND_NEAR_MINT), 3);
    EXPECT_EQ(card_qty(card(0), COND_MINT), 3);
    EXPECT_EQ(cat.cur_condition, 0);
}

TEST_F(CardsTest, DeletingTheOnlyCardOpensAddNewCard)
{
    with_set({{4, "  ", "Last One"}});
    start("dy<Snap><Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_TRUE(shows(term().snaps()[0], "> Add New Card <"));
    EXPECT_TRUE(cards().empty());
}

TEST_F(CardsTest, TheBottomTitleAndNumbersAbove255)
{
    with_set({});
    start("256<F10><Esc>255<F10><Esc><Snap><Esc>");
    EXPECT_EQ(card_add(), 1);
    EXPECT_EQ(card_add(), 1);
    card_list();
    auto c = cards();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(card_number(c[0]), 255);
    EXPECT_EQ(card_number(c[1]), 256);
    EXPECT_TRUE(shows(term().snaps()[0], "> 91 Topps <"));  // trailing blanks dropped
}

// Card numbers of four and five digits: the name gives way, the frame at
// column 65 is never written over, and three-digit rows stay as they were.
TEST_F(CardsTest, LongCardNumbersStayInsideTheRow)
{
    const char* name = "Abcdefghijklmnopqrstuvwxy";  // 25 characters
    with_set({{999, "AB", name, 'R', 1.5f, 0, 0, 12},
              {1000, "AB", name, 'R', 1.5f, 0, 0, 12},
              {65535, "AB", name, 'R', 1.5f, 0, 0, 12}});
    start("<Snap><Esc>");
    card_list();
    const ScreenShot& s = term().snaps()[0];
    int top_row = 5;
    uint8_t frame = s.ch(65, 2);
    EXPECT_EQ(s.row(top_row).substr(14, 50), std::string("999AB ") + name + "  R      1.50    12");
    EXPECT_EQ(s.row(top_row + 1).substr(14, 51), std::string("1000AB ") + name + "  R      1.50    12");
    EXPECT_EQ(s.row(top_row + 2).substr(14, 51),
              std::string("65535AB ") + std::string(name, 24) + "  R      1.50    12");
    for (int r = top_row; r < top_row + 3; ++r) EXPECT_EQ(s.ch(65, r), frame) << r;
}

// A class byte that is a line feed (another program's record) shows as its
// glyph: the row keeps its price and quantity, and the frame stays.
TEST_F(CardsTest, AControlByteInTheClassKeepsItsRow)
{
    with_set({{7, "AB", "Ann Able", '\n', 1.5f, 0, 0, 12}, {8, "AB", "Bob Baker", ' ', 2, 0, 0, 3}});
    start("<Snap><Esc>");
    card_list();
    const ScreenShot& s = term().snaps()[0];
    EXPECT_EQ(s.row(5).substr(14, 50), std::string("  7AB Ann Able                   \n      1.50    12"));
    EXPECT_EQ(s.row(6).substr(14, 50), std::string("  8AB Bob Baker                         2.00     3"));
    EXPECT_EQ(s.ch(65, 5), s.ch(65, 2));
}

// A price beyond the field's 99,999.99 (written by another program):
// Change Card shows it recognisably and, finished without typing, leaves
// the card and its history as they were; its list row keeps inside the
// frame, and rows written over it leave no cells of it behind.
TEST_F(CardsTest, APriceBeyondTheFieldIsKeptUntilTypedAndItsRowStaysInItsFrame)
{
    with_set({{7, "  ", "Carl Cole", 'R', 150000.0f, 1234567.88f, 1e9f, 2},
              {8, "  ", "Dee Dunn", ' ', 1.5f, 0, 0, -32768}});
    CardRec before = card(0);
    const int top_row = 5;
    const std::string carl = std::string("  7   Carl Cole") + std::string(16, ' ') + "  R  ";
    const std::string dee = std::string("  8   Dee Dunn") + std::string(17, ' ') + "         1.50-32768 ";
    auto rows_in_frame = [&] {
        uint8_t frame = term().snaps()[0].ch(65, 2);
        for (const auto& snap : term().snaps())
            for (int r = top_row; r < top_row + 2; ++r) EXPECT_EQ(snap.ch(65, r), frame) << r;
    };
    ASSERT_GE(card_file_open_of(cat.open_set), 0);
    start("<Snap><Enter><Snap><F10><Snap><Esc>");
    EXPECT_EQ(card_list(), -1);
    const auto& snaps = term().snaps();
    EXPECT_EQ(snaps[0].row(top_row).substr(14, 51), carl + "150000.0     2 ");
    EXPECT_EQ(snaps[0].row(top_row + 1).substr(14, 51), dee);
    EXPECT_TRUE(shows(snaps[1], " Book: 150000.0    1234568   1.00e+09")) << snaps[1].text();
    EXPECT_EQ(snaps[2].row(top_row).substr(14, 51), carl + "150000.0     2 ");
    rows_in_frame();
    EXPECT_EQ(std::memcmp(&before, &cards()[0], sizeof before), 0) << card_price(card(0), 0);
    EXPECT_FALSE(history_present(data_path()));  // nothing changed, nothing noted
    // Typed over, the price takes the new value, and the narrower row
    // covers every cell of the wide one.
    ASSERT_GE(card_file_open_of(cat.open_set), 0);
    start("<Enter>1<F10><Snap><Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_FLOAT_EQ(card_price(card(0), COND_MINT), 1.0f);
    EXPECT_FLOAT_EQ(card_price(card(0), COND_NEAR_MINT), 1234567.88f);
    EXPECT_EQ(term().snaps()[0].row(top_row).substr(14, 51), carl + "    1.00     2 ");
    rows_in_frame();
}

// Accented letters typed into the player field are stored as code page
// bytes and listed as such; a quantity of 40000 cannot be typed.
TEST_F(CardsTest, AnAccentedNameAndAQuantityThatCannotWrap)
{
    with_set({});
    start("7<Enter><Enter>jos\x82 garc\241a<Enter><Enter><Enter><Enter><Enter>40000<F10><Esc><Snap><Esc>");
    EXPECT_EQ(card_add(), 1);
    card_list();
    auto c = cards();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(name_of(c[0].player), "Jos\x82 Garc\241a");
    EXPECT_EQ(card_qty(c[0], COND_MINT), 4000);
    EXPECT_TRUE(shows(term().snaps()[0], "  7   Jos\x82 Garc\241a"));
    EXPECT_TRUE(shows(term().snaps()[0], "0.00  4000"));
}

// Split and make set, in the card list with "S" and "B".
class SetCardsTest : public CardsTest {
protected:
    int16_t q(size_t i, int cond = COND_MINT) { return card_qty(card(i), cond); }
};

TEST_F(SetCardsTest, SplittingCasesAndBoxes)
{
    with_set(
        {{0, "0A", "case", ' ', 0, 0, 0, 1}, {0, "1A", "box"}, {0, "2A", "pack"}, {0, "1B", "box b", ' ', 0, 0, 0, 5}});
    // 0A 1A 1B 2A in key order
    start("s<Down>s<Down>s<Snap><Enter><Down>s<Esc>");
    card_list();
    EXPECT_EQ(q(0), 0);
    EXPECT_EQ(q(1), 20 - 1);
    EXPECT_EQ(q(3), 36);  // 2A
    EXPECT_EQ(q(2), 5);   // 1B: no 2B, nothing changed
    EXPECT_TRUE(shows(term().snaps()[0], "No Lower Type Of That Price Code Found!"));
}

TEST_F(SetCardsTest, SplittingACompleteSet)
{
    with_set({{0, "3A", "set"}, {1, " A", "a"}, {2, " A", "b", ' ', 0, 0, 0, 2}, {3, " C", "c"}});
    start("s<Esc>");
    card_list();
    EXPECT_EQ(q(0), -1);  // from 0: below 0 is allowed
    EXPECT_EQ(q(1), 1);
    EXPECT_EQ(q(2), 3);
    EXPECT_EQ(q(3), 0);
}

TEST_F(SetCardsTest, MakingASet)
{
    with_set({{0, "3A", "set"},
              {0, "3C", "set c"},
              {1, " A", "a", ' ', 0, 0, 0, 2},
              {2, " A", "b", ' ', 0, 0, 0, 1},
              {3, " A", "c", ' ', 0, 0, 0, 4},
              {4, " B", "d", ' ', 0, 0, 0, 9}});
    start("b<Snap>b<Snap><Enter><Down>b<Snap><Enter><Esc>");
    card_list();
    EXPECT_EQ(q(0), 1);
    EXPECT_EQ(q(2), 1);
    EXPECT_EQ(q(3), 0);
    EXPECT_EQ(q(4), 3);
    EXPECT_EQ(q(5), 9);
    EXPECT_TRUE(shows(term().snaps()[1], "Not Enough Cards For A Set!"));
    EXPECT_TRUE(shows(term().snaps()[2], "Not Enough Cards For A Set!"));  // 3C: no cards of code C
    EXPECT_EQ(q(1), 0);
}

TEST_F(SetCardsTest, OnlyTheShownConditionChanges)
{
    with_set({{0, "0A", "case", ' ', 0, 0, 0, 1, 1, 1}, {0, "1A", "box"}});
    start("ns<Esc>");
    card_list();
    EXPECT_EQ(q(0, COND_NEAR_MINT), 0);
    EXPECT_EQ(q(1, COND_NEAR_MINT), 20);
    EXPECT_EQ(q(0, COND_MINT), 1);
    EXPECT_EQ(q(1, COND_MINT), 0);
}

// A quantity is 16 bits: a split or make set that would carry one past
// them is refused with its word and changes nothing (it used to wrap round,
// 32767 + 1 becoming -32768).
struct BoundCase {
    const char* name;
    std::vector<CardSpec> cards;
    const char* keys;
};

class QuantityBound : public SetCardsTest, public testing::WithParamInterface<BoundCase> {};

TEST_P(QuantityBound, NeverWrapsRound)
{
    const BoundCase& c = GetParam();
    with_set(c.cards);
    start(std::string(c.keys) + "<Snap><Enter><Esc>");
    card_list();
    for (size_t i = 0; i < c.cards.size(); ++i) EXPECT_EQ(q(i), c.cards[i].qty_mint) << "card " << i;
    ASSERT_FALSE(term().snaps().empty());
    EXPECT_TRUE(shows(term().snaps()[0], "Too Many Cards, Quantity Past 32767!"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuantityBound,
    testing::Values(
        BoundCase{"twenty_boxes_more", {{0, "0A", "case", ' ', 0, 0, 0, 1}, {0, "1A", "box", ' ', 0, 0, 0, 32760}}, "s"},
        BoundCase{"one_box_less", {{0, "1A", "box", ' ', 0, 0, 0, -32768}, {0, "2A", "pack"}}, "s"},
        BoundCase{"one_single_more", {{0, "3A", "set"}, {1, " A", "a"}, {2, " A", "b", ' ', 0, 0, 0, 32767}}, "s"},
        BoundCase{"one_set_less", {{0, "3A", "set", ' ', 0, 0, 0, -32768}, {1, " A", "a"}}, "s"},
        BoundCase{"one_set_more", {{0, "3A", "set", ' ', 0, 0, 0, 32767}, {1, " A", "a", ' ', 0, 0, 0, 1}}, "b"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(SetCardsTest, SinglesAndPacksDoNotSplit)
{
    with_set({{0, "2A", "pack", ' ', 0, 0, 0, 3}, {1, " A", "a", ' ', 0, 0, 0, 2}});
    start("s<Down>s<Down>b<Esc>");
    card_list();
    EXPECT_EQ(q(0), 3);
    EXPECT_EQ(q(1), 2);
}

}  // namespace

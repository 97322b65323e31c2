// A card's details through the screens: the Details form reached with F2
// from Add New Card and Change Card, and the details kept with the card
// through Change Card, split and make set, and gone with it through Delete
// Card and Delete Set.
#include "catalog/card_forms.h"
#include "catalog/card_list.h"
#include "catalog/catalog.h"
#include "catalog/set_list.h"
#include "help/topics.h"
#include "model/details.h"
#include "model/history.h"
#include "support/catalog_fixture.h"
#include "support/screen_checks.h"

#include <map>

namespace {

// The keys that fill every field of the Details form from its first,
// ending on the last (which finishes the form).
const char* const kTyped =
    "27a<Enter>Sh<U+014D>ta Imanaga<Enter>Chicago Cubs<Enter>PSA<Enter>10<Enter>0081234567<Enter>"
    "2024-05-31" "12.5<Enter>40<Enter>Binder 3, page 2<Enter>Rookie debut<Enter>";

class DetailsTest : public CatalogTest {
protected:
    // The sets 91 BTOPP "Topps" holding these cards (chosen, its file open)
    // and 92 BTOPP holding one card.
    void with_set(const std::vector<CardSpec>& cards)
    {
        std::tie(set, other) = topps_91_92(cards);
        cat.FSET = static_cast<int16_t>(db_open(dir_def()));
        open_set();
    }
    void open_set()
    {
        cat.open_set = set;
        cat.open_set_recno = 0;
        ASSERT_GE(card_file_open_of(set), 0);
    }
    // Every record of the details file by year, card number and type ("91 12AB").
    std::map<std::string, DetailRec> details()
    {
        card_file_close();
        std::map<std::string, DetailRec> out;
        for (const DetailRec& d : read_all<DetailRec>(DETAILS_FILE, DETAILS_KEY_LENGTH)) {
            CardRec c{};
            std::memcpy(c.number, d.number, 2);
            out[std::to_string(d.year) + " " + std::to_string(card_number(c)) + std::string(d.type, 2)] = d;
        }
        return out;
    }
    std::vector<CardRec> cards()
    {
        auto all = cards_of("91BTOPP.DAT");
        if (!all.empty()) all.erase(all.begin());
        return all;
    }
    // Details of a card of the set, put in the file as a program would.
    void give_details(const DirEntry& s, uint16_t number, const char* type,
                      const std::vector<std::pair<DetailField, std::string>>& values)
    {
        CardRec c{};
        card_set_number(c, number);
        std::memcpy(c.type, type, 2);
        DetailRec d = detail_for(s, c);
        for (const auto& [f, v] : values) ASSERT_EQ(detail_set(d, f, v), "") << v;
        ASSERT_EQ(details_begin(data_path()), 0);
        ASSERT_EQ(db_begin(), 0);
        details_note(d);
        ASSERT_EQ(details_write(), 0);
        ASSERT_EQ(db_commit(), 0);
        details_kept();
        details_end();
    }
    DirEntry set{}, other{};
};

std::string get(const DetailRec& d, DetailField f)
{
    return detail_get(d, f);
}

TEST_F(DetailsTest, DetailsTypedInAddNewCardAreStoredWithTheCard)
{
    with_set({});
    start(std::string("12<Enter>ABann able<Snap><F2><Snap>") + kTyped + "<Snap>x<F10><Snap><Esc>");
    HelpTopicRecorder asked;
    EXPECT_EQ(card_add(), 1);
    const auto& s = term().snaps();
    // F2 is shown on the card form's bottom line; the Details form names the card.
    EXPECT_TRUE(shows(s.at(0), "F2  Details"));
    EXPECT_TRUE(shows(s.at(0), "F10  Finished"));
    EXPECT_TRUE(shows(s.at(1), "> Card Details <"));
    EXPECT_TRUE(shows(s.at(1), "Card Num#:  12    Type: AB   Player: Ann Able"));
    // Back in the card form, in the player field it left: "x" goes on there.
    EXPECT_TRUE(shows(s.at(2), "> Add New Card <"));
    auto c = cards();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(name_of(c[0].player), "Xnn Able");
    auto d = details();
    ASSERT_EQ(d.size(), 1u);
    const DetailRec& r = d.at("91 12AB");
    EXPECT_EQ(get(r, DetailField::printed_number), "27a");
    EXPECT_EQ(get(r, DetailField::full_name), "Sh\xc5\x8dta Imanaga");
    EXPECT_EQ(get(r, DetailField::team), "Chicago Cubs");
    EXPECT_EQ(get(r, DetailField::grader), "PSA");
    EXPECT_EQ(get(r, DetailField::grade), "10");
    EXPECT_EQ(get(r, DetailField::certificate), "0081234567");
    EXPECT_EQ(get(r, DetailField::purchase_date), "2024-05-31");
    EXPECT_EQ(detail_purchase_price(r), 1250);
    EXPECT_EQ(detail_graded_price(r), 4000);
    EXPECT_EQ(get(r, DetailField::location), "Binder 3, page 2");
    EXPECT_EQ(get(r, DetailField::note), "Rookie debut");
    EXPECT_EQ(detail_fault(r), "");
    // The next card of the run starts without details.
    EXPECT_TRUE(shows(s.at(3), "Card Num#:  13"));
}

TEST_F(DetailsTest, EscLeavesTheDetailsAsTheyWere)
{
    with_set({{7, "  ", "Carl Cole", 'R', 1.25f}});
    // Esc in the Details form drops what was typed there; the card is still written.
    start("<Enter><F2>27a<Esc>9<F10><Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_FLOAT_EQ(card_price(cards().at(0), COND_MINT), 9.0f);
    EXPECT_FALSE(exists(DETAILS_FILE)) << "no details, no file";
    // Esc in the card form drops the details typed in its Details form.
    open_set();
    start("<Enter><F2>27a<F10><Esc><Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_FALSE(exists(DETAILS_FILE));
    open_set();
    start("a5<Enter><Enter>dee<F2>27a<F10><Esc><Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_FALSE(exists(DETAILS_FILE));
    EXPECT_EQ(cards().size(), 1u);
}

TEST_F(DetailsTest, ChangeCardShowsAndChangesTheDetails)
{
    with_set({{7, "  ", "Carl Cole", 'R', 1.25f}, {8, "  ", "Dee"}});
    give_details(set, 7, "  ",
                 {{DetailField::full_name, "Shōta Imanaga"}, {DetailField::team, "Cubs"},
                  {DetailField::purchase_date, "2024-05-31"}, {DetailField::purchase_price, "3"}});
    open_set();
    // The team typed over, the date and price emptied, a note added.
    std::string blank10(10, ' ');
    start("<Enter><F2><Snap><Down><Down><Del><Del><Del><Del>Chicago Cubs<Down><Down><Down><Down>"
          "<Del><Del><Del><Del><Del><Del><Del><Del><Del><Del><Down><Del><Del><Del><Del><Down><Down><Down>mint corners"
          "<F10>2<F10><Esc>");
    EXPECT_EQ(card_list(), -1);
    const ScreenShot& s = term().snaps().at(0);
    // The letter the code page lacks stands as its base letter, brighter.
    EXPECT_TRUE(shows(s, "Full Name: Shota Imanaga"));
    int col = static_cast<int>(s.row(7).find("Shota")) + 2, row = 7;
    EXPECT_EQ(s.ch(col, row), 'o');
    EXPECT_EQ(s.attr(col, row), s.attr(col - 1, row) ^ 0x08);
    EXPECT_TRUE(shows(s, "Purchase Date: 2024-05-31   Price: 3.00"));
    EXPECT_FLOAT_EQ(card_price(cards().at(0), COND_MINT), 2.0f);
    auto d = details();
    ASSERT_EQ(d.size(), 1u);
    const DetailRec& r = d.at("91 7  ");
    EXPECT_EQ(get(r, DetailField::full_name), "Shōta Imanaga");
    EXPECT_EQ(get(r, DetailField::team), "Chicago Cubs");
    EXPECT_EQ(get(r, DetailField::purchase_date), "");
    EXPECT_EQ(detail_purchase_price(r), DETAIL_NO_PRICE);
    EXPECT_EQ(get(r, DetailField::note), "mint corners");
}

TEST_F(DetailsTest, EmptiedDetailsLeaveTheFile)
{
    with_set({{7, "  ", "Carl Cole"}, {8, "  ", "Dee"}});
    give_details(set, 7, "  ", {{DetailField::printed_number, "7a"}});
    give_details(set, 8, "  ", {{DetailField::printed_number, "8a"}});
    open_set();
    start("<Enter><F2><Del><Del><F10><F10><Esc>");
    EXPECT_EQ(card_list(), -1);
    auto d = details();
    ASSERT_EQ(d.size(), 1u) << "a card without details has no record";
    EXPECT_EQ(get(d.begin()->second, DetailField::printed_number), "8a");
}

TEST_F(DetailsTest, ABadDateOrPriceIsRefusedAndTheFormStays)
{
    with_set({{7, "  ", "Carl Cole"}});
    // One card, one case after the other: what a case keeps stays for the next.
    // clang-format off
    struct Case {
        const char* keys;      // from the Details form's first field
        const char* message;
        const char* then;      // in the field the refusal returns to, and on
        const char* date, *paid, *graded;
    } cases[] = {
        {"<Down><Down><Down><Down><Down><Down>2024-02-30", "Purchase Date Must Be A Date Like 2024-05-31",
         "<Del><Del><Del><Del><Del><Del><Del><Del><Del><Del>2024-02-29<F10><F10>", "2024-02-29", "", ""},
        {"<Down><Down><Down><Down><Down><Down><Down>1.2.3", "Price Must Be An Amount Like 12.50",
         "<Del><Del><Del><Del><Del>1.23<F10><F10>", "2024-02-29", "1.23", ""},
        // Past the bound: refused again, and Esc keeps what the form opened with.
        {"<Down><Down><Down><Down><Down><Down><Down><Down>5.125", "Graded Price Must Be An Amount Like 12.50",
         "<Del><Del><Del><Del><Del>100000000<F10><Enter><Esc><F10>", "2024-02-29", "1.23", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        open_set();
        start(std::string("<Enter><F2>") + c.keys + "<F10><Snap><Enter><Snap>" + c.then + "<Esc>");
        EXPECT_EQ(card_list(), -1);
        EXPECT_TRUE(shows(term().snaps().at(0), c.message));
        EXPECT_TRUE(shows(term().snaps().at(1), "> Card Details <"));
        auto d = details();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(get(d.begin()->second, DetailField::purchase_date), c.date);
        EXPECT_EQ(get(d.begin()->second, DetailField::purchase_price), c.paid);
        EXPECT_EQ(get(d.begin()->second, DetailField::graded_price), c.graded);
    }
}

TEST_F(DetailsTest, HelpAndTheBottomLine)
{
    with_set({{7, "  ", "Carl Cole"}});
    HelpTopicRecorder asked;
    start("<Enter><Snap><F2><Snap><F1><Esc><Esc><Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_TRUE(shows(term().snaps().at(0), "F2  Details"));
    EXPECT_TRUE(shows(term().snaps().at(0), "> Change Card <"));
    EXPECT_TRUE(shows(term().snaps().at(1), "ESC  Exit Without Changing"));
    EXPECT_EQ(asked.topics(), std::vector<std::string>{TOPIC_CRDDETL});
}

TEST_F(DetailsTest, SplitAndMakeSetKeepTheDetails)
{
    with_set({{0, "3A", "set", ' ', 0, 0, 0, 1},
              {0, "1A", "box", ' ', 0, 0, 0, 1},
              {0, "2A", "pack"},
              {1, " A", "a", ' ', 0, 0, 0, 1},
              {2, " A", "b", ' ', 0, 0, 0, 1}});
    give_details(set, 0, "3A", {{DetailField::location, "shelf"}});
    give_details(set, 1, " A", {{DetailField::full_name, "Álvaro"}});
    auto before = details();
    open_set();
    // The box split, the complete set split and made again.
    start("s<Down><Down>sb<Esc>");
    EXPECT_EQ(card_list(), -1);
    auto c = cards();
    EXPECT_EQ(card_qty(c.at(0), COND_MINT), 0);   // 1A split...
    EXPECT_EQ(card_qty(c.at(1), COND_MINT), 36);  // ...into 2A
    EXPECT_EQ(card_qty(c.at(2), COND_MINT), 1);   // 3A split and made again
    EXPECT_EQ(card_qty(c.at(3), COND_MINT), 1);   // 1 A: +1 by the split, -1 by the make
    auto after = details();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [k, d] : before) EXPECT_EQ(std::memcmp(&after.at(k), &d, sizeof d), 0) << k;
}

TEST_F(DetailsTest, DeleteCardTakesItsDetailsAlong)
{
    with_set({{7, "  ", "Carl Cole"}, {8, "  ", "Dee"}, {9, "  ", "Eve"}});
    give_details(set, 7, "  ", {{DetailField::team, "Cubs"}});
    give_details(set, 8, "  ", {{DetailField::team, "Mets"}});
    give_details(other, 7, "  ", {{DetailField::team, "Reds"}});
    open_set();
    // Card 7 (with details) and card 9 (without) deleted.
    start("dy<Down>dy<Esc>");
    EXPECT_EQ(card_list(), -1);
    auto c = cards();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(card_number(c[0]), 8);
    auto d = details();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(get(d.at("91 8  "), DetailField::team), "Mets");
    EXPECT_EQ(get(d.at("92 7  "), DetailField::team), "Reds");
    // A card added again under the deleted key starts without details.
    open_set();
    start("a7<Enter><Enter>new<F2><Snap><Esc><F10><Esc><Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_TRUE(shows(term().snaps().at(0), "            Team:                               "));
}

TEST_F(DetailsTest, DeleteSetTakesItsCardsDetailsAlong)
{
    with_set({{7, "  ", "Carl Cole"}, {8, "  ", "Dee"}});
    give_details(set, 7, "  ", {{DetailField::team, "Cubs"}});
    give_details(set, 8, "  ", {{DetailField::team, "Mets"}});
    give_details(other, 7, "  ", {{DetailField::team, "Reds"}});
    card_file_close();
    cat.open_set_recno = 0;
    // The first set deleted from the set list, then the list left.
    start("dy<Esc>");
    EXPECT_EQ(set_list(), SET_NONE);
    EXPECT_EQ(index_file().size(), 1u);
    EXPECT_FALSE(exists("91BTOPP.DAT"));
    auto d = details();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(get(d.at("92 7  "), DetailField::team), "Reds");
    EXPECT_FALSE(details_taken(data_path())) << "the details taken for the delete are let go";
}

TEST_F(DetailsTest, ACollectionWithoutDetailsStaysAsItWas)
{
    with_set({{7, "  ", "Carl Cole", 'R', 1.25f}, {8, "  ", "Dee"}});
    // Change Card, Add New Card, Delete Card and Delete Set, none with details.
    start("<Enter>2<F10>a9<Enter><Enter>eve<F10><Esc><Up>dy<Esc>");
    EXPECT_EQ(card_list(), -1);
    card_file_close();
    cat.open_set_recno = 0;
    start("dy<Esc>");
    EXPECT_EQ(set_list(), SET_NONE);
    EXPECT_FALSE(exists(DETAILS_FILE));
}

}  // namespace

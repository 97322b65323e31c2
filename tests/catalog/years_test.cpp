// Sets from 2000 on: the year byte is the year - 1900, typed as two digits
// for the 1900s or four digits, listed in year order, with card data files
// named by the byte.
#include "catalog/card_list.h"
#include "catalog/catalog.h"
#include "catalog/set_list.h"
#include "support/catalog_fixture.h"

#include <algorithm>

namespace {

// The maker BTOPP "Topps" in FABRV.DAT, as at start-up.
class YearsTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        abbrevs({abbrev_rec("BTOPP", "Topps")});
    }
};

// The row of a snap that holds text (ASCII), or -1.
int row_of(const ScreenShot& s, const std::string& text)
{
    std::string all = s.text();
    size_t at = all.find(text);
    return at == std::string::npos
               ? -1
               : static_cast<int>(std::count(all.begin(), all.begin() + static_cast<long>(at), '\n'));
}

TEST_F(YearsTest, SetsOfBothCenturiesAreAddedListedAndFiledApart)
{
    sets({});
    cat.FSET = static_cast<int16_t>(db_open(dir_def()));  // an empty index, open
    // Each year opens the company list, where Enter chooses Topps.
    start("2024<Enter>1991<Enter>2025<Enter>25<Enter>00<Enter><Snap><Esc>");
    EXPECT_EQ(set_add(), 5);
    EXPECT_EQ(row_of(term().snaps()[0], "Must Have Year!"), -1);  // 1900 is a year
    auto index = index_file();
    ASSERT_EQ(index.size(), 5u);
    const uint8_t want[] = {0, 25, 91, 124, 125};
    const char* files[] = {"00BTOPP.DAT", "25BTOPP.DAT", "91BTOPP.DAT", "124BTOPP.DAT", "125BTOPP.DAT"};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(index[k].year, want[k]) << k;
        auto cards = cards_of(files[k]);
        ASSERT_EQ(cards.size(), 1u) << files[k];  // 1925 and 2025 have a file each
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&cards[0])[4], want[k]) << files[k];
    }

    // The list in year order, the abbreviations in one column.
    cat.FSET = static_cast<int16_t>(db_open(dir_def()));
    start("<Snap><Esc>");
    EXPECT_EQ(set_list(), SET_NONE);
    const ScreenShot& s = term().snaps()[0];
    const char* rows[] = {" 0  BTOPP Topps", " 25  BTOPP Topps", " 91  BTOPP Topps", "2024 BTOPP Topps",
                          "2025 BTOPP Topps"};
    int last = -1;
    for (const char* r : rows) {
        int at = row_of(s, r);
        EXPECT_GT(at, last) << r;
        last = at;
    }
    EXPECT_EQ(s.row(row_of(s, "2024 BTOPP")).find("BTOPP"), s.row(row_of(s, " 91  BTOPP")).find("BTOPP"));
}

// A lone 0 is no year, even after a set of 1991 left 91 in the field;
// 24 is 1924, and the form's own line says so.
TEST_F(YearsTest, ALoneZeroIsNoYearAndTheFormSaysHowAYearIsTyped)
{
    sets({});
    cat.FSET = static_cast<int16_t>(db_open(dir_def()));
    start("<Snap>1991<Enter>0<Enter><Enter><Snap><Enter>24<Enter><Esc>");
    EXPECT_EQ(set_add(), 2);
    EXPECT_GE(row_of(term().snaps()[0], "Year: 91 for 1991, or all four digits"), 0) << term().snaps()[0].text();
    EXPECT_GE(row_of(term().snaps()[1], "Must Have Year!"), 0) << term().snaps()[1].text();
    auto index = index_file();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].year, 24);
    EXPECT_EQ(index[1].year, 91);
}

TEST_F(YearsTest, TheListStartsOnThisYearsSetAndTheCardListNamesTheYear)
{
    DirEntry old = set_rec(91, "BTOPP", "Topps"), now = set_rec(92, "BTOPP", "Topps"),
             today = set_rec(124, "BTOPP", "Topps");
    sets({old, now, today});
    card_file(today, {{1, "  ", "New Card"}});
    start("<Down><Enter><Snap><Esc>");  // the clock says 1992: the list opens on 92
    EXPECT_EQ(set_list(), SET_CHOSEN);
    EXPECT_EQ(cat.open_set.year, 124);
    card_list();
    EXPECT_GE(row_of(term().snaps()[0], "> 2024 Topps <"), 0);
}

TEST_F(YearsTest, CardDataFileNamesCarryTheWholeByte)
{
    struct Case {
        uint8_t year;
        const char* name;
    } cases[] = {{5, "./05FQRST.DAT"},
                 {91, "./91FQRST.DAT"},
                 {125, "./125FQRST.DAT"},
                 {199, "./199FQRST.DAT"},
                 {255, "./255FQRST.DAT"}};
    for (const auto& c : cases) {
        char name[64];
        ASSERT_EQ(card_file_name(name, sizeof name, set_rec(c.year, "FQRST", "F")), 0);
        EXPECT_STREQ(name, c.name);
    }
}

}  // namespace

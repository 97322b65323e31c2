// Catalogue records: layouts, card key order, card data file names.
#include "model/records.h"
#include "catalog/catalog.h"
#include "store/db.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>
#include <string>

namespace {

// A card with zero prices and quantities, a blank player and a blank class. Exactly two bytes of
// type are copied without a terminator, so a one-letter type has to be passed with its blank, as
// "A ".
CardRec card(uint16_t number, const char* type)
{
    CardRec c{};
    card_set_number(c, number);
    std::memcpy(c.type, type, 2);
    std::memset(c.player, ' ', 25);
    c.cls = ' ';
    return c;
}

// Copies five raw bytes of the abbreviation, whatever they are, so a NUL inside it such as
// "B\0XYZ" reaches the entry whole; a literal shorter than that would be read past its end. The
// name is padded with blanks to 25 characters.
DirEntry set_entry(uint8_t year, const char* abbrev, const char* name = "Test Company")
{
    DirEntry e{};
    e.year = year;
    std::memcpy(e.abbrev, abbrev, 5);
    std::snprintf(e.name, sizeof e.name, "%-25s", name);
    return e;
}

class CatalogTest : public ::testing::Test {
protected:
    // The store's slots and cat are shared by the whole process, so both are put back before each
    // test; StartUpState relies on this to see the starting values.
    void SetUp() override
    {
        db_reset();
        catalog_reset();
    }
    void TearDown() override { db_reset(); }
};

// Sets values through the accessors, checks the raw bytes, then reads them back. The raw check
// matters because a setter and getter that agreed on a wrong offset would still pass a round trip.
TEST_F(CatalogTest, CardFieldsSitAtTheirOffsets)
{
    CardRec c = card(0x0102, "AB");
    card_set_price(c, COND_NEAR_MINT, 1.5f);
    card_set_qty(c, COND_VERY_GOOD, -2);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&c);
    EXPECT_EQ(b[0], 0x01);  // high byte first
    EXPECT_EQ(b[1], 0x02);
    const uint8_t one_and_half[4] = {0x00, 0x00, 0xC0, 0x3F};  // 1.5f little-endian
    EXPECT_EQ(std::memcmp(b + 35, one_and_half, 4), 0);
    // -2 in 16 bits is 0xFFFE, stored low byte first, unlike the card number; it fills bytes 47
    // and 48, the last two of the 49-byte record.
    EXPECT_EQ(b[47], 0xFE);
    EXPECT_EQ(b[48], 0xFF);
    EXPECT_EQ(card_number(c), 0x0102);
    EXPECT_FLOAT_EQ(card_price(c, COND_NEAR_MINT), 1.5f);
    EXPECT_EQ(card_qty(c, COND_VERY_GOOD), -2);
}

// Cards list by number, then type, through the store's bytewise key.
TEST_F(CatalogTest, CardKeyOrderIsNumberThenType)
{
    TempDir dir;
    // Points card_def() at a file in the temporary folder; this has to come before the create and
    // the open, which both take the name from it.
    card_def_named(dir.file("91BQRST.DAT").c_str());
    ASSERT_EQ(db_create(card_def()), 0);
    int s = db_open(card_def());
    ASSERT_GE(s, 0);
    CardRec header;
    card_make_header(header, set_entry(91, "BQRST"));
    ASSERT_EQ(db_insert(s, &header), 0);
    // 255 and 256 are the telling pair: with the low byte first, 256 would be 00 01 and sort ahead
    // of 4 (04 00).
    CardRec in[] = {card(256, "A "), card(5, "B "), card(255, "Z "), card(4, "ZZ"), card(5, "A "), card(0, "1A")};
    for (auto& c : in) ASSERT_EQ(db_insert(s, &c), 0);

    std::vector<std::pair<int, std::string>> order;
    CardRec out;
    for (int ok = db_first(s, &out); ok == 0; ok = db_next(s, &out))
        order.emplace_back(card_number(out), std::string(out.type, 2));
    // The header's type is two NUL bytes, so it is built by count; a plain literal would end at
    // the first NUL and give an empty string.
    std::vector<std::pair<int, std::string>> want = {
        {0, std::string(2, '\0')}, {0, "1A"}, {4, "ZZ"}, {5, "A "}, {5, "B "}, {255, "Z "}, {256, "A "}};
    EXPECT_EQ(order, want);
    db_first(s, &out);
    EXPECT_TRUE(card_is_header(out));
    db_next(s, &out);
    // The second record is number 0, type "1A": number 0 alone does not make a header, the type
    // must be zero as well.
    EXPECT_TRUE(card_is_set_card(out));
}

TEST_F(CatalogTest, HeaderRecordHoldsTheSet)
{
    DirEntry e = set_entry(91, "BQRST", "Bowman Quartz");
    // Given no initial value, so the checks below also show that card_make_header writes the zeros
    // itself.
    CardRec h;
    card_make_header(h, e);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&h);
    EXPECT_EQ(std::memcmp(b, "\0\0\0\0", 4), 0);
    // The set's entry follows the four-byte zero key: year at 4, abbreviation at 5 to 9, name from
    // 10.
    EXPECT_EQ(b[4], 91);
    EXPECT_EQ(std::memcmp(b + 5, "BQRST", 5), 0);
    EXPECT_EQ(std::memcmp(b + 10, "Bowman Quartz", 13), 0);
    for (int i = 36; i < 49; ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST_F(CatalogTest, CardFileNames)
{
    // clang-format off
    struct Case {
        const char* path;
        uint8_t year;
        const char* abbrev;
        const char* name;  // nullptr: refused
    } cases[] = {
        {"./", 91, "BQRST", "./91BQRST.DAT"},
        {"/media/cards/", 5, "FQRST", "/media/cards/05FQRST.DAT"},
        {"./", 99, "B_#$~", "./99B_#$~.DAT"},
        {"./", 88, "F{}()", "./88F{}().DAT"},
        {"./", 90, "B/../", nullptr},
        {"./", 90, "B\0XYZ", nullptr},
        {"./", 90, "B.XYZ", nullptr},
        {"./", 90, "B XYZ", nullptr},
        {"./", 90, "B\\XYZ", nullptr},
        {"./", 90, "B*XYZ", nullptr},
        {"./", 90, "B\xe9XYZ", nullptr},
    };
    // clang-format on
    for (const auto& c : cases) {
        // For the abbreviation with a NUL inside, the trace shows only "B".
        SCOPED_TRACE(c.abbrev);
        set_data_path(c.path);
        char buf[DB_NAME_SIZE];
        DirEntry e = set_entry(c.year, c.abbrev);
        // The year always takes two digits, so year 5 gives "05FQRST.DAT". A separator, dot,
        // blank, NUL, "*" or byte above 127 in the abbreviation refuses the name.
        int r = card_file_name(buf, sizeof buf, e);
        if (c.name) {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(buf, c.name);
        } else {
            EXPECT_EQ(r, -1);
        }
    }
    // A name that does not fit its buffer is refused, not cut short.
    char small[10];
    set_data_path("./");
    // "./91BQRST.DAT" needs 13 characters and a terminator, 14 bytes against the 10 given.
    EXPECT_EQ(card_file_name(small, sizeof small, set_entry(91, "BQRST")), -1);
}

TEST_F(CatalogTest, StartUpState)
{
    EXPECT_STREQ(data_path(), "./");
    // The index name carries the data path in front, the abbreviation file's name does not.
    EXPECT_STREQ(dir_def().name, "./DIRINDEX.DAT");
    EXPECT_STREQ(abbrev_def().name, "FABRV.DAT");
    EXPECT_EQ(cat.FSET, -1);
    EXPECT_FALSE(cat.fcard_open);
    EXPECT_EQ(cat.open_set_recno, -1);
    EXPECT_EQ(cat.cur_condition, 0);
    struct D {
        const DbDef& def;
        int key_length, record_length;
    } defs[] = {{abbrev_def(), 5, 31}, {dir_def(), 6, 32}, {card_def(), 4, 49}};
    for (const auto& d : defs) {
        EXPECT_EQ(d.def.key_type, 1);
        EXPECT_EQ(d.def.key_offset, 0);
        EXPECT_EQ(d.def.key_length, d.key_length);
        EXPECT_EQ(d.def.record_length, d.record_length);
        EXPECT_NE(d.def.buffer, nullptr);
    }
}

TEST_F(CatalogTest, CardFilesAreRegularFilesOfADigitAndDat)
{
    TempDir dir;
    for (const char* name : {"91BTOPP.DAT", "124FLEER.DAT", "1.DAT", "ABC.DAT", "91low.dat", ".DAT", "91X.DAT.bak"})
        write_file(dir.file(name), "x");
    // A folder whose name fits the pattern, to show that the kind of file is checked too.
    ASSERT_EQ(mkdir(dir.file("92DIR.DAT").c_str(), 0700), 0);
    std::vector<std::string> names = card_files(dir.path() + "/");
    // A folder is read in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.DAT", "124FLEER.DAT", "91BTOPP.DAT"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(card_files(dir.file("none/")).empty());
}

TEST_F(CatalogTest, AnOpenRefusalIsToldInTheCallersWordsOrTheSystems)
{
    TempDir dir;
    DbDef other = abbrev_def();  // records of another length
    std::snprintf(other.name, sizeof other.name, "%s", dir.file("91JUNK.DAT").c_str());
    ASSERT_EQ(db_create(other), 0);
    const RefusalWords words = {"marked", "no slot", "in use", "not of its kind", "too large", "unknown"};
    const RefusalWords none = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The card definition is aimed at a file made with the abbreviations' 31-byte records; the
    // mismatch with 49 makes the open fail with EINVAL.
    DbDef def = card_def();
    std::snprintf(def.name, sizeof def.name, "%s", dir.file("91JUNK.DAT").c_str());
    int junk = db_open(def);
    ASSERT_LT(junk, 0);
    ASSERT_EQ(db_errno(), EINVAL);
    EXPECT_EQ(open_refusal(junk, words), "not of its kind");
    // A null entry falls back on the system's text for the error.
    EXPECT_EQ(open_refusal(junk, none), std::strerror(EINVAL));
    std::snprintf(def.name, sizeof def.name, "%s", dir.file("91NONE.DAT").c_str());
    int missing = db_open(def);
    ASSERT_LT(missing, 0);
    EXPECT_EQ(open_refusal(missing, words), std::strerror(ENOENT)) << "no words for a missing file";
}

}  // namespace

// Keyed search and ordered reading.
#include "store/db.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// Checks the store's search and ordered reading on small files whose right answers can be worked
// out by hand. The fixture opens one fresh, empty record file per test; tests fill it and then
// compare return value, position and bytes copied out, since a search leaves a position from which
// db_next and db_prev read on. The parameterised cases below build their own files of short text
// keys, one per case, to check how each key type compares. The store's state is global to the
// process, so tests call db_reset before and after using it.
class DbSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db_reset();
        ASSERT_EQ(db_create(t.def), 0);
        slot = db_open(t.def);
        ASSERT_GE(slot, 0);
    }
    // Runs before the members are destroyed, so the store lets go of the slot while its buffer and
    // folder still exist.
    void TearDown() override { db_reset(); }

    void fill(std::initializer_list<uint32_t> keys)
    {
        for (uint32_t k : keys) {
            Rec r = make_rec(k);
            ASSERT_EQ(db_insert(slot, r.data()), 0);
        }
    }

    static Rec key_of(uint32_t n)
    {
        Rec r = make_rec(n);
        r.resize(kKeyLen);
        return r;
    }

    // Must stay declared before t, whose initialiser asks it for a path.
    TempDir dir;
    TestDef t{dir.file("S.DAT")};
    int slot = -1;
};

TEST_F(DbSearchTest, EmptyFile)
{
    // The 0xAA filling tells a record that was zeroed from one left alone: a search that finds
    // nothing to show clears it, while the failed ordered reads further down must not touch it.
    Rec out(kRecLen, 0xAA);
    EXPECT_EQ(db_find(slot, key_of(5).data(), out.data()), -1);
    EXPECT_EQ(db_pos(slot), 0);
    EXPECT_EQ(out, Rec(kRecLen, 0));
    Rec keep(kRecLen, 0xAA);
    out = keep;
    EXPECT_EQ(db_first(slot, out.data()), -1);
    EXPECT_EQ(db_last(slot, out.data()), -1);
    EXPECT_EQ(db_next(slot, out.data()), -1);
    EXPECT_EQ(out, keep);
}

// Every place a key can fall among records 10, 20, ... 100.
TEST_F(DbSearchTest, FindGivesMatchOrInsertionPoint)
{
    // Inserted out of order, so the positions expected below hold only if the store itself sorts
    // by key.
    fill({50, 10, 100, 30, 20, 90, 40, 80, 60, 70});
    // clang-format off
    struct Case {
        uint32_t key;
        int result;
        int32_t pos;
        // On a miss this is the record at the insertion point: key 15 gives position 1 and record
        // 20. Key 101 belongs at position 10, past the last record, so there is nothing to copy
        // and zeros come out.
        int out_key;  // -1: zeros
    } cases[] = {
        {5, -1, 0, 10},     {10, 0, 0, 10},  {15, -1, 1, 20},   {50, 0, 4, 50}, {55, -1, 5, 60},
        {99, -1, 9, 100},   {100, 0, 9, 100}, {101, -1, 10, -1}, {70, 0, 6, 70}, {0, -1, 0, 10},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Rec out(kRecLen, 0xAA);
        EXPECT_EQ(db_find(slot, key_of(c.key).data(), out.data()), c.result);
        EXPECT_EQ(db_pos(slot), c.pos);
        EXPECT_EQ(out, c.out_key < 0 ? Rec(kRecLen, 0) : make_rec(static_cast<uint32_t>(c.out_key)));
        EXPECT_EQ(db_exists(slot, key_of(c.key).data()), c.result);
        // The slot's own buffer must agree with the copy handed out, still so after db_exists,
        // which takes no output argument.
        EXPECT_EQ(t.buffer, out);
    }
}

// The miss on 15 stops at position 1 and already hands out record 20, so db_next moves to position
// 2. A loop that starts from a missed key must use the record from db_find before it reads on, or
// it skips one.
TEST_F(DbSearchTest, NextAfterAMissReadsPastTheRecordAlreadyShown)
{
    fill({10, 20, 30});
    Rec out(kRecLen);
    EXPECT_EQ(db_find(slot, key_of(15).data(), out.data()), -1);
    EXPECT_EQ(out, make_rec(20));
    EXPECT_EQ(db_next(slot, out.data()), 0);
    EXPECT_EQ(out, make_rec(30));
}

// Here the result overwrites the key being searched for, so the search must not depend on the
// caller's key once it starts writing the record.
TEST_F(DbSearchTest, KeyAndOutMayBeTheSlotBuffer)
{
    fill({10, 20, 30});
    std::memcpy(t.buffer.data(), key_of(20).data(), kKeyLen);
    EXPECT_EQ(db_find(slot, t.buffer.data(), t.buffer.data()), 0);
    EXPECT_EQ(t.buffer, make_rec(20));
}

// A read refused at either end leaves the position where it was, and the record too, so a caller
// can turn round and read the other way.
TEST_F(DbSearchTest, OrderedReadingStopsAtBothEnds)
{
    fill({1, 2, 3});
    Rec out(kRecLen);
    ASSERT_EQ(db_last(slot, out.data()), 0);
    EXPECT_EQ(out, make_rec(3));
    EXPECT_EQ(db_pos(slot), 2);
    EXPECT_EQ(db_next(slot, out.data()), -1);
    EXPECT_EQ(db_pos(slot), 2);
    ASSERT_EQ(db_first(slot, out.data()), 0);
    EXPECT_EQ(db_prev(slot, out.data()), -1);
    EXPECT_EQ(out, make_rec(1));
    EXPECT_EQ(db_pos(slot), 0);

    // Setting n - 1 then reading on gives record n, also for n = 0.
    for (int n = 0; n < 3; ++n) {
        db_set_pos(slot, n - 1);
        ASSERT_EQ(db_next(slot, out.data()), 0);
        EXPECT_EQ(out, make_rec(static_cast<uint32_t>(n + 1)));
        EXPECT_EQ(db_pos(slot), n);
    }
    // Positions outside the file never read outside it.
    db_set_pos(slot, -7);
    EXPECT_EQ(db_next(slot, out.data()), -1);
    db_set_pos(slot, 9);
    EXPECT_EQ(db_prev(slot, out.data()), -1);
    // Position 3 is one past the last of three records, where a search for a larger key would
    // stop; stepping back from it gives the last record.
    db_set_pos(slot, 3);
    ASSERT_EQ(db_prev(slot, out.data()), 0);
    EXPECT_EQ(out, make_rec(3));
}

// The four key types, on 3-byte text keys in 8-byte records.
struct KeyTypeCase {
    const char* name;
    uint8_t key_type;
    std::vector<std::string> stored;  // inserted in this order
    std::string search;
    int result;
    // With several matches, which one is found depends on where the search probes first, so "ab*"
    // accepts either abc or abd. Not looked at when a miss is expected.
    std::vector<std::string> may_find;  // when found, one of these
};
// GoogleTest finds this through the argument's type, so it must stay in the same namespace as
// KeyTypeCase.
void PrintTo(const KeyTypeCase& c, std::ostream* os)
{
    *os << c.name;
}  // the case by its name in test output

class DbKeyTypeTest : public ::testing::TestWithParam<KeyTypeCase> {};

TEST_P(DbKeyTypeTest, Compares)
{
    const KeyTypeCase& c = GetParam();
    db_reset();
    TempDir dir;
    TestDef t(dir.file("K.DAT"), c.key_type, 3, 8);
    ASSERT_EQ(db_create(t.def), 0);
    int s = db_open(t.def);
    for (const auto& k : c.stored) {
        // Bytes 3 to 7 lie outside the key and are the same in each record.
        Rec r(8, '.');
        std::memcpy(r.data(), k.data(), 3);
        ASSERT_EQ(db_insert(s, r.data()), 0) << k;
    }
    Rec out(8);
    EXPECT_EQ(db_find(s, c.search.data(), out.data()), c.result);
    if (c.result == 0) {
        std::string got(out.begin(), out.begin() + 3);
        EXPECT_NE(std::find(c.may_find.begin(), c.may_find.end(), got), c.may_find.end()) << got;
    }
    db_reset();
}

// The explicit length keeps NUL bytes: built from the bare literal, "b\0d" would end after the b.
// The literal must hold at least n bytes.
std::string k3(const char* s, size_t n = 3)
{
    return std::string(s, n);
}

// Type 2 reads 01 00 02 as 0x020001, so its stored keys are listed as bytes, lowest first. In
// "B*x" the B folds to b and the star ends the comparison, so the x is never compared and bcd
// matches. The case names become part of the test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    AllKeyTypes, DbKeyTypeTest,
    ::testing::Values(KeyTypeCase{"Type1Exact", 1, {"abc", "abd", "bcd"}, "abd", 0, {"abd"}},
                      KeyTypeCase{"Type1CaseMatters", 1, {"abc", "abd", "bcd"}, "ABD", -1, {}},
                      KeyTypeCase{"Type1StarIsPlain", 1, {"abc", "abd"}, "ab*", -1, {}},
                      // Type 0: "*" ends the comparison, NUL matches any byte.
                      KeyTypeCase{"Type0StarEnds", 0, {"abc", "abd", "bcd"}, "ab*", 0, {"abc", "abd"}},
                      KeyTypeCase{"Type0NulMatchesAny", 0, {"abc", "bcd", "cde"}, k3("b\0d", 3), 0, {"bcd"}},
                      KeyTypeCase{"Type0CaseMatters", 0, {"abc", "bcd"}, "ABC", -1, {}},
                      // Type 2: the key is a little-endian number, compared from the last byte.
                      KeyTypeCase{"Type2Exact",
                                  2,
                                  {k3("\x01\x00\x02"), k3("\x02\x00\x01"), k3("\xff\x00\x00")},
                                  k3("\x01\x00\x02"),
                                  0,
                                  {k3("\x01\x00\x02")}},
                      KeyTypeCase{
                          "Type2Missing", 2, {k3("\x02\x00\x01"), k3("\x01\x00\x02")}, k3("\x00\x00\x03"), -1, {}},
                      // Type 3: as type 0, case folded.
                      KeyTypeCase{"Type3FoldsCase", 3, {"abc", "bcd"}, "BCD", 0, {"bcd"}},
                      KeyTypeCase{"Type3FoldsWithStar", 3, {"abc", "bcd"}, "B*x", 0, {"bcd"}},
                      // Any other type: every key is equal, so the first probe matches.
                      KeyTypeCase{"OtherTypeAlwaysEqual", 9, {"abc"}, "zzz", 0, {"abc"}}),
    [](const ::testing::TestParamInfo<KeyTypeCase>& case_info) { return std::string(case_info.param.name); });

TEST(DbKeyType2, OrdersAsLittleEndianNumbers)
{
    db_reset();
    TempDir dir;
    TestDef t(dir.file("K.DAT"), 2, 2, 4);
    ASSERT_EQ(db_create(t.def), 0);
    int s = db_open(t.def);
    // Stored low byte first, as 01 02, 02 01, FF 00 and 00 03. Comparing from the first byte would
    // give exactly the reverse of the order expected below, so a wrong direction cannot pass.
    for (int v : {0x0201, 0x0102, 0x00FF, 0x0300}) {
        Rec r = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8), 0, 0};
        ASSERT_EQ(db_insert(s, r.data()), 0);
    }
    std::vector<int> order;
    Rec out(4);
    // Puts each number together again from its two key bytes; a read that fails early shows up as
    // a shorter list.
    for (int ok = db_first(s, out.data()); ok == 0; ok = db_next(s, out.data())) order.push_back(out[0] | out[1] << 8);
    EXPECT_EQ(order, (std::vector<int>{0x00FF, 0x0102, 0x0201, 0x0300}));
    db_reset();
}

}  // namespace

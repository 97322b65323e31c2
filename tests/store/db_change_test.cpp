// Insert, delete and update: record moves, counters, current record, and a
// long random run against an in-memory model.
#include "store/db.h"
#include "support/sim_fs.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// A store over the simulated file system, whose log shows every write.
class DbChangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db_reset();
        db_set_io(&fs);
        ASSERT_EQ(db_create(t.def), 0);
        slot = db_open(t.def);
        ASSERT_GE(slot, 0);
    }
    void TearDown() override { db_reset(); }

    void fill(uint32_t from, uint32_t to)
    {
        for (uint32_t k = from; k <= to; ++k) {
            Rec r = make_rec(k);
            ASSERT_EQ(db_insert(slot, r.data()), 0);
        }
    }

    // Writes to the data file during the last armed operation.
    std::vector<SimEvent> data_writes() const
    {
        std::vector<SimEvent> w;
        for (const auto& e : fs.log())
            if (e.kind == "write" && e.name == "C.DAT") w.push_back(e);
        return w;
    }

    std::vector<uint32_t> keys()
    {
        std::vector<uint32_t> k;
        Rec out(kRecLen);
        for (int ok = db_first(slot, out.data()); ok == 0; ok = db_next(slot, out.data())) k.push_back(rec_key(out.data()));
        return k;
    }

    SimFs fs;
    TestDef t{"C.DAT"};
    int slot = -1;
};

TEST_F(DbChangeTest, InsertAtFrontMovesTheTailInChunksLastChunkFirst)
{
    fill(1, 1000);
    db_set_shift_limit(kRecLen * 105);  // 100 records a chunk
    fs.arm();
    Rec r = make_rec(0);
    ASSERT_EQ(db_insert(slot, r.data()), 0);
    auto w = data_writes();
    ASSERT_EQ(w.size(), 12u);  // ten chunks, the record, the header
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(w[i].len, 100 * kRecLen);
        EXPECT_EQ(w[i].off, 32 + (1000 - 100 * (i + 1) + 1) * kRecLen);
    }
    EXPECT_EQ(w[10].off, 32);
    EXPECT_EQ(w[11].off, 0);
    EXPECT_EQ(db_pos(slot), 0);
    auto k = keys();
    ASSERT_EQ(k.size(), 1001u);
    for (uint32_t i = 0; i <= 1000; ++i) EXPECT_EQ(k[i], i);
}

TEST_F(DbChangeTest, DeleteAtFrontMovesTheTailInChunksFirstChunkFirst)
{
    fill(1, 250);
    db_set_shift_limit(kRecLen * 105);
    Rec out(kRecLen);
    ASSERT_EQ(db_first(slot, out.data()), 0);
    fs.arm();
    ASSERT_EQ(db_delete(slot), 0);
    auto w = data_writes();
    ASSERT_EQ(w.size(), 4u);  // 100, 100, 49 records, then the header
    EXPECT_EQ(w[0].off, 32);
    EXPECT_EQ(w[1].off, 32 + 100 * kRecLen);
    EXPECT_EQ(w[2].len, 49 * kRecLen);
    EXPECT_EQ(w[3].off, 0);
    EXPECT_EQ(db_pos(slot), 0);
    EXPECT_EQ(keys().front(), 2u);
    EXPECT_EQ(db_count(slot), 249);
}

TEST_F(DbChangeTest, AppendAndDeleteLastMoveNothing)
{
    fill(1, 10);
    Rec r = make_rec(11);
    Rec out(kRecLen);
    EXPECT_EQ(db_find(slot, r.data(), out.data()), -1);
    EXPECT_EQ(db_pos(slot), 10);
    fs.arm();
    ASSERT_EQ(db_insert(slot, r.data()), 0);
    EXPECT_EQ(data_writes().size(), 2u);  // the record and the header

    size_t len = fs.contents("C.DAT").size();
    ASSERT_EQ(db_last(slot, out.data()), 0);
    fs.arm();
    ASSERT_EQ(db_delete(slot), 0);
    EXPECT_EQ(data_writes().size(), 1u);  // the header only
    EXPECT_EQ(fs.contents("C.DAT").size(), len);
    EXPECT_EQ(db_count(slot), 10);
    EXPECT_EQ(db_pos(slot), 10);
}

TEST_F(DbChangeTest, CountersAndRefusals)
{
    fill(1, 3);
    Rec out(kRecLen);
    ASSERT_EQ(db_find(slot, make_rec(2).data(), out.data()), 0);
    ASSERT_EQ(db_delete(slot), 0);
    EXPECT_EQ(db_pos(slot), 1);  // now names the record that followed
    EXPECT_EQ(db_count(slot), 2);

    auto bytes = fs.contents("C.DAT");
    Rec dup = make_rec(3, 9);
    fs.arm();
    EXPECT_EQ(db_insert(slot, dup.data()), -1);
    EXPECT_EQ(fs.events(), 0);
    EXPECT_EQ(fs.contents("C.DAT"), bytes);
    uint8_t head[DB_HEADER_SIZE];
    std::memcpy(head, bytes.data(), sizeof head);
    EXPECT_EQ(db_header_decode(head).record_count, 2);
    EXPECT_EQ(db_header_decode(head).insert_counter, 3);

    // No current record: past the end, or before the start.
    db_set_pos(slot, 2);
    EXPECT_EQ(db_delete(slot), -1);
    EXPECT_EQ(db_update(slot, dup.data()), -1);
    db_set_pos(slot, -1);
    EXPECT_EQ(db_delete(slot), -1);
    EXPECT_EQ(fs.events(), 0);
}

TEST_F(DbChangeTest, UpdateRewritesInPlaceAndKeepsTheKey)
{
    fill(1, 5);
    Rec out(kRecLen);
    ASSERT_EQ(db_find(slot, make_rec(3).data(), out.data()), 0);
    Rec changed = make_rec(3, 42);
    fs.arm();
    ASSERT_EQ(db_update(slot, changed.data()), 0);
    auto w = data_writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].off, 32 + 2 * kRecLen);
    EXPECT_EQ(db_pos(slot), 2);
    EXPECT_EQ(t.buffer, changed);

    // A record with another key would break the order: refused, nothing written.
    Rec other = make_rec(4);
    fs.arm();
    EXPECT_EQ(db_update(slot, other.data()), -1);
    EXPECT_EQ(fs.events(), 0);
    ASSERT_EQ(db_find(slot, make_rec(3).data(), out.data()), 0);
    EXPECT_EQ(out, changed);
}

TEST_F(DbChangeTest, ClosingLeavesNoJournal)
{
    fill(1, 20);
    Rec out(kRecLen);
    ASSERT_EQ(db_first(slot, out.data()), 0);
    ASSERT_EQ(db_delete(slot), 0);
    ASSERT_EQ(db_update(slot, make_rec(2, 1).data()), 0);
    ASSERT_EQ(db_close(slot), 0);
    EXPECT_EQ(fs.list(), std::vector<std::string>{"C.DAT"});
}

// Random inserts and deletes on real files, checked after every step
// against a map, with small chunks so that moves take many steps.
TEST(DbModelTest, RandomInsertsAndDeletesMatchAModel)
{
    db_reset();
    db_set_commit(false);  // the model checks logic; durability has its own tests
    db_set_shift_limit(kRecLen * 12);
    TempDir dir;
    TestDef t(dir.file("M.DAT"));
    ASSERT_EQ(db_create(t.def), 0);
    int s = db_open(t.def);
    std::map<uint32_t, Rec> model;
    std::mt19937 rng(20261222);
    int32_t inserts = 0;
    Rec out(kRecLen);
    for (int step = 0; step < 3000; ++step) {
        uint32_t k = std::uniform_int_distribution<uint32_t>(0, 400)(rng);
        bool present = model.count(k) != 0;
        int op = std::uniform_int_distribution<int>(0, 2)(rng);
        if (op < 2) {
            Rec r = make_rec(k, static_cast<uint8_t>(step));
            ASSERT_EQ(db_insert(s, r.data()), present ? -1 : 0) << "step " << step;
            if (!present) {
                model[k] = r;
                ++inserts;
                ASSERT_EQ(db_pos(s), std::distance(model.begin(), model.find(k)));
            }
        } else {
            int found = db_find(s, make_rec(k).data(), out.data());
            ASSERT_EQ(found, present ? 0 : -1);
            if (present) {
                ASSERT_EQ(db_delete(s), 0);
                model.erase(k);
            }
        }
        ASSERT_EQ(db_count(s), static_cast<int32_t>(model.size()));
        if (step % 100 == 0 || step == 2999) {
            // The file itself, read back through a fresh open.
            ASSERT_EQ(db_close(s), 0);
            s = db_open(t.def);
            ASSERT_GE(s, 0);
            auto it = model.begin();
            for (int ok = db_first(s, out.data()); ok == 0; ok = db_next(s, out.data()), ++it) {
                ASSERT_NE(it, model.end());
                ASSERT_EQ(out, it->second);
            }
            ASSERT_EQ(it, model.end());
            std::string bytes = read_file(t.def.name);
            uint8_t head[DB_HEADER_SIZE];
            std::memcpy(head, bytes.data(), sizeof head);
            ASSERT_EQ(db_header_decode(head).insert_counter, inserts);
        }
    }
    db_reset();
}

}  // namespace

// Insert, delete and update: the layout a checkpoint leaves, commits and
// transactions, counters, current record, and a long random run against an
// in-memory model.
#include "store/db.h"
#include "support/sim_fs.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#include "store/le.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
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

    std::vector<uint32_t> keys()
    {
        std::vector<uint32_t> k;
        Rec out(kRecLen);
        for (int ok = db_first(slot, out.data()); ok == 0; ok = db_next(slot, out.data()))
            k.push_back(rec_key(out.data()));
        return k;
    }

    SimFs fs;
    TestDef t{"C.DAT"};
    int slot = -1;
};

// The record layout that every checkpoint must leave, written out plainly:
// an insert moves the tail up by one record, a delete moves it down and
// leaves the last record's old bytes behind the count.
struct LayoutModel {
    std::vector<uint8_t> bytes;
    int32_t count = 0, counter = 0;

    LayoutModel()
    {
        DbHeader h{0, 1, kKeyLen, 0, kRecLen, 0, 0};
        bytes.resize(DB_HEADER_SIZE);
        db_header_encode(h, bytes.data());
    }
    size_t at(int32_t n) const { return DB_DATA_OFFSET + static_cast<size_t>(n) * kRecLen; }
    void header()
    {
        DbHeader h{0, 1, kKeyLen, 0, kRecLen, count, counter};
        db_header_encode(h, bytes.data());
    }
    void insert(int32_t p, const Rec& r)
    {
        if (bytes.size() < at(count + 1)) bytes.resize(at(count + 1), 0);
        for (int32_t n = count; n > p; --n) std::copy_n(&bytes[at(n - 1)], kRecLen, &bytes[at(n)]);
        std::copy(r.begin(), r.end(), &bytes[at(p)]);
        ++count;
        ++counter;
        header();
    }
    void erase(int32_t p)
    {
        for (int32_t n = p; n + 1 < count; ++n) std::copy_n(&bytes[at(n + 1)], kRecLen, &bytes[at(n)]);
        --count;
        header();
    }
    void update(int32_t p, const Rec& r) { std::copy(r.begin(), r.end(), &bytes[at(p)]); }
};

TEST_F(DbChangeTest, AfterTheCheckpointTheFileIsLaidOutByteForByte)
{
    LayoutModel m;
    std::mt19937 rng(5);
    std::map<uint32_t, int> present;
    Rec out(kRecLen);
    for (int step = 0; step < 600; ++step) {
        uint32_t k = std::uniform_int_distribution<uint32_t>(0, 150)(rng);
        int32_t pos = static_cast<int32_t>(std::distance(present.begin(), present.lower_bound(k)));
        if (!present.count(k)) {
            Rec r = make_rec(k, static_cast<uint8_t>(step));
            ASSERT_EQ(db_insert(slot, r.data()), 0);
            m.insert(pos, r);
            present[k] = 1;
        } else if (step % 3 == 0) {
            ASSERT_EQ(db_find(slot, make_rec(k).data(), out.data()), 0);
            Rec r = make_rec(k, static_cast<uint8_t>(step + 1));
            ASSERT_EQ(db_update(slot, r.data()), 0);
            m.update(pos, r);
        } else {
            ASSERT_EQ(db_find(slot, make_rec(k).data(), out.data()), 0);
            ASSERT_EQ(db_delete(slot), 0);
            m.erase(pos);
            present.erase(k);
        }
        if (step % 97 == 0) {
            // Checkpoints at many points: a close, and a reopen.
            ASSERT_EQ(db_close(slot), 0);
            ASSERT_EQ(fs.contents("C.DAT"), m.bytes) << "step " << step;
            slot = db_open(t.def);
            ASSERT_GE(slot, 0);
        }
    }
    ASSERT_EQ(db_close(slot), 0);
    EXPECT_EQ(fs.contents("C.DAT"), m.bytes);
}

TEST_F(DbChangeTest, InsertingManyAtOnceLeavesWhatInsertingEachWould)
{
    LayoutModel m;
    fill(10, 40);
    for (uint32_t k = 10; k <= 40; ++k) m.insert(static_cast<int32_t>(k - 10), make_rec(k));
    // Keys before the file's, two in one gap after them, and one more.
    std::vector<uint8_t> recs;
    for (uint32_t k : {1u, 2u, 41u, 42u, 99u}) {
        Rec r = make_rec(k, 3);
        recs.insert(recs.end(), r.begin(), r.end());
    }
    ASSERT_EQ(db_insert_all(slot, recs.data(), 5), 0);
    int32_t at = 0;
    for (uint32_t k : {1u, 2u, 41u, 42u, 99u}) {
        while (at < m.count && rec_key(&m.bytes[m.at(at)]) < k) ++at;
        m.insert(at, make_rec(k, 3));
    }
    EXPECT_EQ(db_pos(slot), 35);  // on the last one inserted
    ASSERT_EQ(db_close(slot), 0);
    EXPECT_EQ(fs.contents("C.DAT"), m.bytes);

    // Refused whole: a key already there, keys out of order, a repeated key.
    slot = db_open(t.def);
    ASSERT_GE(slot, 0);
    auto batch = [](std::initializer_list<uint32_t> ks) {
        std::vector<uint8_t> b;
        for (uint32_t k : ks) {
            Rec r = make_rec(k, 8);
            b.insert(b.end(), r.begin(), r.end());
        }
        return b;
    };
    for (auto ks : {batch({3, 20}), batch({5, 4}), batch({6, 6})}) {
        EXPECT_EQ(db_insert_all(slot, ks.data(), 2), -1);
        EXPECT_EQ(db_count(slot), 36);
    }
    ASSERT_EQ(db_close(slot), 0);
    EXPECT_EQ(fs.contents("C.DAT"), m.bytes);
}

// Inserts of their own wait to be laid out, a run of them at a time: while
// they wait, each insert's search finds its place as if every one had moved
// the tail, the next read sees them all, and one whose commit fails is gone
// as if never made.
TEST_F(DbChangeTest, InsertsWaitingToBeLaidOutAreSeenAtOnce)
{
    LayoutModel m;
    std::map<uint32_t, Rec> model;
    std::mt19937 rng(24);
    Rec out(kRecLen);
    auto check_reads = [&](int step) {
        std::vector<uint32_t> want;
        for (const auto& [k, r] : model) want.push_back(k);
        ASSERT_EQ(keys(), want) << "step " << step;
        std::vector<uint32_t> back;
        for (int ok = db_last(slot, out.data()); ok == 0; ok = db_prev(slot, out.data()))
            back.push_back(rec_key(out.data()));
        ASSERT_EQ(back, std::vector<uint32_t>(want.rbegin(), want.rend())) << "step " << step;
        for (int i = 0; i < 20; ++i) {
            uint32_t k = std::uniform_int_distribution<uint32_t>(0, 20000)(rng);
            auto it = model.find(k);
            ASSERT_EQ(db_find(slot, make_rec(k).data(), out.data()), it == model.end() ? -1 : 0) << k;
            if (it != model.end()) {
                ASSERT_EQ(out, it->second) << k;
            }
        }
    };
    // Reads lay the waiting ones out: between these, runs pass 1 024.
    const std::set<int> looks{1, 2, 100, 1500, 2500};
    for (int step = 1; step <= 2500; ++step) {
        uint32_t k;
        do k = std::uniform_int_distribution<uint32_t>(0, 20000)(rng);
        while (model.count(k));
        Rec r = make_rec(k, static_cast<uint8_t>(step));
        auto pos = static_cast<int32_t>(std::distance(model.begin(), model.lower_bound(k)));
        if (step == 1300 || step == 2400) {
            // The entry is written but its sync fails: not committed.
            fs.arm(0, 2);
            ASSERT_EQ(db_insert(slot, r.data()), -1) << "step " << step;
            fs.arm();
            ASSERT_EQ(db_count(slot), static_cast<int32_t>(model.size()));
            ASSERT_EQ(db_exists(slot, r.data()), -1);
            check_reads(step);
            continue;
        }
        ASSERT_EQ(db_insert(slot, r.data()), 0) << "step " << step;
        ASSERT_EQ(db_pos(slot), pos);
        model[k] = r;
        m.insert(pos, r);
        if (looks.count(step)) check_reads(step);
    }
    ASSERT_EQ(db_close(slot), 0);
    EXPECT_EQ(fs.contents("C.DAT"), m.bytes);
}

// Transactions of random inserts (one by one and many at once), deletes
// and updates, committed or rolled back: a rollback puts every byte back,
// and the file after each checkpoint is the layout of the committed ones.
TEST_F(DbChangeTest, RolledBackTransactionsLeaveEveryByteAsBefore)
{
    LayoutModel m;
    std::map<uint32_t, int> present;
    std::mt19937 rng(18);
    Rec out(kRecLen);
    auto pos_of = [&](uint32_t k) {
        return static_cast<int32_t>(std::distance(present.begin(), present.lower_bound(k)));
    };
    for (int txn = 0; txn < 120; ++txn) {
        LayoutModel before = m;
        auto had = present;
        ASSERT_EQ(db_begin(), 0);
        int ops = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int i = 0; i < ops; ++i) {
            uint32_t k = std::uniform_int_distribution<uint32_t>(0, 300)(rng);
            int what = std::uniform_int_distribution<int>(0, 3)(rng);
            if (what == 0 && !present.count(k)) {
                ASSERT_EQ(db_insert(slot, make_rec(k, static_cast<uint8_t>(txn)).data()), 0);
                m.insert(pos_of(k), make_rec(k, static_cast<uint8_t>(txn)));
                present[k] = 1;
            } else if (what == 1) {
                // A few keys at once, the absent ones of k .. k+40 step 7.
                std::vector<uint8_t> recs;
                std::vector<uint32_t> keys;
                for (uint32_t j = k; j <= k + 40; j += 7)
                    if (!present.count(j)) keys.push_back(j);
                if (keys.empty()) continue;
                for (uint32_t j : keys) {
                    Rec r = make_rec(j, static_cast<uint8_t>(txn + 1));
                    recs.insert(recs.end(), r.begin(), r.end());
                }
                ASSERT_EQ(db_insert_all(slot, recs.data(), static_cast<int>(keys.size())), 0);
                for (uint32_t j : keys) {
                    m.insert(pos_of(j), make_rec(j, static_cast<uint8_t>(txn + 1)));
                    present[j] = 1;
                }
            } else if (present.count(k)) {
                ASSERT_EQ(db_find(slot, make_rec(k).data(), out.data()), 0);
                if (what == 2) {
                    ASSERT_EQ(db_delete(slot), 0);
                    m.erase(pos_of(k));
                    present.erase(k);
                } else {
                    ASSERT_EQ(db_update(slot, make_rec(k, 200).data()), 0);
                    m.update(pos_of(k), make_rec(k, 200));
                }
            }
        }
        if (txn % 3 == 0) {
            ASSERT_EQ(db_rollback(), 0);
            m = before;
            present = had;
        } else {
            ASSERT_EQ(db_commit(), 0);
        }
        if (txn % 10 == 9) {
            ASSERT_EQ(db_close(slot), 0);
            ASSERT_EQ(fs.contents("C.DAT"), m.bytes) << "after transaction " << txn;
            slot = db_open(t.def);
            ASSERT_GE(slot, 0);
        }
    }
}

TEST_F(DbChangeTest, ACommitIsOneLogWriteAndOneSyncHoweverManyRecords)
{
    fill(1, 300);
    Rec out(kRecLen);
    for (int records : {1, 300}) {
        fs.arm();
        ASSERT_EQ(db_begin(), 0);
        ASSERT_EQ(db_first(slot, out.data()), 0);
        for (int i = 0; i < records; ++i) {
            Rec r = out;
            r[10] ^= 0x55;
            ASSERT_EQ(db_update(slot, r.data()), 0);
            if (db_next(slot, out.data()) != 0) break;
        }
        ASSERT_EQ(db_commit(), 0);
        int writes = 0, syncs = 0;
        for (const auto& e : fs.log()) {
            EXPECT_NE(e.name, "C.DAT") << e.kind << " of the data file at a commit";
            writes += e.kind == "write";
            syncs += e.kind == "sync";
        }
        EXPECT_EQ(writes, 1) << records;
        EXPECT_EQ(syncs, 1) << records;
    }
}

TEST_F(DbChangeTest, ATransactionIsSeenAtOnceAndRolledBackWhole)
{
    fill(1, 10);
    auto before = keys();
    Rec out(kRecLen);
    ASSERT_EQ(db_begin(), 0);
    EXPECT_EQ(db_begin(), -1);  // no nesting
    ASSERT_EQ(db_insert(slot, make_rec(50).data()), 0);
    ASSERT_EQ(db_find(slot, make_rec(3).data(), out.data()), 0);
    ASSERT_EQ(db_delete(slot), 0);
    EXPECT_EQ(db_count(slot), 10);
    EXPECT_EQ(db_exists(slot, make_rec(50).data()), 0);
    EXPECT_EQ(db_exists(slot, make_rec(3).data()), -1);
    fs.arm();
    ASSERT_EQ(db_rollback(), 0);
    EXPECT_EQ(fs.events(), 0);
    EXPECT_EQ(keys(), before);

    // A failed commit is a rollback too.
    ASSERT_EQ(db_begin(), 0);
    ASSERT_EQ(db_insert(slot, make_rec(60).data()), 0);
    fs.arm(0, 2);  // the entry's write succeeds, its sync fails
    EXPECT_EQ(db_commit(), -1);
    EXPECT_EQ(keys(), before);
    fs.arm();
    db_reset();
    db_set_io(&fs);
    slot = db_open(t.def);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(keys(), before);

    // A transaction stays in one folder.
    TestDef other("elsewhere/O.DAT");
    ASSERT_EQ(db_create(other.def), 0);
    int o = db_open(other.def);
    ASSERT_GE(o, 0);
    ASSERT_EQ(db_begin(), 0);
    ASSERT_EQ(db_insert(slot, make_rec(70).data()), 0);
    EXPECT_EQ(db_insert(o, make_rec(70).data()), -1);
    EXPECT_EQ(db_errno(), EXDEV);
    ASSERT_EQ(db_commit(), 0);
    EXPECT_EQ(db_count(o), 0);
    EXPECT_EQ(db_exists(slot, make_rec(70).data()), 0);
}

TEST_F(DbChangeTest, TheInsertCounterStopsAtItsLargestValue)
{
    fill(1, 2);
    ASSERT_EQ(db_close(slot), 0);
    auto bytes = fs.contents("C.DAT");
    le_put(&bytes[10], 0x7FFFFFFF, 4);
    fs.put("C.DAT", bytes);
    slot = db_open(t.def);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(db_insert(slot, make_rec(9).data()), 0);
    ASSERT_EQ(db_close(slot), 0);
    bytes = fs.contents("C.DAT");
    EXPECT_EQ(db_header_decode(bytes.data()).insert_counter, 0x7FFFFFFF);
    EXPECT_EQ(db_header_decode(bytes.data()).record_count, 3);
}

TEST_F(DbChangeTest, CountersAndRefusals)
{
    fill(1, 3);
    Rec out(kRecLen);
    ASSERT_EQ(db_find(slot, make_rec(2).data(), out.data()), 0);
    ASSERT_EQ(db_delete(slot), 0);
    EXPECT_EQ(db_pos(slot), 1);  // now names the record that followed
    EXPECT_EQ(db_count(slot), 2);

    Rec dup = make_rec(3, 9);
    fs.arm();
    EXPECT_EQ(db_insert(slot, dup.data()), -1);
    EXPECT_EQ(fs.events(), 0);
    ASSERT_EQ(db_close(slot), 0);
    auto bytes = fs.contents("C.DAT");
    uint8_t head[DB_HEADER_SIZE];
    std::memcpy(head, bytes.data(), sizeof head);
    EXPECT_EQ(db_header_decode(head).record_count, 2);
    EXPECT_EQ(db_header_decode(head).insert_counter, 3);
    slot = db_open(t.def);
    ASSERT_GE(slot, 0);
    fs.arm();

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
    ASSERT_EQ(db_update(slot, changed.data()), 0);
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
    EXPECT_EQ(fs.list(), (std::vector<std::string>{"C.DAT", "VLMREDO.LOG"}));
}

// Random inserts and deletes on real files, checked after every step
// against a map, with small chunks so that moves take many steps.
TEST(DbModelTest, RandomInsertsAndDeletesMatchAModel)
{
    db_reset();
    db_set_commit(false);  // the model checks logic; durability has its own tests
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

// One transaction over more files than there are slots: files given up by
// db_hold stay in the transaction, come back to db_open as it left them,
// and are committed or rolled back with it, all or nothing, whatever the
// point at which the power is lost. And the journals such a checkpoint
// leaves when stopped after its header: gone at the next taking.
#include "store/db.h"
#include "support/sim_fs.h"
#include "support/store_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

constexpr int kFiles = 3 * DB_SLOTS;
constexpr uint32_t kRecords = 50;

void use(SimFs& fs)
{
    db_reset();
    db_set_io(&fs);
}

std::string name_of(int i)
{
    std::string name = "F";
    name += std::to_string(i);
    name += ".DAT";
    return name;
}

SimFs made()
{
    SimFs fs;
    use(fs);
    for (int i = 0; i < kFiles; ++i) {
        TestDef t(name_of(i));
        std::vector<uint8_t> recs;
        for (uint32_t k = 1; k <= kRecords; ++k) {
            Rec r = make_rec(k);
            recs.insert(recs.end(), r.begin(), r.end());
        }
        EXPECT_EQ(db_create_with(t.def, recs.data(), static_cast<int>(kRecords)), 0);
    }
    db_close_all();
    fs.settle();
    return fs;
}

// Rewrites record (i % kRecords) + 1 of every file with salt i + 1, each
// file given up once changed; 0 once committed, or what db_commit gave.
int change_all(bool commit)
{
    db_begin();
    std::vector<std::unique_ptr<TestDef>> defs;
    for (int i = 0; i < kFiles; ++i) {
        defs.push_back(std::make_unique<TestDef>(name_of(i)));
        int s = db_open(defs.back()->def);
        if (s < 0) return -1;
        uint32_t key = static_cast<uint32_t>(i) % kRecords + 1;
        Rec out(kRecLen);
        if (db_find(s, make_rec(key).data(), out.data()) != 0 ||
            db_update(s, make_rec(key, static_cast<uint8_t>(i + 1)).data()) != 0 || db_hold(s) != 0)
            return -1;
    }
    return commit ? db_commit() : db_rollback();
}

// Every file's records, as the next run (its recovery first) reads them.
std::string state_of(SimFs fs)
{
    use(fs);
    fs.arm();
    std::ostringstream out;
    for (int i = 0; i < kFiles; ++i) {
        TestDef t(name_of(i));
        int s = db_open(t.def);
        out << name_of(i) << ":";
        Rec r(kRecLen);
        for (int ok = s < 0 ? -1 : db_first(s, r.data()); ok == 0; ok = db_next(s, r.data())) out << ' ' << int(r[kRecLen - 1]);
        out << '\n';
        if (s >= 0) db_close(s);
    }
    out << (db_notice_count() ? "a log set aside\n" : "");
    db_close_all();
    return out.str();
}

TEST(DbHold, AHeldFileComesBackAsTheTransactionLeftIt)
{
    SimFs fs = made();
    use(fs);
    TestDef a(name_of(0)), b(name_of(0));
    ASSERT_EQ(db_begin(), 0);
    int s = db_open(a.def);
    ASSERT_GE(s, 0);
    Rec out(kRecLen);
    ASSERT_EQ(db_find(s, make_rec(3).data(), out.data()), 0);
    ASSERT_EQ(db_update(s, make_rec(3, 9).data()), 0);
    ASSERT_EQ(db_hold(s), 0);
    EXPECT_EQ(db_count(s), 0) << "the slot is free";
    int again = db_open(b.def);
    ASSERT_GE(again, 0);
    ASSERT_EQ(db_find(again, make_rec(3).data(), out.data()), 0);
    EXPECT_EQ(out, make_rec(3, 9));
    // Unchanged, a file given up is simply closed.
    TestDef c(name_of(1));
    int other = db_open(c.def);
    ASSERT_EQ(db_hold(other), 0);
    EXPECT_EQ(db_count(other), 0);
    ASSERT_EQ(db_commit(), 0);
    db_close_all();
}

TEST(DbHold, MoreFilesThanSlotsCommitOrRollBackWhole)
{
    SimFs base = made();
    std::string before = state_of(base);
    SimFs done = base.clone();
    use(done);
    done.arm();
    ASSERT_EQ(change_all(true), 0);
    db_close_all();
    std::string after = state_of(done);
    ASSERT_NE(before, after);
    // Rolled back: none of it, and no file is left held.
    SimFs back = base.clone();
    use(back);
    back.arm();
    ASSERT_EQ(change_all(false), 0);
    db_close_all();
    EXPECT_EQ(state_of(back), before);

    // Power lost at every event of the transaction and of the checkpoint
    // that closes its files.
    bool committed = false;
    auto run = [&](SimFs& fs, long long k) {
        use(fs);
        fs.arm(k);
        committed = false;
        committed = change_all(true) == 0;
        db_close_all();
    };
    SimFs dry = base.clone();
    run(dry, 0);
    long long n = dry.events();
    int bad = 0;
    for (long long k = 1; k <= n; ++k) {
        std::string got = state_of(power_lost(base, k, static_cast<unsigned>(k), run));
        bool ok = got == after || (!committed && got == before);
        if (!ok && bad++ < 3)
            ADD_FAILURE() << "power lost before event " << k << " of " << n << (committed ? ", committed" : "") << ":\n"
                          << got;
    }
    EXPECT_EQ(bad, 0);
}

// A checkpoint stopped after the header that empties the log leaves
// journals that promise what their files are: the next taking of the
// folder removes them, even when it opens another file. A journal that is
// not sound is left for its own file's open, which deals with it.
TEST(DbHold, JournalsLeftAfterTheHeaderGoAtTheNextTaking)
{
    SimFs base = made();
    auto run = [](SimFs& fs, long long k) {
        use(fs);
        fs.arm(k);
        TestDef t(name_of(0));
        int s = db_open(t.def);
        Rec out(kRecLen);
        if (db_find(s, make_rec(4).data(), out.data()) == 0) db_update(s, make_rec(4, 7).data());
        db_close(s);
    };
    SimFs dry = base.clone();
    run(dry, 0);
    long long removal = 0;
    for (size_t i = 0; i < dry.log().size() && !removal; ++i)
        if (dry.log()[i].kind == "remove" && dry.log()[i].name == name_of(0) + "-journal") removal = static_cast<long long>(i) + 1;
    ASSERT_GT(removal, 0);
    SimFs img = power_lost(base, removal, 1, run);
    ASSERT_TRUE(img.has(name_of(0) + "-journal"));
    img.put(name_of(2) + "-journal", std::vector<uint8_t>(100, 0x5A));
    use(img);
    TestDef other(name_of(1));
    int s = db_open(other.def);
    ASSERT_GE(s, 0);
    EXPECT_FALSE(img.has(name_of(0) + "-journal"));
    EXPECT_TRUE(img.has(name_of(2) + "-journal"));
    TestDef third(name_of(2));
    EXPECT_GE(db_open(third.def), 0);
    EXPECT_FALSE(img.has(name_of(2) + "-journal"));
    TestDef first(name_of(0));
    int f = db_open(first.def);
    Rec out(kRecLen);
    ASSERT_EQ(db_find(f, make_rec(4).data(), out.data()), 0);
    EXPECT_EQ(out, make_rec(4, 7)) << "the checkpoint's change is there";
    db_close_all();
}

}  // namespace

// The sums of files known from the last run. The first change of a large
// file reads what it changes, not the whole file; a file changed since by
// anything else (restored, replaced, written by another program) is read
// whole again, so that its log entry still names it rightly and the replay
// after a power loss applies. Power lost at every event of a checkpoint,
// then a change in the next run and power lost again, still leaves both
// changes.
#include "store/db.h"
#include "support/sim_fs.h"
#include "support/store_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

constexpr uint32_t kCount = 40000;  // about 2 MB: twice a file's page cache

void use(SimFs& fs)
{
    db_reset();
    db_set_io(&fs);
}

int update(int slot, uint32_t key, uint8_t salt)
{
    Rec out(kRecLen);
    if (db_find(slot, make_rec(key).data(), out.data()) != 0) return -1;
    return db_update(slot, make_rec(key, salt).data());
}

// S.DAT of kCount records, changed once and closed: its checkpoint notes its sum.
SimFs made()
{
    SimFs fs;
    use(fs);
    TestDef t("S.DAT");
    std::vector<uint8_t> recs;
    for (uint32_t k = 1; k <= kCount; ++k) {
        Rec r = make_rec(k);
        recs.insert(recs.end(), r.begin(), r.end());
    }
    EXPECT_EQ(db_create_with(t.def, recs.data(), static_cast<int>(kCount)), 0);
    int s = db_open(t.def);
    EXPECT_EQ(update(s, 5, 1), 0);
    EXPECT_EQ(db_close(s), 0);
    fs.settle();
    return fs;
}

// One update committed in a new run, the file left open (a power loss
// follows); the bytes that run read.
long long change(SimFs& fs, uint32_t key, uint8_t salt)
{
    use(fs);
    fs.arm();
    static TestDef t("S.DAT");
    int s = db_open(t.def);
    EXPECT_GE(s, 0);
    long long before = fs.bytes_read;
    EXPECT_EQ(update(s, key, salt), 0);
    return fs.bytes_read - before;
}

// Whether the next run (its recovery first) finds every record as want says.
::testing::AssertionResult holds(SimFs fs, const std::function<uint8_t(uint32_t)>& want)
{
    use(fs);
    fs.arm();
    TestDef t("S.DAT");
    int s = db_open(t.def);
    if (s < 0) return ::testing::AssertionFailure() << "not opened";
    if (db_notice_count() != 0) return ::testing::AssertionFailure() << "the log was set aside";
    if (db_count(s) != static_cast<int32_t>(kCount)) return ::testing::AssertionFailure() << db_count(s) << " records";
    Rec r(kRecLen);
    uint32_t k = 0;
    for (int ok = db_first(s, r.data()); ok == 0; ok = db_next(s, r.data())) {
        ++k;
        if (r != make_rec(k, want(k))) return ::testing::AssertionFailure() << "record " << k;
    }
    db_close_all();
    return ::testing::AssertionSuccess();
}

TEST(DbKnownSums, TheFirstChangeReadsLittleUnlessTheFileChangedSince)
{
    struct Case {
        const char* what;
        std::function<void(SimFs&)> since;  // done to the folder after its last run
        bool whole;                         // the first change reads the whole file
        uint8_t salt7;                      // record 7 as the file then holds it
    };
    auto in_place = [](SimFs& fs) {
        int fd = fs.open("S.DAT", DB_OPEN_EXISTING);
        Rec r = make_rec(7, 9);
        ASSERT_EQ(fs.write(fd, r.data(), r.size(), DB_DATA_OFFSET + 6LL * kRecLen), 0);
        fs.close(fd);
        fs.settle();
    };
    auto restored = [](SimFs& fs) {
        std::vector<uint8_t> bytes = fs.contents("S.DAT");
        Rec r = make_rec(7, 9);
        std::copy(r.begin(), r.end(), bytes.begin() + DB_DATA_OFFSET + 6 * kRecLen);
        fs.put("S.DAT", bytes);
    };
    auto garbled = [](SimFs& fs) {
        int fd = fs.open("VLMREDO.LOG", DB_OPEN_OWN);
        std::vector<uint8_t> junk(200, 0x5a);
        ASSERT_EQ(fs.write(fd, junk.data(), junk.size(), 80), 0);
        fs.close(fd);
        fs.settle();
    };
    const std::vector<Case> cases = {
        {"nothing since", [](SimFs&) {}, false, 0},
        {"written in place by another program", in_place, true, 9},
        {"restored from a copy of its length", restored, true, 9},
        {"the known sums garbled", garbled, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimFs fs = made();
        c.since(fs);
        long long read = change(fs, 30000, 3);
        long long whole = static_cast<long long>(fs.contents("S.DAT").size());
        if (c.whole) EXPECT_GE(read, whole);
        else EXPECT_LT(read, 64 * 1024);
        // Power lost with the change committed: the next run replays it.
        std::mt19937 rng(1);
        EXPECT_TRUE(holds(fs.crash_image(rng), [&](uint32_t k) -> uint8_t {
            return k == 5 ? 1 : k == 7 ? c.salt7 : k == 30000 ? 3 : 0;
        }));
    }
}

TEST(DbKnownSums, PowerLostInACheckpointThenAfterTheNextRunsChange)
{
    SimFs base = made();
    auto run = [](SimFs& fs, long long crash) {
        change(fs, 20000, 2);
        fs.arm(crash);
        db_close_all();
    };
    SimFs dry = base.clone();
    run(dry, 0);
    long long n = dry.events();
    ASSERT_GT(n, 4);
    int chains = 0;
    for (long long k = 1; k <= n; ++k)
        for (unsigned seed = 0; seed < 3; ++seed) {
            SimFs img = power_lost(base, k, k * 31 + seed, run);
            change(img, 35000, 4);
            std::mt19937 rng(seed);
            SimFs again = img.crash_image(rng);
            EXPECT_TRUE(holds(again, [](uint32_t k2) -> uint8_t {
                return k2 == 5 ? 1 : k2 == 20000 ? 2 : k2 == 35000 ? 4 : 0;
            })) << "power lost before event " << k << " of " << n << " of the checkpoint, seed " << seed;
            ++chains;
        }
    EXPECT_EQ(chains, 3 * n);
}

}  // namespace

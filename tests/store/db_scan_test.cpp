// Ordered reading of a file larger than the slot's cache: a forward scan
// reads the file on disk in runs, yet sees every change the file on disk
// lacks (committed, or the open transaction's), changes made while it runs,
// and a read that fails in a run fails at the record it reaches, leaving the
// slot usable.
#include "store/db.h"
#include "store/db_internal.h"
#include "support/real_io.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace {

// 30 000 records of 49 bytes: about 360 sectors, past the cache's 256.
constexpr uint32_t kRecords = 30000;

// The real file system, counting the reads of record files and failing, while
// armed, those that reach one byte: -1 with EIO, or a read that comes short.
class BadSector : public RealIo {
public:
    long long read(int fd, void* b, size_t n, long long o) override
    {
        if (bad >= 0 && o <= bad && bad < o + static_cast<long long>(n)) {
            if (!short_read) {
                errno = EIO;
                return -1;
            }
            n = static_cast<size_t>(bad - o);
        }
        ++reads;
        return real().read(fd, b, n, o);
    }
    long long bad = -1;
    bool short_read = false;
    long long reads = 0;
};

class DbScanTest : public ::testing::Test {
protected:
    // The file of kRecords records, open, with nothing cached.
    void start()
    {
        db_reset();
        db_set_io(&io);
        db_set_log_limit(64LL << 20);  // no checkpoint but the test's own
        io.bad = -1;
        io.short_read = false;
        io.reads = 0;
        want.clear();
        std::vector<uint8_t> all;
        for (uint32_t k = 1; k <= kRecords; ++k) {
            Rec r = make_rec(k * 10);
            all.insert(all.end(), r.begin(), r.end());
            want[k * 10] = r;
        }
        ASSERT_EQ(db_create_with(t.def, all.data(), static_cast<int>(kRecords)), 0);
        slot = db_open(t.def);
        ASSERT_GE(slot, 0);
    }
    void TearDown() override
    {
        db_reset();
        db_set_io(nullptr);
    }
    // Whether sector k of the file on disk is in the run read ahead.
    bool in_run(long long k) const
    {
        const DbCache& c = db_state.slots[slot].cache;
        return c.run_count > 0 && c.run_first <= k && k < c.run_first + c.run_count;
    }

    static Rec key_of(uint32_t n)
    {
        Rec r = make_rec(n);
        r.resize(kKeyLen);
        return r;
    }
    // Rewrites the record of key n (it must be there) and notes it.
    void update(uint32_t n, uint8_t salt)
    {
        Rec r = make_rec(n, salt);
        ASSERT_EQ(db_exists(slot, key_of(n).data()), 0) << n;
        ASSERT_EQ(db_update(slot, r.data()), 0) << n;
        want[n] = r;
    }
    // Reads on with db_next up to and including key last (0: to the end),
    // checking each record against want from it on; the keys seen.
    void scan_to(std::map<uint32_t, Rec>::iterator& it, uint32_t last = 0)
    {
        Rec out(kRecLen);
        for (; it != want.end() && (last == 0 || it->first <= last); ++it) {
            int r = it == want.begin() ? db_first(slot, out.data()) : db_next(slot, out.data());
            ASSERT_EQ(r, 0) << "at key " << it->first;
            ASSERT_EQ(out, it->second) << "at key " << it->first;
        }
        if (last == 0) {
            EXPECT_EQ(db_next(slot, out.data()), -1);
        }
    }
    // The key of the first record whose bytes reach into sector k (k > 0).
    static uint32_t first_key_reaching(long long k)
    {
        return static_cast<uint32_t>((k * DB_SECTOR - DB_DATA_OFFSET) / kRecLen + 1) * 10;
    }

    BadSector io;
    TempDir dir;
    TestDef t{dir.file("S.DAT")};
    int slot = -1;
    std::map<uint32_t, Rec> want;  // every record the file should hold
};

// A scan sees the file's own records, whatever layer over the file on disk
// holds them, and reads the file in far fewer pieces than its sectors.
TEST_F(DbScanTest, AScanSeesEveryLayerOverTheRunsReadAhead)
{
    struct Case {
        const char* name;
        bool committed;     // changes committed before the scan (held until a checkpoint)
        bool transaction;   // changes of an open transaction over them
        bool shift;         // an insert and a delete that move every record after them
    };
    const Case cases[] = {
        {"the file on disk alone", false, false, false},
        {"committed changes", true, false, false},
        {"an open transaction", false, true, false},
        {"a transaction over committed changes", true, true, false},
        {"records moved by an insert and a delete", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        if (c.committed)
            for (uint32_t n = 100; n <= kRecords * 10; n += 3170) update(n, 1);
        if (c.shift) {
            Rec r = make_rec(55, 2);
            ASSERT_EQ(db_insert(slot, r.data()), 0);
            want[55] = r;
            ASSERT_EQ(db_exists(slot, key_of(150000).data()), 0);
            ASSERT_EQ(db_delete(slot), 0);
            want.erase(150000);
        }
        if (c.transaction) {
            ASSERT_EQ(db_begin(), 0);
            for (uint32_t n = 1000; n <= kRecords * 10; n += 2210) update(n, 3);
        }
        long long before = io.reads;
        auto it = want.begin();
        scan_to(it);
        long long sectors = (DB_DATA_OFFSET + static_cast<long long>(want.size()) * kRecLen) / DB_SECTOR;
        EXPECT_LT(io.reads - before, sectors / 8) << "reads of " << sectors << " sectors";
        if (c.transaction) {
            EXPECT_EQ(db_rollback(), 0);
        }
    }
}

// Changes made while a scan is under way, to records the scan has read ahead
// but not reached: committed, in a transaction, and written to the file by
// a checkpoint; the scan gives them as they now are.
TEST_F(DbScanTest, ChangesAheadOfAScanAreSeen)
{
    enum class Made { committed, transaction, checkpointed };
    for (Made m : {Made::committed, Made::transaction, Made::checkpointed}) {
        SCOPED_TRACE(static_cast<int>(m));
        start();
        // On, record by record, until a run of the largest size has just
        // been read: the 64 sectors from the current record's on are in it.
        const DbCache& cache = db_state.slots[slot].cache;
        auto it = want.begin();
        scan_to(it, 10);
        while (cache.run_count < 64 || cache.run_first != (DB_DATA_OFFSET + (db_pos(slot) + 1LL) * kRecLen - 1) / DB_SECTOR)
            scan_to(it, it->first);
        long long run = cache.run_first;
        if (m == Made::transaction) {
            ASSERT_EQ(db_begin(), 0);
        }
        int32_t pos = db_pos(slot);
        for (long long k : {run + 16, run + 20, run + 24}) update(first_key_reaching(k), 4);
        update(kRecords * 10, 4);
        ASSERT_TRUE(in_run(run + 16) && in_run(run + 24));  // the look-ups of the changes left the run
        if (m == Made::checkpointed) {
            ASSERT_EQ(db_checkpoint_folder(db_state.slots[slot].folder), 0);
            ASSERT_TRUE(db_state.slots[slot].pages.empty());
        }
        db_set_pos(slot, pos);
        scan_to(it);
        if (m == Made::transaction) {
            EXPECT_EQ(db_commit(), 0);
        }
    }
}

// A sector that cannot be read, met by a forward scan at the start of a run,
// inside one, or as the file's last: every record before it is read; the
// record that needs it gives -1 with EIO, the position and the record
// copied out as they were; once the disk reads again the scan goes on from
// there to the end. A look-up that needs it fails alike.
TEST_F(DbScanTest, AReadThatFailsInARunFailsWhereTheScanMeetsIt)
{
    struct Case {
        const char* name;
        long long sector;  // the bad one
        bool short_read;   // the read comes short rather than failing
    };
    const long long last = (DB_DATA_OFFSET + static_cast<long long>(kRecords) * kRecLen - 1) / DB_SECTOR;
    const Case cases[] = {
        {"the third sector, at the first run", 2, false},
        {"inside a run", 41, false},
        {"inside a long run", 200, false},
        {"the last sector", last, false},
        {"a read that comes short inside a run", 121, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        io.bad = c.sector * DB_SECTOR + 100;
        io.short_read = c.short_read;
        uint32_t reached = first_key_reaching(c.sector);
        auto it = want.begin();
        scan_to(it, reached - 10);
        Rec out(kRecLen, 0xEE);
        int32_t pos = db_pos(slot);
        EXPECT_EQ(db_next(slot, out.data()), -1);
        EXPECT_EQ(db_errno(), EIO);
        EXPECT_EQ(db_pos(slot), pos);
        EXPECT_EQ(out, Rec(kRecLen, 0xEE));
        EXPECT_EQ(db_find(slot, key_of(reached).data(), out.data()), -1);
        EXPECT_EQ(db_errno(), EIO);
        io.bad = -1;
        EXPECT_EQ(db_exists(slot, key_of(reached - 10).data()), 0);
        scan_to(it);
    }
}

}  // namespace

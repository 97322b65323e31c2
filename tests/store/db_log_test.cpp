// The redo log and journals against hostile files and crashes: a journal
// or log that does not belong to its file is set aside, never applied;
// files the store creates never follow a planted link; a file too large to
// read is refused; a transaction over two files survives a power loss at
// any event whole or not at all.
#include "store/db.h"
#include "support/sim_fs.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> notices()
{
    std::vector<std::string> n;
    for (const char* m = db_notice(); m; m = db_notice()) n.emplace_back(m);
    return n;
}

class DbLogTest : public ::testing::Test {
protected:
    void SetUp() override { db_reset(); }
    void TearDown() override { db_reset(); }

    // A file of records 1..n, closed, so that it is up to date on disk.
    void make(TestDef& t, uint32_t n) { ASSERT_TRUE(make_file(t.def, n)) << t.def.name; }

    TempDir dir;
};

TEST_F(DbLogTest, ALogLeftForAFileThatWasRestoredIsSetAsideNotApplied)
{
    TestDef t(dir.file("S.DAT"));
    make(t, 600);
    // A run that committed changes and was cut off before its checkpoint.
    int s = db_open(t.def);
    ASSERT_EQ(db_first(s, t.buffer.data()), 0);
    ASSERT_EQ(db_delete(s), 0);
    ASSERT_EQ(db_insert(s, make_rec(900).data()), 0);
    db_reset();  // ends without closing, as a killed program does
    // The user puts another copy of the file in its place (made elsewhere,
    // so that nothing takes this folder in between).
    TempDir elsewhere;
    TestDef other(elsewhere.file("S.DAT"));
    make(other, 300);
    write_file(t.def.name, read_file(other.def.name));
    std::string restored = read_file(t.def.name);

    s = db_open(t.def);
    ASSERT_GE(s, 0);
    EXPECT_EQ(db_count(s), 300);
    auto n = notices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_NE(n[0].find("VLMREDO.LOG.stale-1"), std::string::npos) << n[0];
    EXPECT_NE(n[0].find("S.DAT"), std::string::npos) << n[0];
    ASSERT_EQ(db_close(s), 0);
    EXPECT_EQ(read_file(t.def.name), restored);
    EXPECT_FALSE(read_file(dir.file("VLMREDO.LOG.stale-1")).empty());
}

// The run that makes a folder's log: its commits survive a kill too.
TEST_F(DbLogTest, TheFirstRunsCommitsSurviveAKill)
{
    TestDef t(dir.file("F.DAT"));
    ASSERT_EQ(db_create(t.def), 0);  // the log is made here
    int s = db_open(t.def);
    for (uint32_t k = 1; k <= 3; ++k) ASSERT_EQ(db_insert(s, make_rec(k).data()), 0);
    db_reset();  // killed before any checkpoint
    s = db_open(t.def);
    EXPECT_EQ(db_count(s), 3);
    EXPECT_TRUE(notices().empty());
}

TEST_F(DbLogTest, TheSameFolderUnderTwoSpellingsIsOneLog)
{
    TestDef a(dir.file("A.DAT"));
    TestDef b(dir.path() + "/./B.DAT");
    make(a, 3);
    make(b, 3);
    int sa = db_open(a.def), sb = db_open(b.def);
    ASSERT_GE(sa, 0);
    ASSERT_GE(sb, 0);
    EXPECT_TRUE(db_same_folder(sa, sb));
    ASSERT_EQ(db_begin(), 0);
    ASSERT_EQ(db_insert(sa, make_rec(10).data()), 0);
    ASSERT_EQ(db_insert(sb, make_rec(10).data()), 0);
    ASSERT_EQ(db_commit(), 0);
    db_reset();  // killed before any checkpoint
    sa = db_open(a.def);
    sb = db_open(b.def);
    EXPECT_EQ(db_count(sa), 4);
    EXPECT_EQ(db_count(sb), 4);
    EXPECT_TRUE(notices().empty());
}

// Journals: one that does not belong to the file, or claims impossible
// lengths, is set aside and the file left as it is.
TEST_F(DbLogTest, AForeignOrCraftedJournalIsSetAside)
{
    TestDef t(dir.file("J.DAT"));
    make(t, 50);
    std::string bytes = read_file(t.def.name);
    // A sound journal, written for another file of the same name.
    SimFs fs;
    db_reset();
    db_set_io(&fs);
    TestDef st("J.DAT");
    ASSERT_EQ(db_create(st.def), 0);
    int s = db_open(st.def);
    for (uint32_t k = 100; k < 400; ++k) ASSERT_EQ(db_insert(s, make_rec(k).data()), 0);
    ASSERT_EQ(db_close(s), 0);
    s = db_open(st.def);
    ASSERT_EQ(db_insert(s, make_rec(1).data()), 0);
    // Power loss at the first write to the data file: its journal is complete.
    long long first_write = 0;
    {
        SimFs dry = fs.clone();
        db_reset();
        db_set_io(&dry);
        s = db_open(st.def);
        ASSERT_EQ(db_insert(s, make_rec(2).data()), 0);
        dry.arm();
        ASSERT_EQ(db_close(s), 0);
        for (size_t i = 0; i < dry.log().size() && !first_write; ++i)
            if (dry.log()[i].kind == "write" && dry.log()[i].name == "J.DAT")
                first_write = static_cast<long long>(i) + 1;
    }
    ASSERT_GT(first_write, 0);
    db_reset();
    db_set_io(&fs);
    s = db_open(st.def);
    ASSERT_EQ(db_insert(s, make_rec(2).data()), 0);
    fs.arm(first_write);
    EXPECT_THROW(db_close(s), SimCrash);
    std::vector<uint8_t> journal = fs.contents("J.DAT-journal");
    ASSERT_FALSE(journal.empty());
    db_reset();
    db_set_io(nullptr);

    write_file(dir.file("J.DAT-journal"), std::string(journal.begin(), journal.end()));
    s = db_open(t.def);
    ASSERT_GE(s, 0);
    EXPECT_EQ(db_count(s), 50);
    EXPECT_EQ(notices().size(), 1u);
    EXPECT_TRUE(read_file(dir.file("J.DAT-journal")).empty());
    EXPECT_FALSE(read_file(dir.file("J.DAT-journal.stale-1")).empty());
    ASSERT_EQ(db_close(s), 0);
    EXPECT_EQ(read_file(t.def.name), bytes);

    // The same journal with an original length of 64 GiB: sound checksum
    // aside, it is past every bound. Its checksum is wrong once changed, so
    // it counts as incomplete; the file keeps its length either way.
    journal[8 + 4] = 0x10;  // bit 36 of the length
    write_file(dir.file("J.DAT-journal"), std::string(journal.begin(), journal.end()));
    s = db_open(t.def);
    ASSERT_GE(s, 0);
    EXPECT_EQ(db_count(s), 50);
    ASSERT_EQ(db_close(s), 0);
    struct stat st_after;
    ASSERT_EQ(stat(t.def.name, &st_after), 0);
    EXPECT_EQ(st_after.st_size, static_cast<off_t>(bytes.size()));
}

// Nothing is read whole: a file far past what memory holds opens by its
// header, and a change that would move more of it than one checkpoint may
// hold is refused before anything is read or changed.
TEST_F(DbLogTest, AVeryLargeFileOpensAndAChangeMovingTooMuchIsRefused)
{
    TestDef t(dir.file("BIG.DAT"));
    make(t, 5);
    ASSERT_EQ(truncate(t.def.name, 64LL << 30), 0);  // sparse: 64 GiB
    int s = db_open(t.def);
    ASSERT_GE(s, 0);
    EXPECT_EQ(db_count(s), 5);
    ASSERT_EQ(db_close(s), 0);

    // Records (zeros) filling 3 MiB of a sparse file, under a limit of
    // 2 MiB (DB_MAX_CHANGE in use): deleting the first moves all the others.
    db_set_change_limit(2LL << 20);
    long long count = ((3LL << 20) - DB_DATA_OFFSET) / kRecLen;
    DbHeader h{0, t.def.key_type, static_cast<uint8_t>(t.def.key_length), 0, kRecLen, static_cast<int32_t>(count),
               static_cast<int32_t>(count)};
    uint8_t head[DB_HEADER_SIZE];
    db_header_encode(h, head);
    std::string bytes(reinterpret_cast<const char*>(head), DB_HEADER_SIZE);
    write_file(t.def.name, bytes);
    ASSERT_EQ(truncate(t.def.name, DB_DATA_OFFSET + count * kRecLen), 0);
    s = db_open(t.def);
    ASSERT_GE(s, 0);
    ASSERT_EQ(db_first(s, t.buffer.data()), 0);
    EXPECT_EQ(db_delete(s), -1);
    EXPECT_EQ(db_errno(), EFBIG);
    EXPECT_EQ(db_count(s), count);
    // An append touches the last sectors only.
    Rec last = make_rec(7);
    EXPECT_EQ(db_insert(s, last.data()), 0);
    EXPECT_EQ(db_count(s), count + 1);
    ASSERT_EQ(db_close(s), 0);
}

// Every file the store makes is made anew: a link planted in its place is
// removed, never followed, and its target is left as it was.
TEST_F(DbLogTest, PlantedLinksAreNeverFollowed)
{
    std::string target = dir.file("target.txt");
    write_file(target, "precious");
    TestDef t(dir.file("L.DAT"));
    make(t, 5);
    std::string pid = std::to_string(getpid());
    // clang-format off
    const std::vector<std::string> planted = {
        ".vlm-probe." + pid,  // the writable-folder probe
        "L.DAT-journal",      // a checkpoint's journal
        "N.DAT-new",          // db_create's file beside
        "VLMREDO.LOG",        // the redo log
    };
    // clang-format on
    for (const auto& name : planted) {
        SCOPED_TRACE(name);
        unlink(dir.file(name).c_str());
        ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0);
        db_reset();
        ASSERT_EQ(db_folder_writable((dir.path() + "/").c_str()), 0);
        TestDef n(dir.file("N.DAT"));
        ASSERT_EQ(db_create(n.def), 0);
        int s = db_open(t.def);
        ASSERT_GE(s, 0);
        ASSERT_EQ(db_insert(s, make_rec(100 + static_cast<uint32_t>(&name - planted.data())).data()), 0);
        ASSERT_EQ(db_close(s), 0);
        EXPECT_EQ(read_file(target), "precious");
        struct stat st;
        EXPECT_TRUE(lstat(dir.file(name).c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || name == ".vlm-probe." + pid ||
                    name == "N.DAT-new")
            << "the link is still in the store's way";
        // A dangling link makes no file outside the collection either.
        std::string outside = dir.file("nowhere");
        unlink(dir.file(name).c_str());
        ASSERT_EQ(symlink(outside.c_str(), dir.file(name).c_str()), 0);
        db_reset();
        ASSERT_EQ(db_folder_writable((dir.path() + "/").c_str()), 0);
        ASSERT_EQ(db_create(n.def), 0);
        s = db_open(t.def);
        ASSERT_GE(s, 0);
        ASSERT_EQ(db_close(s), 0);
        EXPECT_NE(access(outside.c_str(), F_OK), 0);
        unlink(dir.file(name).c_str());
    }
}

// A transaction over two files of one folder, then the checkpoint of the
// close: a power loss before any event leaves both files before or both
// after (after, once the commit returned), and the log emptied.
TEST(DbLogCrashTest, ATwoFileTransactionIsWholeAfterAPowerLossAtAnyEvent)
{
    auto state = [](SimFs& fs) {
        db_reset();
        db_set_io(&fs);
        TestDef a("A.DAT"), b("B.DAT");
        int sa = db_open(a.def), sb = db_open(b.def);
        EXPECT_GE(sa, 0);
        EXPECT_GE(sb, 0);
        std::vector<uint32_t> keys;
        Rec out(kRecLen);
        for (int s : {sa, sb})
            for (int ok = db_first(s, out.data()); ok == 0; ok = db_next(s, out.data()))
                keys.push_back(rec_key(out.data()));
        db_reset();
        return keys;
    };
    SimFs base;
    db_reset();
    db_set_io(&base);
    TestDef a("A.DAT"), b("B.DAT");
    for (TestDef* t : {&a, &b}) {
        ASSERT_EQ(db_create(t->def), 0);
        int s = db_open(t->def);
        for (uint32_t k = 1; k <= 200; ++k) ASSERT_EQ(db_insert(s, make_rec(k * 2).data()), 0);
        ASSERT_EQ(db_close(s), 0);
    }
    base.settle();
    bool committed = false;
    auto run = [&](SimFs& fs, long long crash) {
        committed = false;
        db_reset();
        db_set_io(&fs);
        int sa = db_open(a.def), sb = db_open(b.def);
        fs.arm(crash);
        db_begin();
        for (uint32_t k = 1; k < 60; k += 2) db_insert(sa, make_rec(k).data());
        Rec out(kRecLen);
        db_first(sb, out.data());
        db_delete(sb);
        if (db_commit() == 0) committed = true;
        db_close(sa);
        db_close(sb);
    };
    SimFs b0 = base.clone();
    auto before = state(b0);
    SimFs done = base.clone();
    run(done, 0);
    long long n = done.events();
    auto after = state(done);
    ASSERT_NE(before, after);
    int bad = 0;
    for (long long k = 1; k <= n; ++k) {
        for (int seed = 0; seed < 6; ++seed) {
            SimFs img = power_lost(base, k, static_cast<unsigned>(k * 31 + seed), run);
            auto got = state(img);
            bool ok = committed ? got == after : (got == before || got == after);
            if (!ok) ++bad;
            EXPECT_TRUE(ok) << "power loss before event " << k << " of " << n << " seed " << seed
                            << (committed ? " after the commit" : "");
            if (bad > 3) return;
        }
    }
    db_reset();
}

}  // namespace

namespace {

// A file made in a transaction whose rename into place fails after the
// commit: the commit stands, and the next taking of the folder puts the file
// in place beside the other changes, never the changes without the file.
TEST(DbLogFaultTest, AFailedRenameAfterTheCommitIsFinishedByTheReplay)
{
    SimFs base;
    db_reset();
    db_set_io(&base);
    TestDef a("A.DAT"), n("N.DAT");
    ASSERT_EQ(db_create(a.def), 0);
    base.settle();
    std::vector<uint8_t> recs;
    for (uint32_t k : {1u, 2u, 3u}) {
        Rec r = make_rec(k);
        recs.insert(recs.end(), r.begin(), r.end());
    }
    auto run = [&](SimFs& fs, long long fail) {
        db_reset();
        db_set_io(&fs);
        int s = db_open(a.def);
        fs.arm(0, fail);
        db_begin();
        EXPECT_EQ(db_insert(s, make_rec(9).data()), 0);
        EXPECT_EQ(db_create_with(n.def, recs.data(), 3), 0);
        int r = db_commit();
        db_reset();  // the program ends here
        return r;
    };
    SimFs probe = base.clone();
    ASSERT_EQ(run(probe, 0), 0);
    long long rename = 0;
    for (size_t i = 0; i < probe.log().size() && !rename; ++i)
        if (probe.log()[i].kind == "rename") rename = static_cast<long long>(i) + 1;
    ASSERT_GT(rename, 0);

    SimFs fs = base.clone();
    EXPECT_EQ(run(fs, rename), 0);  // committed, whatever the rename did
    db_reset();
    db_set_io(&fs);
    int sa = db_open(a.def), sn = db_open(n.def);
    ASSERT_GE(sa, 0);
    ASSERT_GE(sn, 0);
    EXPECT_EQ(db_count(sa), 1);
    EXPECT_EQ(db_count(sn), 3);
    db_reset();
}

// A file closed while a transaction is open brings the folder's files up
// to date with what is committed only: the transaction then commits or
// rolls back from there.
TEST_F(DbLogTest, ACloseInsideATransactionWritesOnlyWhatIsCommitted)
{
    TestDef a(dir.file("A.DAT")), c(dir.file("C.DAT"));
    make(a, 5);
    make(c, 5);
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        int sa = db_open(a.def), sc = db_open(c.def);
        ASSERT_EQ(db_insert(sa, make_rec(100).data()), 0);  // committed on its own
        ASSERT_EQ(db_insert(sc, make_rec(100).data()), 0);
        ASSERT_EQ(db_begin(), 0);
        Rec out(kRecLen);
        ASSERT_EQ(db_find(sa, make_rec(100).data(), out.data()), 0);
        ASSERT_EQ(db_delete(sa), 0);
        ASSERT_EQ(db_insert(sa, make_rec(200).data()), 0);
        ASSERT_EQ(db_close(sc), 0);  // a checkpoint of A and C
        // On disk: A with 100 and without 200.
        std::string disk = read_file(a.def.name);
        DbHeader h = db_header_decode(reinterpret_cast<const uint8_t*>(disk.data()));
        EXPECT_EQ(h.record_count, 6);
        EXPECT_EQ(rec_key(reinterpret_cast<const uint8_t*>(disk.data()) + 32 + 5 * kRecLen), 100u);
        ASSERT_EQ(commit ? db_commit() : db_rollback(), 0);
        db_reset();  // killed: what the log holds is replayed at the next open
        sa = db_open(a.def);
        EXPECT_EQ(db_exists(sa, make_rec(100).data()), commit ? -1 : 0);
        EXPECT_EQ(db_exists(sa, make_rec(200).data()), commit ? 0 : -1);
        EXPECT_EQ(db_count(sa), 6);
        if (!commit) {
            ASSERT_EQ(db_find(sa, make_rec(100).data(), out.data()), 0);
            ASSERT_EQ(db_delete(sa), 0);
        } else {
            ASSERT_EQ(db_find(sa, make_rec(200).data(), out.data()), 0);
            ASSERT_EQ(db_delete(sa), 0);
        }
        ASSERT_EQ(db_close(sa), 0);
        sc = db_open(c.def);
        ASSERT_EQ(db_find(sc, make_rec(100).data(), out.data()), 0);
        ASSERT_EQ(db_delete(sc), 0);
        ASSERT_EQ(db_close(sc), 0);
    }
}

}  // namespace

namespace {

// A log past its limit brings the files up to date without a close: their
// bytes on disk hold every committed record, and the log starts afresh.
TEST_F(DbLogTest, ALogPastItsLimitIsCheckpointedWithoutAClose)
{
    TestDef t(dir.file("L.DAT"));
    make(t, 0);
    db_set_log_limit(4096);  // every commit passes it
    int s = db_open(t.def);
    ASSERT_GE(s, 0);
    for (uint32_t k = 1; k <= 5; ++k) ASSERT_EQ(db_insert(s, make_rec(k).data()), 0);
    std::string disk = read_file(t.def.name);
    ASSERT_GE(disk.size(), static_cast<size_t>(DB_HEADER_SIZE));
    EXPECT_EQ(db_header_decode(reinterpret_cast<const uint8_t*>(disk.data())).record_count, 5);
    EXPECT_EQ(disk.size(), static_cast<size_t>(DB_DATA_OFFSET + 5 * kRecLen));
    db_reset();  // killed: nothing is left to replay, and nothing is lost
    s = db_open(t.def);
    EXPECT_EQ(db_count(s), 5);
    EXPECT_TRUE(notices().empty());
}

}  // namespace

namespace {

// A checkpoint costs about the files it writes: the log grows as large as
// the files it holds changes of before one starts, however low the limit.
TEST_F(DbLogTest, TheLogGrowsAsLargeAsItsFilesBeforeACheckpoint)
{
    TestDef t(dir.file("L.DAT"));
    make(t, 3000);  // 147 032 bytes
    std::string disk = read_file(t.def.name);
    db_set_log_limit(4096);
    int s = db_open(t.def);
    ASSERT_GE(s, 0);
    Rec out(kRecLen);
    int commits = 0;
    while (read_file(t.def.name) == disk && commits < 100) {
        ASSERT_EQ(db_find(s, make_rec(1).data(), out.data()), 0);
        ASSERT_EQ(db_update(s, make_rec(1, static_cast<uint8_t>(++commits)).data()), 0);
    }
    // Each entry takes a sector: the log passed the file's size first.
    EXPECT_EQ(commits, static_cast<int>(disk.size() / 4096));
    auto now = read_file(t.def.name);
    EXPECT_EQ(static_cast<uint8_t>(now[DB_DATA_OFFSET + 10]), make_rec(1, static_cast<uint8_t>(commits))[10]);
    ASSERT_EQ(db_close(s), 0);
}

}  // namespace

namespace {

// Keys of the records of name on fs after the next taking; empty when the
// file is missing or refused.
std::vector<uint32_t> keys_after_taking(SimFs& fs, const char* name)
{
    db_reset();
    db_set_io(&fs);
    std::vector<uint32_t> keys;
    TestDef t(name);
    int s = db_recover(name) == 0 && fs.has(name) ? db_open(t.def) : -1;
    for (int ok = s >= 0 ? db_first(s, t.buffer.data()) : -1; ok == 0; ok = db_next(s, t.buffer.data()))
        keys.push_back(rec_key(t.buffer.data()));
    db_reset();
    return keys;
}

std::vector<uint8_t> recs_1_to(uint32_t n)
{
    std::vector<uint8_t> out;
    for (uint32_t k = 1; k <= n; ++k) {
        Rec r = make_rec(k);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Files made and removed with no file of their folder open, in one
// transaction: committed together, or rolled back leaving the folder as it
// was; either way the log holds no entry once the folder is left.
TEST(DbLogFileActionsTest, ATransactionOfFileActionsAloneCommitsOrRollsBack)
{
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        SimFs fs;
        db_reset();
        db_set_io(&fs);
        TestDef a("A.DAT"), b("B.DAT"), old("OLD.DAT");
        ASSERT_TRUE(make_file(old.def, 2));
        std::vector<uint8_t> recs = recs_1_to(3);
        ASSERT_EQ(db_begin(), 0);
        ASSERT_EQ(db_create_with(a.def, recs.data(), 3), 0);
        ASSERT_EQ(db_create(b.def), 0);
        ASSERT_EQ(db_remove(old.def.name), 0);
        EXPECT_FALSE(fs.has("A.DAT"));  // made at the commit
        ASSERT_EQ(commit ? db_commit() : db_rollback(), 0) << db_errno();
        EXPECT_EQ(fs.has("A.DAT"), commit);
        EXPECT_EQ(fs.has("B.DAT"), commit);
        EXPECT_EQ(fs.has("OLD.DAT"), !commit);
        EXPECT_FALSE(fs.has("A.DAT-new") || fs.has("B.DAT-new"));
        EXPECT_EQ(db_close_all(), 0);  // the folder left
        std::vector<uint8_t> log = fs.contents("VLMREDO.LOG");
        EXPECT_TRUE(log.size() < 4096 + 8 || std::memcmp(&log[4096], "VLMLOGE1", 8) != 0) << "an entry left in the log";
        fs.settle();
        EXPECT_EQ(keys_after_taking(fs, "A.DAT"), commit ? std::vector<uint32_t>({1, 2, 3}) : std::vector<uint32_t>{});
        EXPECT_EQ(keys_after_taking(fs, "OLD.DAT").size(), commit ? 0u : 2u);
    }
}

// A program stopped after a commit's renames, before it synced the folder
// for them: the next taking replays its log, and a power loss after that
// still finds the committed file.
TEST(DbLogCrashTest, RenamesOfAStoppedProgramSurviveTheNextTakingsPowerLoss)
{
    SimFs base;
    db_reset();
    db_set_io(&base);
    TestDef held("B.DAT"), a("A.DAT");
    ASSERT_TRUE(make_file(held.def, 1));
    base.settle();
    ASSERT_GE(db_open(held.def), 0);  // keeps the folder taken past the commit
    std::vector<uint8_t> recs = recs_1_to(5);
    ASSERT_EQ(db_create_with(a.def, recs.data(), 5), 0);
    ASSERT_TRUE(base.has("A.DAT"));
    db_reset();  // stopped: nothing more written
    for (int seed = 0; seed < 16; ++seed) {
        SimFs fs = base.clone();
        db_reset();
        db_set_io(&fs);
        ASSERT_EQ(db_recover("A.DAT"), 0);
        db_reset();
        std::mt19937 rng(static_cast<unsigned>(seed));
        SimFs img = fs.crash_image(rng);
        EXPECT_EQ(keys_after_taking(img, "A.DAT"), std::vector<uint32_t>({1, 2, 3, 4, 5})) << "seed " << seed;
    }
}

}  // namespace

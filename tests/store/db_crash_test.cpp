// Every change is all-or-nothing and, once committed, durable: for each I/O
// event of an insert, a delete and an update and of the checkpoint that the
// close makes, a power loss just before it (with unsynced writes applied,
// dropped or torn sector by sector) or an I/O error at it leaves, after the
// next open, the records and header of the state before or the state after
// (after, once the change had returned), byte for byte, and no journal.
#include "store/db.h"
#include "support/sim_fs.h"
#include "support/store_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

enum class Op { Insert, Delete, Update, InsertMany };

struct CrashCase {
    const char* name;
    Op op;
    int records;   // fixture: keys 10, 20, ... 10 * records
    uint32_t key;  // inserted, deleted or updated
    // Inserts of their own that come first: one at the front (the journal
    // is then reused with an older one behind), or a run spread over the
    // file, still waiting to be laid out when the change is made.
    int earlier = 0;
};

// clang-format off
const CrashCase kCases[] = {
    {"insert into empty file", Op::Insert, 0, 5},
    {"insert at front", Op::Insert, 300, 5},
    {"insert in middle", Op::Insert, 300, 1505},
    {"insert at end", Op::Insert, 300, 5000},
    {"insert at front of 24 sectors", Op::Insert, 2000, 5},
    {"delete the only record", Op::Delete, 1, 10},
    {"delete at front", Op::Delete, 300, 10},
    {"delete in middle", Op::Delete, 300, 1500},
    {"delete at end", Op::Delete, 300, 3000},
    {"delete at front of 24 sectors", Op::Delete, 2000, 10},
    {"update at front", Op::Update, 300, 10},
    {"update in middle", Op::Update, 300, 1500},
    {"update at end", Op::Update, 300, 3000},
    {"update after a larger change", Op::Update, 300, 1500, 1},
    {"insert after another change", Op::Insert, 300, 1505, 1},
    {"delete after another change", Op::Delete, 300, 3000, 1},
    {"insert many across the file", Op::InsertMany, 300, 5},
    {"insert many after another change", Op::InsertMany, 2000, 5, 1},
    // A large file, read sector by sector: a history's new entry at its end,
    // a change in its middle, new records across it.
    {"insert at end of 480 sectors", Op::Insert, 40000, 400005},
    {"update in middle of 480 sectors", Op::Update, 40000, 200000, 1},
    {"insert many across 480 sectors", Op::InsertMany, 40000, 5},
    {"insert after a run of inserts", Op::Insert, 2000, 10005, 40},
    {"delete after a run of inserts", Op::Delete, 2000, 10000, 40},
};
// clang-format on

const char* const kFile = "X.DAT";
const char* const kJournal = "X.DAT-journal";
const char* const kLog = "VLMREDO.LOG";

void use(SimFs& fs)
{
    db_reset();
    db_set_io(&fs);
}

SimFs make_base(const CrashCase& c)
{
    SimFs fs;
    use(fs);
    TestDef t(kFile);
    EXPECT_EQ(db_create(t.def), 0);
    if (c.records >= 10000) {
        // Made in one step, as a large file is.
        std::vector<uint8_t> recs;
        for (int i = 1; i <= c.records; ++i) {
            Rec r = make_rec(10u * i);
            recs.insert(recs.end(), r.begin(), r.end());
        }
        EXPECT_EQ(db_create_with(t.def, recs.data(), c.records), 0);
        fs.settle();
        return fs;
    }
    int s = db_open(t.def);
    for (int i = 1; i <= c.records; ++i) EXPECT_EQ(db_insert(s, make_rec(10u * i).data()), 0);
    db_close(s);
    fs.settle();
    return fs;
}

// Header and counted records, the part of the file the store promises.
std::vector<uint8_t> state_of(const SimFs& fs)
{
    std::vector<uint8_t> b = fs.contents(kFile);
    if (b.size() < DB_HEADER_SIZE) return b;
    DbHeader h = db_header_decode(b.data());
    size_t end = h.record_count > 0 ? DB_DATA_OFFSET + static_cast<size_t>(h.record_count) * kRecLen : 0;
    std::vector<uint8_t> s(b.begin(), b.begin() + DB_HEADER_SIZE);
    if (end > 0 && end <= b.size()) s.insert(s.end(), b.begin() + DB_DATA_OFFSET, b.begin() + end);
    return s;
}

// Set once the operation under test has returned success.
bool committed = false;

// The file as the next program finds it: opened (which replays the log)
// and closed again; header and counted records as on disk.
std::vector<uint8_t> settled(SimFs& fs)
{
    use(fs);
    TestDef t(kFile);
    int s = db_open(t.def);
    EXPECT_GE(s, 0);
    EXPECT_EQ(db_close(s), 0);
    db_reset();
    return state_of(fs);
}

// The log holds no entry of its current generation: none at 4096 has the
// entry magic and the header's salt.
bool log_empty(const SimFs& fs)
{
    auto b = fs.contents(kLog);
    if (b.size() < 4096 + 16) return true;
    return std::memcmp(&b[4096], "VLMLOGE1", 8) != 0 || std::memcmp(&b[4096 + 8], &b[8], 8) != 0;
}

int run_op_only(SimFs& fs, const CrashCase& c, long long crash_before, long long fail_event, bool do_op);

// Runs the operation and closes the file, which brings it up to date.
int run_op(SimFs& fs, const CrashCase& c, long long crash_before, long long fail_event, bool do_op = true)
{
    committed = false;
    int r = run_op_only(fs, c, crash_before, fail_event, do_op);
    if (!do_op) return r;
    if (r == 0) committed = true;
    int closed = db_close(0);
    return r != 0 ? r : closed;
}

// Opens the file, makes the earlier change, positions, arms the faults and
// runs the operation (or, without do_op, stops before it).
int run_op_only(SimFs& fs, const CrashCase& c, long long crash_before, long long fail_event, bool do_op)
{
    use(fs);
    static TestDef t(kFile);  // its buffer outlives a SimCrash thrown below
    int s = db_open(t.def);
    EXPECT_GE(s, 0);
    Rec out(kRecLen);
    for (int j = 0; j < c.earlier; ++j) {
        // Keys 1, 10 * (records / earlier) + 1, ...: none the fixture or the change has.
        uint32_t k = 10u * static_cast<uint32_t>(j * (c.records / c.earlier)) + 1;
        EXPECT_EQ(db_insert(s, make_rec(k, 11).data()), 0);
    }
    if (!do_op) return 0;
    if (c.op == Op::Update || c.op == Op::Delete) {
        EXPECT_EQ(db_find(s, make_rec(c.key).data(), out.data()), 0);
    }
    fs.arm(crash_before, fail_event);
    switch (c.op) {
    case Op::Insert: return db_insert(s, make_rec(c.key, 77).data());
    case Op::Delete: return db_delete(s);
    case Op::Update: return db_update(s, make_rec(c.key, 99).data());
    case Op::InsertMany: {
        // Before the first record, between two, twice in one gap, and at the end.
        std::vector<uint8_t> recs;
        for (uint32_t k : {c.key, c.key + 1500, c.key + 1501, 10u * c.records + 5}) {
            Rec r = make_rec(k, 55);
            recs.insert(recs.end(), r.begin(), r.end());
        }
        return db_insert_all(s, recs.data(), 4);
    }
    }
    return -2;
}

struct Outcome {
    int bad = 0;
    std::string first;
};

// Power loss before every event k (and after the last), several seeds each.
std::vector<uint8_t> state_before(const CrashCase& c, const SimFs& base)
{
    SimFs fs = base.clone();
    run_op(fs, c, 0, 0, false);
    db_close(0);
    db_reset();
    return settled(fs);
}

Outcome crash_campaign(const CrashCase& c, const SimFs& base, int seeds)
{
    auto before = state_before(c, base);
    SimFs done = base.clone();
    EXPECT_EQ(run_op(done, c, 0, 0), 0);
    long long n = done.events();
    db_reset();
    auto after = settled(done);
    EXPECT_NE(before, after);

    Outcome out;
    for (long long k = 1; k <= n + 1; ++k) {
        for (int seed = 0; seed < seeds; ++seed) {
            SimFs fs = base.clone();
            bool crashed = false;
            try {
                run_op(fs, c, k, 0);
            } catch (const SimCrash&) {
                crashed = true;
            }
            EXPECT_EQ(crashed, k <= n);
            std::mt19937 rng(static_cast<unsigned>(seed * 7919 + k));
            SimFs img = fs.crash_image(rng);
            use(img);
            TestDef t(kFile);
            int s = db_open(t.def);
            auto got = state_of(img);
            bool whole = committed ? got == after : (got == before || got == after);
            bool ok = s >= 0 && whole && !img.has(kJournal) && log_empty(img);
            if (!ok && out.bad++ == 0) {
                std::ostringstream m;
                m << "power loss before event " << k << " of " << n << ", seed " << seed << ": open " << s
                  << (img.has(kJournal) ? ", journal left" : "") << (log_empty(img) ? "" : ", log not emptied")
                  << (whole       ? ""
                      : committed ? ", a committed change lost"
                                  : ", records neither before nor after");
                out.first = m.str();
            }
            db_reset();
        }
    }
    return out;
}

TEST(DbCrashTest, PowerLossAtAnyEventLeavesTheStateBeforeOrAfter)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SimFs base = make_base(c);
        Outcome o = crash_campaign(c, base, 12);
        EXPECT_EQ(o.bad, 0) << o.first;
    }
}

TEST(DbCrashTest, AnIoErrorAtAnyEventFailsTheChangeAsAWhole)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SimFs base = make_base(c);
        auto before = state_before(c, base);
        SimFs done = base.clone();
        ASSERT_EQ(run_op(done, c, 0, 0), 0);
        long long n = done.events();
        db_reset();
        auto after = settled(done);

        for (long long k = 1; k <= n; ++k) {
            SCOPED_TRACE("I/O error at event " + std::to_string(k) + " of " + std::to_string(n));
            SimFs fs = base.clone();
            int r = run_op_only(fs, c, 0, k, true);
            // A change that failed leaves the slot showing the state before.
            Rec out(kRecLen);
            if (r != 0 && db_first(0, out.data()) == 0) {
                std::vector<uint8_t> recs;
                do recs.insert(recs.end(), out.begin(), out.end());
                while (db_next(0, out.data()) == 0);
                auto want = before;
                EXPECT_EQ(std::vector<uint8_t>(want.begin() + DB_HEADER_SIZE, want.end()), recs);
            }
            // A failed checkpoint at the close keeps the change in the log.
            int closed = db_close(0);
            // Only tidying may fail unnoticed: removing an invalidated journal,
            // shrinking an empty log, zeroing the entries that a new header
            // (written before at offset 0) has made void.
            const SimEvent& e = fs.log()[static_cast<size_t>(k - 1)];
            bool new_header = false;
            for (long long i = 0; i + 1 < k; ++i) {
                const SimEvent& b = fs.log()[static_cast<size_t>(i)];
                if (b.kind == "write" && b.name == kLog && b.off == 0) new_header = true;
            }
            bool tidying = (e.kind == "remove" && e.name == kJournal) || (e.kind == "truncate" && e.name == kLog) ||
                           (e.kind == "write" && e.name == kLog && e.off >= 4096 && new_header);
            EXPECT_TRUE(r != 0 || closed != 0 || tidying) << "no failure seen at " << e.kind << " " << e.name;
            db_reset();
            EXPECT_EQ(settled(fs), r == 0 ? after : before);
            EXPECT_FALSE(fs.has(kJournal));
            EXPECT_TRUE(log_empty(fs));
        }
    }
}

// The campaign has teeth: a disk that ignores the journal's or the log's
// syncs loses data, and the campaign sees it.
TEST(DbCrashTest, CatchesAStoreWhoseJournalOrLogIsNotSynced)
{
    for (const char* suffix : {"-journal", kLog}) {
        SCOPED_TRACE(suffix);
        int bad = 0;
        for (const auto& c : kCases) {
            SimFs base = make_base(c);
            base.ignore_sync_suffix = suffix;
            bad += crash_campaign(c, base, 4).bad;
        }
        EXPECT_GT(bad, 0);
    }
}

// An import into an empty folder, as vlmtool makes it: the first set's
// transaction makes the catalogue files, the set's card data file and the
// details file together (no file of the folder open); the second makes its
// card data file and adds to the other three; the close brings them up to
// date. A power loss before any I/O event leaves, after the next taking,
// every file as after the last committed transaction or a later one.
const char* const kImportFiles[] = {"124A.DAT", "CARDDETL.DTL", "FABRV.DAT", "DIRINDEX.DAT", "124B.DAT"};

// Records 10*from+1 .. 10*from+n of salt from.
std::vector<uint8_t> recs_of(uint32_t from, int n)
{
    std::vector<uint8_t> out;
    for (int i = 1; i <= n; ++i) {
        Rec r = make_rec(10 * from + static_cast<uint32_t>(i), static_cast<uint8_t>(from));
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// The import, its first stop transactions; sets_done counts those that
// returned 0. False at the first call that fails (its transaction rolled
// back, the files closed).
bool import_two_sets(int& sets_done, int stop = 2)
{
    static TestDef defs[] = {TestDef(kImportFiles[0]), TestDef(kImportFiles[1]), TestDef(kImportFiles[2]),
                             TestDef(kImportFiles[3]), TestDef(kImportFiles[4])};
    sets_done = 0;
    auto failed = [] {
        if (db_in_transaction()) db_rollback();
        db_close_all();
        return false;
    };
    if (db_begin() != 0) return failed();
    for (int i = 0; i < 4; ++i) {
        int n = i < 2 ? 150 : 2;  // the card data file and the details file span sectors
        std::vector<uint8_t> recs = recs_of(static_cast<uint32_t>(i), n);
        if (db_create_with(defs[i].def, recs.data(), n) != 0) return failed();
    }
    if (db_commit() != 0) return failed();
    sets_done = 1;
    if (stop == 1) return db_close_all() == 0;
    int slots[3];
    for (int i = 1; i < 4; ++i)
        if ((slots[i - 1] = db_open(defs[i].def)) < 0) return failed();
    if (db_begin() != 0) return failed();
    std::vector<uint8_t> recs = recs_of(4, 120);
    if (db_create_with(defs[4].def, recs.data(), 120) != 0) return failed();
    for (int i = 0; i < 3; ++i) {
        // Before the records there: the whole file moves.
        std::vector<uint8_t> more = recs_of(0, 3);
        if (db_insert_all(slots[i], more.data(), 3) != 0) return failed();
    }
    if (db_commit() != 0) return failed();
    sets_done = 2;
    return db_close_all() == 0;
}

// Every file of the import as the next taking finds it ("-" when missing),
// and whether anything was refused or left behind.
std::string import_state(SimFs& fs, std::string& fault)
{
    use(fs);
    std::ostringstream out;
    if (db_recover(kImportFiles[0]) != 0) fault = "the log cannot be replayed";
    for (const char* n : kImportFiles) {
        out << n << ":";
        if (!fs.has(n)) {
            out << "-\n";
            continue;
        }
        TestDef t(n);
        int s = db_open(t.def);
        if (s < 0) fault = std::string(n) + " refused";
        for (int ok = db_first(s, t.buffer.data()); s >= 0 && ok == 0; ok = db_next(s, t.buffer.data()))
            out << rec_key(t.buffer.data()) << "." << int(t.buffer[5]) << " ";
        out << "\n";
        if (s >= 0) db_close(s);
        if (fs.has(std::string(n) + "-journal")) fault = std::string(n) + "'s journal left";
    }
    if (!log_empty(fs)) fault = "log not emptied";
    db_reset();
    return out.str();
}

// The files after 0, 1 and 2 of the import's transactions on a copy of base.
std::vector<std::string> import_states(const SimFs& base)
{
    std::vector<std::string> states;
    for (int stop = 0; stop <= 2; ++stop) {
        SimFs fs = base.clone();
        use(fs);
        int sets_done = 0;
        if (stop > 0) {
            EXPECT_TRUE(import_two_sets(sets_done, stop));
        }
        std::string fault;
        states.push_back(import_state(fs, fault));
        EXPECT_EQ(fault, "");
    }
    EXPECT_NE(states[0], states[1]);
    EXPECT_NE(states[1], states[2]);
    return states;
}

// The import on a copy of base with the power cut before each of its
// events; the number of images found neither at nor after the last commit.
int import_campaign(const SimFs& base, int seeds, std::string& first)
{
    std::vector<std::string> states = import_states(base);
    SimFs done = base.clone();
    use(done);
    done.arm();
    int sets_done = 0;
    EXPECT_TRUE(import_two_sets(sets_done));
    long long n = done.events();
    db_reset();
    EXPECT_EQ(sets_done, 2);
    int bad = 0;
    for (long long k = 1; k <= n + 1; ++k) {
        for (int seed = 0; seed < seeds; ++seed) {
            SimFs fs = base.clone();
            use(fs);
            fs.arm(k);
            try {
                import_two_sets(sets_done);
            } catch (const SimCrash&) {
            }
            db_reset();
            std::mt19937 rng(static_cast<unsigned>(seed * 7919 + k));
            SimFs img = fs.crash_image(rng);
            std::string fault;
            std::string got = import_state(img, fault);
            bool ok = fault.empty();
            bool seen = false;
            for (int i = sets_done; i <= 2; ++i) seen = seen || got == states[static_cast<size_t>(i)];
            if (ok && seen) continue;
            if (bad++ == 0)
                first = "power loss before event " + std::to_string(k) + " of " + std::to_string(n) + ", seed " +
                        std::to_string(seed) + ", " + std::to_string(sets_done) +
                        " committed: " + (fault.empty() ? "files not as after a commit" : fault);
        }
    }
    return bad;
}

TEST(DbCrashTest, AnImportIntoAnEmptyFolderSurvivesPowerLossWholePerTransaction)
{
    std::string first;
    EXPECT_EQ(import_campaign(SimFs(), 6, first), 0) << first;
}

// An I/O error at any event of the import fails the call it hits as a
// whole: a transaction whose commit did not return 0 is not in the files,
// and the next taking finds every file as after the last one that did
// (or, for an error in the close's checkpoint, replays it).
TEST(DbCrashTest, AnIoErrorAtAnyEventOfAnImportLeavesItsCommitsWhole)
{
    std::vector<std::string> states = import_states(SimFs());
    SimFs done;
    use(done);
    done.arm();
    int sets_done = 0;
    ASSERT_TRUE(import_two_sets(sets_done));
    long long n = done.events();
    for (long long k = 1; k <= n; ++k) {
        SCOPED_TRACE("I/O error at event " + std::to_string(k) + " of " + std::to_string(n));
        SimFs fs;
        use(fs);
        fs.arm(0, k);
        bool ok = import_two_sets(sets_done);
        db_reset();
        std::string fault;
        std::string got = import_state(fs, fault);
        EXPECT_EQ(fault, "");
        EXPECT_EQ(got, states[static_cast<size_t>(ok ? 2 : sets_done)]);
    }
}

// The campaign has teeth: files written beside whose syncs are lost, or a
// log whose syncs are, lose a committed set.
TEST(DbCrashTest, CatchesAnImportWhoseNewFilesOrLogAreNotSynced)
{
    for (const char* suffix : {"-new", kLog}) {
        SCOPED_TRACE(suffix);
        SimFs base;
        base.ignore_sync_suffix = suffix;
        std::string first;
        EXPECT_GT(import_campaign(base, 3, first), 0);
    }
}

TEST(DbCrashTest, LeftoverJournalsAtOpen)
{
    const CrashCase& c = kCases[2];
    SimFs base = make_base(c);
    auto before = state_before(c, base);

    // A journal whose checksum fails is discarded and the file kept as it is.
    SimFs fs = base.clone();
    fs.put(kJournal, std::vector<uint8_t>(100, 0x5A));
    use(fs);
    TestDef t(kFile);
    EXPECT_GE(db_open(t.def), 0);
    EXPECT_EQ(state_of(fs), before);
    EXPECT_FALSE(fs.has(kJournal));

    // db_create replaces a file only after undoing an interrupted checkpoint,
    // so a journal can never be applied to the new, empty file.
    // Power loss at the first write to the data file: the journal is complete.
    SimFs dry = base.clone();
    ASSERT_EQ(run_op(dry, c, 0, 0), 0);
    long long first_write = 0;
    for (size_t i = 0; i < dry.log().size() && !first_write; ++i)
        if (dry.log()[i].kind == "write" && dry.log()[i].name == kFile) first_write = static_cast<long long>(i) + 1;
    ASSERT_GT(first_write, 0);
    SimFs crashed = base.clone();
    try {
        run_op(crashed, c, first_write, 0);
    } catch (const SimCrash&) {
    }
    ASSERT_TRUE(crashed.has(kJournal));
    crashed.arm();  // the power back on
    use(crashed);
    ASSERT_EQ(db_create(t.def), 0);
    EXPECT_FALSE(crashed.has(kJournal));
    int s = db_open(t.def);
    ASSERT_GE(s, 0);
    EXPECT_EQ(db_count(s), 0);
    db_reset();
}

}  // namespace

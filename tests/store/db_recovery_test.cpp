// Recovery itself under power loss, and a full disk: for transactions of
// the shapes the program makes (a split, a made set, a set added, a set
// deleted, a price change with its history entry, an import over many
// files), the power is cut at every event of the transaction and of its
// checkpoint, then at every event of the recovery that follows, then again
// and again in the recoveries after that. Every chain must end with every
// file as before the transaction or every file as after it (after, once the
// commit returned), with no log set aside and no journal left.
#include "store/db.h"
#include "support/sim_fs.h"
#include "support/store_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <sstream>

namespace {

const char* const kLog = "VLMREDO.LOG";

void use(SimFs& fs)
{
    db_reset();
    db_set_io(&fs);
}

struct Shape {
    const char* name;
    std::vector<std::pair<std::string, int>> files;  // made first: name, records (keys 10, 20, ...)
    std::vector<std::string> later;                  // files the transaction may make
    // The transaction on the open slots (by file name); 0 once committed.
    std::function<int(std::map<std::string, int>&)> txn;
};

Rec rec_n(uint32_t k, uint8_t salt = 0)
{
    return make_rec(k, salt);
}

int update_key(int slot, uint32_t key, uint8_t salt)
{
    Rec out(kRecLen);
    if (db_find(slot, rec_n(key).data(), out.data()) != 0) return -1;
    return db_update(slot, rec_n(key, salt).data());
}

int delete_key(int slot, uint32_t key)
{
    Rec out(kRecLen);
    if (db_find(slot, rec_n(key).data(), out.data()) != 0) return -1;
    return db_delete(slot);
}

std::vector<uint8_t> recs_of(std::initializer_list<uint32_t> keys, uint8_t salt)
{
    std::vector<uint8_t> all;
    for (uint32_t k : keys) {
        Rec r = rec_n(k, salt);
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

// clang-format off
std::vector<Shape> shapes()
{
    return {
        {"split", {{"S.DAT", 300}}, {}, [](auto& s) {
             db_begin();
             bool ok = update_key(s["S.DAT"], 10, 1) == 0 && update_key(s["S.DAT"], 1500, 2) == 0 &&
                       update_key(s["S.DAT"], 2990, 3) == 0;
             return ok ? db_commit() : (db_rollback(), -1);
         }},
        {"make set", {{"S.DAT", 300}}, {}, [](auto& s) {
             db_begin();
             bool ok = update_key(s["S.DAT"], 20, 4) == 0 && update_key(s["S.DAT"], 30, 5) == 0 &&
                       db_insert(s["S.DAT"], rec_n(15, 6).data()) == 0;
             return ok ? db_commit() : (db_rollback(), -1);
         }},
        {"add set", {{"I.DAT", 40}}, {"91NEW.DAT"}, [](auto& s) {
             db_begin();
             TestDef n("91NEW.DAT");
             auto recs = recs_of({1, 2, 3, 4, 5, 6, 7, 8}, 7);
             bool ok = db_create_with(n.def, recs.data(), 8) == 0 && db_insert(s["I.DAT"], rec_n(205, 7).data()) == 0;
             return ok ? db_commit() : (db_rollback(), -1);
         }},
        {"delete set", {{"I.DAT", 40}, {"91OLD.DAT", 120}}, {}, [](auto& s) {
             db_close(s["91OLD.DAT"]);
             s.erase("91OLD.DAT");
             db_begin();
             bool ok = db_remove("91OLD.DAT") == 0 && delete_key(s["I.DAT"], 200) == 0;
             return ok ? db_commit() : (db_rollback(), -1);
         }},
        {"price change with history", {{"C.DAT", 200}, {"H.DAT", 1000}}, {}, [](auto& s) {
             db_begin();
             bool ok = update_key(s["C.DAT"], 1000, 9) == 0 && db_insert(s["H.DAT"], rec_n(15, 9).data()) == 0;
             return ok ? db_commit() : (db_rollback(), -1);
         }},
        {"import", {{"I.DAT", 40}, {"C.DAT", 200}, {"D.DAT", 200}, {"H.DAT", 1000}}, {"92A.DAT", "92B.DAT"},
         [](auto& s) {
             db_begin();
             TestDef a("92A.DAT"), b("92B.DAT");
             auto recs = recs_of({1, 2, 3, 4, 5}, 11);
             bool ok = db_create_with(a.def, recs.data(), 5) == 0 && db_create_with(b.def, recs.data(), 5) == 0 &&
                       db_insert(s["I.DAT"], rec_n(405, 11).data()) == 0 &&
                       db_insert(s["I.DAT"], rec_n(406, 11).data()) == 0;
             for (uint32_t k = 10; ok && k <= 2000; k += 190) ok = update_key(s["C.DAT"], k, 12) == 0;
             for (uint32_t k = 20; ok && k <= 2000; k += 330) ok = update_key(s["D.DAT"], k, 13) == 0;
             auto hist = recs_of({5, 15, 25, 1005, 1015, 9995, 10005}, 14);
             ok = ok && db_insert_all(s["H.DAT"], hist.data(), 7) == 0;
             return ok ? db_commit() : (db_rollback(), -1);
         }},
    };
}
// clang-format on

std::vector<std::string> all_files(const Shape& sh)
{
    std::vector<std::string> n;
    for (const auto& [f, k] : sh.files) n.push_back(f);
    n.insert(n.end(), sh.later.begin(), sh.later.end());
    return n;
}

SimFs make_base(const Shape& sh)
{
    SimFs fs;
    use(fs);
    for (const auto& [name, n] : sh.files) {
        TestDef t(name);
        EXPECT_EQ(db_create(t.def), 0);
        int s = db_open(t.def);
        std::vector<uint8_t> recs;
        for (int i = 1; i <= n; ++i) {
            Rec r = rec_n(10u * i);
            recs.insert(recs.end(), r.begin(), r.end());
        }
        if (n > 0) {
            EXPECT_EQ(db_insert_all(s, recs.data(), n), 0);
        }
        EXPECT_EQ(db_close(s), 0);
    }
    db_reset();
    fs.settle();
    return fs;
}

// Opens every file and runs the transaction, then closes every file (the
// checkpoint). committed is set once the commit returned 0; the result is
// db_close_all's.
int run_txn(SimFs& fs, const Shape& sh, long long crash, bool& committed)
{
    committed = false;
    use(fs);
    std::map<std::string, int> slots;
    static std::vector<std::unique_ptr<TestDef>> defs;  // buffers outlive a SimCrash
    defs.clear();
    for (const auto& [name, n] : sh.files) {
        defs.push_back(std::make_unique<TestDef>(name));
        slots[name] = db_open(defs.back()->def);
        EXPECT_GE(slots[name], 0) << name;
    }
    fs.arm(crash);
    try {
        if (sh.txn(slots) == 0) committed = true;
        return db_close_all();
    } catch (const SimCrash&) {
        db_reset();  // while fs, which the slots use, still stands
        throw;
    }
}

// What the next program finds: the folder taken (the log replayed), every
// file opened and closed. crash cuts it before that event (0: never).
void recover(SimFs& fs, const Shape& sh, long long crash)
{
    use(fs);
    fs.arm(crash);
    static std::vector<std::unique_ptr<TestDef>> defs;
    defs.clear();
    try {
        db_recover(kLog);
        for (const auto& name : all_files(sh)) {
            if (!fs.exists(name.c_str())) continue;
            defs.push_back(std::make_unique<TestDef>(name));
            int s = db_open(defs.back()->def);
            if (s >= 0) db_close(s);
        }
    } catch (const SimCrash&) {
        db_reset();
        throw;
    }
    db_reset();
}

// Every file's records, as the store serves them after a clean recovery;
// fault says what is wrong with the folder.
std::string state_of(SimFs& fs, const Shape& sh, std::string& fault)
{
    use(fs);
    fs.arm();
    std::ostringstream out;
    for (const auto& name : all_files(sh)) {
        if (!fs.exists(name.c_str())) {
            out << name << ": none\n";
            continue;
        }
        TestDef t(name);
        int s = db_open(t.def);
        if (s < 0) {
            fault = name + " refused";
            continue;
        }
        out << name << ":";
        Rec r(kRecLen);
        for (int ok = db_first(s, r.data()); ok == 0; ok = db_next(s, r.data()))
            out << rec_key(r.data()) << "/" << int(r[10]) << " ";
        out << "\n";
        db_close(s);
    }
    if (const char* n = db_notice()) fault = std::string("set aside: ") + n;
    for (const auto& n : fs.list())
        if (n.find("-journal") != std::string::npos || n.find(".stale") != std::string::npos) fault = n + " left";
    db_reset();
    return out.str();
}

struct Verdict {
    int bad = 0;
    long long chains = 0;
    std::string first;
};

void judge(Verdict& v, const std::string& got, const std::string& fault, const std::string& before,
           const std::string& after, bool committed, const std::string& where)
{
    ++v.chains;
    bool ok = fault.empty() && (committed ? got == after : (got == before || got == after));
    if (!ok && v.bad++ == 0)
        v.first = where + ": " + (fault.empty() ? "neither before nor after" : fault) + "\nbefore:\n" + before +
                  "after:\n" + after + "got:\n" + got;
}

TEST(DbRecoveryTest, PowerLossesDuringRecoveryLeaveEveryTransactionWholeOrNot)
{
    for (const Shape& sh : shapes()) {
        SCOPED_TRACE(sh.name);
        SimFs base = make_base(sh);
        std::string fault;
        SimFs b0 = base.clone();
        std::string before = state_of(b0, sh, fault);
        ASSERT_EQ(fault, "");
        SimFs done = base.clone();
        bool committed = false;
        ASSERT_EQ(run_txn(done, sh, 0, committed), 0);
        ASSERT_TRUE(committed);
        long long n = done.events();
        std::string after = state_of(done, sh, fault);
        ASSERT_EQ(fault, "");
        ASSERT_NE(before, after);

        Verdict v;
        std::mt19937 chain_rng(7);
        for (long long k = 1; k <= n; ++k) {
            for (int seed = 0; seed < 2; ++seed) {
                SimFs fs = base.clone();
                try {
                    run_txn(fs, sh, k, committed);
                } catch (const SimCrash&) {
                }
                std::mt19937 rng(static_cast<unsigned>(k * 977 + seed));
                SimFs img = fs.crash_image(rng);
                // The recovery of this image, cut at each of its events.
                SimFs dry = img.clone();
                recover(dry, sh, 0);
                long long m = dry.events();
                for (long long j = 1; j <= m; ++j) {
                    SimFs cut = img.clone();
                    try {
                        recover(cut, sh, j);
                    } catch (const SimCrash&) {
                    }
                    SimFs again = cut.crash_image(rng);
                    // And again and again: each following recovery cut at a random event.
                    for (int more = 0; more < 3; ++more) {
                        SimFs probe = again.clone();
                        recover(probe, sh, 0);
                        if (probe.events() == 0) break;
                        long long at = std::uniform_int_distribution<long long>(1, probe.events())(chain_rng);
                        SimFs next = again.clone();
                        try {
                            recover(next, sh, at);
                        } catch (const SimCrash&) {
                        }
                        again = next.crash_image(rng);
                    }
                    fault.clear();
                    std::string got = state_of(again, sh, fault);
                    judge(v, got, fault, before, after, committed,
                          "power loss before event " + std::to_string(k) + " of " + std::to_string(n) +
                              " (seed " + std::to_string(seed) + "), then before event " + std::to_string(j) +
                              " of " + std::to_string(m) + " of its recovery");
                }
            }
        }
        EXPECT_EQ(v.bad, 0) << v.bad << " of " << v.chains << " chains; first: " << v.first;
        EXPECT_GT(v.chains, n) << "the recoveries were cut";
    }
}

// A full disk at every level of free space during an import-shaped
// transaction: a failure is reported (by the commit, or by db_close_all for
// the checkpoint), a later open on the still-full disk leaves the folder
// as it was, and once there is room the files are before or after (after
// whenever the commit returned 0), with no log set aside.
TEST(DbRecoveryTest, AFullDiskAtEveryLevelOfFreeSpace)
{
    const Shape sh = shapes().back();
    SimFs base = make_base(sh);
    std::string fault;
    SimFs b0 = base.clone();
    std::string before = state_of(b0, sh, fault);
    SimFs done = base.clone();
    bool committed = false;
    ASSERT_EQ(run_txn(done, sh, 0, committed), 0);
    std::string after = state_of(done, sh, fault);
    ASSERT_EQ(fault, "");
    long long peak = 0;
    {
        // The most room the transaction and its checkpoint take.
        SimFs fs = base.clone();
        use(fs);
        peak = fs.used();
        fs.capacity = 1LL << 40;
        run_txn(fs, sh, 0, committed);
        peak = std::max(peak, fs.used());
    }
    int failed = 0;
    Verdict v;
    long long start = base.used();
    for (long long cap = start; cap <= peak + 8 * SimFs::kSector + (2LL << 20); cap += SimFs::kSector) {
        SCOPED_TRACE("free space " + std::to_string(cap - start));
        SimFs fs = base.clone();
        fs.capacity = cap;
        int closed = run_txn(fs, sh, 0, committed);
        bool reported = !committed || closed != 0;
        if (reported) ++failed;
        // A failure left nothing unsaid: a log with entries means a report.
        auto lg = fs.contents(kLog);
        bool entries = lg.size() > 4096 + 16 && std::memcmp(&lg[4096], "VLMLOGE1", 8) == 0 &&
                       std::memcmp(&lg[4096 + 8], &lg[8], 8) == 0;
        EXPECT_TRUE(!entries || closed != 0) << "changes left in the log without a word";
        // The next open, on a disk still full.
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& n : fs.list()) files[n] = fs.contents(n);
        fs.capacity = fs.used();
        recover(fs, sh, 0);
        // Either the open did nothing but undo a checkpoint that a journal
        // says was cut off (the journal gone, its file put back), or it
        // finished its replay.
        bool changed = false;
        std::string what;
        for (const auto& n : fs.list()) {
            if (n.find(".stale") != std::string::npos) ADD_FAILURE() << n << " made on a full disk";
            bool undone = files.count(n + "-journal") && !fs.has(n + "-journal");
            if ((!files.count(n) || files[n] != fs.contents(n)) && !undone) {
                changed = true;
                what += n + " ";
            }
        }
        for (const auto& [n, b] : files)
            if (!fs.has(n) && !n.ends_with("-journal")) {
                changed = true;
                what += "-" + n + " ";
            }
        auto now = fs.contents(kLog);
        bool emptied = now.size() < 4096 + 16 || std::memcmp(&now[4096], "VLMLOGE1", 8) != 0 ||
                       std::memcmp(&now[4096 + 8], &now[8], 8) != 0;
        EXPECT_TRUE(!changed || emptied) << "an open on a full disk changed the folder half way: " << what;
        // Room again.
        fs.capacity = -1;
        fault.clear();
        std::string got = state_of(fs, sh, fault);
        judge(v, got, fault, before, after, committed, "free space " + std::to_string(cap - start));
    }
    EXPECT_EQ(v.bad, 0) << v.bad << " of " << v.chains << "; first: " << v.first;
    EXPECT_GT(failed, 0) << "no level of free space was too small";
}

}  // namespace

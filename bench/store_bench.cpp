// The record store against SQLite on the same work, side by side in one run:
// card records of 49 bytes with 4-byte keys; SQLite with a WITHOUT ROWID
// table keyed by the same 4 bytes, once with journal_mode=DELETE and once
// with journal_mode=WAL (synchronous=FULL for durable rows, OFF for nosync).
//
// Rows:
//  - durable insert, random and ascending key order, 1 000 / 10 000 / 50 000
//    records: each insert its own durable commit (the store's one log sync,
//    SQLite's own autocommit transaction); the time includes closing the
//    file on both sides (the store's final checkpoint, SQLite's close and,
//    in WAL mode, its checkpoint); each file is read back after its run;
//    three rounds of the store and WAL in turn (DELETE once), the median
//    of each in the table: the disk's sync time drifts over a long run;
//  - price changes: 10 000 updates of existing records of a 10 000-record
//    file in one transaction (db_begin/db_commit against BEGIN/COMMIT of
//    10 000 UPDATEs), plus the close;
//  - make set: 1 001 updates in one transaction on a 1 000-record file (every
//    record once, the first twice), plus the close;
//  - one change with the open and the close, 10 000 / 200 000 / 1 000 000
//    records: what one price typed into a large collection costs a program
//    that opens the file, changes one record (its own durable commit) and
//    closes it again (the store's checkpoint; SQLite's close);
//  - nosync insert (syncs off on both sides, close included), 10 000 random
//    look-ups and an ordered scan of 10 000 records.
// Durable rows use files in VLM_BENCH_DIR (default bench-data), which must be
// on a real disk. Prints Google Benchmark's table, then each store figure
// beside both SQLite modes with the ratios store/DELETE and store/WAL.
#include "store/db.h"
#include "pair_reporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRecLen = 49;
constexpr int kKeyLen = 4;
constexpr int kLookups = 10000;
constexpr int kScanRecords = 10000;
constexpr int kPriceRecords = 10000;
constexpr int kSetRecords = 1000;
constexpr int kPriceAt = 20;  // a byte of the record's price field

using Records = std::vector<std::vector<uint8_t>>;

std::string bench_dir()
{
    const char* env = std::getenv("VLM_BENCH_DIR");
    std::string d = env && *env ? env : "bench-data";
    std::filesystem::create_directories(d);
    return d;
}

// Records with keys 1, 4, 7, ... (big-endian, so memcmp order is key order).
// The record at place i of a file of ascending keys.
std::vector<uint8_t> ascending_record(int i)
{
    std::vector<uint8_t> r(kRecLen);
    uint32_t k = static_cast<uint32_t>(i) * 3 + 1;
    r[0] = static_cast<uint8_t>(k >> 24);
    r[1] = static_cast<uint8_t>(k >> 16);
    r[2] = static_cast<uint8_t>(k >> 8);
    r[3] = static_cast<uint8_t>(k);
    for (int b = kKeyLen; b < kRecLen; ++b) r[b] = static_cast<uint8_t>(i + b);
    return r;
}

Records ascending_records(int n)
{
    Records recs;
    recs.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) recs.push_back(ascending_record(i));
    return recs;
}

Records shuffled_records(int n)
{
    Records recs = ascending_records(n);
    std::mt19937 rng(42);
    std::shuffle(recs.begin(), recs.end(), rng);
    return recs;
}

Records records_in(int n, bool random)
{
    return random ? shuffled_records(n) : ascending_records(n);
}

// The same random record numbers for both sides' look-ups.
std::vector<size_t> lookup_order(size_t records)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> pick(0, records - 1);
    std::vector<size_t> order(kLookups);
    for (auto& o : order) o = pick(rng);
    return order;
}

// The records of a file with a new price, in random order: what a price
// import or a make set writes back.
Records changed(const Records& recs)
{
    Records out = recs;
    for (auto& r : out) r[kPriceAt] = static_cast<uint8_t>(r[kPriceAt] + 1);
    std::mt19937 rng(11);
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

// --- the record store ---------------------------------------------------

struct Store {
    DbDef def{};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kRecLen);
    int slot = -1;

    // A new, empty file.
    Store(const std::string& path, bool commit)
    {
        define(path, commit);
        if (db_create(def) != 0 || (slot = db_open(def)) < 0) std::abort();
    }
    // A file of recs (filled in one transaction and closed, as SQLite's
    // side is), opened again.
    Store(const std::string& path, bool commit, const Records& recs)
    {
        define(path, true);
        if (db_create(def) != 0 || (slot = db_open(def)) < 0 || db_begin() != 0) std::abort();
        for (const auto& r : recs)
            if (db_insert(slot, r.data()) != 0) std::abort();
        if (db_commit() != 0 || db_close(slot) != 0) std::abort();
        db_set_commit(commit);
        if ((slot = db_open(def)) < 0) std::abort();
    }
    // Closed, not left to the next run's taking of the folder as a crash.
    ~Store()
    {
        if (slot >= 0) db_close(slot);
        db_reset();
    }

    void define(const std::string& path, bool commit)
    {
        db_reset();
        db_set_commit(commit);
        std::snprintf(def.name, sizeof def.name, "%s", path.c_str());
        def.key_type = 1;
        def.key_length = kKeyLen;
        def.record_length = kRecLen;
        def.buffer = buffer.data();
    }
    void close()
    {
        if (db_close(slot) != 0) std::abort();
        slot = -1;
    }
    void reopen()
    {
        if ((slot = db_open(def)) < 0) std::abort();
    }
    // Whether the open file holds the records of keys 1, 4, 7, ... n of them, in order.
    bool holds(int n)
    {
        std::vector<uint8_t> out(kRecLen);
        int seen = 0;
        for (int ok = db_first(slot, out.data()); ok == 0; ok = db_next(slot, out.data()), ++seen)
            if (out != ascending_record(seen)) return false;
        return seen == n && db_count(slot) == n;
    }
};

// Each insert its own commit, then the close (the final checkpoint).
void ours_insert(benchmark::State& state, int n, bool commit, bool random)
{
    Records recs = records_in(n, random);
    std::string path = bench_dir() + "/INSERT.DAT";
    for (auto _ : state) {
        state.PauseTiming();
        {
            Store s(path, commit);
            state.ResumeTiming();
            for (const auto& r : recs)
                if (db_insert(s.slot, r.data()) != 0) std::abort();
            s.close();
            state.PauseTiming();
            s.reopen();
            if (!s.holds(n)) std::abort();  // the answer, checked untimed
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Every record found and rewritten in one transaction (extra: updates of the
// first record beyond one each), then the close.
void ours_update(benchmark::State& state, int records, int extra)
{
    Records recs = ascending_records(records);
    Records next = changed(recs);
    std::string path = bench_dir() + "/UPDATE.DAT";
    std::vector<uint8_t> out(kRecLen);
    for (auto _ : state) {
        state.PauseTiming();
        {
            Store s(path, true, recs);
            state.ResumeTiming();
            if (db_begin() != 0) std::abort();
            for (const auto& r : next)
                if (db_find(s.slot, r.data(), out.data()) != 0 || db_update(s.slot, r.data()) != 0) std::abort();
            for (int i = 0; i < extra; ++i) {
                std::vector<uint8_t> r = recs[0];
                r[kPriceAt] = static_cast<uint8_t>(r[kPriceAt] + 2 + i);
                if (db_find(s.slot, r.data(), out.data()) != 0 || db_update(s.slot, r.data()) != 0) std::abort();
            }
            if (db_commit() != 0) std::abort();
            s.close();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (records + extra));
}

// Records 1, 4, 7, ... in one block, as db_create_with takes them.
std::vector<uint8_t> block_of(const Records& recs)
{
    std::vector<uint8_t> b;
    b.reserve(recs.size() * kRecLen);
    for (const auto& r : recs) b.insert(b.end(), r.begin(), r.end());
    return b;
}

// The record in the middle of a file of n records, with its price byte set.
std::vector<uint8_t> middle_with(int n, uint8_t price)
{
    std::vector<uint8_t> r = ascending_record(n / 2);
    r[kPriceAt] = price;
    return r;
}

// Opens the file, rewrites its middle record with price, closes it.
void ours_change_one(DbDef& def, int n, uint8_t price)
{
    std::vector<uint8_t> r = middle_with(n, price), out(kRecLen);
    int slot = db_open(def);
    if (slot < 0 || db_find(slot, r.data(), out.data()) != 0 || db_update(slot, r.data()) != 0 || db_close(slot) != 0)
        std::abort();
}

void ours_one_change(benchmark::State& state, int n)
{
    Store s(bench_dir() + "/ONE.DAT", true);
    s.close();
    std::vector<uint8_t> all = block_of(ascending_records(n));
    if (db_create_with(s.def, all.data(), n) != 0) std::abort();
    all.clear();
    all.shrink_to_fit();
    // Checked before timing: the change is there when the file is opened again.
    ours_change_one(s.def, n, 200);
    std::vector<uint8_t> out(kRecLen);
    int slot = db_open(s.def);
    if (slot < 0 || db_find(slot, middle_with(n, 0).data(), out.data()) != 0 || out[kPriceAt] != 200 ||
        db_count(slot) != n || db_close(slot) != 0)
        std::abort();
    uint8_t price = 0;
    for (auto _ : state) ours_change_one(s.def, n, ++price);
}

void ours_lookup(benchmark::State& state)
{
    Records recs = shuffled_records(kScanRecords);
    Store s(bench_dir() + "/LOOKUP.DAT", false);
    for (const auto& r : recs) db_insert(s.slot, r.data());
    std::vector<uint8_t> out(kRecLen);
    std::vector<size_t> order = lookup_order(recs.size());
    for (auto _ : state) {
        for (size_t i : order)
            if (db_find(s.slot, recs[i].data(), out.data()) != 0) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void ours_scan(benchmark::State& state)
{
    Records recs = shuffled_records(kScanRecords);
    Store s(bench_dir() + "/SCAN.DAT", false);
    for (const auto& r : recs)
        if (db_insert(s.slot, r.data()) != 0) std::abort();
    if (!s.holds(kScanRecords)) std::abort();  // checked before timing
    std::vector<uint8_t> out(kRecLen);
    for (auto _ : state) {
        long sum = 0;
        for (int ok = db_first(s.slot, out.data()); ok == 0; ok = db_next(s.slot, out.data())) sum += out[3];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kScanRecords);
}

// --- SQLite ---------------------------------------------------------------

enum class Mode { Delete, Wal };

struct Sql {
    sqlite3* db = nullptr;
    std::string path;
    Mode mode;
    bool full;

    // A new database with the empty table.
    Sql(const std::string& p, Mode m, bool f) : path(p), mode(m), full(f)
    {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
        open();
        exec("CREATE TABLE cards(k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    }
    // A database of recs (filled in one transaction and closed), opened again.
    Sql(const std::string& p, Mode m, bool f, const Records& recs) : Sql(p, m, f)
    {
        fill(recs);
        close();
        open();
    }
    ~Sql() { close(); }

    void open()
    {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        exec(mode == Mode::Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
        exec(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    }
    // The last connection's close checkpoints a WAL database and removes its log.
    void close()
    {
        if (db && sqlite3_close(db) != SQLITE_OK) std::abort();
        db = nullptr;
    }

    void exec(const char* sql)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }

    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
        return st;
    }

    // The records in one transaction: set-up for look-ups, scans and updates.
    void fill(const Records& recs)
    {
        sqlite3_stmt* ins = prepare("INSERT INTO cards VALUES(?, ?)");
        exec("BEGIN");
        for (const auto& r : recs) insert(ins, r);
        exec("COMMIT");
        sqlite3_finalize(ins);
    }

    static void insert(sqlite3_stmt* st, const std::vector<uint8_t>& r)
    {
        sqlite3_bind_blob(st, 1, r.data(), kKeyLen, SQLITE_STATIC);
        sqlite3_bind_blob(st, 2, r.data(), kRecLen, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) std::abort();
        sqlite3_reset(st);
    }

    // Whether the open database holds the records of keys 1, 4, 7, ... n
    // of them, in order.
    bool holds(int n)
    {
        sqlite3_stmt* st = prepare("SELECT v FROM cards ORDER BY k");
        int seen = 0;
        bool same = true;
        for (; sqlite3_step(st) == SQLITE_ROW; ++seen) {
            const auto* v = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
            std::vector<uint8_t> want = ascending_record(seen);
            same = same && sqlite3_column_bytes(st, 0) == kRecLen && std::equal(want.begin(), want.end(), v);
        }
        sqlite3_finalize(st);
        return same && seen == n;
    }

    // UPDATE cards SET v = ?1 WHERE k = ?2: one row changed.
    void update(sqlite3_stmt* st, const std::vector<uint8_t>& r)
    {
        sqlite3_bind_blob(st, 1, r.data(), kRecLen, SQLITE_STATIC);
        sqlite3_bind_blob(st, 2, r.data(), kKeyLen, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE || sqlite3_changes(db) != 1) std::abort();
        sqlite3_reset(st);
    }
};

void sqlite_insert(benchmark::State& state, int n, Mode mode, bool full, bool random)
{
    Records recs = records_in(n, random);
    std::string path = bench_dir() + "/insert.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        {
            Sql s(path, mode, full);
            sqlite3_stmt* st = s.prepare("INSERT INTO cards VALUES(?, ?)");
            state.ResumeTiming();
            for (const auto& r : recs) Sql::insert(st, r);
            sqlite3_finalize(st);
            s.close();
            state.PauseTiming();
            s.open();
            if (!s.holds(n)) std::abort();  // the answer, checked untimed
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void sqlite_update(benchmark::State& state, Mode mode, int records, int extra)
{
    Records recs = ascending_records(records);
    Records next = changed(recs);
    std::string path = bench_dir() + "/update.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        {
            Sql s(path, mode, true, recs);
            state.ResumeTiming();
            sqlite3_stmt* st = s.prepare("UPDATE cards SET v = ?1 WHERE k = ?2");
            s.exec("BEGIN");
            for (const auto& r : next) s.update(st, r);
            for (int i = 0; i < extra; ++i) {
                std::vector<uint8_t> r = recs[0];
                r[kPriceAt] = static_cast<uint8_t>(r[kPriceAt] + 2 + i);
                s.update(st, r);
            }
            s.exec("COMMIT");
            sqlite3_finalize(st);
            s.close();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (records + extra));
}

void sqlite_change_one(Sql& s, int n, uint8_t price)
{
    std::vector<uint8_t> r = middle_with(n, price);
    s.open();
    sqlite3_stmt* st = s.prepare("UPDATE cards SET v = ?1 WHERE k = ?2");
    s.update(st, r);
    sqlite3_finalize(st);
    s.close();
}

void sqlite_one_change(benchmark::State& state, Mode mode, int n)
{
    Sql s(bench_dir() + "/one.sqlite", mode, true);
    s.fill(ascending_records(n));
    s.close();
    sqlite_change_one(s, n, 200);
    s.open();
    sqlite3_stmt* st = s.prepare("SELECT v, (SELECT count(*) FROM cards) FROM cards WHERE k = ?");
    std::vector<uint8_t> r = middle_with(n, 0);
    sqlite3_bind_blob(st, 1, r.data(), kKeyLen, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_ROW || static_cast<const uint8_t*>(sqlite3_column_blob(st, 0))[kPriceAt] != 200 ||
        sqlite3_column_int(st, 1) != n)
        std::abort();
    sqlite3_finalize(st);
    s.close();
    uint8_t price = 0;
    for (auto _ : state) sqlite_change_one(s, n, ++price);
}

void sqlite_lookup(benchmark::State& state, Mode mode)
{
    Records recs = shuffled_records(kScanRecords);
    Sql s(bench_dir() + "/lookup.sqlite", mode, false);
    s.fill(recs);
    // One read transaction keeps SQLite's page cache warm between look-ups.
    s.exec("BEGIN");
    sqlite3_stmt* st = s.prepare("SELECT v FROM cards WHERE k = ?");
    std::vector<uint8_t> out(kRecLen);
    std::vector<size_t> order = lookup_order(recs.size());
    for (auto _ : state) {
        for (size_t i : order) {
            sqlite3_bind_blob(st, 1, recs[i].data(), kKeyLen, SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_ROW) std::abort();
            std::memcpy(out.data(), sqlite3_column_blob(st, 0), kRecLen);
            sqlite3_reset(st);
        }
        benchmark::DoNotOptimize(out.data());
    }
    sqlite3_finalize(st);
    s.exec("COMMIT");
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void sqlite_scan(benchmark::State& state, Mode mode)
{
    Records recs = shuffled_records(kScanRecords);
    Sql s(bench_dir() + "/scan.sqlite", mode, false);
    s.fill(recs);
    s.exec("BEGIN");
    sqlite3_stmt* st = s.prepare("SELECT v FROM cards ORDER BY k");
    if (!s.holds(kScanRecords)) std::abort();  // checked before timing
    std::vector<uint8_t> out(kRecLen);
    for (auto _ : state) {
        long sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::memcpy(out.data(), sqlite3_column_blob(st, 0), kRecLen);
            sum += out[3];
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
    s.exec("COMMIT");
    state.SetItemsProcessed(state.iterations() * kScanRecords);
}

// --- the table ----------------------------------------------------------------

// A row of the table: the benchmark's names on each side, without the
// side ("store/", ...): one per round.
struct Row {
    std::vector<std::string> names;  // e.g. "insert_durable_random/1000/round:2/iterations:3"
    std::string shown;
};

std::vector<Row> rows;

// Registers one piece of work on the three sides and remembers its row.
// With rounds, the store and WAL run that many times in turn (store, WAL,
// store, WAL, ...; DELETE once, after the first pair), so that a disk
// whose sync time drifts during the run weighs on both alike; the table
// gives each side's median.
template <class Ours, class Theirs>
void pair(const std::string& name, const std::string& shown, Ours ours, Theirs theirs, int iterations,
          benchmark::TimeUnit unit, int rounds = 1)
{
    auto setup = [&](benchmark::internal::Benchmark* b) {
        if (iterations > 0) b->Iterations(iterations);
        b->Unit(unit);
    };
    Row row{{}, shown};
    for (int k = 1; k <= rounds; ++k) {
        std::string round = name + (rounds > 1 ? "/round:" + std::to_string(k) : std::string());
        setup(benchmark::RegisterBenchmark(("store/" + round).c_str(), ours));
        setup(benchmark::RegisterBenchmark(("sqlite_wal/" + round).c_str(),
                                           [theirs](benchmark::State& s) { theirs(s, Mode::Wal); }));
        if (k == 1)
            setup(benchmark::RegisterBenchmark(("sqlite_delete/" + round).c_str(),
                                               [theirs](benchmark::State& s) { theirs(s, Mode::Delete); }));
        row.names.push_back(round + (iterations > 0 ? "/iterations:" + std::to_string(iterations) : std::string()));
    }
    rows.push_back(row);
}

// The median of a side's rounds of a row; NaN when one is missing.
double median_of(const PairReporter& r, const std::string& side, const std::vector<std::string>& names)
{
    std::vector<double> v;
    for (const auto& n : names) {
        auto it = r.ms.find(side + n);
        if (it == r.ms.end()) return std::nan("");
        v.push_back(it->second);
    }
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    for (bool random : {true, false}) {
        for (int n : {1000, 10000, 50000}) {
            std::string order = random ? "random" : "ascending";
            std::string name = "insert_durable_" + order + "/" + std::to_string(n);
            pair(
                name, "insert " + std::to_string(n) + " " + order + ", durable",
                [n, random](benchmark::State& s) { ours_insert(s, n, true, random); },
                [n, random](benchmark::State& s, Mode m) { sqlite_insert(s, n, m, true, random); }, n >= 10000 ? 1 : 3,
                benchmark::kMillisecond, 3);
        }
    }
    pair(
        "price_changes_10000", "10 000 price changes, one transaction",
        [](benchmark::State& s) { ours_update(s, kPriceRecords, 0); },
        [](benchmark::State& s, Mode m) { sqlite_update(s, m, kPriceRecords, 0); }, 5, benchmark::kMillisecond);
    pair(
        "make_set_1001_in_1000", "make set: 1 001 updates, 1 000 records",
        [](benchmark::State& s) { ours_update(s, kSetRecords, 1); },
        [](benchmark::State& s, Mode m) { sqlite_update(s, m, kSetRecords, 1); }, 5, benchmark::kMillisecond);
    for (int n : {10000, 200000, 1000000}) {
        pair(
            "one_change_open_close/" + std::to_string(n), "one change, open + close, " + std::to_string(n),
            [n](benchmark::State& s) { ours_one_change(s, n); },
            [n](benchmark::State& s, Mode m) { sqlite_one_change(s, m, n); }, 20, benchmark::kMillisecond);
    }
    for (int n : {1000, 10000}) {
        pair(
            "insert_nosync_random/" + std::to_string(n), "insert " + std::to_string(n) + " random, syncs off",
            [n](benchmark::State& s) { ours_insert(s, n, false, true); },
            [n](benchmark::State& s, Mode m) { sqlite_insert(s, n, m, false, true); }, 0, benchmark::kMillisecond);
    }
    pair("lookup_10000", "10 000 look-ups in 10 000", ours_lookup, sqlite_lookup, 0, benchmark::kMillisecond);
    pair("scan_10000", "ordered scan of 10 000", ours_scan, sqlite_scan, 0, benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-40s %11s %11s %11s %9s %9s\n", "work (ms per run)", "store", "SQLite DEL", "SQLite WAL", "st/DEL",
                "st/WAL");
    for (const auto& row : rows) {
        double ours = median_of(reporter, "store/", row.names);
        double del = median_of(reporter, "sqlite_delete/", {row.names[0]});
        double wal = median_of(reporter, "sqlite_wal/", row.names);
        if (std::isnan(ours) || std::isnan(del) || std::isnan(wal)) continue;
        std::printf("%-40s %11.3f %11.3f %11.3f %9.2f %9.2f\n", row.shown.c_str(), ours, del, wal, ours / del,
                    ours / wal);
    }
    std::printf(
        "(durable: synchronous=FULL, each insert its own commit, close included; syncs off: "
        "synchronous=OFF and the store's commits unsynced, close included; durable inserts: the "
        "median of three rounds of store and WAL in turn, DELETE once; goal: every durable row "
        "at or under 1.0 x WAL, bulk rows at or under 1.0 x SQLite)\n");
    return 0;
}

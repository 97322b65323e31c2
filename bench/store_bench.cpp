// The record store against SQLite on the same work: card records of 49
// bytes with 4-byte keys, inserted in random key order (each insert its own
// durable change, then with syncs off), looked up at random, and scanned.
// Prints Google Benchmark's table, then each pair with the ratio ours/SQLite.
#include "store/db.h"
#include "pair_reporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRecLen = 49;
constexpr int kKeyLen = 4;
constexpr int kLookups = 10000;
constexpr int kScanRecords = 10000;

std::string bench_dir()
{
    const char* env = std::getenv("VLM_BENCH_DIR");
    std::string d = env && *env ? env : "bench-data";
    std::filesystem::create_directories(d);
    return d;
}

std::vector<std::vector<uint8_t>> shuffled_records(int n)
{
    std::vector<std::vector<uint8_t>> recs;
    for (int i = 0; i < n; ++i) {
        std::vector<uint8_t> r(kRecLen);
        uint32_t k = static_cast<uint32_t>(i) * 3 + 1;
        r[0] = static_cast<uint8_t>(k >> 24);
        r[1] = static_cast<uint8_t>(k >> 16);
        r[2] = static_cast<uint8_t>(k >> 8);
        r[3] = static_cast<uint8_t>(k);
        for (int b = kKeyLen; b < kRecLen; ++b) r[b] = static_cast<uint8_t>(i + b);
        recs.push_back(r);
    }
    std::mt19937 rng(42);
    std::shuffle(recs.begin(), recs.end(), rng);
    return recs;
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

// --- the record store ---------------------------------------------------

struct Store {
    DbDef def{};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kRecLen);
    int slot = -1;

    Store(const std::string& path, bool commit)
    {
        db_reset();
        db_set_commit(commit);
        std::snprintf(def.name, sizeof def.name, "%s", path.c_str());
        def.key_type = 1;
        def.key_length = kKeyLen;
        def.record_length = kRecLen;
        def.buffer = buffer.data();
        if (db_create(def) != 0 || (slot = db_open(def)) < 0) std::abort();
    }
    ~Store() { db_reset(); }
};

void ours_insert(benchmark::State& state, bool commit)
{
    int n = static_cast<int>(state.range(0));
    auto recs = shuffled_records(n);
    std::string path = bench_dir() + "/INSERT.DAT";
    for (auto _ : state) {
        state.PauseTiming();
        {
            Store s(path, commit);
            state.ResumeTiming();
            for (const auto& r : recs)
                if (db_insert(s.slot, r.data()) != 0) std::abort();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void ours_lookup(benchmark::State& state)
{
    auto recs = shuffled_records(kScanRecords);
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
    auto recs = shuffled_records(kScanRecords);
    Store s(bench_dir() + "/SCAN.DAT", false);
    for (const auto& r : recs) db_insert(s.slot, r.data());
    std::vector<uint8_t> out(kRecLen);
    for (auto _ : state) {
        long sum = 0;
        for (int ok = db_first(s.slot, out.data()); ok == 0; ok = db_next(s.slot, out.data())) sum += out[3];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kScanRecords);
}

// --- SQLite ---------------------------------------------------------------

struct Sql {
    sqlite3* db = nullptr;

    Sql(const std::string& path, bool full)
    {
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-journal");
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        exec("PRAGMA journal_mode=DELETE");
        exec(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
        exec("CREATE TABLE cards(k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    }
    ~Sql() { sqlite3_close(db); }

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

    // The records in one transaction: set-up for look-ups and scans.
    void fill(const std::vector<std::vector<uint8_t>>& recs)
    {
        sqlite3_stmt* ins = prepare("INSERT INTO cards VALUES(?, ?)");
        exec("BEGIN");
        for (const auto& r : recs) insert(ins, r);
        exec("COMMIT");
        sqlite3_finalize(ins);
    }

    void insert(sqlite3_stmt* st, const std::vector<uint8_t>& r)
    {
        sqlite3_bind_blob(st, 1, r.data(), kKeyLen, SQLITE_STATIC);
        sqlite3_bind_blob(st, 2, r.data(), kRecLen, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) std::abort();
        sqlite3_reset(st);
    }
};

void sqlite_insert(benchmark::State& state, bool full)
{
    int n = static_cast<int>(state.range(0));
    auto recs = shuffled_records(n);
    std::string path = bench_dir() + "/insert.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        {
            Sql s(path, full);
            sqlite3_stmt* st = s.prepare("INSERT INTO cards VALUES(?, ?)");
            state.ResumeTiming();
            for (const auto& r : recs) s.insert(st, r);
            state.PauseTiming();
            sqlite3_finalize(st);
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void sqlite_lookup(benchmark::State& state)
{
    auto recs = shuffled_records(kScanRecords);
    Sql s(bench_dir() + "/lookup.sqlite", false);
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

void sqlite_scan(benchmark::State& state)
{
    auto recs = shuffled_records(kScanRecords);
    Sql s(bench_dir() + "/scan.sqlite", false);
    s.fill(recs);
    s.exec("BEGIN");
    sqlite3_stmt* st = s.prepare("SELECT v FROM cards ORDER BY k");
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


}  // namespace

int main(int argc, char** argv)
{
    const char* sizes_note = "durable: every change synced; nosync: syncs off on both sides";
    for (int n : {1000, 10000}) {
        benchmark::RegisterBenchmark("store/insert_durable", ours_insert, true)
            ->Arg(n)->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("sqlite/insert_durable", sqlite_insert, true)
            ->Arg(n)->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    for (int n : {1000, 10000}) {
        benchmark::RegisterBenchmark("store/insert_nosync", ours_insert, false)
            ->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("sqlite/insert_nosync", sqlite_insert, false)
            ->Arg(n)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("store/lookup_10000", ours_lookup)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqlite/lookup_10000", sqlite_lookup)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("store/scan_10000", ours_scan)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("sqlite/scan_10000", sqlite_scan)->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-28s %14s %14s %8s\n", "work (ms per run)", "store", "sqlite", "ratio");
    for (const auto& [name, ours] : reporter.ms) {
        if (name.rfind("store/", 0) != 0) continue;
        std::string base = name.substr(6);
        std::string shown = base.substr(0, base.find("/iterations:"));
        auto it = reporter.ms.find("sqlite/" + base);
        if (it == reporter.ms.end()) continue;
        std::printf("%-28s %14.3f %14.3f %8.2f\n", shown.c_str(), ours, it->second, ours / it->second);
    }
    std::printf("(%s; goal: ratio 1.0 or less)\n", sizes_note);
    return 0;
}

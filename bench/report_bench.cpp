// Reports over a large collection: 100 sets of 1 000 cards. The range
// inventory report (totals only) over all of it, and the player lookup of
// "SMITH*" over one sport, each run by keys through the whole program on
// the scripted terminal and printed to a file, beside the same question
// asked of SQLite over the same data in one database.
#include "app/startup.h"
#include "catalog/catalog.h"
#include "tool/vlmtool.h"
#include "model/records.h"
#include "screen/term_script.h"
#include "store/db.h"
#include "pair_reporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSets = 100;
constexpr int kCards = 1000;

// An unset or empty VLM_BENCH_DIR falls back to bench-data. A relative name is resolved against
// the working directory at the time of the call, so callers ask before they change directory and
// change back afterwards.
std::string collection_dir()
{
    const char* env = std::getenv("VLM_BENCH_DIR");
    std::string d = env && *env ? env : "bench-data";
    d = std::filesystem::absolute(d).string() + "/reports";
    std::filesystem::create_directories(d);
    return d;
}

// A card with the year and abbreviation of its set, kept beside the record so that both builders
// can work from the same list.
struct Card {
    int year;
    std::string abbrev;
    CardRec rec;
};

// Every card of the collection: sets of years 1..50 of two baseball makers,
// two SMITH cards in each.
std::vector<Card> cards_of_collection()
{
    // The cards come out in key order, by year, maker and number: s = 0 and 1 are year 1 of BAAAA
    // and BBBBB, s = 99 is year 50 of BBBBB. build_collection relies on the cards of a set being
    // adjacent.
    std::vector<Card> out;
    const char* makers[2] = {"BAAAA", "BBBBB"};
    for (int s = 0; s < kSets; ++s) {
        int year = s / 2 + 1;
        for (int n = 1; n <= kCards; ++n) {
            CardRec c{};
            card_set_number(c, static_cast<uint16_t>(n));
            std::memcpy(c.type, "  ", 2);
            char player[32];
            // True for cards 7 and 507 of each set, which makes 200 matches among 100 000 cards.
            if (n % 500 == 7) std::snprintf(player, sizeof player, "SMITH JOHN %d", n);
            else std::snprintf(player, sizeof player, "PLAYER %d OF %d", n, s);
            std::snprintf(c.player, sizeof c.player, "%-25.25s", player);
            c.cls = n % 10 == 0 ? 'R' : ' ';
            for (int k = 0; k < 3; ++k) {
                card_set_price(c, k, static_cast<float>((n % 50) + k) / 4.0f);
                // Quantities run from -1 to 2. Card 7 gets 2, -1 and 0; card 8 gets -1, 0 and 1, a
                // total of 0, so the inventory query leaves it out, like every card whose number
                // divides by 4.
                card_set_qty(c, k, static_cast<int16_t>((n + k) % 4 - 1));
            }
            out.push_back({year, makers[s % 2], c});
        }
    }
    return out;
}

// Writes the cards through the store with commits off, one data file per set, from inside the
// collection folder, and restores the working directory at the end.
void build_collection(const std::vector<Card>& cards)
{
    std::string dir = collection_dir();
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    db_reset();
    db_set_commit(false);
    catalog_reset();
    db_create(abbrev_def());
    int fabrv = db_open(abbrev_def());
    for (const char* m : {"BAAAA", "BBBBB"}) {
        AbbrevRec a{};
        std::memcpy(a.abbrev, m, 5);
        std::snprintf(a.name, sizeof a.name, "%-25.25s", m);
        db_insert(fabrv, &a);
    }
    db_create(dir_def());
    int index = db_open(dir_def());
    int slot = -1;
    std::string current;
    for (const auto& c : cards) {
        std::string key = std::to_string(c.year) + c.abbrev;
        // A new key means the next set begins: the previous file is closed, then the set is
        // indexed and its own file created and opened. The header record goes in before the cards.
        // The last file has no successor and is left to db_close_all.
        if (key != current) {
            if (slot >= 0) db_close(slot);
            current = key;
            DirEntry e{};
            e.year = static_cast<uint8_t>(c.year);
            std::memcpy(e.abbrev, c.abbrev.data(), 5);
            std::snprintf(e.name, sizeof e.name, "%-25.25s", ("Set of " + key).c_str());
            db_insert(index, &e);
            card_def_for(e);
            db_create(card_def());
            slot = db_open(card_def());
            CardRec h;
            card_make_header(h, e);
            db_insert(slot, &h);
        }
        db_insert(slot, &c.rec);
    }
    db_close_all();
    db_reset();
    std::filesystem::current_path(cwd);
}

// Loads the same cards in one transaction and returns the open connection, which the caller must
// close.
sqlite3* build_sqlite(const std::vector<Card>& cards)
{
    std::string path = collection_dir() + "/cards.sqlite";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=DELETE; CREATE TABLE cards(year INT, abbrev TEXT, number INT, type TEXT, "
                 "player TEXT, cls TEXT, p0 REAL, p1 REAL, p2 REAL, q0 INT, q1 INT, q2 INT, "
                 "PRIMARY KEY(year, abbrev, number, type)) WITHOUT ROWID; BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "INSERT INTO cards VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    for (const auto& c : cards) {
        sqlite3_bind_int(st, 1, c.year);
        sqlite3_bind_text(st, 2, c.abbrev.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, card_number(c.rec));
        // The record fields are passed with explicit widths, so their padding blanks are stored
        // too and no terminator is needed.
        sqlite3_bind_text(st, 4, c.rec.type, 2, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, c.rec.player, 25, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, &c.rec.cls, 1, SQLITE_TRANSIENT);
        // Parameters count from 1: the prices take 7 to 9 and the quantities 10 to 12.
        for (int k = 0; k < 3; ++k) sqlite3_bind_double(st, 7 + k, card_price(c.rec, k));
        for (int k = 0; k < 3; ++k) sqlite3_bind_int(st, 10 + k, card_qty(c.rec, k));
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

// Set by main before the benchmarks run, read by sqlite_query and closed by main after the last
// one.
sqlite3* sql = nullptr;

// The whole program by keys, printing to a file.
void run_keys(benchmark::State& state, const char* script)
{
    // The output path is absolute, so it still holds after the change into the collection folder,
    // where the program finds its files. Each iteration times a complete start of the program, not
    // just the report.
    std::string dir = collection_dir();
    std::string out = dir + "/printed.out";
    setenv("VLM_PRINTER", out.c_str(), 1);
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (auto _ : state) {
        std::filesystem::remove(out);
        ScriptTerminal term(script);
        char arg0[] = "vlm";
        char* argv[] = {arg0, nullptr};
        // -1 is the result when the script runs out of keys; any other result means the run went
        // differently from the script, and its time would be meaningless.
        if (vlm_main(1, argv, term) != -1) std::abort();
    }
    std::filesystem::current_path(cwd);
    // The old output is removed before each iteration, so this checks what the last one printed. A
    // missing file throws.
    if (std::filesystem::file_size(out) == 0) std::abort();
}

void store_inventory(benchmark::State& state)
{
    // 0099 and b carry the limits that sqlite_inventory writes as years 0 to 99 and a first letter
    // B.
    run_keys(state, "<Alt-R>iny0099bp");
}

void store_player(benchmark::State& state)
{
    run_keys(state, "<Alt-R>f0099bsmith*<Enter>p<Esc>");
}

// The query is prepared once, so compiling it isn't timed. Every row is stepped through, but only
// its first column is read; the sum goes to DoNotOptimize so that the reads can't be dropped.
void sqlite_query(benchmark::State& state, const char* query)
{
    sqlite3_stmt* st;
    if (sqlite3_prepare_v2(sql, query, -1, &st, nullptr) != SQLITE_OK) std::abort();
    for (auto _ : state) {
        double sink = 0;
        while (sqlite3_step(st) == SQLITE_ROW) sink += sqlite3_column_double(st, 0);
        sqlite3_reset(st);
        benchmark::DoNotOptimize(sink);
    }
    sqlite3_finalize(st);
}

void sqlite_inventory(benchmark::State& state)
{
    // Returns one row per set. max(q, 0) keeps a quantity of -1 from lowering the value: card 7
    // adds 2 * 1.75 = 3.50, where its -1 at 2.00 would otherwise take 2.00 off.
    sqlite_query(state,
                 "SELECT sum(q0), sum(q1), sum(q2), sum(p0 * max(q0, 0)), sum(p1 * max(q1, 0)), "
                 "sum(p2 * max(q2, 0)) FROM cards WHERE year BETWEEN 0 AND 99 AND substr(abbrev, 1, 1) = 'B' "
                 "AND q0 + q1 + q2 > 0 GROUP BY year, abbrev");
}

void sqlite_player(benchmark::State& state)
{
    // The order is that of the primary key. The trailing % also matches the blanks that pad the
    // player names.
    sqlite_query(state,
                 "SELECT year, abbrev, number, type, player, cls, p0, p1, p2, q0, q1, q2 FROM cards "
                 "WHERE year BETWEEN 0 AND 99 AND substr(abbrev, 1, 1) = 'B' AND player LIKE 'SMITH%' "
                 "ORDER BY year, abbrev, number, type");
}

// vlmtool over the same collection: the whole export, then the import of
// that export's prices (every row found, nothing to change).
void tool_export(benchmark::State& state)
{
    // Each iteration overwrites export.csv, and the last one stays behind as the input of
    // tool_import. Closing inside the loop counts the final flush in the time.
    std::string dir = collection_dir();
    for (auto _ : state) {
        FILE* out = std::fopen((dir + "/export.csv").c_str(), "w");
        char a0[] = "vlmtool", a1[] = "export";
        std::string d = dir;
        char* argv[] = {a0, a1, d.data(), nullptr};
        if (vlmtool_main(3, argv, out, stderr) != 0) std::abort();
        std::fclose(out);
    }
}

void tool_import(benchmark::State& state)
{
    // Needs the export.csv that tool_export leaves, so that benchmark has to have run first; main
    // registers them in this order. The tool's own output is thrown away.
    std::string dir = collection_dir();
    std::string csv = dir + "/export.csv";
    for (auto _ : state) {
        FILE* out = std::fopen("/dev/null", "w");
        char a0[] = "vlmtool", a1[] = "import-prices";
        std::string c = csv, d = dir;
        char* argv[] = {a0, a1, c.data(), d.data(), nullptr};
        if (vlmtool_main(4, argv, out, stderr) != 0) std::abort();
        std::fclose(out);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The data is built before any benchmark starts, so none of this work is timed.
    auto cards = cards_of_collection();
    build_collection(cards);
    sql = build_sqlite(cards);
    // The part after the slash pairs a store run with its SQLite run. The table below looks the
    // times up by these names, so a name has to change in both places.
    benchmark::RegisterBenchmark("store/inventory_range_totals", store_inventory)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqlite/inventory_range_totals", sqlite_inventory)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("store/player_lookup_smith", store_player)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqlite/player_lookup_smith", sqlite_player)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("vlmtool/export_100_sets", tool_export)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("vlmtool/import_prices_100_sets", tool_import)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-28s %12s %12s %8s\n", "report (ms per run)", "program", "sqlite", "ratio");
    for (const char* name : {"inventory_range_totals", "player_lookup_smith"}) {
        // A benchmark that was filtered out has no entry and reads as 0 here; the ratio is then
        // printed as 0 and not divided by zero. 12 ms against 10 ms prints 1.20.
        double a = reporter.ms["store/" + std::string(name)], b = reporter.ms["sqlite/" + std::string(name)];
        std::printf("%-28s %12.2f %12.2f %8.2f\n", name, a, b, b > 0 ? a / b : 0);
    }
    std::printf("(100 sets of 1 000 cards; the program runs the whole report by keys; goal: ratio 1.0 or less)\n");
    std::printf("vlmtool export: %.1f ms, import-prices of that export: %.1f ms (100 000 cards)\n",
                reporter.ms["vlmtool/export_100_sets"], reporter.ms["vlmtool/import_prices_100_sets"]);
    sqlite3_close(sql);
    return 0;
}

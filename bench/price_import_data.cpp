// Builds what bench/import_bench.sh times: a collection of 10 sets of 1 000
// cards (DIR/collection, years 81 to 90), the same cards in two SQLite
// databases (DIR/cards-delete.sqlite in journal mode DELETE, DIR/cards-
// wal.sqlite in WAL) with a table of their price history, and two price
// lists that change the Mint price of every one of the 10 000 cards: DIR/
// a.csv and DIR/b.csv, which vlmtool import-prices --date reads, and DIR/
// a.sql and DIR/b.sql for the sqlite3 shell in its best form: the same CSV
// .import-ed into a temporary table, one UPDATE ... FROM and the history
// rows by INSERT ... SELECT, all in one transaction. The collection and the
// databases start with the prices of b, so a, b, a, ... each change all
// 10 000 prices and write their history rows.
// Usage: price_import_data DIR
#include "model/records.h"
#include "store/db.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kSets = 10;
constexpr int kCards = 1000;
constexpr const char* kMaker = "BPRIC";
constexpr int kFirstYear = 81;
// The day of the guide: vlmtool import-prices --date 2024-06-01.
constexpr int kDay = 20240601;

// The Mint price of card n in list a or b (never equal).
float price(int n, bool a)
{
    return static_cast<float>(n % 200) / 4.0f + (a ? 1.25f : 0.5f);
}

void fail(const char* what)
{
    std::fprintf(stderr, "price_import_data: %s\n", what);
    std::exit(1);
}

void build_collection(const std::string& dir)
{
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    db_reset();
    db_set_commit(false);
    model_reset();
    if (db_create(abbrev_def()) != 0) fail("cannot create FABRV.DAT");
    int fabrv = db_open(abbrev_def());
    AbbrevRec ab{};
    std::memcpy(ab.abbrev, kMaker, 5);
    std::snprintf(ab.name, sizeof ab.name, "%-25.25s", "Price maker");
    db_insert(fabrv, &ab);
    if (db_create(dir_def()) != 0) fail("cannot create DIRINDEX.DAT");
    int index = db_open(dir_def());
    for (int s = 0; s < kSets; ++s) {
        DirEntry e{};
        e.year = static_cast<uint8_t>(kFirstYear + s);
        std::memcpy(e.abbrev, kMaker, 5);
        std::snprintf(e.name, sizeof e.name, "%-25.25s", ("Price set " + std::to_string(s)).c_str());
        db_insert(index, &e);
        card_def_for(e);
        if (db_create(card_def()) != 0) fail("cannot create a card data file");
        int slot = db_open(card_def());
        CardRec h;
        card_make_header(h, e);
        db_insert(slot, &h);
        for (int n = 1; n <= kCards; ++n) {
            CardRec c{};
            card_set_number(c, static_cast<uint16_t>(n));
            std::memcpy(c.type, "  ", 2);
            char player[32];
            std::snprintf(player, sizeof player, "PLAYER %d OF %d", n, s);
            std::snprintf(c.player, sizeof c.player, "%-25.25s", player);
            c.cls = ' ';
            card_set_price(c, 0, price(n, false));
            card_set_price(c, 1, 0.25f);
            card_set_price(c, 2, 0.10f);
            card_set_qty(c, 0, 1);
            if (db_insert(slot, &c) != 0) fail("cannot insert a card");
        }
        db_close(slot);
    }
    if (db_close_all() != 0) fail("cannot close the collection");
    db_reset();
    std::filesystem::current_path(cwd);
}

void build_sqlite(const std::string& path, bool wal)
{
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("cannot create a database");
    std::string setup =
        std::string("PRAGMA journal_mode=") + (wal ? "WAL" : "DELETE") +
        "; CREATE TABLE cards(year INT, abbrev TEXT, number INT, type TEXT, player TEXT, "
        "p0 REAL, p1 REAL, p2 REAL, q0 INT, PRIMARY KEY(year, abbrev, number, type)) WITHOUT ROWID; "
        // kind 0: the prices before a card's first recorded change; 1: from the day on.
        "CREATE TABLE history(day INT, year INT, abbrev TEXT, number INT, type TEXT, kind INT, "
        "p0 REAL, p1 REAL, p2 REAL, PRIMARY KEY(day, year, abbrev, number, type, kind)) WITHOUT ROWID; "
        // A card's entries found without a scan: whether it has a history yet.
        "CREATE INDEX history_card ON history(year, abbrev, number, type); BEGIN";
    if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    sqlite3_stmt* st;
    // The type is blank, as the CSV's empty type column names it.
    sqlite3_prepare_v2(db, "INSERT INTO cards VALUES(?,?,?,'',?,?,0.25,0.10,1)", -1, &st, nullptr);
    for (int s = 0; s < kSets; ++s)
        for (int n = 1; n <= kCards; ++n) {
            std::string player = "PLAYER " + std::to_string(n) + " OF " + std::to_string(s);
            sqlite3_bind_int(st, 1, kFirstYear + s);
            sqlite3_bind_text(st, 2, kMaker, 5, SQLITE_STATIC);
            sqlite3_bind_int(st, 3, n);
            sqlite3_bind_text(st, 4, player.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 5, price(n, false));
            if (sqlite3_step(st) != SQLITE_DONE) fail(sqlite3_errmsg(db));
            sqlite3_reset(st);
        }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    sqlite3_close(db);
}

void write_lists(const std::string& dir, bool a)
{
    std::string base = dir + "/" + (a ? "a" : "b");
    FILE* csv = std::fopen((base + ".csv").c_str(), "w");
    FILE* sql = std::fopen((base + ".sql").c_str(), "w");
    if (!csv || !sql) fail("cannot write a price list");
    for (int s = 0; s < kSets; ++s)
        for (int n = 1; n <= kCards; ++n) std::fprintf(csv, "%d,%s,%d,,%.2f\n", kFirstYear + s, kMaker, n, price(n, a));
    // Prints the number of cards changed and of history rows of the day, for
    // the script to check.
    std::fprintf(sql,
                 "PRAGMA synchronous=FULL;\n"
                 "BEGIN;\n"
                 "CREATE TEMP TABLE staged(year INT, abbrev TEXT, number INT, type TEXT, p0 REAL,\n"
                 "  PRIMARY KEY(year, abbrev, number, type)) WITHOUT ROWID;\n"
                 ".import --csv %s.csv staged\n"
                 "INSERT OR IGNORE INTO history SELECT %d, c.year, c.abbrev, c.number, c.type, 0, c.p0, c.p1, c.p2\n"
                 "  FROM staged s JOIN cards c USING (year, abbrev, number, type) WHERE c.p0 <> s.p0\n"
                 "  AND NOT EXISTS (SELECT 1 FROM history h WHERE h.year = c.year AND h.abbrev = c.abbrev\n"
                 "                  AND h.number = c.number AND h.type = c.type);\n"
                 "UPDATE cards SET p0 = s.p0 FROM staged s WHERE cards.year = s.year AND cards.abbrev = s.abbrev\n"
                 "  AND cards.number = s.number AND cards.type = s.type AND cards.p0 <> s.p0;\n"
                 "SELECT changes();\n"
                 "INSERT OR REPLACE INTO history SELECT %d, c.year, c.abbrev, c.number, c.type, 1, c.p0, c.p1, c.p2\n"
                 "  FROM staged s JOIN cards c USING (year, abbrev, number, type);\n"
                 "COMMIT;\n"
                 "SELECT count(*) FROM history WHERE day = %d AND kind = 1;\n",
                 base.c_str(), kDay, kDay, kDay);
    std::fclose(csv);
    std::fclose(sql);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) fail("usage: price_import_data DIR");
    std::string dir = std::filesystem::absolute(argv[1]).string();
    std::filesystem::create_directories(dir);
    build_collection(dir + "/collection");
    build_sqlite(dir + "/cards-delete.sqlite", false);
    build_sqlite(dir + "/cards-wal.sqlite", true);
    write_lists(dir, true);
    write_lists(dir, false);
    return 0;
}

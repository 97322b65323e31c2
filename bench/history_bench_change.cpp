// Builds what bench/history_bench_change.sh times: a collection of one set
// of 1 000 cards (91BTOPP) whose PRICEHIS.HIS holds N entries (N / 1 000
// days of every card, written straight from the file format, so that sizes
// past what the store will open can be made too), and the same cards and
// history in a SQLite database (journal mode WAL, tables cards and history
// keyed as the record files are), plus one-row price lists a.csv and b.csv
// for import-prices and a.sql and b.sql doing the same in sqlite3: the
// card's UPDATE and its dated history row, in one transaction.
// Usage: history_bench_change DIR N
#include "model/history.h"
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

constexpr int kCards = 1000;
constexpr int kFirstDay = 40000;  // 2009-07-08: the history's first day
// Generated days count up from kFirstDay, so the change sorts after the whole history in a key
// that begins with the day, as long as there are fewer than about 33 000 of them.
constexpr const char* kChangeDay = "2100-01-01";

void fail(const char* what)
{
    std::fprintf(stderr, "history_bench_change: %s\n", what);
    std::exit(1);
}

// Gives quarters from 0.00 to 99.75, which a float holds exactly. Card 500 on day 40000: (3500 +
// 40000) % 400 = 300, so 75.00. The next day is always a quarter higher, or wraps to 0.
float price_on(int card, int day)
{
    return static_cast<float>((card * 7 + day) % 400) / 4.0f;
}

// Stores the float's bits low byte first whatever the host's byte order: 1.0f is 0x3F800000 and
// becomes 00 00 80 3F.
void put_price(uint8_t* p, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Deletes dir and builds it again. The record files and HISTORY_FILE are opened by relative name,
// so the working directory moves into dir and goes back at the end; a failure on the way exits the
// process.
void build_collection(const std::string& dir, long long entries)
{
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    db_reset();
    model_reset();
    if (db_create(abbrev_def()) != 0 || db_create(dir_def()) != 0) fail("cannot create the collection");
    int fabrv = db_open(abbrev_def()), dirindex = db_open(dir_def());
    AbbrevRec ab{};
    std::memcpy(ab.abbrev, "BTOPP", 5);
    std::snprintf(ab.name, sizeof ab.name, "%-25.25s", "Topps");
    DirEntry e{};
    e.year = 91;
    std::memcpy(e.abbrev, "BTOPP", 5);
    std::snprintf(e.name, sizeof e.name, "%-25.25s", "Topps 1991");
    if (db_insert(fabrv, &ab) != 0 || db_insert(dirindex, &e) != 0) fail("cannot write the index");
    // Element 0 is the header record and element n is card n, so the array is already in number
    // order when it is written in one call.
    std::vector<CardRec> cards(kCards + 1);
    card_make_header(cards[0], e);
    // Rounds down to whole days: 2 500 entries give 2 days and 2 000 records.
    int days = static_cast<int>(entries / kCards);
    for (int n = 1; n <= kCards; ++n) {
        CardRec& c = cards[static_cast<size_t>(n)];
        card_set_number(c, static_cast<uint16_t>(n));
        std::memcpy(c.type, "  ", 2);
        std::snprintf(c.player, sizeof c.player, "%-25.25s", ("PLAYER " + std::to_string(n)).c_str());
        c.cls = ' ';
        // The card carries the price of the last history day, so card and history agree. With 2
        // days, card 1 gets (7 + 40001) % 400 = 8 quarters, or 2.00.
        card_set_price(c, 0, price_on(n, kFirstDay + days - 1));
        card_set_qty(c, 0, 1);
    }
    card_def_for(e);
    if (db_create_with(card_def(), cards.data(), kCards + 1) != 0) fail("cannot create the card data file");
    if (db_close_all() != 0) fail("cannot close the collection");
    db_reset();

    // PRICEHIS.HIS from its format: the header, then the entries in key order.
    FILE* f = std::fopen(HISTORY_FILE, "wb");
    if (!f) fail("cannot write the history");
    DbHeader h{};
    h.key_type = 1;
    h.key_length = HISTORY_KEY_LENGTH;
    h.record_length = sizeof(HistoryRec);
    // Counted from days and not from entries, so that the header matches the records really
    // written after the rounding.
    h.record_count = static_cast<int32_t>(static_cast<long long>(days) * kCards);
    h.insert_counter = h.record_count;
    // The header is encoded into a zeroed block of DB_DATA_OFFSET bytes, so the first record lands
    // exactly at that offset.
    uint8_t head[DB_DATA_OFFSET] = {};
    db_header_encode(h, head);
    std::fwrite(head, 1, sizeof head, f);
    // One day's records are reused for each day, which keeps memory constant however large N is.
    // Day outside and number inside yields key order without a sort.
    std::vector<HistoryRec> day_recs(kCards);
    for (int d = 0; d < days; ++d) {
        uint32_t day = static_cast<uint32_t>(kFirstDay + d);
        for (int n = 1; n <= kCards; ++n) {
            HistoryRec& r = day_recs[static_cast<size_t>(n - 1)];
            r = HistoryRec{};
            // The day and the card number go high byte first, so comparing bytes orders them as
            // numbers: day 40000 is 00 00 9C 40, card 500 is 01 F4.
            for (int i = 0; i < 4; ++i) r.day[i] = static_cast<uint8_t>(day >> (8 * (3 - i)));
            r.year = 91;
            std::memcpy(r.abbrev, "BTOPP", 5);
            r.number[0] = static_cast<uint8_t>(n >> 8);
            r.number[1] = static_cast<uint8_t>(n);
            std::memcpy(r.type, "  ", 2);
            r.kind = HISTORY_KIND_PRICE;
            put_price(r.price[0], price_on(n, static_cast<int>(day)));
        }
        if (std::fwrite(day_recs.data(), sizeof(HistoryRec), day_recs.size(), f) != day_recs.size())
            fail("cannot write the history");
    }
    // Buffered data may reach the disk only here, so a full disk can show up as a failed close.
    if (std::fclose(f) != 0) fail("cannot write the history");
    std::filesystem::current_path(cwd);
}

void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
}

void build_sqlite(const std::string& path, long long entries)
{
    // A -wal or -journal file left from an earlier run could be applied to the new database, so
    // the side files go too.
    for (const char* s : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + s);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("cannot create the database");
    // The journal mode has to be set before BEGIN, and WAL stays recorded in the file.
    // synchronous=OFF lasts only for this connection; the generated scripts set FULL themselves.
    // The transaction opened here spans both insert loops and ends with the COMMIT below.
    exec(db,
         "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
         "CREATE TABLE cards(year INT, abbrev TEXT, number INT, type TEXT, player TEXT, p0 REAL, p1 REAL, p2 REAL,"
         " q0 INT, PRIMARY KEY(year, abbrev, number, type)) WITHOUT ROWID;"
         "CREATE TABLE history(day INT, year INT, abbrev TEXT, number INT, type TEXT, kind INT, p0 REAL, p1 REAL,"
         " p2 REAL, PRIMARY KEY(day, year, abbrev, number, type, kind)) WITHOUT ROWID; BEGIN");
    int days = static_cast<int>(entries / kCards);
    sqlite3_stmt* c = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO cards VALUES(91, 'BTOPP', ?1, '', ?2, ?3, 0, 0, 1)", -1, &c, nullptr);
    for (int n = 1; n <= kCards; ++n) {
        std::string player = "PLAYER " + std::to_string(n);
        sqlite3_bind_int(c, 1, n);
        sqlite3_bind_text(c, 2, player.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(c, 3, price_on(n, kFirstDay + days - 1));
        if (sqlite3_step(c) != SQLITE_DONE) fail(sqlite3_errmsg(db));
        // A statement must be reset before new values can be bound; the next round then overwrites
        // all three.
        sqlite3_reset(c);
    }
    sqlite3_finalize(c);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO history VALUES(?1, 91, 'BTOPP', ?2, '', 1, ?3, 0, 0)", -1, &st, nullptr);
    for (int d = 0; d < days; ++d)
        for (int n = 1; n <= kCards; ++n) {
            sqlite3_bind_int(st, 1, kFirstDay + d);
            sqlite3_bind_int(st, 2, n);
            sqlite3_bind_double(st, 3, price_on(n, kFirstDay + d));
            if (sqlite3_step(st) != SQLITE_DONE) fail(sqlite3_errmsg(db));
            sqlite3_reset(st);
        }
    sqlite3_finalize(st);
    // Moves everything from the log into the main file and empties the log, so a timed run doesn't
    // start with the build's pages still in it.
    exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
}

void write_lists(const std::string& dir)
{
    uint32_t day = 0;
    if (!history_parse_day(kChangeDay, day)) fail("bad change day");
    // The two prices differ, so applying a and b in turn changes card 500 each time.
    for (bool a : {true, false}) {
        std::string base = dir + "/" + (a ? "a" : "b");
        const char* price = a ? "12.25" : "13.50";
        FILE* csv = std::fopen((base + ".csv").c_str(), "w");
        FILE* sql = std::fopen((base + ".sql").c_str(), "w");
        if (!csv || !sql) fail("cannot write a price list");
        std::fprintf(csv, "91,BTOPP,500,,%s\n", price);
        // The UPDATE comes first because the history row copies p0 from the card. Each run writes
        // the same day and key, so OR REPLACE lets the scripts be repeated without a key conflict.
        // Each SELECT changes() should print 1.
        std::fprintf(sql,
                     "PRAGMA synchronous=FULL;\nBEGIN;\n"
                     "UPDATE cards SET p0 = %s WHERE year = 91 AND abbrev = 'BTOPP' AND number = 500 AND type = '';\n"
                     "SELECT changes();\n"
                     "INSERT OR REPLACE INTO history SELECT %u, year, abbrev, number, type, 1, p0, p1, p2 FROM cards\n"
                     "  WHERE year = 91 AND abbrev = 'BTOPP' AND number = 500 AND type = '';\n"
                     "SELECT changes();\nCOMMIT;\n",
                     price, day);
        std::fclose(csv);
        std::fclose(sql);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) fail("usage: history_bench_change DIR N");
    std::string dir = std::filesystem::absolute(argv[1]).string();
    long long entries = std::atoll(argv[2]);
    // At least one whole day is needed. atoll gives 0 for text that is no number, so that ends
    // here as well.
    if (entries < kCards) fail("N is at least 1 000");
    std::filesystem::create_directories(dir);
    build_collection(dir + "/collection", entries);
    build_sqlite(dir + "/history.sqlite", entries);
    write_lists(dir);
    return 0;
}

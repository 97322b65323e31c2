// The price history file.
#include "catalog/history.h"
#include "dates/dates.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace {

// Keeps one folder's price history in memory as a sorted map and rewrites the whole file from it.
// history_load fills the map, history_note changes it at once while saving what was replaced, and
// history_write hands the records to the store inside the caller's transaction. Afterwards
// history_kept forgets the saved values or history_dropped puts them back. history_of and
// history_all read from an open slot instead, so they do not see changes that are only noted.
struct HistoryState {
    HistoryRec buffer;                       // the record buffer of the file's definition
    std::string dir;                         // the folder whose history is held
    std::map<std::string, HistoryRec> recs;  // by key, bytewise as the file orders them
    // What the noted changes replaced, to undo them (nullopt: it was absent).
    std::vector<std::pair<std::string, std::optional<HistoryRec>>> undo;
};
HistoryState hs;

// Days from 1970-01-01 of a Gregorian date (H. Hinnant's algorithm).
long long civil_days(int y, int m, int d)
{
    // Counting years from March puts the leap day last, so 2024-02-29 belongs to year 2023.
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Makes 1900-01-01 day 1 and 1970-01-01 day 25568, leaving 0 free.
const long long kDayOne = civil_days(1900, 1, 1) - 1;  // the day before day 1

void put_day(uint8_t out[4], uint32_t day)
{
    // High byte first makes a bytewise comparison agree with the number: 255 ends in 00 FF and
    // sorts before 256, which ends in 01 00.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(day >> (24 - 8 * i));
}

uint32_t get_day(const uint8_t in[4])
{
    return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 | static_cast<uint32_t>(in[2]) << 8 |
           in[3];
}

void put_price(uint8_t out[4], float v)
{
    std::memcpy(out, &v, 4);
}

float get_price(const uint8_t in[4])
{
    float v;
    std::memcpy(&v, in, 4);
    return v;
}

HistoryRec make_rec(const DirEntry& set, const CardRec& card, uint32_t day)
{
    HistoryRec h{};
    h.year = set.year;
    std::memcpy(h.abbrev, set.abbrev, 5);
    std::memcpy(h.number, card.number, 2);
    std::memcpy(h.type, card.type, 2);
    put_day(h.day, day);
    for (int k = 0; k < 3; ++k) put_price(h.price[k], card_price(card, k));
    return h;
}

HistoryEntry entry_of(const HistoryRec& h)
{
    return {get_day(h.day), {get_price(h.price[0]), get_price(h.price[1]), get_price(h.price[2])}};
}

}  // namespace

uint32_t history_day(int year, int month, int day)
{
    // The month is tested before days_in_month is asked. The 0 for a bad date equals
    // HISTORY_BEFORE, so callers must check for it before storing the day.
    if (year < 1900 || year > 2155 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return 0;
    return static_cast<uint32_t>(civil_days(year, month, day) - kDayOne);
}

void history_date(uint32_t day, int& year, int& month, int& mday)
{
    // Hinnant's inverse, from days since 1970-01-01.
    long long z = static_cast<long long>(day) + kDayOne + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 1 gives doy 306 and mp 10, which becomes January, and the
    // year steps up from 1899 to 1900.
    long long mp = (5 * doy + 2) / 153;
    mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::string history_day_text(uint32_t day)
{
    // Day 0 would otherwise come out as 1899-12-31.
    if (day == HISTORY_BEFORE) return "before";
    int y, m, d;
    history_date(day, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

bool history_parse_day(const std::string& text, uint32_t& day)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // With eight digits assured, std::stoi can neither throw nor accept a sign or blank.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    day = history_day(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)));
    // 2023-02-29 has the right shape but sets day to 0 and fails; a wrong shape leaves day
    // untouched.
    return day != 0;
}

uint32_t history_today()
{
    ClockReading c = clock_read();
    return history_day(c.year, c.month, c.day);
}

DbDef history_def(const std::string& dir)
{
    DbDef def{};
    std::snprintf(def.name, sizeof def.name, "%s%s", dir.c_str(), HISTORY_FILE);
    def.key_offset = 0;
    def.key_type = 1;  // bytewise: set, card, then the big-endian day
    def.key_length = HISTORY_KEY_LENGTH;
    def.record_length = sizeof(HistoryRec);
    def.buffer = &hs.buffer;
    return def;
}

bool history_present(const std::string& dir)
{
    struct stat st;
    return stat(history_def(dir).name, &st) == 0;
}

int history_open(const std::string& dir)
{
    if (!history_present(dir)) return -1;
    return db_open(history_def(dir));
}

namespace {

std::string key_of(const HistoryRec& h)
{
    // The key can hold zero bytes, so its length is given. The record's first 14 bytes must stay
    // the key fields in sort order.
    return std::string(reinterpret_cast<const char*>(&h), HISTORY_KEY_LENGTH);
}

void put(const HistoryRec& h)
{
    std::string k = key_of(h);
    auto it = hs.recs.find(k);
    hs.undo.emplace_back(k, it == hs.recs.end() ? std::nullopt : std::optional<HistoryRec>(it->second));
    hs.recs[k] = h;
}

}  // namespace

int history_load(const std::string& dir)
{
    // Set even when there is no file yet, so that history_write knows where to create one.
    hs.dir = dir;
    hs.recs.clear();
    hs.undo.clear();
    if (!history_present(dir)) return 0;
    int slot = history_open(dir);
    if (slot < 0) return -1;
    HistoryRec h;
    for (int ok = db_first(slot, &h); ok == 0; ok = db_next(slot, &h)) hs.recs.emplace(key_of(h), h);
    return db_close(slot) == 0 ? 0 : -1;
}

void history_note(const DirEntry& set, const CardRec& before, const CardRec& after, uint32_t day)
{
    HistoryRec first = make_rec(set, before, HISTORY_BEFORE);
    std::string card = key_of(first).substr(0, 10);  // set and card, without the day
    // The card's entries all lie at or after its "before" key.
    auto it = hs.recs.lower_bound(key_of(first));
    // Day 0 sorts first, so lower_bound finds the card's earliest entry if it has one. A first
    // change on day 45000 stores days 0 and 45000; a later one adds only its own day.
    if (it == hs.recs.end() || it->first.compare(0, 10, card) != 0) put(first);
    put(make_rec(set, after, day));
}

bool history_pending()
{
    return !hs.undo.empty();
}

int history_write()
{
    std::vector<HistoryRec> all;
    all.reserve(hs.recs.size());
    for (const auto& [k, h] : hs.recs) all.push_back(h);
    // Map order is already key order. The undo list stays, since the transaction can still fail.
    return db_create_with(history_def(hs.dir), all.data(), static_cast<int>(all.size()));
}

void history_kept()
{
    hs.undo.clear();
}

void history_dropped()
{
    // Newest first matters when one key was noted twice: the first change's value comes back, then
    // the entry absent before it is erased. Oldest first would leave that value behind.
    for (auto it = hs.undo.rbegin(); it != hs.undo.rend(); ++it) {
        if (it->second) hs.recs[it->first] = *it->second;
        else hs.recs.erase(it->first);
    }
    hs.undo.clear();
}

std::vector<HistoryEntry> history_of(int slot, uint8_t year, const char abbrev[5], uint16_t number, const char type[2])
{
    HistoryRec key{};
    key.year = year;
    std::memcpy(key.abbrev, abbrev, 5);
    key.number[0] = static_cast<uint8_t>(number >> 8);
    key.number[1] = static_cast<uint8_t>(number);
    std::memcpy(key.type, type, 2);
    std::vector<HistoryEntry> out;
    HistoryRec h;
    int ok = db_find(slot, &key, &h);
    if (ok != 0) ok = db_pos(slot) < db_count(slot) ? 0 : -1;  // h holds the next record
    // Ten bytes cover set and card without the day, so the loop ends at the next card, or at once
    // when this card has no history.
    for (; ok == 0 && std::memcmp(&h, &key, 10) == 0; ok = db_next(slot, &h)) out.push_back(entry_of(h));
    return out;
}

std::vector<HistoryRow> history_all(int slot)
{
    std::vector<HistoryRow> out;
    HistoryRec h;
    for (int ok = db_first(slot, &h); ok == 0; ok = db_next(slot, &h))
        out.push_back({h.year, std::string(h.abbrev, 5), static_cast<uint16_t>(h.number[0] << 8 | h.number[1]),
                       std::string(h.type, 2), entry_of(h)});
    return out;
}

void history_reset()
{
    // Assigned in place, so the buffer address given out by history_def stays valid.
    hs = HistoryState{};
}

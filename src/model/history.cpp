// The price history file.
#include "model/history.h"
#include "dates/dates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <array>
#include <iterator>
#include <unordered_map>
#include <map>
#include <sys/stat.h>

namespace {

struct HistoryState {
    HistoryRec buffer;  // the record buffer of the file's definition
    std::string dir;    // the folder whose history is taken
    int slot = -1;      // its file, open while taken (-1: none yet)
    bool lost = false;  // a file it made could not be opened again: no more writes
    bool taken = false;
    // What the file held when it was taken, learnt card by card (probed)
    // until the probes would cost more than one pass over the file; then,
    // from that pass, every card with entries (sorted, indexed set) and
    // its last dated day.
    std::vector<uint32_t> days;  // the file's distinct days, the latest first, as learnt
    bool days_known = false;     // all of them
    long long probes = 0;        // records read by card look-ups so far
    std::unordered_map<std::string, std::pair<bool, uint32_t>> probed;  // has entries, last dated day
    bool indexed = false;
    std::vector<std::string> known;
    std::vector<uint32_t> latest;  // of each known card: its last dated day
    // Cards with entries since (and of the noted changes): their last dated day.
    std::unordered_map<std::string, uint32_t> added, noted_cards;
    // Noted prices of a day before a later one: the conditions not given
    // take the prices in force that day, found when they are written.
    std::map<std::string, std::array<bool, 3>> fill;  // by record key
    std::map<std::string, HistoryRec> noted;          // by key, as the file orders them
};
HistoryState hs;

// Days from 1970-01-01 of a Gregorian date (H. Hinnant's algorithm).
long long civil_days(int y, int m, int d)
{
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

const long long kDayOne = civil_days(1900, 1, 1) - 1;  // the day before day 1

void put_day(uint8_t out[4], uint32_t day)
{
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

HistoryRec make_rec(const DirEntry& set, const CardRec& card, uint32_t day, uint8_t kind)
{
    HistoryRec h{};
    put_day(h.day, day);
    h.year = set.year;
    std::memcpy(h.abbrev, set.abbrev, 5);
    std::memcpy(h.number, card.number, 2);
    std::memcpy(h.type, card.type, 2);
    h.kind = kind;
    for (int k = 0; k < 3; ++k) put_price(h.price[k], card_price(card, k));
    return h;
}

HistoryEntry entry_of(const HistoryRec& h)
{
    return {get_day(h.day),
            h.kind == HISTORY_KIND_BEFORE,
            {get_price(h.price[0]), get_price(h.price[1]), get_price(h.price[2])}};
}

std::string key_of(const HistoryRec& h)
{
    return std::string(reinterpret_cast<const char*>(&h), HISTORY_KEY_LENGTH);
}

}  // namespace

uint32_t history_day(int year, int month, int day)
{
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
    long long mp = (5 * doy + 2) / 153;
    mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::string history_day_text(uint32_t day)
{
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
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    day = history_day(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)));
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
    def.key_type = 1;  // bytewise: the big-endian day, set, card, kind
    def.key_length = HISTORY_KEY_LENGTH;
    def.record_length = sizeof(HistoryRec);
    def.buffer = &hs.buffer;
    return def;
}

bool history_present(const std::string& dir)
{
    // A link that leads nowhere is a history that cannot be read, not none.
    struct stat st;
    return lstat(history_def(dir).name, &st) == 0;
}

int history_open(const std::string& dir)
{
    struct stat st;
    DbDef def = history_def(dir);
    if (lstat(def.name, &st) != 0) return -1;
    if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) return HISTORY_NOT_OWN;
    return db_open(def);
}

std::string history_card(uint8_t year, const char abbrev[5], const CardRec& card)
{
    std::string k(1, static_cast<char>(year));
    k.append(abbrev, 5);
    k.append(reinterpret_cast<const char*>(card.number), 2);
    k.append(card.type, 2);
    return k;
}

std::string history_card(const HistoryRec& h)
{
    return std::string(reinterpret_cast<const char*>(&h) + 4, 10);
}

namespace {

// The first of the sorted cards from at on that does not sort before key
// (10 bytes), found by galloping: a day's records may be dense or few.
size_t gallop(const std::vector<std::string>& cards, size_t at, const char* key)
{
    const size_t n = cards.size();
    auto before_key = [&](size_t i) { return std::memcmp(cards[i].data(), key, 10) < 0; };
    if (at >= n || !before_key(at)) return at;
    size_t step = 1;
    while (at + step < n && before_key(at + step)) {
        at += step;
        step *= 2;
    }
    size_t lo = at + 1, hi = std::min(n, at + step);
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (before_key(mid)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

bool card_at(const std::vector<std::string>& cards, size_t at, const char* key)
{
    return at < cards.size() && std::memcmp(cards[at].data(), key, 10) == 0;
}

}  // namespace

bool history_rec_sound(const HistoryRec& rec)
{
    uint32_t d = get_day(rec.day);
    if (d < 1 || d > HISTORY_LAST_DAY || rec.kind > HISTORY_KIND_PRICE) return false;
    for (const auto& p : rec.price)
        if (!std::isfinite(get_price(p))) return false;
    return true;
}

int history_scan(int slot, const std::vector<std::string>& cards,
                 const std::function<void(int card, const HistoryRec& rec)>& each, bool every)
{
    size_t at = 0;  // every card before it sorts before the record's
    uint32_t day = 0;
    int skipped = 0;
    HistoryRec h;
    for (int ok = db_first(slot, &h); ok == 0; ok = db_next(slot, &h)) {
        if (!every && !history_rec_sound(h)) {
            ++skipped;
            continue;
        }
        const char* key = reinterpret_cast<const char*>(&h) + 4;
        uint32_t d = get_day(h.day);
        if (d != day) at = 0;  // a new day starts the cards again
        day = d;
        at = gallop(cards, at, key);
        each(card_at(cards, at, key) ? static_cast<int>(at) : -1, h);
    }
    return skipped;
}

HistoryEntry history_entry(const HistoryRec& rec)
{
    return entry_of(rec);
}

uint32_t history_rec_day(const HistoryRec& rec)
{
    return get_day(rec.day);
}

void history_price_on(const std::vector<HistoryEntry>& entries, uint32_t day, float out[3])
{
    const HistoryEntry* in_force = entries.empty() ? nullptr : &entries.front();
    if (day != HISTORY_BEFORE)
        for (const HistoryEntry& e : entries)
            if (!e.before && e.day <= day) in_force = &e;
    for (int k = 0; k < 3; ++k) out[k] = in_force ? in_force->price[k] : 0.0f;
}

void history_keep_deciding(std::vector<HistoryEntry>& kept, const HistoryEntry& e, uint32_t day)
{
    if (e.before) {
        if (kept.empty()) kept.push_back(e);
        else kept.front() = e;  // the "before" entry goes first
    } else if (kept.empty()) {
        kept.push_back(e);
        if (e.day <= day) kept.push_back(e);
    } else if (e.day <= day) {
        if (kept.size() == 1) kept.push_back(e);
        else kept.back() = e;
    }
}

std::vector<HistoryEntry> history_of(int slot, uint8_t year, const char abbrev[5], uint16_t number, const char type[2],
                                     int* skipped)
{
    CardRec c{};
    card_set_number(c, number);
    std::memcpy(c.type, type, 2);
    std::string card = history_card(year, abbrev, c);
    std::vector<HistoryEntry> out;
    HistoryRec h;
    for (int ok = db_first(slot, &h); ok == 0; ok = db_next(slot, &h)) {
        if (std::memcmp(reinterpret_cast<const char*>(&h) + 4, card.data(), 10) != 0) continue;
        if (!history_rec_sound(h)) {
            if (skipped) ++*skipped;
            continue;
        }
        if (h.kind == HISTORY_KIND_BEFORE) out.insert(out.begin(), entry_of(h));
        else out.push_back(entry_of(h));
    }
    return out;
}

int history_begin(const std::string& dir)
{
    history_end();
    hs.dir = dir;
    if (history_present(dir)) {
        hs.slot = history_open(dir);
        if (hs.slot < 0) {
            int r = hs.slot;
            hs.slot = -1;
            return r;
        }
    }
    hs.taken = true;
    return 0;
}

bool history_taken(const std::string& dir)
{
    return hs.taken && hs.dir == dir;
}

namespace {

// Every card with entries in the file and its last dated day, from one
// pass: the distinct cards day by day (a day's records are in card order,
// and the cards new on a day are merged in at its end), then their days.
void index_file()
{
    std::vector<std::string> fresh;
    auto merge = [&] {
        std::vector<std::string> all;
        all.reserve(hs.known.size() + fresh.size());
        std::merge(hs.known.begin(), hs.known.end(), fresh.begin(), fresh.end(), std::back_inserter(all));
        hs.known.swap(all);
        fresh.clear();
    };
    size_t at = 0;
    uint32_t day = 0;
    HistoryRec h;
    for (int ok = db_first(hs.slot, &h); ok == 0; ok = db_next(hs.slot, &h)) {
        const char* key = reinterpret_cast<const char*>(&h) + 4;
        if (get_day(h.day) != day) {
            if (!fresh.empty()) merge();
            at = 0;
            day = get_day(h.day);
        }
        at = gallop(hs.known, at, key);
        if (!card_at(hs.known, at, key) && (fresh.empty() || fresh.back().compare(0, 10, key, 10) != 0))
            fresh.emplace_back(key, 10);
    }
    if (!fresh.empty()) merge();
    hs.latest.assign(hs.known.size(), 0);
    history_scan(hs.slot, hs.known, [](int card, const HistoryRec& rec) {
        if (card >= 0 && rec.kind == HISTORY_KIND_PRICE) hs.latest[static_cast<size_t>(card)] = get_day(rec.day);
    });
    hs.indexed = true;
    hs.probed.clear();
}

// Look-ups cost about a sector's read per record compared; a pass reads
// the file's records in order, about a sector's read per 150 of them.
bool probes_too_dear()
{
    return hs.probes > db_count(hs.slot) / 150 + 64;
}

// Searches the first record at or after key (15 bytes) into h; false past the end.
bool seek_at(const HistoryRec& key, HistoryRec& h)
{
    db_find(hs.slot, &key, &h);
    long long n = db_count(hs.slot);
    int steps = 1;
    for (long long c = n; c > 1; c /= 2) ++steps;
    hs.probes += steps;
    return db_pos(hs.slot) < n;
}

// The file's i-th latest day, learnt from its end one day at a time (the
// day before a day is that of the record before its first); false when
// the file has no more days.
bool day_back(size_t i, uint32_t& day)
{
    while (hs.days.size() <= i && !hs.days_known) {
        HistoryRec h;
        bool ok;
        if (hs.days.empty()) {
            ok = db_last(hs.slot, &h) == 0;
        } else {
            HistoryRec key{};
            put_day(key.day, hs.days.back());
            seek_at(key, h);
            ok = db_prev(hs.slot, &h) == 0;
        }
        if (ok) hs.days.push_back(get_day(h.day));
        else hs.days_known = true;
    }
    if (i >= hs.days.size()) return false;
    day = hs.days[i];
    return true;
}

// Whether the file holds entries of card, and its last dated day, by a
// look-up of the card in each day, the latest first; false when that
// grew dearer than one pass over the file.
bool probe(const std::string& card, std::pair<bool, uint32_t>& found)
{
    found = {false, 0};
    uint32_t d;
    for (size_t i = 0; day_back(i, d); ++i) {
        if (probes_too_dear()) return false;
        HistoryRec key{}, h;
        put_day(key.day, d);
        std::memcpy(reinterpret_cast<char*>(&key) + 4, card.data(), 10);
        for (bool ok = seek_at(key, h); ok; ok = db_next(hs.slot, &h) == 0) {
            if (get_day(h.day) != d || std::memcmp(reinterpret_cast<const char*>(&h) + 4, card.data(), 10) != 0) break;
            found.first = true;
            if (h.kind == HISTORY_KIND_PRICE && history_rec_sound(h)) {
                found.second = d;
                return true;
            }
        }
    }
    return !probes_too_dear();
}

// Whether the file held entries of card when it was taken, and its last
// dated day: looked up while that is cheaper than one pass over it.
std::pair<bool, uint32_t> in_file(const std::string& card)
{
    if (hs.slot < 0) return {false, 0};
    if (!hs.indexed) {
        if (auto it = hs.probed.find(card); it != hs.probed.end()) return it->second;
        std::pair<bool, uint32_t> found;
        if (!probes_too_dear() && probe(card, found)) return hs.probed[card] = found;
        index_file();
    }
    auto it = std::lower_bound(hs.known.begin(), hs.known.end(), card);
    if (it == hs.known.end() || *it != card) return {false, 0};
    return {true, hs.latest[static_cast<size_t>(it - hs.known.begin())]};
}

// The last dated day of a card with entries (kept or noted); 0 without.
uint32_t latest_of(const std::string& card, bool& has)
{
    auto [had, day] = in_file(card);
    has = had;
    for (const auto* m : {&hs.added, &hs.noted_cards})
        if (auto a = m->find(card); a != m->end()) {
            has = true;
            day = std::max(day, a->second);
        }
    return day;
}

void note_card(const std::string& card, uint32_t day)
{
    uint32_t& d = hs.noted_cards[card];
    d = std::max(d, day);
}

}  // namespace

void history_note(const DirEntry& set, const CardRec& before, const CardRec& after, uint32_t day, bool made_new)
{
    std::string card = history_card(set.year, set.abbrev, after);
    bool has;
    latest_of(card, has);
    if (!made_new && !has) {
        HistoryRec b = make_rec(set, before, day, HISTORY_KIND_BEFORE);
        hs.noted[key_of(b)] = b;
    }
    note_card(card, day);
    HistoryRec h = make_rec(set, after, day, HISTORY_KIND_PRICE);
    hs.noted[key_of(h)] = h;
}

uint32_t history_latest(const DirEntry& set, const CardRec& card)
{
    bool has;
    return latest_of(history_card(set.year, set.abbrev, card), has);
}

void history_note_past(const DirEntry& set, const CardRec& card, const float prices[3], uint32_t day)
{
    CardRec priced = card;
    std::array<bool, 3> missing{};
    for (int k = 0; k < 3; ++k) {
        missing[k] = prices[k] < 0;
        if (!missing[k]) card_set_price(priced, k, prices[k]);
    }
    note_card(history_card(set.year, set.abbrev, card), day);
    HistoryRec h = make_rec(set, priced, day, HISTORY_KIND_PRICE);
    hs.noted[key_of(h)] = h;
    if (missing[0] || missing[1] || missing[2]) hs.fill[key_of(h)] = missing;
}

namespace {

// The conditions not given of noted past prices take those in force on
// their day (history_price_on's rule), from one pass over the file.
void fill_past()
{
    std::vector<std::string> cards;
    for (const auto& [k, missing] : hs.fill) cards.push_back(k.substr(4, 10));
    std::sort(cards.begin(), cards.end());
    cards.erase(std::unique(cards.begin(), cards.end()), cards.end());
    std::vector<std::vector<HistoryEntry>> deciding(cards.size());  // the first entry, and the last dated by the day
    uint32_t day = get_day(reinterpret_cast<const HistoryRec*>(hs.fill.begin()->first.data())->day);
    history_scan(hs.slot, cards, [&](int card, const HistoryRec& rec) {
        if (card >= 0) history_keep_deciding(deciding[static_cast<size_t>(card)], entry_of(rec), day);
    });
    for (const auto& [k, missing] : hs.fill) {
        HistoryRec& h = hs.noted[k];
        size_t i = static_cast<size_t>(std::lower_bound(cards.begin(), cards.end(), k.substr(4, 10)) - cards.begin());
        float in_force[3];
        history_price_on(deciding[i], get_day(h.day), in_force);
        for (int k2 = 0; k2 < 3; ++k2)
            if (missing[static_cast<size_t>(k2)]) put_price(h.price[k2], in_force[k2]);
    }
    hs.fill.clear();
}

}  // namespace

bool history_pending()
{
    return !hs.noted.empty();
}

int history_write()
{
    if (hs.lost) return -1;
    std::vector<HistoryRec> added;
    added.reserve(hs.noted.size());
    if (hs.slot < 0) {
        // The first entries make the file.
        for (const auto& [k, h] : hs.noted) added.push_back(h);
        return db_create_with(history_def(hs.dir), added.data(), static_cast<int>(added.size()));
    }
    if (!hs.fill.empty()) fill_past();
    HistoryRec found;
    for (const auto& [k, h] : hs.noted) {
        if (db_find(hs.slot, &h, &found) != 0) added.push_back(h);
        else if (db_update(hs.slot, &h) != 0) return -1;
    }
    return added.empty() ? 0 : db_insert_all(hs.slot, added.data(), static_cast<int>(added.size()));
}

void history_kept()
{
    for (const auto& [card, day] : hs.noted_cards) {
        uint32_t& d = hs.added[card];
        d = std::max(d, day);
    }
    hs.noted_cards.clear();
    bool made = hs.slot < 0 && !hs.noted.empty();
    hs.noted.clear();
    // A file made by the transaction is opened for the next one.
    if (made) {
        hs.slot = history_open(hs.dir);
        hs.lost = hs.slot < 0;
    }
}

void history_dropped()
{
    hs.fill.clear();
    hs.noted_cards.clear();
    hs.noted.clear();
}

int history_end()
{
    int r = hs.slot >= 0 ? db_close(hs.slot) : 0;
    hs = HistoryState{};
    return r == 0 ? 0 : -1;
}

void history_reset()
{
    hs = HistoryState{};
}

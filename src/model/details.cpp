// The details file.
#include "model/details.h"
#include "model/history.h"

#include "dates/utf8.h"
#include "store/le.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace {

// Keeps extra details about cards in a file of their own per folder, with year, set abbreviation,
// card number and type as the key. Changes are first noted in memory, where details_find already
// sees them; details_write carries them into the file, and details_kept or details_dropped then
// clears the notes. details_begin picks the folder and comes before all of that, details_end
// closes it. One table describes the fields, so reading, setting and checking a record follow the
// same rules.
struct DetailsState {
    DetailRec buffer;  // the record buffer of the file's definition
    std::string dir;   // the folder whose details are taken
    int slot = -1;     // its file, open while taken (-1: none yet)
    bool lost = false;  // a file it made could not be opened again: no more writes
    bool taken = false;
    std::map<std::string, DetailRec> noted;  // by key; a blank record removes
    std::set<std::string> removed_sets;      // year and abbreviation (6 bytes)
};
// details_def hands out the address of ds.buffer, so the state is reset by assigning to ds and
// stays in one place.
DetailsState ds;

// Texts are padded with NULs. A day is four bytes, highest byte first, and a price eight bytes
// holding signed cents.
enum class Kind : uint8_t { ascii, utf8, day, price };

// name is the field's identifier and words its wording in messages; offset and size locate its
// bytes in a DetailRec.
struct FieldDesc {
    const char* name;
    const char* words;
    Kind kind;
    size_t offset, size;
};

// clang-format off
constexpr FieldDesc kFields[DETAIL_FIELD_COUNT] = {
    {"printed_number", "printed number", Kind::ascii, offsetof(DetailRec, printed), sizeof DetailRec::printed},
    {"full_name", "full name", Kind::utf8, offsetof(DetailRec, full_name), sizeof DetailRec::full_name},
    {"team", "team", Kind::utf8, offsetof(DetailRec, team), sizeof DetailRec::team},
    {"grader", "grader", Kind::ascii, offsetof(DetailRec, grader), sizeof DetailRec::grader},
    {"grade", "grade", Kind::ascii, offsetof(DetailRec, grade), sizeof DetailRec::grade},
    {"certificate", "certificate number", Kind::ascii, offsetof(DetailRec, certificate), sizeof DetailRec::certificate},
    {"purchase_date", "purchase date", Kind::day, offsetof(DetailRec, purchase_day), 4},
    {"purchase_price", "purchase price", Kind::price, offsetof(DetailRec, purchase_price), 8},
    {"location", "location", Kind::utf8, offsetof(DetailRec, location), sizeof DetailRec::location},
    {"note", "note", Kind::utf8, offsetof(DetailRec, note), sizeof DetailRec::note},
    {"graded_price", "graded price", Kind::price, offsetof(DetailRec, graded_price), 8},
};
// clang-format on

const FieldDesc& desc(DetailField f)
{
    // The enum value is the index, so kFields must keep the order of DetailField.
    return kFields[static_cast<size_t>(f)];
}

uint8_t* at(DetailRec& d, const FieldDesc& f)
{
    return reinterpret_cast<uint8_t*>(&d) + f.offset;
}

const uint8_t* at(const DetailRec& d, const FieldDesc& f)
{
    return reinterpret_cast<const uint8_t*>(&d) + f.offset;
}

std::string text_of(const DetailRec& d, const FieldDesc& f)
{
    const char* p = reinterpret_cast<const char*>(at(d, f));
    // A text that fills its field has no NUL, so the field's size bounds the search.
    return std::string(p, strnlen(p, f.size));
}

int64_t price_of(const uint8_t* p)
{
    // The cast brings back the sign, which tells "no price" from an amount.
    return static_cast<int64_t>(le_get(p, 8));
}

uint32_t day_of(const uint8_t* p)
{
    // Highest byte first: day 45000 is stored as 00 00 AF C8, so comparing the bytes also compares
    // the dates.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

void put_day(uint8_t* p, uint32_t day)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(day >> (24 - 8 * i));
}

bool ascii_ok(const std::string& s)
{
    // Bytes from 0x80 up fail whether char is signed or not: as negative values they are below
    // 0x20, otherwise above 0x7E.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Well-formed UTF-8 without control characters (C0, DEL or C1).
bool utf8_text_ok(const std::string& s)
{
    // Decoding follows the validity test, so the loop sees characters of well-formed text.
    if (!utf8_valid(s)) return false;
    for (char32_t cp : utf8_decode(s))
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
    return true;
}

// Why a text does not suit a field; "" when it does.
std::string text_refusal(const FieldDesc& f, const std::string& s)
{
    if (f.kind == Kind::ascii && !ascii_ok(s))
        return std::string("the ") + f.words + " holds a character other than printable ASCII";
    if (f.kind == Kind::utf8 && !utf8_text_ok(s))
        return std::string("the ") + f.words + " is not UTF-8 text of printable characters";
    // The limit is in bytes for both kinds, so a UTF-8 field holds fewer characters once some of
    // them take two bytes or more.
    if (s.size() > f.size) {
        const char* unit = f.kind == Kind::ascii ? " characters" : " bytes of UTF-8";
        return std::string("the ") + f.words + " is longer than " + std::to_string(f.size) + unit;
    }
    return "";
}

std::string key_of(const DetailRec& d)
{
    // The key is the start of the record itself, so the key fields must stay first in DetailRec
    // and in this order.
    return std::string(reinterpret_cast<const char*>(&d), DETAILS_KEY_LENGTH);
}

std::string set_prefix(const DirEntry& set)
{
    // Year and abbreviation are the first six bytes of a card's key, so this prefix matches all
    // cards of the set.
    std::string k(1, static_cast<char>(set.year));
    k.append(set.abbrev, 5);
    return k;
}

// A noted change or kept record of the card: 1 has details, 0 has none, -1 not noted.
int noted_state(const std::string& key, DetailRec& out)
{
    // A note on the card outranks the removal of its set: details noted after the removal count as
    // present. out is written just when there is a note.
    auto it = ds.noted.find(key);
    if (it != ds.noted.end()) {
        out = it->second;
        return detail_blank(out) ? 0 : 1;
    }
    if (ds.removed_sets.count(key.substr(0, 6))) return 0;
    return -1;
}

}  // namespace

const char* detail_field_name(DetailField f)
{
    return desc(f).name;
}

const char* detail_field_words(DetailField f)
{
    return desc(f).words;
}

size_t detail_field_size(DetailField f)
{
    const FieldDesc& d = desc(f);
    // Days and prices have no text size, so they give 0.
    return d.kind == Kind::ascii || d.kind == Kind::utf8 ? d.size : 0;
}

DetailRec detail_for(uint8_t year, const char abbrev[5], const CardRec& card)
{
    DetailRec d{};
    d.year = year;
    std::memcpy(d.abbrev, abbrev, 5);
    std::memcpy(d.number, card.number, 2);
    std::memcpy(d.type, card.type, 2);
    // Zero is a valid price, so an empty record needs this mark in both price fields; zero bytes
    // do for all the others.
    le_put(d.purchase_price, static_cast<uint64_t>(DETAIL_NO_PRICE), 8);
    le_put(d.graded_price, static_cast<uint64_t>(DETAIL_NO_PRICE), 8);
    return d;
}

DetailRec detail_for(const DirEntry& set, const CardRec& card)
{
    return detail_for(set.year, set.abbrev, card);
}

bool detail_blank(const DetailRec& d)
{
    // Compares the bytes behind the key with those of a fresh record. The card passed in does not
    // matter, since the key is left out.
    DetailRec none = detail_for(d.year, d.abbrev, CardRec{});
    return std::memcmp(reinterpret_cast<const char*>(&d) + DETAILS_KEY_LENGTH,
                       reinterpret_cast<const char*>(&none) + DETAILS_KEY_LENGTH,
                       sizeof d - DETAILS_KEY_LENGTH) == 0;
}

std::string detail_card(const DetailRec& d)
{
    return key_of(d);
}

std::string_view detail_text(const DetailRec& d, DetailField f)
{
    const FieldDesc& fd = desc(f);
    if (fd.kind == Kind::day || fd.kind == Kind::price) return {};
    const char* p = reinterpret_cast<const char*>(at(d, fd));
    // The view points into d and holds as long as d lives and is not changed.
    return {p, strnlen(p, fd.size)};
}

std::string detail_get(const DetailRec& d, DetailField f)
{
    const FieldDesc& fd = desc(f);
    switch (fd.kind) {
    case Kind::day: {
        uint32_t day = day_of(at(d, fd));
        // Day 0 stands for no date and reads as an empty text.
        return day == 0 ? "" : history_day_text(day);
    }
    case Kind::price: return detail_price_text(price_of(at(d, fd)));
    default: return text_of(d, fd);
    }
}

std::string detail_set(DetailRec& d, DetailField f, const std::string& text)
{
    const FieldDesc& fd = desc(f);
    // Blanks at the end are dropped first, so a field of nothing but blanks is stored as empty. A
    // refusal returns before anything is written, leaving d as it was.
    std::string t = text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    switch (fd.kind) {
    case Kind::day: {
        uint32_t day = 0;
        if (!t.empty() && !history_parse_day(t, day))
            return std::string("the ") + fd.words + " " + t + " is not a date from 1900-01-01 to 2155-12-31 (YYYY-MM-DD)";
        put_day(at(d, fd), day);
        return "";
    }
    case Kind::price: {
        int64_t cents;
        if (!detail_parse_price(t, cents))
            return std::string("the ") + fd.words + " " + t +
                   " is not an amount from 0 to 99999999.99 (digits, up to two decimals)";
        le_put(at(d, fd), static_cast<uint64_t>(cents), 8);
        return "";
    }
    default: {
        std::string why = text_refusal(fd, t);
        if (!why.empty()) return why;
        // The whole field is cleared first: the rest of a longer old text would make detail_fault
        // complain and detail_blank miss an emptied record.
        std::memset(at(d, fd), 0, fd.size);
        std::memcpy(at(d, fd), t.data(), t.size());
        return "";
    }
    }
}

bool detail_parse_price(const std::string& text, int64_t& cents)
{
    // No text means no price, which differs from "0", a price of nothing.
    if (text.empty()) {
        cents = DETAIL_NO_PRICE;
        return true;
    }
    size_t point = text.find('.');
    // Without a point find gives npos, and the whole text is taken.
    std::string whole = text.substr(0, point);
    std::string frac = point == std::string::npos ? "" : text.substr(point + 1);
    auto digits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // One side of the point may be missing: ".5" is 50 cents and "5." is 500, but "." alone is
    // refused, as is "1.234".
    if ((whole.empty() && frac.empty()) || !digits(whole) || !digits(frac) || frac.size() > 2) return false;
    // Leading zeros go before the digits are counted, so "000000012" passes as 12. A text of zeros
    // alone becomes empty and counts as 0 below.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    // Eight digits at most also keeps stoll within its range.
    if (whole.size() > 8) return false;
    // Fills up to two places, so "12.5" becomes 12 * 100 + 50 = 1250 cents; without it the 5 would
    // count as 5 cents.
    frac.resize(2, '0');
    int64_t v = (whole.empty() ? 0 : std::stoll(whole)) * 100 + std::stoll(frac);
    if (v > DETAIL_PRICE_MAX) return false;
    cents = v;
    return true;
}

std::string detail_price_text(int64_t cents)
{
    // Negative values, the mark for no price among them, give an empty text. Otherwise 1205 gives
    // "12.05".
    if (cents < 0) return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
    return buf;
}

int64_t detail_purchase_price(const DetailRec& d)
{
    return price_of(d.purchase_price);
}

int64_t detail_graded_price(const DetailRec& d)
{
    return price_of(d.graded_price);
}

uint32_t detail_purchase_day(const DetailRec& d)
{
    return day_of(d.purchase_day);
}

std::string detail_fault(const DetailRec& d)
{
    // details_write stores no blank record, so one found in the file is a fault.
    if (detail_blank(d)) return "a record of no details";
    for (const FieldDesc& f : kFields) {
        switch (f.kind) {
        case Kind::day: {
            uint32_t day = day_of(at(d, f));
            if (day > HISTORY_LAST_DAY) return std::string("the ") + f.words + " is no day from 1900 to 2155";
            break;
        }
        case Kind::price: {
            int64_t p = price_of(at(d, f));
            if (p != DETAIL_NO_PRICE && (p < 0 || p > DETAIL_PRICE_MAX))
                return std::string("the ") + f.words + " is no amount from 0 to 99999999.99";
            break;
        }
        default: {
            std::string t = text_of(d, f);
            std::string why = text_refusal(f, t);
            if (!why.empty()) return why;
            const char* p = reinterpret_cast<const char*>(at(d, f));
            // Records are compared byte by byte elsewhere, so bytes behind the NUL would make
            // equal texts differ.
            if (std::any_of(p + t.size(), p + f.size, [](char c) { return c != 0; }))
                return std::string("the ") + f.words + " has bytes behind its end";
            break;
        }
        }
    }
    return "";
}

std::string detail_card_of_printed(const std::string& printed, uint16_t& number, char type[2])
{
    // The last run of digits is the card number, and the first two letters outside it are the
    // type, in upper case: "T87-45a" gives 45 and "TA". number and type are not touched when the
    // text is refused.
    size_t end = printed.find_last_of("0123456789");
    if (end == std::string::npos) return "the printed number " + printed + " holds no card number (no digit)";
    size_t start = printed.find_last_not_of("0123456789", end);
    start = start == std::string::npos ? 0 : start + 1;
    std::string digits = printed.substr(start, end + 1 - start);
    // Stops short of the last digit, so "000" leaves "0" for stol to read.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // The length is tested first, which keeps stol from overflowing on a long run of digits.
    if (digits.size() > 5 || std::stol(digits) > 65535)
        return "the printed number " + printed + " gives a card number past 65535";
    number = static_cast<uint16_t>(std::stol(digits));
    std::string letters;
    for (size_t i = 0; i < printed.size() && letters.size() < 2; ++i) {
        char c = printed[i];
        if (i >= start && i <= end) continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') letters += c;
    }
    // A missing letter becomes a blank: "12b" gives the type "B ".
    letters.resize(2, ' ');
    std::memcpy(type, letters.data(), 2);
    return "";
}

DbDef details_def(const std::string& dir)
{
    DbDef def{};
    // The folder is put directly before the file name, so dir is empty or ends with its separator.
    std::snprintf(def.name, sizeof def.name, "%s%s", dir.c_str(), DETAILS_FILE);
    def.key_offset = 0;
    def.key_type = 1;
    def.key_length = DETAILS_KEY_LENGTH;
    def.record_length = sizeof(DetailRec);
    def.buffer = &ds.buffer;
    return def;
}

bool details_present(const std::string& dir)
{
    struct stat st;
    // lstat does not follow links, so a link that leads nowhere still counts as present and is
    // then turned down by details_open.
    return lstat(details_def(dir).name, &st) == 0;
}

int details_open(const std::string& dir)
{
    struct stat st;
    DbDef def = details_def(dir);
    if (lstat(def.name, &st) != 0) return -1;
    // A symbolic link, or a file with a second hard link, is refused, since writing through it
    // would change a file that is also reached under another name.
    if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) return DETAILS_NOT_OWN;
    return db_open(def);
}

int details_check(int slot, const std::function<bool(const DetailRec&)>& names_card,
                  const std::function<void(int32_t record, const std::string& what)>& fault)
{
    int faults = 0;
    DetailRec d;
    int32_t n = 0;
    // n counts the records from 0 in the order they are read, faulty or not, and is the number
    // handed to fault.
    for (int ok = db_first(slot, &d); ok == 0; ok = db_next(slot, &d), ++n) {
        std::string why = detail_fault(d);
        // The card is looked up just for a record whose own contents are in order, so a record
        // reports one fault at most.
        if (why.empty() && !names_card(d)) why = "the details name a card that its set does not hold";
        if (why.empty()) continue;
        fault(n, why);
        ++faults;
    }
    return faults;
}

int details_begin(const std::string& dir)
{
    // Closes the folder taken before and drops its unwritten notes.
    details_end();
    ds.dir = dir;
    if (details_present(dir)) {
        ds.slot = details_open(dir);
        if (ds.slot < 0) {
            int r = ds.slot;
            // The error goes to the caller, while slot returns to -1 and taken stays false, so
            // details_taken does not claim the folder.
            ds.slot = -1;
            return r;
        }
    }
    // A folder without a details file is taken too; slot stays -1 until the first details make the
    // file.
    ds.taken = true;
    return 0;
}

bool details_taken(const std::string& dir)
{
    return ds.taken && ds.dir == dir;
}

bool details_find(const DirEntry& set, const CardRec& card, DetailRec& out)
{
    // out holds the card's key and empty details even when the answer is false, which
    // details_note_move relies on.
    out = detail_for(set, card);
    std::string key = key_of(out);
    // Notes come before the file, so a change not yet written is already seen here.
    int noted = noted_state(key, out);
    if (noted >= 0) {
        if (noted == 0) out = detail_for(set, card);
        return noted == 1;
    }
    DetailRec found;
    if (ds.slot >= 0 && db_find(ds.slot, key.data(), &found) == 0) {
        out = found;
        return true;
    }
    return false;
}

void details_note(const DetailRec& d)
{
    // A later note on the same card replaces the earlier one, so one entry per card is left to
    // write.
    ds.noted[key_of(d)] = d;
}

void details_note_remove(const DirEntry& set, const CardRec& card)
{
    // A record without details stands for removal; details_write deletes the card's record when it
    // meets one.
    details_note(detail_for(set, card));
}

void details_note_remove_set(const DirEntry& set)
{
    std::string prefix = set_prefix(set);
    // The map is sorted by key, so the set's notes stand together from the first key not below the
    // prefix. They must go, or details_write would put them back after removing the set.
    for (auto it = ds.noted.lower_bound(prefix); it != ds.noted.end() && it->first.compare(0, 6, prefix) == 0;)
        it = ds.noted.erase(it);
    ds.removed_sets.insert(prefix);
}

bool details_note_move(const DirEntry& from_set, const CardRec& from, const DirEntry& to_set, const CardRec& to)
{
    DetailRec d, there;
    // Nothing to move counts as success. If the target card has details already, the answer is
    // false and nothing is noted.
    if (!details_find(from_set, from, d)) return true;
    if (details_find(to_set, to, there)) return false;
    DetailRec moved = d;
    std::memcpy(&moved, &there, DETAILS_KEY_LENGTH);  // there holds the new key
    details_note_remove(from_set, from);
    details_note(moved);
    return true;
}

bool details_pending()
{
    return !ds.noted.empty() || !ds.removed_sets.empty();
}

int details_write()
{
    // The file exists but has no slot, so going on would take the path that creates it.
    if (ds.lost) return -1;
    std::vector<DetailRec> added;
    added.reserve(ds.noted.size());
    if (ds.slot < 0) {
        // The first details make the file.
        for (const auto& [k, d] : ds.noted)
            if (!detail_blank(d)) added.push_back(d);
        // Removals alone do not create a file.
        if (added.empty()) return 0;
        return db_create_with(details_def(ds.dir), added.data(), static_cast<int>(added.size()));
    }
    // Whole sets go first. Notes still present for such a set were made after its removal, and the
    // loop below must be able to store them.
    for (const std::string& prefix : ds.removed_sets) {
        // Four NULs complete the ten-byte key and make it the lowest one the set can have.
        std::string low = prefix + std::string(4, '\0');
        for (;;) {
            // The search is for the place, not the result: it should leave the position and the
            // record buffer at the first record not below low. It is repeated after every
            // deletion, until the end of the file or a record of another set.
            db_exists(ds.slot, low.data());
            int32_t pos = db_pos(ds.slot);
            if (pos >= db_count(ds.slot) || std::memcmp(&ds.buffer, prefix.data(), 6) != 0) break;
            if (db_delete(ds.slot) != 0) return -1;
        }
    }
    DetailRec found;
    for (const auto& [k, d] : ds.noted) {
        // db_delete and db_update are given no key, so they act on the record this search has just
        // reached; no other search may come between.
        bool there = db_find(ds.slot, k.data(), &found) == 0;
        if (there && detail_blank(d)) {
            if (db_delete(ds.slot) != 0) return -1;
        } else if (there) {
            // A record whose bytes are unchanged is not written again.
            if (std::memcmp(&found, &d, sizeof d) != 0 && db_update(ds.slot, &d) != 0) return -1;
        } else if (!detail_blank(d)) {
            // New records are collected in key order and inserted in one call after the loop. A
            // removal of a card that the file does not hold needs nothing.
            added.push_back(d);
        }
    }
    return added.empty() ? 0 : db_insert_all(ds.slot, added.data(), static_cast<int>(added.size()));
}

void details_kept()
{
    bool made = false;
    // Worked out before the notes are cleared: without a slot, at least one note with details
    // means that details_write created the file.
    if (ds.slot < 0)
        for (const auto& [k, d] : ds.noted) made = made || !detail_blank(d);
    ds.noted.clear();
    ds.removed_sets.clear();
    // A file made by the transaction is opened for the next one.
    if (made) {
        ds.slot = details_open(ds.dir);
        // If the new file cannot be opened, later writes are refused until the state is reset.
        ds.lost = ds.slot < 0;
    }
}

void details_dropped()
{
    // Forgets the notes without touching the file or the slot, so details_find answers from the
    // file again.
    ds.noted.clear();
    ds.removed_sets.clear();
}

int details_end()
{
    int r = ds.slot >= 0 ? db_close(ds.slot) : 0;
    // The state is cleared even when closing fails, and notes not yet written go with it.
    ds = DetailsState{};
    return r == 0 ? 0 : -1;
}

void details_reset()
{
    // Closes nothing: the slot is merely forgotten, while details_end is the call that closes the
    // file.
    ds = DetailsState{};
}

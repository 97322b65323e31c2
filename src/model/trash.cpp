// The trash file.
#include "model/trash.h"
#include "model/history.h"

#include "dates/dates.h"
#include "store/le.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// The one trash in use, with its open file. A value-initialised TrashState means that nothing is
// taken, which is how trash_end and trash_reset leave it.
struct TrashState {
    TrashRec buffer;  // the record buffer of the file's definition
    CardRec card;     // the record buffer of a card data file read for a delete
    std::string dir;  // the folder whose trash is taken
    int slot = -1;    // its file, open while taken (-1: none yet)
    bool lost = false;  // a file it made could not be opened again: no more deletes
    // Kept apart from slot because a folder without a trash file can be taken too; its slot is -1
    // until a deletion makes the file.
    bool taken = false;
};
TrashState ts;

uint32_t get_be32(const uint8_t* p)
{
    // Each byte is widened before the shift: as a plain int, a first byte of 0x80 or more would be
    // moved into the sign bit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

void put_be32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

bool zeros(const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::all_of(b, b + n, [](uint8_t c) { return c == 0; });
}

bool key_before(const TrashRec& a, const TrashRec& b)
{
    // Works on raw bytes from the start of the record. The deletion number compares as a number
    // because it is stored high byte first.
    return std::memcmp(&a, &b, TRASH_KEY_LENGTH) < 0;
}

TrashRec record_of(const DirEntry& set, uint8_t kind)
{
    // Starts from zeros, since trash_fault demands zeros in the parts a record does not use.
    // Number and time are filled in later by put_deletion.
    TrashRec r{};
    r.year = set.year;
    std::memcpy(r.abbrev, set.abbrev, 5);
    r.kind = kind;
    r.set = set;
    return r;
}

TrashRec card_record(const DirEntry& set, const CardRec& card, uint8_t kind)
{
    TrashRec r = record_of(set, kind);
    std::memcpy(r.number, card.number, 2);
    std::memcpy(r.type, card.type, 2);
    r.card = card;
    DetailRec d;
    // The details are copied only when there are some, so the field stays zero without the flag.
    // The delete functions build these records before they note the removal of the details.
    if (details_find(set, card, d)) {
        r.flags = TRASH_HAS_DETAILS;
        r.details = d;
    }
    return r;
}

// The records of one deletion into the taken trash, in the caller's open
// transaction, numbered after the last deletion there and timed by the
// clock. The first deletion makes the file.
int put_deletion(std::vector<TrashRec>& recs)
{
    uint32_t seq = 1;
    if (ts.lost) return -1;
    // The last record in key order carries the highest number: after deletion 7 comes 8. With no
    // file, or an empty one, the number stays 1.
    if (ts.slot >= 0 && db_last(ts.slot, &ts.buffer) == 0) seq = trash_seq(ts.buffer) + 1;
    if (seq == 0) return -1;  // every number used: the trash must be emptied first
    long long now = clock_seconds(clock_read());
    // Every record of a deletion gets the same number and time; trash_check reports a deletion
    // where they differ in time.
    for (TrashRec& r : recs) {
        put_be32(r.seq, seq);
        le_put(r.time, static_cast<uint64_t>(now), 8);
    }
    // The records go to the store in key order, whatever order the caller gathered them in.
    std::sort(recs.begin(), recs.end(), key_before);
    int count = static_cast<int>(recs.size());
    if (ts.slot >= 0) return db_insert_all(ts.slot, recs.data(), count);
    return db_create_with(trash_def(ts.dir), recs.data(), count);
}

// Commits the caller's transaction, or rolls it back when ok is false; the
// details are kept or dropped with it. A trash made by the transaction is
// opened for the next delete.
int finish(bool ok)
{
    // Commits only when all steps before succeeded. A failed commit counts as failure, and the
    // rollback runs only if a transaction is still open.
    ok = ok && db_commit() == 0;
    if (!ok && db_in_transaction()) db_rollback();
    // The noted changes of the details must follow the outcome, or they would no longer agree with
    // the file.
    if (ok) details_kept();
    else details_dropped();
    // Runs after the commit, when the new file stands. If opening it fails, the deletion still
    // counts as done and 0 is returned, but lost makes put_deletion refuse: with slot at -1 it
    // would otherwise create the file anew over the records just written.
    if (ok && ts.slot < 0) {
        ts.slot = trash_open(ts.dir);
        ts.lost = ts.slot < 0;
        if (ts.lost) ts.slot = -1;
    }
    return ok ? 0 : -1;
}

}  // namespace

uint32_t trash_seq(const TrashRec& r)
{
    return get_be32(r.seq);
}

long long trash_time(const TrashRec& r)
{
    return static_cast<long long>(le_get(r.time, 8));
}

std::string trash_time_text(long long seconds)
{
    // Division rounds towards zero, so times before 1970 need the correction below: -1 gives day 0
    // and rest -1, then day -1 and rest 86399, which is 1969-12-31 23:59:59.
    long long days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Moves from days since 1970 to the history's day numbers, where 1970-01-01 is 25568.
    long long day = days + history_day(1970, 1, 1);
    char buf[48];
    // A time outside the years the history's dates cover is shown as its bare number of seconds.
    if (day < 1 || day > HISTORY_LAST_DAY) {
        std::snprintf(buf, sizeof buf, "%lld", seconds);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%s %02lld:%02lld:%02lld", history_day_text(static_cast<uint32_t>(day)).c_str(),
                  rest / 3600, rest / 60 % 60, rest % 60);
    return buf;
}

std::string trash_card_key(const TrashRec& r)
{
    // Skips the four bytes of the deletion number; the ten behind it are year, abbreviation,
    // number and type, as in history_card.
    return std::string(reinterpret_cast<const char*>(&r) + 4, 10);
}

DbDef trash_def(const std::string& dir)
{
    DbDef def{};
    std::snprintf(def.name, sizeof def.name, "%s%s", dir.c_str(), TRASH_FILE);
    def.key_offset = 0;
    def.key_type = 1;  // bytewise: the big-endian sequence, set, card
    def.key_length = TRASH_KEY_LENGTH;
    def.record_length = sizeof(TrashRec);
    // All definitions made here share this one buffer.
    def.buffer = &ts.buffer;
    return def;
}

bool trash_present(const std::string& dir)
{
    struct stat st;
    // lstat does not follow links, so a link that leads nowhere counts as present.
    return lstat(trash_def(dir).name, &st) == 0;
}

int trash_open(const std::string& dir)
{
    struct stat st;
    // Refuses a symbolic link and a regular file with a second name. A missing file goes on to
    // db_open, whose ENOENT the callers look for.
    DbDef def = trash_def(dir);
    // Whether there is a file at all is the store's to say (its file system).
    if (lstat(def.name, &st) == 0 && (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)))
        return TRASH_NOT_OWN;
    return db_open(def);
}

int trash_read(const std::string& dir, std::vector<TrashRec>& out)
{
    out.clear();
    int slot = trash_open(dir);
    // A missing file is an empty trash, not a failure. The result is tested before the error
    // number because TRASH_NOT_OWN is returned without asking the store.
    if (slot == -1 && db_errno() == ENOENT) return 0;
    if (slot < 0) return slot;
    TrashRec r;
    for (int ok = db_first(slot, &r); ok == 0; ok = db_next(slot, &r)) out.push_back(r);
    db_close(slot);
    return 0;
}

// Tells the first fault found, or an empty text. The order matters: the kind must be known before
// the flags can be judged, and the flags before the card and the details.
std::string trash_fault(const TrashRec& r)
{
    if (trash_seq(r) == 0) return "deletion number 0";
    if (r.set.year != r.year || std::memcmp(r.set.abbrev, r.abbrev, 5) != 0)
        return "the key's set is not the record's set";
    bool set = r.kind == TRASH_SET;
    if (!set && r.kind != TRASH_CARD && r.kind != TRASH_SET_CARD) return "an unknown kind " + std::to_string(r.kind);
    uint8_t known = set ? TRASH_HAD_FILE | TRASH_HEADER : TRASH_HAS_DETAILS;
    if (r.flags & ~known) return "an unknown flag";
    if (set) {
        // Number and type together, four bytes in a row.
        if (!zeros(r.number, 4)) return "a set's record with a card in its key";
        if ((r.flags & TRASH_HEADER) && !(r.flags & TRASH_HAD_FILE)) return "a header record without its card data file";
        // With the flag the card must be a header record; without it the whole card must be zero.
        if ((r.flags & TRASH_HEADER) ? !card_is_header(r.card) : !zeros(&r.card, sizeof r.card))
            return "the card data file's header record is not one";
        if (!zeros(&r.details, sizeof r.details)) return "a set's record with details";
        return "";
    }
    if (std::memcmp(r.number, r.card.number, 2) != 0 || std::memcmp(r.type, r.card.type, 2) != 0)
        return "the key's card is not the record's card";
    if (card_is_header(r.card)) return "a header record kept as a card";
    if (!(r.flags & TRASH_HAS_DETAILS)) return zeros(&r.details, sizeof r.details) ? "" : "details without their flag";
    // The key of the details is the same run of bytes as this record's key from the year on, so
    // one comparison covers set and card.
    if (std::memcmp(&r.details, &r.year, DETAILS_KEY_LENGTH) != 0) return "details of another card";
    std::string why = detail_fault(r.details);
    return why.empty() ? "" : "its details: " + why;
}

// Walks the file once, comparing each record with the one before. The result counts faults, not
// records: one record can be reported several times.
int trash_check(int slot, const std::function<void(int32_t record, const std::string& what)>& fault)
{
    int faults = 0;
    auto say = [&](int32_t n, const std::string& what) {
        fault(n, what);
        ++faults;
    };
    TrashRec r, prev{};
    int32_t n = 0;
    bool set_open = false;  // the deletion of prev holds a set's record
    for (int ok = db_first(slot, &r); ok == 0; ok = db_next(slot, &r), ++n) {
        bool same = n > 0 && trash_seq(r) == trash_seq(prev);
        if (n > 0 && !key_before(prev, r)) say(n, "key out of order or repeated");
        std::string why = trash_fault(r);
        if (!why.empty()) say(n, why);
        // A new number starts a new deletion. The set's record must come before its cards, which
        // the key order gives: its number and type are zero.
        if (!same) set_open = false;
        if (same && (r.year != prev.year || std::memcmp(r.abbrev, prev.abbrev, 5) != 0))
            say(n, "a deletion of more than one set");
        else if (same && trash_time(r) != trash_time(prev))
            say(n, "a deletion of more than one time");
        if (r.kind == TRASH_SET) set_open = true;
        if (r.kind == TRASH_SET_CARD && !set_open) say(n, "a card deleted with its set, without the set's record");
        if (r.kind == TRASH_CARD && same) say(n, "a card deleted alone, in another deletion");
        // With the test above, this catches a lone card's deletion from both sides, whether the
        // extra record stands before or behind it. Two such cards under one number give two faults
        // on the second.
        if (prev.kind == TRASH_CARD && same) say(n, "a record in the deletion of a card alone");
        prev = r;
    }
    return faults;
}

std::vector<TrashDeletion> trash_deletions(const std::vector<TrashRec>& recs)
{
    std::vector<TrashDeletion> out;
    for (size_t i = 0; i < recs.size(); ++i) {
        // Only neighbours are joined, so the records must be in file order: the numbers 1, 1, 1, 2
        // give {0, 3} and {3, 1}.
        if (!out.empty() && trash_seq(recs[i]) == trash_seq(recs[out.back().first])) ++out.back().count;
        else out.push_back({i, 1});
    }
    return out;
}

int trash_delete_card(int card_slot, const DirEntry& set, const CardRec& card)
{
    const std::string dir = data_path();
    // The caller must have taken the folder's details already; the trash is taken here if need be.
    if (!details_taken(dir) || (!trash_taken(dir) && trash_begin(dir) != 0)) return -1;
    std::vector<TrashRec> recs{card_record(set, card, TRASH_CARD)};
    bool detailed = recs[0].flags & TRASH_HAS_DETAILS;
    if (db_begin() != 0) return finish(false);
    if (detailed) details_note_remove(set, card);
    // Stops at the first step that fails, and finish then undoes the ones before it. db_delete
    // gets only the slot, so the slot must stand on the record that card holds.
    bool ok = put_deletion(recs) == 0 && db_delete(card_slot) == 0 && (!detailed || details_write() == 0);
    return finish(ok);
}

int trash_delete_set(int index_slot, const DirEntry& set)
{
    const std::string dir = data_path();
    if (!details_taken(dir) || (!trash_taken(dir) && trash_begin(dir) != 0)) return -1;
    char name[DB_NAME_SIZE];
    // A set whose abbreviation gives no file name can still be deleted; it is then treated as
    // having no card data file.
    bool named = card_file_name(name, sizeof name, set) == 0;
    // The card data file, read whole: its records go to the trash.
    std::vector<CardRec> cards;
    bool had_file = false;
    if (named) {
        // A copy with its own buffer, so the name and buffer of the model's CardDef stay as they
        // are.
        DbDef def = card_def();
        std::snprintf(def.name, sizeof def.name, "%s", name);
        def.buffer = &ts.card;
        int slot = db_open(def);
        // Only a missing file is acceptable. Any other refusal stops here, before anything has
        // changed.
        if (slot < 0 && !(slot == -1 && db_errno() == ENOENT)) return -1;
        if (slot >= 0) {
            had_file = true;
            bool sorted = card_keys_in_order(slot);
            CardRec c;
            for (int ok = db_first(slot, &c); ok == 0 && sorted; ok = db_next(slot, &c)) cards.push_back(c);
            // The file is closed before db_remove takes it away. One with keys out of order is
            // refused, with nothing deleted.
            if (db_close(slot) != 0 || !sorted) return -1;
        }
    }
    std::vector<TrashRec> recs{record_of(set, TRASH_SET)};
    if (had_file) recs[0].flags = TRASH_HAD_FILE;
    // The header record goes into the set's own record instead of getting one for itself: a file
    // of a header and three cards gives four records. Strictly ascending keys allow at most one
    // header.
    for (const CardRec& c : cards) {
        if (!card_is_header(c)) {
            recs.push_back(card_record(set, c, TRASH_SET_CARD));
            continue;
        }
        recs[0].flags |= TRASH_HEADER;
        recs[0].card = c;
    }
    if (db_begin() != 0) return finish(false);
    details_note_remove_set(set);
    // The trash records, the index entry, the card data file and the details change in one
    // transaction, so a failure at any step leaves the set as it was.
    bool ok = put_deletion(recs) == 0 && db_delete(index_slot) == 0 && (!had_file || db_remove(name) == 0) &&
              details_write() == 0;
    return finish(ok);
}

int trash_rewrite(const std::string& dir, const std::vector<TrashRec>& recs)
{
    DbDef def = trash_def(dir);
    // Writes the whole list as the file, in the order given. An empty list removes the file, and
    // one already missing counts as removed. No transaction is opened here.
    if (!recs.empty()) return db_create_with(def, recs.data(), static_cast<int>(recs.size()));
    if (db_remove(def.name) == 0 || db_errno() == ENOENT) return 0;
    return -1;
}

int trash_begin(const std::string& dir)
{
    // Gives up the trash taken before, so that its slot is not left open.
    trash_end();
    ts.dir = dir;
    int slot = trash_open(dir);
    // After a refusal taken is still false, so trash_taken answers no although dir is set.
    if (slot < 0 && !(slot == -1 && db_errno() == ENOENT)) return slot;
    ts.slot = slot < 0 ? -1 : slot;
    ts.taken = true;
    return 0;
}

bool trash_taken(const std::string& dir)
{
    // Folders are compared as text, so the same folder spelled in another way counts as not taken.
    return ts.taken && ts.dir == dir;
}

int trash_end()
{
    int r = ts.slot >= 0 ? db_close(ts.slot) : 0;
    // Cleared even when the close failed, so a slot is never closed twice.
    ts = TrashState{};
    return r == 0 ? 0 : -1;
}

void trash_reset()
{
    // Closes nothing, unlike trash_end: a slot still open would only be forgotten.
    ts = TrashState{};
}

// Keyed search and the record operations on one open slot.
//
// Reads are served from the slot's image of the file, which every write
// keeps equal to the disk; changes go through DbChange (db_journal.cpp).
#include "store/db_internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

namespace {

// The selected slot, or nullptr when the number is bad, the slot is free, or
// an I/O error left it apart from its file.
DbSlot* db_select(int slot)
{
    if (slot < 0 || slot >= DB_SLOTS) return nullptr;
    DbSlot& s = db_state.slots[slot];
    if (!s.open || s.broken) return nullptr;
    return &s;
}

long long rec_offset(const DbSlot& s, long long n)
{
    return DB_DATA_OFFSET + n * s.hdr.record_length;
}

const uint8_t* rec_at(const DbSlot& s, long long n)
{
    return s.image.data() + rec_offset(s, n);
}

// Compares search key S with the key R of record n; the sign says whether S
// sorts before (negative), with (0) or after (positive) R.
int db_compare(const DbSlot& s, const uint8_t* key, long long n)
{
    const uint8_t* r = rec_at(s, n) + s.def.key_offset;
    int len = s.def.key_length;
    switch (s.hdr.key_type) {
    case 0:
    case 3:
        for (int i = 0; i < len; ++i) {
            int a = key[i], b = r[i];
            if (s.hdr.key_type == 3) {
                a = std::tolower(a);
                b = std::tolower(b);
            }
            if (a == '*') return 0;
            if (a == 0 || b == 0) continue;
            if (a != b) return a - b;
        }
        return 0;
    case 1:
        return std::memcmp(key, r, static_cast<size_t>(len));
    case 2:
        for (int i = len - 1; i >= 0; --i)
            if (key[i] != r[i]) return key[i] - r[i];
        return 0;
    default:
        return 0;
    }
}

void read_record(DbSlot& s, long long n)
{
    std::memcpy(s.def.buffer, rec_at(s, n), static_cast<size_t>(s.def.record_length));
    s.def.current = static_cast<int32_t>(n);
}

// Binary search; leaves the current record on the match or the insertion
// point and the buffer holding the match, the next record, or zeros.
int db_search(DbSlot& s, const void* search_key)
{
    // The key is copied first, so it may even lie in the slot's own buffer.
    uint8_t key[32768];
    std::memcpy(key, search_key, static_cast<size_t>(s.def.key_length));
    int32_t count = s.hdr.record_count;
    size_t rl = static_cast<size_t>(s.def.record_length);
    long long ins;
    if (count == 0) {
        s.def.current = 0;
        std::memset(s.def.buffer, 0, rl);
        return -1;
    }
    int cmp = db_compare(s, key, 0);
    if (cmp == 0) {
        read_record(s, 0);
        return 0;
    }
    if (cmp < 0) {
        ins = 0;
    } else {
        long long lo = 0, hi = count - 1, mid;
        do {
            mid = (lo + hi) / 2;
            cmp = db_compare(s, key, mid);
            if (cmp > 0) lo = mid + 1;
            else if (cmp < 0) hi = mid - 1;
        } while (cmp != 0 && lo <= hi);
        if (cmp == 0) {
            read_record(s, mid);
            return 0;
        }
        ins = cmp > 0 ? mid + 1 : mid;
    }
    if (ins < count) {
        read_record(s, ins);
    } else {
        s.def.current = static_cast<int32_t>(ins);
        std::memset(s.def.buffer, 0, rl);
    }
    return -1;
}

void copy_out(const DbSlot& s, void* out)
{
    if (out != s.def.buffer) std::memmove(out, s.def.buffer, static_cast<size_t>(s.def.record_length));
}

// The shift buffer: as many whole records as 65 535 bytes (or the test
// limit) hold, less five, and at least one. Empty when memory is short.
std::vector<uint8_t> shift_buffer(const DbSlot& s, long long& n)
{
    int rl = s.def.record_length;
    n = db_state.shift_limit / rl - 5;
    if (n < 1) n = 1;
    try {
        return std::vector<uint8_t>(static_cast<size_t>(n * rl));
    } catch (const std::bad_alloc&) {
        n = 0;
        return {};
    }
}

// Writes the slot's header; with the change flag when marking.
int write_header(DbChange& ch, DbSlot& s, uint8_t flag)
{
    s.hdr.change_flag = flag;
    uint8_t head[DB_HEADER_SIZE];
    db_header_encode(s.hdr, head);
    return ch.write(0, head, sizeof head);
}

// db_begin_change: with the mark switch on, the header goes out flagged
// before any record moves.
int db_begin_change(DbChange& ch, DbSlot& s)
{
    if (!DB_MARK_SWITCH) return 0;
    if (write_header(ch, s, 1) != 0) return -1;
    return db_sync(s.def.handle);
}

// db_end_change: the header with the new counters and flag 0, then commit.
int db_end_change(DbChange& ch, DbSlot& s)
{
    if (write_header(ch, s, 0) != 0) return -1;
    return ch.commit();
}

// Ends a failed change: disk and image go back to the state before.
int fail(DbChange& ch)
{
    if (ch.begun) ch.abort();
    return -1;
}

}  // namespace

int db_find(int slot, const void* key, void* out)
{
    DbSlot* s = db_select(slot);
    if (!s) return -1;
    int r = db_search(*s, key);
    copy_out(*s, out);
    return r;
}

int db_exists(int slot, const void* key)
{
    DbSlot* s = db_select(slot);
    if (!s) return -1;
    return db_search(*s, key);
}

int db_first(int slot, void* out)
{
    DbSlot* s = db_select(slot);
    if (!s || s->hdr.record_count == 0) return -1;
    read_record(*s, 0);
    copy_out(*s, out);
    return 0;
}

int db_last(int slot, void* out)
{
    DbSlot* s = db_select(slot);
    if (!s || s->hdr.record_count == 0) return -1;
    read_record(*s, s->hdr.record_count - 1);
    copy_out(*s, out);
    return 0;
}

int db_next(int slot, void* out)
{
    DbSlot* s = db_select(slot);
    if (!s) return -1;
    long long n = static_cast<long long>(s->def.current) + 1;
    if (n < 0 || n >= s->hdr.record_count) return -1;
    read_record(*s, n);
    copy_out(*s, out);
    return 0;
}

int db_prev(int slot, void* out)
{
    DbSlot* s = db_select(slot);
    if (!s) return -1;
    long long n = static_cast<long long>(s->def.current) - 1;
    if (n < 0 || n >= s->hdr.record_count) return -1;
    read_record(*s, n);
    copy_out(*s, out);
    return 0;
}

int db_insert(int slot, const void* rec)
{
    DbSlot* sp = db_select(slot);
    if (!sp) return -1;
    DbSlot& s = *sp;
    const uint8_t* r = static_cast<const uint8_t*>(rec);
    long long rl = s.def.record_length;
    // The record is copied first: it may be the slot's own buffer, which
    // the search overwrites.
    std::vector<uint8_t> copy(r, r + rl);
    if (db_search(s, copy.data() + s.hdr.key_offset) == 0) return -1;
    long long p = s.def.current;
    long long count = s.hdr.record_count;

    long long n = 0;
    std::vector<uint8_t> shift;
    if (p < count) {
        shift = shift_buffer(s, n);
        if (n == 0) return -1;
    }

    DbChange ch;
    long long end = rec_offset(s, count + 1);
    if (ch.begin(s, {{0, DB_DATA_OFFSET}, {rec_offset(s, p), end}}) != 0) return -1;
    if (db_begin_change(ch, s) != 0) return fail(ch);
    // The reserved header bytes come into being as zeros with the first record.
    if (s.image.size() < static_cast<size_t>(DB_DATA_OFFSET)) {
        uint8_t zeros[DB_DATA_OFFSET] = {};
        size_t have = s.image.size();
        if (ch.write(static_cast<long long>(have), zeros, DB_DATA_OFFSET - have) != 0) return fail(ch);
    }
    // Move records p..count-1 up by one, last chunk first.
    for (long long e = count; e > p;) {
        long long c = std::min(n, e - p);
        std::memcpy(shift.data(), rec_at(s, e - c), static_cast<size_t>(c * rl));
        if (ch.write(rec_offset(s, e - c + 1), shift.data(), static_cast<size_t>(c * rl)) != 0) return fail(ch);
        e -= c;
    }
    std::memcpy(s.def.buffer, copy.data(), static_cast<size_t>(rl));
    if (ch.write(rec_offset(s, p), copy.data(), static_cast<size_t>(rl)) != 0) return fail(ch);
    s.def.current = static_cast<int32_t>(p);
    s.hdr.record_count += 1;
    s.hdr.insert_counter += 1;
    if (db_end_change(ch, s) != 0) return fail(ch);
    return 0;
}

int db_delete(int slot)
{
    DbSlot* sp = db_select(slot);
    if (!sp) return -1;
    DbSlot& s = *sp;
    long long c = s.def.current;
    long long count = s.hdr.record_count;
    if (c < 0 || c >= count) return -1;
    long long rl = s.def.record_length;
    long long n = 0;
    std::vector<uint8_t> shift = shift_buffer(s, n);
    if (n == 0) return -1;

    DbChange ch;
    if (ch.begin(s, {{0, DB_HEADER_SIZE}, {rec_offset(s, c), rec_offset(s, count - 1)}}) != 0) return -1;
    if (db_begin_change(ch, s) != 0) return fail(ch);
    // Move records c+1..count-1 down by one, first chunk first.
    for (long long g = c + 1; g < count;) {
        long long k = std::min(n, count - g);
        std::memcpy(shift.data(), rec_at(s, g), static_cast<size_t>(k * rl));
        if (ch.write(rec_offset(s, g - 1), shift.data(), static_cast<size_t>(k * rl)) != 0) return fail(ch);
        g += k;
    }
    s.hdr.record_count -= 1;
    if (db_end_change(ch, s) != 0) return fail(ch);
    return 0;
}

int db_update(int slot, const void* rec)
{
    DbSlot* sp = db_select(slot);
    if (!sp) return -1;
    DbSlot& s = *sp;
    long long c = s.def.current;
    if (c < 0 || c >= s.hdr.record_count) return -1;
    long long rl = s.def.record_length;
    const uint8_t* r = static_cast<const uint8_t*>(rec);
    // A changed key would break the key order of the file.
    int ko = s.def.key_offset;
    if (std::memcmp(r + ko, rec_at(s, c) + ko, static_cast<size_t>(s.def.key_length)) != 0) return -1;
    std::vector<uint8_t> copy(r, r + rl);

    DbChange ch;
    if (ch.begin(s, {{rec_offset(s, c), rec_offset(s, c + 1)}}) != 0) return -1;
    std::memcpy(s.def.buffer, copy.data(), static_cast<size_t>(rl));
    if (ch.write(rec_offset(s, c), copy.data(), static_cast<size_t>(rl)) != 0) return fail(ch);
    if (ch.commit() != 0) return fail(ch);
    return 0;
}

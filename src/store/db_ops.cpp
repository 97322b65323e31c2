// Keyed search and the record operations on one open slot.
//
// Reads are served from the slot's view of the file (db_pages.cpp): the
// file on disk with every committed change. A change is committed to the
// folder's redo log (db_log.cpp) and applied to the view's sectors;
// checkpoints bring the file up to date.
#include "store/db_internal.h"
#include "store/db_io.h"
#include "store/le.h"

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

// The selected slot for a read: inserts waiting are laid out first, so that
// reads go straight to the records (an insert's own search reads past them).
DbSlot* db_reading(int slot)
{
    DbSlot* s = db_select(slot);
    if (s) db_settle(*s);
    return s;
}

long long rec_offset(const DbSlot& s, long long n)
{
    return DB_DATA_OFFSET + n * s.hdr.record_length;
}

// The first pending insert at or after record number n.
std::vector<DbPending>::iterator pending_at(DbSlot& s, long long n)
{
    return std::lower_bound(s.pending.begin(), s.pending.end(), n,
                            [](const DbPending& p, long long at) { return p.at < at; });
}

// Reads len bytes at off of record n: from its pending insert, or from the
// records laid out, which the pending ones before it have not yet moved.
bool read_rec(DbSlot& s, long long n, long long off, void* out, size_t len)
{
    if (!s.pending.empty()) {
        auto it = pending_at(s, n);
        if (it != s.pending.end() && it->at == n) {
            std::memcpy(out, it->rec.data() + off, len);
            return true;
        }
        n -= it - s.pending.begin();
    }
    return db_read(s, rec_offset(s, n) + off, out, len);
}

// Compares search key S with the key R of record n; the sign says whether S
// sorts before (negative), with (0) or after (positive) R.
int compare_keys(const DbSlot& s, const uint8_t* key, const uint8_t* r)
{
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
    case 1: return std::memcmp(key, r, static_cast<size_t>(len));
    case 2:
        for (int i = len - 1; i >= 0; --i)
            if (key[i] != r[i]) return key[i] - r[i];
        return 0;
    default: return 0;
    }
}

// Compares key with record n's; a read that fails compares equal and
// leaves read_failed set.
int db_compare(DbSlot& s, const uint8_t* key, long long n)
{
    uint8_t r[32768];
    read_rec(s, n, s.def.key_offset, r, static_cast<size_t>(s.def.key_length));
    return compare_keys(s, key, r);
}

void read_record(DbSlot& s, long long n)
{
    read_rec(s, n, 0, s.def.buffer, static_cast<size_t>(s.def.record_length));
    s.def.current = static_cast<int32_t>(n);
}

// Whether the reads since the flag was cleared all succeeded; a failed one
// leaves its error number.
bool reads_ok(DbSlot& s)
{
    bool ok = !s.read_failed;
    s.read_failed = false;
    return ok;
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
    s.read_failed = false;
    int cmp = db_compare(s, key, 0);
    if (s.read_failed) return -2;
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
        } while (cmp != 0 && lo <= hi && !s.read_failed);
        if (s.read_failed) return -2;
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
    return s.read_failed ? -2 : -1;
}

void copy_out(const DbSlot& s, void* out)
{
    if (out != s.def.buffer) std::memmove(out, s.def.buffer, static_cast<size_t>(s.def.record_length));
}

}  // namespace

int db_find(int slot, const void* key, void* out)
{
    DbSlot* s = db_reading(slot);
    if (!s) return -1;
    int r = db_search(*s, key);
    copy_out(*s, out);
    return r == 0 ? 0 : -1;
}

int db_exists(int slot, const void* key)
{
    DbSlot* s = db_reading(slot);
    if (!s) return -1;
    return db_search(*s, key) == 0 ? 0 : -1;
}

namespace {

// Reads record n as the current one and copies it out; a failed read
// leaves the position and out as they were.
int read_at(DbSlot& s, long long n, void* out)
{
    int32_t before = s.def.current;
    read_record(s, n);
    if (!reads_ok(s)) {
        s.def.current = before;
        return -1;
    }
    copy_out(s, out);
    return 0;
}

}  // namespace

int db_first(int slot, void* out)
{
    DbSlot* s = db_reading(slot);
    if (!s || s->hdr.record_count == 0) return -1;
    return read_at(*s, 0, out);
}

int db_last(int slot, void* out)
{
    DbSlot* s = db_reading(slot);
    if (!s || s->hdr.record_count == 0) return -1;
    return read_at(*s, s->hdr.record_count - 1, out);
}

int db_next(int slot, void* out)
{
    DbSlot* s = db_reading(slot);
    if (!s) return -1;
    long long n = static_cast<long long>(s->def.current) + 1;
    if (n < 0 || n >= s->hdr.record_count) return -1;
    return read_at(*s, n, out);
}

int db_prev(int slot, void* out)
{
    DbSlot* s = db_reading(slot);
    if (!s) return -1;
    long long n = static_cast<long long>(s->def.current) - 1;
    if (n < 0 || n >= s->hdr.record_count) return -1;
    return read_at(*s, n, out);
}

namespace {

// Whether a change that moves or rewrites [from, to) would pass
// the change limit (DB_MAX_CHANGE) with the sectors already changed
// (never, unbounded).
bool too_much(const DbSlot& s, long long from, long long to, bool bounded)
{
    return bounded && db_pages_bytes(s) + (to - from) > db_state.change_limit;
}

// The header's counters after a change of this kind. The insert counter
// stops at its largest value rather than overflow.
DbHeader header_after(DbHeader h, const DbOp& op)
{
    int32_t added = op.kind == DB_OP_INSERT ? 1 : op.kind == DB_OP_INSERT_MANY ? op.pos : 0;
    if (added > 0) {
        h.record_count += added;
        h.insert_counter = h.insert_counter > INT32_MAX - added ? INT32_MAX : h.insert_counter + added;
    } else if (op.kind == DB_OP_DELETE) {
        h.record_count -= 1;
    }
    return h;
}

void write_header(DbSlot& s)
{
    uint8_t h[DB_HEADER_SIZE];
    db_header_encode(s.hdr, h);
    db_write_top(s, 0, h, sizeof h);
}

// Lays k new records out among the old_count old ones, from the end down:
// the old records after each new one move up by the number of new ones
// before it, in one block per gap. entry(i) gives new record i's number in
// the file after (ascending) and its bytes; every sector is prepared.
template <typename F>
void lay_out(DbSlot& s, long long old_count, long long k, F entry)
{
    long long rl = s.hdr.record_length;
    long long old_end = old_count;  // old records [.., old_end) not yet moved
    for (long long i = k - 1; i >= 0; --i) {
        auto [dst, rec] = entry(i);
        long long moved = old_end - (dst - i);  // old records that lie after record dst
        if (moved > 0) db_move_top(s, rec_offset(s, old_end - moved), rec_offset(s, dst + 1), moved * rl);
        old_end -= moved;
        db_write_top(s, rec_offset(s, dst), rec, static_cast<size_t>(rl));
    }
}

}  // namespace

int db_apply(DbSlot& s, const DbOp& op, bool bounded)
{
    long long rl = s.hdr.record_length;
    long long count = s.hdr.record_count;
    if (rl <= 0 || op.pos < 0) return -1;
    if ((op.kind == DB_OP_INSERT || op.kind == DB_OP_UPDATE) && static_cast<long long>(op.rec.size()) != rl) return -1;
    // Every sector the change writes is put in the top layer first, so that
    // a read that fails leaves the change unmade.
    auto prepare = [&](long long a, long long b) { return db_prepare(s, a, b) && db_prepare(s, 0, DB_DATA_OFFSET); };
    long long p = op.pos;
    switch (op.kind) {
    case DB_OP_INSERT: {
        if (p > count || count >= INT32_MAX) return -1;
        long long end = rec_offset(s, count + 1);
        if (end > DB_MAX_FILE || too_much(s, rec_offset(s, p), end, bounded)) return -1;
        if (!prepare(rec_offset(s, p), end)) return -2;
        // The reserved header bytes come into being as zeros with the first record.
        s.size = std::max(s.size, end);
        db_move_top(s, rec_offset(s, p), rec_offset(s, p + 1), (count - p) * rl);
        db_write_top(s, rec_offset(s, p), op.rec.data(), static_cast<size_t>(rl));
        s.hdr = header_after(s.hdr, op);
        write_header(s);
        return 0;
    }
    case DB_OP_INSERT_MANY: {
        // pos: how many; rec: each one's record number in the file after
        // the change (4 bytes, ascending), then the record.
        long long k = p, step = 4 + rl;
        if (k < 1 || static_cast<long long>(op.rec.size()) != k * step || count > INT32_MAX - k) return -1;
        long long end = rec_offset(s, count + k);
        if (end > DB_MAX_FILE) return -1;
        const uint8_t* in = op.rec.data();
        auto at = [&](long long i) { return static_cast<long long>(le_get(in + i * step, 4)); };
        for (long long i = 0; i < k; ++i)
            if (at(i) >= count + k || (i > 0 && at(i) <= at(i - 1))) return -1;
        if (too_much(s, rec_offset(s, at(0)), end, bounded)) return -1;
        if (!prepare(rec_offset(s, at(0)), end)) return -2;
        s.size = std::max(s.size, end);
        lay_out(s, count, k, [&](long long i) { return std::pair{at(i), in + i * step + 4}; });
        s.hdr = header_after(s.hdr, op);
        write_header(s);
        return 0;
    }
    case DB_OP_DELETE: {
        if (p >= count || rec_offset(s, count) > s.size || too_much(s, rec_offset(s, p), rec_offset(s, count), bounded))
            return -1;
        if (!prepare(rec_offset(s, p), rec_offset(s, count))) return -2;  // the moved bytes are read there too
        db_move_top(s, rec_offset(s, p + 1), rec_offset(s, p), (count - p - 1) * rl);
        s.hdr = header_after(s.hdr, op);
        write_header(s);
        return 0;
    }
    case DB_OP_UPDATE:
        if (p >= count || rec_offset(s, count) > s.size || too_much(s, rec_offset(s, p), rec_offset(s, p + 1), bounded))
            return -1;
        if (!db_prepare(s, rec_offset(s, p), rec_offset(s, p + 1))) return -2;
        db_write_top(s, rec_offset(s, p), op.rec.data(), static_cast<size_t>(rl));
        return 0;
    default: return -1;
    }
}

namespace {

// A run of pending inserts is laid out once it holds this many, or this
// many bytes of records.
constexpr size_t kMostPending = 1024;
constexpr long long kMostPendingBytes = 1LL << 20;

// Makes an insert of its own: it waits in the slot's pending list, and is
// laid out with those after it (db_settle), so that each one costs what it
// writes, not a move of the file's tail. The sectors that laying it out
// will pass are put in pages first, so that a read that fails leaves it
// unmade (-2). Results as db_apply's.
int pend(DbSlot& s, const DbOp& op)
{
    long long rl = s.hdr.record_length, count = s.hdr.record_count, p = op.pos;
    if (rl <= 0 || p < 0 || p > count || count >= INT32_MAX || static_cast<long long>(op.rec.size()) != rl) return -1;
    if (s.pending.size() >= kMostPending || static_cast<long long>(s.pending.size()) * rl >= kMostPendingBytes)
        db_settle(s);
    long long from = rec_offset(s, p), end = rec_offset(s, count + 1);
    if (end > DB_MAX_FILE || too_much(s, from, end, true)) return -1;
    // The sectors from the first waiting record to the file's end are there
    // already (with none waiting, none): the rest up to the end are added.
    long long old_end = rec_offset(s, count);
    long long first = s.pending.empty() ? old_end : rec_offset(s, s.pending.front().at);
    bool ready = (from >= first || db_prepare(s, from, first)) && db_prepare(s, old_end, end);
    if (!ready || !db_prepare(s, 0, DB_DATA_OFFSET)) return -2;
    s.size = std::max(s.size, end);
    auto it = pending_at(s, p);
    for (auto later = it; later != s.pending.end(); ++later) later->at += 1;
    s.pending.insert(it, DbPending{p, op.rec});
    s.hdr = header_after(s.hdr, op);
    write_header(s);
    return 0;
}

// Takes back the pending insert at record number p, the last one made.
void unpend(DbSlot& s, long long p)
{
    auto it = pending_at(s, p);
    if (it == s.pending.end() || it->at != p) return;
    for (auto later = s.pending.erase(it); later != s.pending.end(); ++later) later->at -= 1;
}

}  // namespace

void db_settle(DbSlot& s)
{
    if (s.pending.empty()) return;
    long long k = static_cast<long long>(s.pending.size());
    lay_out(s, s.hdr.record_count - k, k, [&](long long i) {
        const DbPending& p = s.pending[static_cast<size_t>(i)];
        return std::pair{p.at, p.rec.data()};
    });
    s.pending.clear();
    db_view_changed(s);
}

namespace {

// Makes one change: inside a transaction it joins it (the slot's state
// kept first, to put back on rollback); outside, it is a transaction of its
// own, committed to the log before it counts, and made straight in pages
// (alone: undone by its inverse should the commit fail).
int change(DbSlot& s, DbOp op, bool alone = false)
{
    DbFolder& f = db_state.folders[s.folder];
    if (f.log_fd < 0) return db_fail_with(f.log_errno ? f.log_errno : EROFS);
    if (!db_state.in_txn) {
        db_begin();
        if (change(s, std::move(op), true) != 0) {
            int saved = db_state.last_errno;
            db_rollback();
            db_state.last_errno = saved;
            return -1;
        }
        // The change is committed whatever the checkpoint does; a failed one
        // leaves the folder refusing further work until it is taken again.
        return db_commit();
    }
    // The log is per folder: a transaction stays inside one.
    if (db_txn_folder(s.folder) != 0) return -1;
    if (!s.in_log && !s.in_txn) {
        // The file on disk is what the slot sees: its sum binds the log's entries.
        if (!s.disk_sum_known && db_disk_sum(f, s) != 0) return -1;
        s.base = DbIdentity{s.disk_len, s.disk_sum, DB_SUM_SECTORS};
    }
    bool own_insert = alone && op.kind == DB_OP_INSERT;
    if (!s.in_txn) {
        // Inserts wait laid out only behind inserts of their own.
        if (!own_insert) db_settle(s);
        s.snap = DbSnapshot{s.size, s.hdr, s.def.current, s.in_log, s.base};
        s.txn_pages.clear();
        s.in_txn = true;
        s.direct = alone;
    }
    if (s.direct && (op.kind == DB_OP_DELETE || op.kind == DB_OP_UPDATE)) {
        // What its inverse puts back.
        s.undo_rec.resize(static_cast<size_t>(s.hdr.record_length));
        if (!db_read(s, rec_offset(s, op.pos), s.undo_rec.data(), s.undo_rec.size()) || !reads_ok(s)) return -1;
    }
    int r = own_insert ? pend(s, op) : db_apply(s, op);
    if (r == -1) return db_fail_with(EFBIG);
    if (r != 0) return -1;
    s.ops.push_back(std::move(op));
    return 0;
}

}  // namespace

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
    if (db_search(s, copy.data() + s.hdr.key_offset) != -1) return -1;
    int32_t p = s.def.current;
    if (change(s, DbOp{DB_OP_INSERT, p, copy}) != 0) return -1;
    std::memcpy(s.def.buffer, copy.data(), static_cast<size_t>(rl));
    s.def.current = p;
    return 0;
}

int db_insert_all(int slot, const void* recs, int count)
{
    DbSlot* sp = db_select(slot);
    if (!sp || count < 1) return -1;
    DbSlot& s = *sp;
    const uint8_t* r = static_cast<const uint8_t*>(recs);
    long long rl = s.def.record_length, ko = s.def.key_offset;
    if (count > INT32_MAX - s.hdr.record_count) return db_fail_with(EFBIG);
    DbOp op{DB_OP_INSERT_MANY, count, {}};
    op.rec.resize(static_cast<size_t>(count * (4 + rl)));
    for (long long i = 0; i < count; ++i) {
        const uint8_t* rec = r + i * rl;
        if (i > 0 && compare_keys(s, rec - rl + ko, rec + ko) >= 0) return db_fail_with(EINVAL);
        if (db_search(s, rec + ko) != -1) return -1;
        uint8_t* out = op.rec.data() + i * (4 + rl);
        le_put(out, static_cast<uint64_t>(s.def.current + i), 4);
        std::memcpy(out + 4, rec, static_cast<size_t>(rl));
    }
    int32_t last = static_cast<int32_t>(le_get(op.rec.data() + (count - 1) * (4 + rl), 4));
    if (change(s, std::move(op)) != 0) return -1;
    read_record(s, last);
    reads_ok(s);  // the change stands; a failed read of it leaves the buffer as it was read
    return 0;
}

int db_delete(int slot)
{
    DbSlot* sp = db_select(slot);
    if (!sp) return -1;
    DbSlot& s = *sp;
    int32_t c = s.def.current;
    if (c < 0 || c >= s.hdr.record_count) return -1;
    return change(s, DbOp{DB_OP_DELETE, c, {}});
}

int db_update(int slot, const void* rec)
{
    DbSlot* sp = db_select(slot);
    if (!sp) return -1;
    DbSlot& s = *sp;
    int32_t c = s.def.current;
    if (c < 0 || c >= s.hdr.record_count) return -1;
    long long rl = s.def.record_length;
    const uint8_t* r = static_cast<const uint8_t*>(rec);
    // A changed key would break the key order of the file.
    int ko = s.def.key_offset;
    std::vector<uint8_t> stored(static_cast<size_t>(s.def.key_length));
    if (!read_rec(s, c, ko, stored.data(), stored.size()) || !reads_ok(s)) return -1;
    if (std::memcmp(r + ko, stored.data(), stored.size()) != 0) return -1;
    std::vector<uint8_t> copy(r, r + rl);
    if (change(s, DbOp{DB_OP_UPDATE, c, copy}) != 0) return -1;
    std::memcpy(s.def.buffer, copy.data(), static_cast<size_t>(rl));
    return 0;
}

// --- transactions -----------------------------------------------------------

int db_begin()
{
    if (db_state.in_txn) return db_fail_with(EBUSY);
    db_state.in_txn = true;
    db_state.txn_folder = -1;
    return 0;
}

int db_txn_folder(int folder)
{
    if (db_state.txn_folder >= 0) return db_state.txn_folder == folder ? 0 : db_fail_with(EXDEV);
    // Taken until the commit: a transaction of files made or removed alone,
    // with no file of the folder open, still has its log to commit to.
    db_state.txn_folder = folder;
    db_state.folders[folder].users += 1;
    db_state.txn_holds = true;
    return 0;
}

namespace {

// The transaction's hold on its folder given up. After a commit, a hold
// that is the folder's last user is kept for the next call that takes a
// folder: the files the transaction made are opened next without the
// folder being left (its log emptied) and taken again.
void release_folder(int folder, bool committed)
{
    if (!db_state.txn_holds) return;
    db_state.txn_holds = false;
    const DbFolder& f = db_state.folders[folder];
    if (!committed || f.users != 1 || f.broken) return db_folder_leave(folder);
    db_folder_unlinger();
    db_state.lingering = folder;
}

void end_txn()
{
    db_state.txn_actions.clear();
    for (auto& s : db_every_slot()) {
        s.in_txn = false;
        s.direct = false;
        s.undo_rec.clear();
        s.ops.clear();
        s.txn_pages.clear();
        s.snap = DbSnapshot{};
        db_view_changed(s);
    }
    db_state.in_txn = false;
    db_state.txn_folder = -1;
}

// Undoes a change made straight in pages by its inverse: the sectors it
// touches are all there, so nothing is read and nothing can fail; the
// header (an update leaves it) goes back as the snapshot holds it.
void undo(DbSlot& s)
{
    if (s.ops.empty()) return;
    const DbOp& op = s.ops.back();
    if (op.kind == DB_OP_INSERT) {
        unpend(s, op.pos);  // an insert of its own is pending
    } else if (op.kind == DB_OP_DELETE) {
        db_apply(s, DbOp{DB_OP_INSERT, op.pos, s.undo_rec}, false);
    } else if (op.kind == DB_OP_UPDATE) {
        db_apply(s, DbOp{DB_OP_UPDATE, op.pos, s.undo_rec}, false);
    } else if (op.kind == DB_OP_INSERT_MANY) {
        long long step = 4 + s.hdr.record_length;
        for (long long i = op.pos - 1; i >= 0; --i)
            db_apply(s, DbOp{DB_OP_DELETE, static_cast<int32_t>(le_get(op.rec.data() + i * step, 4)), {}}, false);
    }
    if (op.kind == DB_OP_UPDATE) return;  // the header was not touched
    uint8_t h[DB_HEADER_SIZE];
    db_header_encode(s.snap.hdr, h);
    db_write_top(s, 0, h, sizeof h);
}

}  // namespace

int db_rollback()
{
    if (!db_state.in_txn) return db_fail_with(EINVAL);
    // A file made for the transaction goes again.
    for (const auto& a : db_state.txn_actions)
        if (a.kind == DB_ACT_RENAME) db_state.io->remove(a.from.c_str());
    for (auto& s : db_every_slot()) {
        if (!s.in_txn) continue;
        if (s.direct) undo(s);
        // The transaction's sectors go (end_txn); what it counted goes back.
        s.size = s.snap.size;
        s.hdr = s.snap.hdr;
        s.def.current = s.snap.current;
        s.in_log = s.snap.in_log;
        s.base = s.snap.base;
    }
    int folder = db_state.txn_folder;
    end_txn();
    db_close_held();
    release_folder(folder, false);
    return 0;
}

int db_commit()
{
    if (!db_state.in_txn) return db_fail_with(EINVAL);
    std::vector<DbSlot*> changed;
    for (auto& s : db_every_slot())
        if (s.in_txn && !s.ops.empty()) changed.push_back(&s);
    int folder = db_state.txn_folder;
    // Nothing is committed on the strength of a read that failed.
    // (A file that another program puts another in the place of is found by
    // the checkpoint, which then keeps the changes in the log: db_checkpoint.cpp.)
    if (folder >= 0 && db_state.folders[static_cast<size_t>(folder)].read_error) {
        db_rollback();
        return db_fail_with(EIO);
    }
    if (changed.empty() && db_state.txn_actions.empty()) {
        end_txn();
        db_close_held();
        release_folder(folder, false);  // nothing to commit
        return 0;
    }
    int r = db_log_commit(folder, changed, db_state.txn_actions);
    if (r < 0) {
        int saved = db_state.last_errno;
        db_rollback();
        db_state.last_errno = saved;
        return -1;
    }
    // Committed: the transaction's sectors are the slots' own now.
    for (DbSlot* s : changed) {
        for (auto& [k, page] : s->txn_pages) s->pages[k].swap(page);
        s->txn_pages.clear();
        db_view_changed(*s);
    }
    end_txn();
    // The files it held are closed (their checkpoint, one for the folder).
    db_close_held();
    if (r == 0 && db_checkpoint_due(folder)) db_checkpoint_folder(folder);  // as in change()
    release_folder(folder, r == 0);
    return 0;  // committed (r > 0: the replay finishes it)
}

bool db_in_transaction()
{
    return db_state.in_txn;
}

bool db_same_folder(int a, int b)
{
    DbSlot* x = db_select(a);
    DbSlot* y = db_select(b);
    return x && y && x->folder == y->folder;
}

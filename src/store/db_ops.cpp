// Keyed search and the record operations on one open slot.
//
// Reads are served from the slot's image of the file: the file on disk with
// every committed change. A change is committed to the folder's redo log
// (db_log.cpp) and applied to the image; checkpoints bring the file up to date.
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

int db_compare(const DbSlot& s, const uint8_t* key, long long n)
{
    return compare_keys(s, key, rec_at(s, n) + s.def.key_offset);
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

namespace {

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

// Records one insert of many adds to the file.
int32_t records_added(const DbOp& op)
{
    return op.kind == DB_OP_INSERT ? 1 : op.kind == DB_OP_INSERT_MANY ? op.pos : 0;
}

}  // namespace

bool db_apply(DbSlot& s, const DbOp& op)
{
    long long rl = s.hdr.record_length;
    long long count = s.hdr.record_count;
    auto mark = [&](long long a, long long b) {
        size_t need = static_cast<size_t>((b + DB_SECTOR - 1) / DB_SECTOR);
        if (s.dirty.size() < need) {
            std::vector<uint8_t> grown(need, 0);
            if (!s.dirty.empty()) std::memcpy(grown.data(), s.dirty.data(), s.dirty.size());
            s.dirty.swap(grown);
        }
        for (long long k = a / DB_SECTOR; k * DB_SECTOR < b; ++k) s.dirty[static_cast<size_t>(k)] = 1;
    };
    auto header = [&] {
        db_header_encode(s.hdr, s.image.data());
        mark(0, DB_HEADER_SIZE);
    };
    if (rl <= 0 || op.pos < 0) return false;
    if ((op.kind == DB_OP_INSERT || op.kind == DB_OP_UPDATE) && static_cast<long long>(op.rec.size()) != rl)
        return false;
    long long p = op.pos;
    switch (op.kind) {
    case DB_OP_INSERT: {
        if (p > count || count >= INT32_MAX) return false;
        long long end = rec_offset(s, count + 1);
        if (end > DB_MAX_FILE) return false;
        // The reserved header bytes come into being as zeros with the first record.
        if (s.image.size() < static_cast<size_t>(end)) s.image.resize(static_cast<size_t>(end), 0);
        uint8_t* base = s.image.data();
        std::memmove(base + rec_offset(s, p + 1), base + rec_offset(s, p), static_cast<size_t>((count - p) * rl));
        std::memcpy(base + rec_offset(s, p), op.rec.data(), static_cast<size_t>(rl));
        mark(DB_HEADER_SIZE, DB_DATA_OFFSET);
        mark(rec_offset(s, p), end);
        s.hdr = header_after(s.hdr, op);
        header();
        return true;
    }
    case DB_OP_INSERT_MANY: {
        // pos: how many; rec: each one's record number in the file after
        // the change (4 bytes, ascending), then the record.
        long long k = p, step = 4 + rl;
        if (k < 1 || static_cast<long long>(op.rec.size()) != k * step || count > INT32_MAX - k) return false;
        long long end = rec_offset(s, count + k);
        if (end > DB_MAX_FILE) return false;
        const uint8_t* in = op.rec.data();
        auto at = [&](long long i) { return static_cast<long long>(le_get(in + i * step, 4)); };
        for (long long i = 0; i < k; ++i)
            if (at(i) >= count + k || (i > 0 && at(i) <= at(i - 1))) return false;
        if (s.image.size() < static_cast<size_t>(end)) s.image.resize(static_cast<size_t>(end), 0);
        uint8_t* base = s.image.data();
        // From the end down: the old records after each new one move up by
        // the number of new ones before them, in one block per gap.
        long long old_end = count;  // old records [.., old_end) not yet moved
        for (long long i = k - 1; i >= 0; --i) {
            long long dst = at(i);
            long long moved = old_end - (dst - i);  // old records that lie after record dst
            if (moved > 0)
                std::memmove(base + rec_offset(s, dst + 1), base + rec_offset(s, old_end - moved),
                             static_cast<size_t>(moved * rl));
            old_end -= moved;
            std::memcpy(base + rec_offset(s, dst), in + i * step + 4, static_cast<size_t>(rl));
        }
        mark(DB_HEADER_SIZE, DB_DATA_OFFSET);
        mark(rec_offset(s, at(0)), end);
        s.hdr = header_after(s.hdr, op);
        header();
        return true;
    }
    case DB_OP_DELETE: {
        if (p >= count || rec_offset(s, count) > static_cast<long long>(s.image.size())) return false;
        uint8_t* base = s.image.data();
        std::memmove(base + rec_offset(s, p), base + rec_offset(s, p + 1), static_cast<size_t>((count - p - 1) * rl));
        mark(rec_offset(s, p), rec_offset(s, count - 1));
        s.hdr = header_after(s.hdr, op);
        header();
        return true;
    }
    case DB_OP_UPDATE:
        if (p >= count || rec_offset(s, count) > static_cast<long long>(s.image.size())) return false;
        std::memcpy(s.image.data() + rec_offset(s, p), op.rec.data(), static_cast<size_t>(rl));
        mark(rec_offset(s, p), rec_offset(s, p + 1));
        return true;
    default: return false;
    }
}

namespace {

// The first byte past the header that op changes.
size_t first_byte(const DbSlot& s, const DbOp& op)
{
    long long p = op.pos;
    if (op.kind == DB_OP_INSERT_MANY) p = op.rec.size() >= 4 ? static_cast<long long>(le_get(op.rec.data(), 4)) : 0;
    return static_cast<size_t>(std::max(0LL, rec_offset(s, std::max(0LL, p))));
}

// Keeps in the snapshot the bytes before the transaction from at on.
void keep_from(DbSlot& s, size_t at)
{
    DbSnapshot& k = s.snap;
    at = std::max<size_t>(at, DB_DATA_OFFSET);
    if (at >= k.from || at >= k.size) return;
    std::vector<uint8_t> more(s.image.begin() + static_cast<long>(at), s.image.begin() + static_cast<long>(k.from));
    more.insert(more.end(), k.saved.begin(), k.saved.end());
    k.saved.swap(more);
    k.from = at;
}

// Makes one change: inside a transaction it joins it (the slot's state
// kept first, to put back on rollback); outside, it is committed on its own,
// to the log before the image.
int change(DbSlot& s, DbOp op)
{
    DbFolder& f = db_state.folders[s.folder];
    if (f.log_fd < 0) return db_fail_with(f.log_errno ? f.log_errno : EROFS);
    if (!s.in_log && !s.in_txn) {
        // The file on disk is the image: its sum binds the log's entries.
        if (!s.disk_sum_known) {
            s.disk_sum = db_sectors_sum(s.image.data(), static_cast<long long>(s.image.size()));
            s.disk_sum_known = true;
        }
        s.base = DbIdentity{static_cast<long long>(s.image.size()), s.disk_sum, DB_SUM_SECTORS};
    }
    if (db_state.in_txn) {
        // The log is per folder: a transaction stays inside one.
        if (db_state.txn_folder >= 0 && db_state.txn_folder != s.folder) return db_fail_with(EXDEV);
        if (!s.in_txn) {
            s.snap = DbSnapshot{};
            s.snap.size = s.image.size();
            std::memcpy(s.snap.head, s.image.data(), std::min<size_t>(s.image.size(), sizeof s.snap.head));
            s.snap.from = s.image.size();
            s.snap.dirty = s.dirty;
            s.snap.hdr = s.hdr;
            s.snap.current = s.def.current;
            s.snap.in_log = s.in_log;
            s.snap.base = s.base;
            s.in_txn = true;
            db_state.txn_folder = s.folder;
        }
        keep_from(s, first_byte(s, op));
        if (!db_apply(s, op)) return db_fail_with(EFBIG);
        s.ops.push_back(std::move(op));
        return 0;
    }
    // On its own: committed first (the entry holds the counters after the
    // change), then applied to the image.
    if (rec_offset(s, static_cast<long long>(s.hdr.record_count) + records_added(op)) > DB_MAX_FILE)
        return db_fail_with(EFBIG);
    DbHeader before = s.hdr;
    s.hdr = header_after(s.hdr, op);
    s.ops.push_back(op);
    int r = db_log_commit(s.folder, {&s});
    s.ops.clear();
    s.hdr = before;
    if (r != 0) return -1;
    db_apply(s, op);
    // The change is committed whatever the checkpoint does; a failed one
    // leaves the folder refusing further work until it is taken again.
    if (db_checkpoint_due(s.folder)) db_checkpoint_folder(s.folder);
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
    if (db_search(s, copy.data() + s.hdr.key_offset) == 0) return -1;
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
        if (db_search(s, rec + ko) == 0) return -1;
        uint8_t* out = op.rec.data() + i * (4 + rl);
        le_put(out, static_cast<uint64_t>(s.def.current + i), 4);
        std::memcpy(out + 4, rec, static_cast<size_t>(rl));
    }
    int32_t last = static_cast<int32_t>(le_get(op.rec.data() + (count - 1) * (4 + rl), 4));
    if (change(s, std::move(op)) != 0) return -1;
    read_record(s, last);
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
    if (std::memcmp(r + ko, rec_at(s, c) + ko, static_cast<size_t>(s.def.key_length)) != 0) return -1;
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

namespace {

void end_txn()
{
    db_state.txn_actions.clear();
    for (auto& s : db_state.slots) {
        s.in_txn = false;
        s.ops.clear();
        s.snap = DbSnapshot{};
    }
    db_state.in_txn = false;
    db_state.txn_folder = -1;
}

}  // namespace

std::vector<uint8_t> db_snapshot_image(const DbSlot& s)
{
    const DbSnapshot& k = s.snap;
    std::vector<uint8_t> before(s.image.begin(), s.image.begin() + static_cast<long>(std::min(k.from, k.size)));
    before.resize(k.size, 0);
    std::memcpy(before.data(), k.head, std::min<size_t>(k.size, sizeof k.head));
    if (k.from < k.size) std::memcpy(before.data() + k.from, k.saved.data(), k.saved.size());
    return before;
}

int db_rollback()
{
    if (!db_state.in_txn) return db_fail_with(EINVAL);
    // A file made for the transaction goes again.
    for (const auto& a : db_state.txn_actions)
        if (a.kind == DB_ACT_RENAME) db_state.io->remove(a.from.c_str());
    for (auto& s : db_state.slots) {
        if (!s.in_txn) continue;
        // In place: the bytes before the first one the transaction touched
        // are as they were.
        const DbSnapshot& k = s.snap;
        s.image.resize(k.size);
        std::memcpy(s.image.data(), k.head, std::min<size_t>(k.size, sizeof k.head));
        if (k.from < k.size) std::memcpy(s.image.data() + k.from, k.saved.data(), k.saved.size());
        s.dirty.swap(s.snap.dirty);
        s.hdr = s.snap.hdr;
        s.def.current = s.snap.current;
        s.in_log = s.snap.in_log;
        s.base = s.snap.base;
    }
    end_txn();
    return 0;
}

int db_commit()
{
    if (!db_state.in_txn) return db_fail_with(EINVAL);
    std::vector<DbSlot*> changed;
    for (auto& s : db_state.slots)
        if (s.in_txn && !s.ops.empty()) changed.push_back(&s);
    int folder = db_state.txn_folder;
    if (changed.empty() && db_state.txn_actions.empty()) {
        end_txn();
        return 0;
    }
    int r = db_log_commit(folder, changed, db_state.txn_actions);
    if (r < 0) {
        int saved = db_state.last_errno;
        db_rollback();
        db_state.last_errno = saved;
        return -1;
    }
    end_txn();
    if (r > 0) return 0;  // committed: the replay finishes it
    if (db_checkpoint_due(folder)) db_checkpoint_folder(folder);  // as in change()
    return 0;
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

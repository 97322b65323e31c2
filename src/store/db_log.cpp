// Redo log: how a transaction over any number of records of the record
// files of one folder is committed with one sync, while the data files keep
// their format byte for byte.
//
// Every folder with an open record file has one log, VLMREDO.LOG, which the
// program holds locked (one program per folder). Invariants:
//  1. A commit appends one entry, holding every changed record whole with
//     its place, the counters after it, and the identity (length and
//     checksum) each file had on disk when its logged changes began; the
//     entry is synced and is the commit. Data files are not touched.
//  2. A checkpoint brings each file up to date through its rollback journal
//     (db_journal.cpp), which also holds the identity the file will have;
//     once every file is synced it empties the log (a new salt, synced).
//  3. Taking a folder replays its log before anything else: a file whose
//     identity is that of the start of its logged changes gets them; one
//     that has the identity its leftover journal promised has them; if any
//     file is neither (restored, replaced, missing), the log is set aside
//     whole and nothing of it is applied. Files made or removed by a
//     transaction are made or removed again if need be.
// Hence after a power loss every transaction whose entry was synced is in
// the files once they are opened again, and no other.
//
// Log layout, little-endian; entries start on 4 KiB boundaries, so that an
// append never rewrites a sector that holds an earlier, committed entry:
//   header:  0 8 magic "VLMREDO1"  8 8 salt  16 8 checksum of bytes 0..15
//   entry:   0 8 magic "VLMLOGE1"  8 8 salt  16 8 sequence number (1, 2, ...)
//           24 4 kind (1: changes)  28 4 payload length
//           32 8 checksum of bytes 0..31 and the payload; 40 payload
//   changes payload: file count (4); per file: name length (2), name,
//           base length (8), base checksum (8), record length (2), record
//           count after (4), insert counter after (4), change count (4);
//           per change: kind (1: insert, 2: delete, 3: update), record
//           number (4), and for insert and update the record.
//           then the file action count (4); per action: kind (1: remove,
//           2: rename into place), the file's name, for a rename the name
//           it was written under, and the length (8) and checksum (8) of
//           the file removed or renamed.
#include "store/db_internal.h"
#include "store/db_io.h"
#include "store/le.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

namespace {

constexpr char kLogMagic[8] = {'V', 'L', 'M', 'R', 'E', 'D', 'O', '1'};
constexpr char kEntryMagic[8] = {'V', 'L', 'M', 'L', 'O', 'G', 'E', '1'};
constexpr size_t kEntryHead = 40;
constexpr uint32_t kChanges = 1;
constexpr long long kGrowth = 1LL << 20;  // the log grows in steps of this

uint64_t new_salt()
{
    static std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ 1;
}

std::string log_name(const DbFolder& f)
{
    return f.prefix + DB_LOG_NAME;
}

long long round_up(long long n, long long to)
{
    return (n + to - 1) / to * to;
}

// --- encoding -------------------------------------------------------------

struct Writer {
    std::vector<uint8_t> b;
    void put(uint64_t v, int n)
    {
        size_t at = b.size();
        b.resize(at + static_cast<size_t>(n));
        le_put(&b[at], v, n);
    }
    void bytes(const void* p, size_t n)
    {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
    }
    void name(const std::string& s)
    {
        put(s.size(), 2);
        bytes(s.data(), s.size());
    }
};

struct Reader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool ok = true;
    uint64_t get(int k)
    {
        if (!ok || n - at < static_cast<size_t>(k)) {
            ok = false;
            return 0;
        }
        uint64_t v = le_get(p + at, k);
        at += static_cast<size_t>(k);
        return v;
    }
    const uint8_t* take(size_t k)
    {
        if (!ok || n - at < k) {
            ok = false;
            return nullptr;
        }
        const uint8_t* q = p + at;
        at += k;
        return q;
    }
    std::string name()
    {
        size_t k = static_cast<size_t>(get(2));
        const uint8_t* q = take(k);
        std::string s = q ? std::string(reinterpret_cast<const char*>(q), k) : std::string();
        // A name in the log is a plain file name of its own folder.
        if (s.empty() || k > DB_NAME_SIZE || s.find('/') != std::string::npos || s.find('\0') != std::string::npos)
            ok = false;
        return s;
    }
};

// The file's name inside its folder (paths into one folder may differ: "x", "./x").
std::string base_name(const DbSlot& s)
{
    return std::string(s.def.name).substr(db_folder_of(s.def.name).size());
}

// --- the log file -----------------------------------------------------------

int write_header(DbFolder& f, uint64_t salt)
{
    uint8_t h[24];
    std::memcpy(h, kLogMagic, 8);
    le_put(h + 8, salt, 8);
    le_put(h + 16, db_hash(h, 16), 8);
    if (db_state.io->write(f.log_fd, h, sizeof h, 0) != 0) return db_io_failed();
    if (db_sync(f.log_fd) != 0) return -1;
    // The header is part of the log's length: room is made behind it.
    if (f.size < static_cast<long long>(sizeof h)) f.size = sizeof h;
    f.salt = salt;
    f.seq = 0;
    f.end = DB_SECTOR;
    return 0;
}

// Makes room for the log to reach upto without changing its length at
// every commit (a sync of data alone is cheaper than one that also grows it).
int ensure_room(DbFolder& f, long long upto)
{
    if (upto <= f.size) return 0;
    static const std::vector<uint8_t> zeros(64 * 1024, 0);
    auto grow_to = [&](long long to) {
        for (long long at = f.size; at < to;) {
            size_t n = static_cast<size_t>(std::min<long long>(to - at, static_cast<long long>(zeros.size())));
            if (db_state.io->write(f.log_fd, zeros.data(), n, at) != 0) return db_io_failed();
            at += static_cast<long long>(n);
        }
        return db_sync(f.log_fd);
    };
    // A step of room, or on a disk too full for it just what this entry
    // needs; what a failed growth took is given back.
    for (long long to : {round_up(upto, kGrowth), round_up(upto, DB_SECTOR)}) {
        if (grow_to(to) == 0) {
            f.size = to;
            return 0;
        }
        int saved = db_state.last_errno;
        db_state.io->truncate(f.log_fd, f.size);
        db_state.last_errno = saved;
        if (saved != ENOSPC) break;
    }
    return -1;
}

int append(DbFolder& f, uint32_t kind, const std::vector<uint8_t>& payload)
{
    if (f.broken) return db_fail_with(EIO);
    if (static_cast<long long>(payload.size()) > DB_MAX_ENTRY) return db_fail_with(EFBIG);
    if (f.log_fd < 0) return db_fail_with(f.log_errno ? f.log_errno : EROFS);
    f.used = true;  // kept from now on, with its room
    std::vector<uint8_t> e(kEntryHead + payload.size());
    std::memcpy(e.data(), kEntryMagic, 8);
    le_put(&e[8], f.salt, 8);
    le_put(&e[16], f.seq + 1, 8);
    le_put(&e[24], kind, 4);
    le_put(&e[28], payload.size(), 4);
    if (!payload.empty()) std::memcpy(&e[kEntryHead], payload.data(), payload.size());
    le_put(&e[32], db_hash(&e[kEntryHead], payload.size(), db_hash(e.data(), 32)), 8);

    long long padded = round_up(static_cast<long long>(e.size()), DB_SECTOR);
    if (ensure_room(f, f.end + padded) != 0) return -1;
    if (db_state.io->write(f.log_fd, e.data(), e.size(), f.end) == 0 && db_sync(f.log_fd) == 0) {
        f.end += padded;
        f.seq += 1;
        return 0;
    }
    if (db_state.last_errno == 0) db_io_failed();
    // The entry must not count later: its head is wiped, or the log is unknown.
    int saved = db_state.last_errno;
    static const uint8_t zeros[kEntryHead] = {};
    if (db_state.io->write(f.log_fd, zeros, sizeof zeros, f.end) != 0 || db_sync(f.log_fd) != 0) f.broken = true;
    db_state.last_errno = saved;
    return -1;
}

// --- checkpoints ------------------------------------------------------------

// The dirty sectors of a slot as merged ranges, cut to limit.
std::vector<DbRange> dirty_ranges(const DbSlot& s, long long limit)
{
    std::vector<DbRange> out;
    for (size_t i = 0; i < s.dirty.size(); ++i) {
        if (!s.dirty[i]) continue;
        long long a = static_cast<long long>(i) * DB_SECTOR;
        long long b = std::min(a + DB_SECTOR, limit);
        if (b <= a) continue;
        if (!out.empty() && out.back().second == a) out.back().second = b;
        else out.emplace_back(a, b);
    }
    return out;
}

// Brings the files up to date from their images: every journal first (one
// folder sync for all), then every file, then the log emptied, then the
// journals removed.
int write_checkpoint(DbFolder& f, const std::vector<DbSlot*>& files)
{
    DbIo& io = *db_state.io;
    std::vector<int> journals;
    auto close_journals = [&] {
        for (int j : journals) io.close(j);
    };
    for (DbSlot* s : files) {
        int jfd = db_journal_save(*s, dirty_ranges(*s, s->disk_len));
        if (jfd < 0) {
            close_journals();
            return -1;
        }
        journals.push_back(jfd);
    }
    bool ok = files.empty() || db_sync_dir(log_name(f).c_str()) == 0;
    for (DbSlot* s : files) {
        for (const auto& r : dirty_ranges(*s, static_cast<long long>(s->image.size()))) {
            if (!ok) break;
            if (io.write(s->def.handle, s->image.data() + r.first, static_cast<size_t>(r.second - r.first), r.first) !=
                0)
                ok = db_io_failed() == 0;
        }
        ok = ok && db_sync(s->def.handle) == 0;
    }
    // Files made or removed since the last checkpoint stay so once the log is emptied.
    ok = ok && (!f.renamed || db_sync_dir(log_name(f).c_str()) == 0);
    ok = ok && write_header(f, new_salt()) == 0;
    if (!ok) {
        close_journals();
        return -1;
    }
    f.renamed = false;
    for (size_t i = 0; i < files.size(); ++i) {
        DbSlot* s = files[i];
        db_journal_done(*s, journals[i]);
        s->disk_len = static_cast<long long>(s->image.size());
        std::fill(s->dirty.begin(), s->dirty.end(), 0);
        s->in_log = false;
    }
    return 0;
}

// Brings the files up to date with what is committed. A file changed by
// the open transaction is written as it stood before it: its snapshot
// stands in while the checkpoint runs, and the transaction's changes then
// start from the new file.
int checkpoint(DbFolder& f, const std::vector<DbSlot*>& files)
{
    std::vector<std::vector<uint8_t>> aside(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i]->in_txn) aside[i] = db_snapshot_image(*files[i]);
    auto swap_in = [&] {
        for (size_t i = 0; i < files.size(); ++i) {
            DbSlot* s = files[i];
            if (!s->in_txn) continue;
            s->image.swap(aside[i]);
            s->dirty.swap(s->snap.dirty);
        }
    };
    swap_in();
    int r = write_checkpoint(f, files);
    for (DbSlot* s : files) {
        if (!s->in_txn || r != 0) continue;
        s->base = db_identity(s->image);
        s->snap.in_log = false;
        s->snap.base = s->base;
    }
    swap_in();
    return r;
}

void break_folder(int folder)
{
    db_state.folders[folder].broken = true;
    for (auto& s : db_state.slots)
        if (s.open && s.folder == folder) s.broken = true;
}

// --- recovery ---------------------------------------------------------------

struct Section {
    int16_t rec_len = 0;
    int32_t count = 0;
    int32_t counter = 0;
    std::vector<DbOp> ops;
};

struct Plan {
    DbIdentity base;
    std::vector<Section> sections;
    bool has_action = false;  // the file was removed or renamed into place
    DbFileAction action;
};

// Reads the valid entries of the log into plans; false when an entry
// contradicts an earlier one.
bool read_log(DbFolder& f, std::map<std::string, Plan>& plans, bool& any)
{
    DbIo& io = *db_state.io;
    uint8_t h[24];
    if (io.read(f.log_fd, h, sizeof h, 0) != static_cast<long long>(sizeof h) || std::memcmp(h, kLogMagic, 8) != 0 ||
        le_get(h + 16, 8) != db_hash(h, 16))
        return true;  // no generation: written only while nothing was logged
    f.salt = le_get(h + 8, 8);
    long long at = DB_SECTOR;
    for (;;) {
        uint8_t e[kEntryHead];
        if (io.read(f.log_fd, e, sizeof e, at) != static_cast<long long>(sizeof e)) break;
        if (std::memcmp(e, kEntryMagic, 8) != 0 || le_get(e + 8, 8) != f.salt || le_get(e + 16, 8) != f.seq + 1 ||
            le_get(e + 24, 4) != kChanges)
            break;
        uint64_t len = le_get(e + 28, 4);
        if (len > static_cast<uint64_t>(DB_MAX_ENTRY) || at + static_cast<long long>(kEntryHead + len) > f.size) break;
        std::vector<uint8_t> p(static_cast<size_t>(len));
        if (io.read(f.log_fd, p.data(), p.size(), at + static_cast<long long>(kEntryHead)) !=
            static_cast<long long>(len))
            break;
        if (le_get(e + 32, 8) != db_hash(p.data(), p.size(), db_hash(e, 32))) break;

        Reader r{p.data(), p.size()};
        uint32_t files = static_cast<uint32_t>(r.get(4));
        for (uint32_t i = 0; i < files && r.ok; ++i) {
            std::string name = r.name();
            DbIdentity id;
            id.length = static_cast<long long>(r.get(8));
            id.sum = r.get(8);
            if (!r.ok) break;
            Plan& pl = plans[name];
            Section sec;
            sec.rec_len = static_cast<int16_t>(r.get(2));
            sec.count = static_cast<int32_t>(r.get(4));
            sec.counter = static_cast<int32_t>(r.get(4));
            uint32_t n = static_cast<uint32_t>(r.get(4));
            if (sec.rec_len <= 0) r.ok = false;
            for (uint32_t k = 0; k < n && r.ok; ++k) {
                DbOp op;
                op.kind = static_cast<uint8_t>(r.get(1));
                op.pos = static_cast<int32_t>(r.get(4));
                if (op.kind == DB_OP_INSERT || op.kind == DB_OP_UPDATE || op.kind == DB_OP_INSERT_MANY) {
                    size_t rec_bytes = op.kind != DB_OP_INSERT_MANY ? static_cast<size_t>(sec.rec_len)
                                       : op.pos > 0
                                           ? static_cast<size_t>(op.pos) * (4 + static_cast<size_t>(sec.rec_len))
                                           : 0;
                    const uint8_t* rec = rec_bytes ? r.take(rec_bytes) : nullptr;
                    if (rec) op.rec.assign(rec, rec + rec_bytes);
                    else r.ok = false;
                } else if (op.kind != DB_OP_DELETE) {
                    r.ok = false;
                }
                sec.ops.push_back(std::move(op));
            }
            if (pl.sections.empty()) {
                if (pl.has_action && pl.action.kind == DB_ACT_REMOVE) return false;  // changes to a removed file
                pl.base = id;
            } else if (!(id == pl.base)) {
                return false;
            }
            pl.sections.push_back(std::move(sec));
        }
        uint32_t actions = r.ok ? static_cast<uint32_t>(r.get(4)) : 0;
        for (uint32_t i = 0; i < actions && r.ok; ++i) {
            DbFileAction a;
            a.kind = static_cast<uint8_t>(r.get(1));
            a.to = f.prefix + r.name();
            if (a.kind == DB_ACT_RENAME) a.from = f.prefix + r.name();
            else if (a.kind != DB_ACT_REMOVE) r.ok = false;
            a.id.length = static_cast<long long>(r.get(8));
            a.id.sum = r.get(8);
            // The file that was there before is gone: its history ends here.
            Plan& pl = plans[a.to.substr(f.prefix.size())];
            pl = Plan{};
            pl.has_action = true;
            pl.action = a;
        }
        if (!r.ok) return false;  // checksummed, yet not of this format
        any = true;
        f.seq += 1;
        at += round_up(static_cast<long long>(kEntryHead + len), DB_SECTOR);
    }
    f.end = at;
    return true;
}

// Loads one file named in the log into a slot of its own; false when it
// does not match what the log expects of it.
bool load_for_plan(const DbFolder& f, const std::string& name, const Plan& pl, DbSlot& s, bool& needs)
{
    DbIo& io = *db_state.io;
    std::string path = f.prefix + name;
    needs = false;
    if (pl.sections.empty()) return true;  // only made or removed
    int fd = io.open(path.c_str(), DB_OPEN_EXISTING);
    if (fd < 0) return false;
    DbIdentity done;  // what an interrupted checkpoint's journal promised, if it was kept
    bool ok = io.lock(fd) == 0 && db_journal_recover(path.c_str(), fd, &done) == 0;
    long long len = ok ? io.size(fd) : -1;
    ok = ok && len >= DB_HEADER_SIZE && len <= DB_MAX_FILE;
    std::vector<uint8_t> image;
    if (ok) {
        image.resize(static_cast<size_t>(len));
        ok = io.read(fd, image.data(), image.size(), 0) == len;
    }
    DbIdentity id = ok ? db_identity(image) : DbIdentity{};
    // The file where its logged changes began gets them; one that the
    // checkpoint of them already wrote is left as it is.
    if (!ok || !(id == pl.base)) {
        io.close(fd);
        return ok && done.length >= 0 && id == done;
    }
    s = DbSlot{};
    std::snprintf(s.def.name, sizeof s.def.name, "%s", path.c_str());
    s.def.handle = fd;
    s.hdr = db_header_decode(image.data());
    s.def.record_length = s.hdr.record_length;
    s.image.swap(image);
    s.disk_len = len;
    s.dirty.assign(static_cast<size_t>(round_up(len, DB_SECTOR) / DB_SECTOR), 0);
    for (const auto& sec : pl.sections) {
        if (sec.rec_len != s.hdr.record_length) return false;
        for (const auto& op : sec.ops)
            if (!db_apply(s, op)) return false;
        if (s.hdr.record_count != sec.count || s.hdr.insert_counter != sec.counter) return false;
    }
    needs = true;
    return true;
}

// Applies a log left by a program that ended without its checkpoint.
int recover(int folder)
{
    DbFolder& f = db_state.folders[folder];
    std::map<std::string, Plan> plans;
    bool any = false;
    f.salt = 0;
    bool sound = read_log(f, plans, any);
    // Nothing logged: a sound header serves on (nothing written, so a full
    // disk still lets the files be read).
    if (!any && sound) return f.salt != 0 ? 0 : write_header(f, new_salt());

    std::string mismatch = sound ? "" : "the log itself";
    // File actions first: each is checked, then all are carried out.
    std::vector<const DbFileAction*> todo;
    for (const auto& [name, pl] : plans) {
        if (!sound || !pl.has_action || !mismatch.empty()) continue;
        const DbFileAction& a = pl.action;
        const std::string& at = a.kind == DB_ACT_RENAME ? a.from : a.to;
        if (!db_state.io->exists(at.c_str())) continue;  // done already
        if (!(db_file_identity(at) == a.id)) mismatch = name;
        else todo.push_back(&a);
    }
    if (mismatch.empty()) {
        for (const DbFileAction* a : todo)
            if (db_do_action(*a) != 0) return -1;
        if (!todo.empty() && db_sync_dir(log_name(f).c_str()) != 0) return -1;
    }
    std::vector<DbSlot> loaded(plans.size());
    for (auto& s : loaded) s.def.handle = -1;
    std::vector<DbSlot*> apply;
    size_t i = 0;
    for (const auto& [name, pl] : plans) {
        bool needs = false;
        if (!mismatch.empty()) break;
        if (!sound || !load_for_plan(f, name, pl, loaded[i], needs)) {
            if (mismatch.empty()) mismatch = name;
        } else if (needs) {
            apply.push_back(&loaded[i]);
        }
        ++i;
    }
    int result = 0;
    if (!mismatch.empty()) {
        db_set_aside(log_name(f), "it does not match " + mismatch);
        db_state.io->close(f.log_fd);
        f.log_fd = db_create_fresh(log_name(f));
        result = f.log_fd < 0 || db_state.io->lock(f.log_fd) != 0 || db_sync_dir(log_name(f).c_str()) != 0 ? -1 : 0;
        f.size = 0;
        if (result == 0) result = write_header(f, new_salt());
    } else {
        result = checkpoint(f, apply);
    }
    for (auto& s : loaded)
        if (s.def.handle >= 0) db_state.io->close(s.def.handle);
    return result;
}

// Whether the log at name (which this program cannot write) holds
// committed entries; true also when it cannot even be read.
bool log_has_entries(DbFolder& f, const std::string& name)
{
    DbIo& io = *db_state.io;
    f.log_fd = io.open(name.c_str(), DB_OPEN_READ);
    if (f.log_fd < 0) return true;
    f.size = io.size(f.log_fd);
    std::map<std::string, Plan> plans;
    bool any = false;
    bool sound = io.own_file(f.log_fd) && read_log(f, plans, any);
    io.close(f.log_fd);
    f.log_fd = -1;
    return any || !sound;
}

}  // namespace

int db_folder_enter(const char* path)
{
    DbIo& io = *db_state.io;
    std::string id = io.folder_id(path);
    int free_entry = -1;
    for (size_t i = 0; i < db_state.folders.size(); ++i) {
        DbFolder& f = db_state.folders[i];
        if (f.users > 0 && f.id == id) {
            f.users += 1;
            return static_cast<int>(i);
        }
        if (f.users == 0 && free_entry < 0) free_entry = static_cast<int>(i);
    }
    if (free_entry < 0) {
        db_state.folders.emplace_back();
        free_entry = static_cast<int>(db_state.folders.size() - 1);
    }
    DbFolder& f = db_state.folders[free_entry];
    f = DbFolder{};
    f.id = id;
    f.prefix = db_folder_of(path);
    std::string name = log_name(f);

    bool fresh = false;
    for (int tries = 0;; ++tries) {
        fresh = false;
        f.log_fd = io.open(name.c_str(), DB_OPEN_OWN);
        if (f.log_fd < 0 && errno != ENOENT && errno != EACCES && errno != EROFS) {
            db_set_aside(name, "it is not a log file");  // a link, a folder
            errno = ENOENT;
        }
        if (f.log_fd < 0 && errno == ENOENT) {
            f.log_fd = io.open(name.c_str(), DB_OPEN_CREATE);
            fresh = f.log_fd >= 0;
            if (f.log_fd < 0 && errno == EEXIST && tries < 8) continue;  // another program made it just now
        }
        if (f.log_fd < 0) break;
        if (io.lock(f.log_fd) != 0) {
            db_io_failed();
            io.close(f.log_fd);
            f = DbFolder{};
            return -1;
        }
        // A log that its last holder removed on leaving, between the open
        // and the lock, holds nothing: the lock goes to the file there now.
        if (io.is_at(f.log_fd, name.c_str()) || tries >= 8) {
            if (fresh || io.own_file(f.log_fd)) break;
            io.close(f.log_fd);  // a FIFO, a device, a hard link to a file elsewhere
            f.log_fd = -1;
            if (tries >= 8) {
                errno = ELOOP;  // not even set aside: the folder is read, never written
                break;
            }
            db_set_aside(name, "it is not a log file");
        } else {
            io.close(f.log_fd);
        }
    }
    f.made = fresh;
    if (f.log_fd < 0) {
        // A folder that cannot be written: its files can be read, not changed,
        // unless its log holds committed changes that cannot be applied here.
        f.log_errno = errno;
        if (io.exists(name.c_str()) && log_has_entries(f, name)) {
            f = DbFolder{};
            return db_fail_with(EACCES);
        }
        f.users = 1;
        return free_entry;
    }
    f.users = 1;
    f.size = io.size(f.log_fd);
    if (fresh && (write_header(f, new_salt()) != 0 || db_sync_dir(name.c_str()) != 0)) {
        // No room for even a log (a full disk): the files can be read, not changed.
        f.log_errno = db_state.last_errno;
        io.close(f.log_fd);
        io.remove(name.c_str());
        f.log_fd = -1;
        return free_entry;
    }
    int r = fresh ? 0 : recover(free_entry);
    if (r != 0) {
        int saved = db_state.last_errno;
        io.close(f.log_fd);
        f = DbFolder{};
        db_state.last_errno = saved;
        return -1;
    }
    return free_entry;
}

void db_folder_leave(int folder)
{
    if (folder < 0 || folder >= static_cast<int>(db_state.folders.size())) return;
    DbFolder& f = db_state.folders[folder];
    if (--f.users > 0) return;
    if (f.log_fd >= 0) {
        // Nothing is logged now: a log grown past its first step shrinks back
        // to it; the first step's room stays for the next run's commits. A
        // log this taking made and never used goes, so that a program that
        // only read leaves the folder as it found it.
        if (!f.broken && f.end == DB_SECTOR && f.size > kGrowth && db_state.io->truncate(f.log_fd, kGrowth) == 0)
            f.size = kGrowth;
        if (f.made && !f.used && !f.broken && f.end == DB_SECTOR) db_state.io->remove(log_name(f).c_str());
        db_state.io->close(f.log_fd);
    }
    f = DbFolder{};
}

int db_log_commit(int folder, const std::vector<DbSlot*>& changed, const std::vector<DbFileAction>& actions)
{
    DbFolder& f = db_state.folders[folder];
    Writer w;
    w.put(changed.size(), 4);
    for (DbSlot* s : changed) {
        w.name(base_name(*s));
        w.put(static_cast<uint64_t>(s->base.length), 8);
        w.put(s->base.sum, 8);
        w.put(static_cast<uint16_t>(s->hdr.record_length), 2);
        w.put(static_cast<uint32_t>(s->hdr.record_count), 4);
        w.put(static_cast<uint32_t>(s->hdr.insert_counter), 4);
        w.put(s->ops.size(), 4);
        for (const auto& op : s->ops) {
            w.put(op.kind, 1);
            w.put(static_cast<uint32_t>(op.pos), 4);
            if (!op.rec.empty()) w.bytes(op.rec.data(), op.rec.size());
        }
    }
    w.put(actions.size(), 4);
    for (const auto& a : actions) {
        w.put(a.kind, 1);
        w.name(a.to.substr(db_folder_of(a.to.c_str()).size()));
        if (a.kind == DB_ACT_RENAME) w.name(a.from.substr(db_folder_of(a.from.c_str()).size()));
        w.put(static_cast<uint64_t>(a.id.length), 8);
        w.put(a.id.sum, 8);
    }
    if (append(f, kChanges, w.b) != 0) {
        if (f.broken) break_folder(folder);
        return -1;
    }
    for (DbSlot* s : changed) s->in_log = true;
    for (const auto& a : actions) {
        // Committed: a failure here is made good by the log's replay, so
        // the files written beside stay for it.
        if (db_do_action(a) != 0) {
            break_folder(folder);
            return 1;
        }
        f.renamed = true;
    }
    return 0;
}

int db_do_action(const DbFileAction& a)
{
    DbIo& io = *db_state.io;
    if (a.kind == DB_ACT_RENAME) return io.rename(a.from.c_str(), a.to.c_str()) == 0 ? 0 : db_io_failed();
    if (db_remove_journal(a.to.c_str()) != 0) return -1;
    if (io.remove(a.to.c_str()) != 0 && errno != ENOENT) return db_io_failed();
    return 0;
}

int db_checkpoint_folder(int folder)
{
    DbFolder& f = db_state.folders[folder];
    if (f.log_fd < 0) return 0;
    if (f.broken) return db_fail_with(EIO);
    std::vector<DbSlot*> files;
    for (auto& s : db_state.slots)
        if (s.open && s.folder == folder && s.in_log) files.push_back(&s);
    if (files.empty() && f.end == DB_SECTOR) return 0;
    if (checkpoint(f, files) != 0) {
        break_folder(folder);
        return -1;
    }
    return 0;
}

// The identity of a file on disk (length -1 when it cannot be read whole).
DbIdentity db_file_identity(const std::string& path)
{
    DbIo& io = *db_state.io;
    int fd = io.open(path.c_str(), DB_OPEN_EXISTING);
    if (fd < 0) return {};
    long long len = io.size(fd);
    DbIdentity id;
    if (len >= 0 && len <= DB_MAX_FILE) {
        std::vector<uint8_t> b(static_cast<size_t>(len));
        if (io.read(fd, b.data(), b.size(), 0) == len) id = db_identity(b);
    }
    io.close(fd);
    return id;
}

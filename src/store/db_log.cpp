// The redo log file: how a transaction over any number of records of the
// record files of one folder is committed with one sync, while the data
// files keep their format byte for byte. Its layout is in
// docs/file-format.md ("The redo log"); the payload's codec is
// db_log_codec.cpp, checkpoints db_checkpoint.cpp, the replay
// db_recover.cpp, and the folder's lock db_folder.cpp.
//
// Every folder with an open record file has one log, VLMREDO.LOG, which the
// program holds locked (one program per folder). Invariants:
//  1. A commit appends one entry, holding every changed record whole with
//     its place, the counters after it, and the identity (length and
//     checksum) each file had on disk when its logged changes began; the
//     entry is synced and is the commit. Data files are not touched.
//  2. An entry starts on a 4 KiB boundary and fills its last sector with
//     zeros: an append never rewrites a sector that holds an earlier,
//     committed entry, and the room behind the entries keeps no old bytes.
//  3. The log is emptied only by a new header (a new salt, synced): the
//     entries of an older salt end the log where they stand.
#include "store/db_internal.h"
#include "store/db_io.h"
#include "store/le.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace {

constexpr char kLogMagic[8] = {'V', 'L', 'M', 'R', 'E', 'D', 'O', '1'};
constexpr char kEntryMagic[8] = {'V', 'L', 'M', 'L', 'O', 'G', 'E', '1'};
constexpr size_t kEntryHead = 40;
constexpr uint32_t kChanges = 1;
constexpr long long kGrowth = 1LL << 20;  // the log grows in steps of this

long long round_up(long long n, long long to)
{
    return (n + to - 1) / to * to;
}

// Makes room for the log to reach upto without changing its length at
// every commit (a sync of data alone is cheaper than one that also grows
// it). The room is not synced here: the entry written into it next is, and
// with it the zeros and the length (an entry not yet synced is not
// committed, whatever of it or of the room a power loss keeps). A new log
// grows by what its first entry needs (that sync grows it in any case),
// then by its own length, at least 64 KiB, up to steps of kGrowth: a short
// session writes no MiB of zeros, and a small disk keeps its room.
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
        return 0;
    };
    long long least = static_cast<long long>(zeros.size());
    long long step = f.size <= DB_SECTOR ? DB_SECTOR : std::clamp(f.size, least, kGrowth);
    // A step of room, or on a disk too full for it just what this entry
    // needs; what a failed growth took is given back.
    for (long long to : {round_up(upto, step), round_up(upto, DB_SECTOR)}) {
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
    // Entries are bound by sector sums: a generation of the earlier format
    // (read, and holding nothing) is replaced first.
    if (f.kind != DB_SUM_SECTORS && f.seq == 0 && db_log_write_header(f, db_log_new_salt()) != 0) return -1;
    f.used = true;  // kept from now on, with its room
    // The entry fills its last sector: what lay there before is overwritten.
    std::vector<uint8_t> e(static_cast<size_t>(round_up(static_cast<long long>(kEntryHead + payload.size()), DB_SECTOR)), 0);
    std::memcpy(e.data(), kEntryMagic, 8);
    le_put(&e[8], f.salt, 8);
    le_put(&e[16], f.seq + 1, 8);
    le_put(&e[24], kind, 4);
    le_put(&e[28], payload.size(), 4);
    if (!payload.empty()) std::memcpy(&e[kEntryHead], payload.data(), payload.size());
    le_put(&e[32], db_hash(&e[kEntryHead], payload.size(), db_hash(e.data(), 32)), 8);

    long long padded = static_cast<long long>(e.size());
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

}  // namespace

std::string db_log_name(const DbFolder& f)
{
    return f.prefix + DB_LOG_NAME;
}

uint64_t db_log_new_salt()
{
    static std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ 1;
}

namespace {

// The header sector: the 24 bytes of the earlier format, then what says its
// entries are bound by sector sums: the version (4), a length (4) of what
// follows (nothing yet) and a checksum (8) of all the bytes before it.
constexpr size_t kHead = 24;
constexpr uint32_t kVersion = 2;
constexpr size_t kHeadV2 = kHead + 16;

}  // namespace

namespace {

int write_header(DbFolder& f, uint64_t salt, bool sync)
{
    uint8_t h[kHeadV2] = {};
    std::memcpy(h, kLogMagic, 8);
    le_put(h + 8, salt, 8);
    le_put(h + 16, db_hash(h, 16), 8);
    le_put(h + 24, kVersion, 4);
    le_put(h + 28, 0, 4);
    le_put(h + 32, db_hash(h, 32), 8);
    // The folder's known sums share the sector, bound to the salt.
    std::vector<uint8_t> sector(DB_KNOWN_SUMS_AT, 0);
    std::memcpy(sector.data(), h, sizeof h);
    std::vector<uint8_t> sums = db_known_sums_block(f, salt);
    sector.insert(sector.end(), sums.begin(), sums.end());
    if (db_state.io->write(f.log_fd, sector.data(), sector.size(), 0) != 0) return db_io_failed();
    if (sync && db_sync(f.log_fd) != 0) return -1;
    // The header is part of the log's length: room is made behind it.
    if (f.size < static_cast<long long>(sizeof h)) f.size = sizeof h;
    f.salt = salt;
    f.seq = 0;
    f.end = DB_SECTOR;
    f.kind = DB_SUM_SECTORS;
    return 0;
}

}  // namespace

int db_log_write_header(DbFolder& f, uint64_t salt)
{
    return write_header(f, salt, true);
}

int db_log_start(DbFolder& f)
{
    // A power loss before the first commit may keep no header, or a torn
    // one: a log without a sound header holds nothing (db_log_read).
    if (write_header(f, db_log_new_salt(), false) != 0) return -1;
    f.unsynced = true;
    return 0;
}

bool db_log_may_hold(DbFolder& f)
{
    uint8_t e[sizeof kEntryMagic];
    return db_state.io->read(f.log_fd, e, sizeof e, DB_SECTOR) == static_cast<long long>(sizeof e) &&
           std::memcmp(e, kEntryMagic, sizeof e) == 0;
}

long long db_log_growth()
{
    return kGrowth;
}

int db_log_read(DbFolder& f, DbLogPlans& plans, bool& any)
{
    DbIo& io = *db_state.io;
    uint8_t h[kHeadV2] = {};
    long long got = io.read(f.log_fd, h, sizeof h, 0);
    if (got < 0) return db_io_failed();
    if (got < static_cast<long long>(kHead) || std::memcmp(h, kLogMagic, 8) != 0 || le_get(h + 16, 8) != db_hash(h, 16))
        return 0;  // no generation: written only while nothing was logged
    f.salt = le_get(h + 8, 8);
    // A header without a sound version 2 was written by the earlier
    // program (or by it over a later one's): its entries use whole sums.
    bool v2 = got == static_cast<long long>(kHeadV2) && le_get(h + 24, 4) == kVersion && le_get(h + 28, 4) == 0 &&
              le_get(h + 32, 8) == db_hash(h, 32);
    f.kind = v2 ? DB_SUM_SECTORS : DB_SUM_WHOLE;
    long long at = DB_SECTOR;
    for (;;) {
        uint8_t e[kEntryHead];
        got = io.read(f.log_fd, e, sizeof e, at);
        if (got < 0) return db_io_failed();  // unknown, not the end
        if (got != static_cast<long long>(sizeof e)) break;
        if (std::memcmp(e, kEntryMagic, 8) != 0 || le_get(e + 8, 8) != f.salt || le_get(e + 16, 8) != f.seq + 1 ||
            le_get(e + 24, 4) != kChanges)
            break;
        uint64_t len = le_get(e + 28, 4);
        if (len > static_cast<uint64_t>(DB_MAX_ENTRY) || at + static_cast<long long>(kEntryHead + len) > f.size) break;
        std::vector<uint8_t> p(static_cast<size_t>(len));
        got = io.read(f.log_fd, p.data(), p.size(), at + static_cast<long long>(kEntryHead));
        if (got < 0) return db_io_failed();
        if (got != static_cast<long long>(len)) break;
        if (le_get(e + 32, 8) != db_hash(p.data(), p.size(), db_hash(e, 32))) break;
        if (!db_log_decode(p.data(), p.size(), f.prefix, f.kind, plans)) return 1;  // checksummed, yet not of this format
        any = true;
        f.seq += 1;
        at += round_up(static_cast<long long>(kEntryHead + len), DB_SECTOR);
    }
    f.end = at;
    return 0;
}

int db_log_commit(int folder, const std::vector<DbSlot*>& changed, const std::vector<DbFileAction>& actions)
{
    DbFolder& f = db_state.folders[folder];
    if (f.broken) return db_fail_with(EIO);
    if (f.log_fd < 0) return db_fail_with(f.log_errno ? f.log_errno : EROFS);
    // The files written beside and a new log are durable, and so are their
    // folder entries (one sync of the folder for all), before the entry
    // that names them: a replay finds each one whole.
    auto made = [](const DbFileAction& a) { return a.kind == DB_ACT_RENAME; };
    bool beside = std::any_of(actions.begin(), actions.end(), made);
    if (beside ? db_sync_beside(actions) != 0 : f.unsynced && db_sync_dir(db_log_name(f).c_str()) != 0) return -1;
    if (append(f, kChanges, db_log_payload(changed, actions)) != 0) {
        if (f.broken) db_break_folder(folder);
        return -1;
    }
    f.unsynced = false;
    for (DbSlot* s : changed) s->in_log = true;
    for (const auto& a : actions) {
        // Committed: a failure here is made good by the log's replay, so
        // the files written beside stay for it.
        if (db_do_action(a) != 0) {
            db_break_folder(folder);
            return 1;
        }
        f.renamed = true;
    }
    return 0;
}

int db_sync_beside(const std::vector<DbFileAction>& actions)
{
    DbIo& io = *db_state.io;
    const DbFileAction* last = nullptr;
    for (const auto& a : actions) {
        if (a.kind != DB_ACT_RENAME) continue;
        int fd = io.open(a.from.c_str(), DB_OPEN_EXISTING);
        if (fd < 0) return db_io_failed();
        int r = db_sync(fd);
        io.close(fd);
        if (r != 0) return -1;
        last = &a;
    }
    // The actions of one commit lie in one folder.
    return last ? db_sync_dir(last->from.c_str()) : 0;
}

int db_do_action(const DbFileAction& a)
{
    DbIo& io = *db_state.io;
    // A journal of the file that goes or is replaced must never meet the file now there.
    if (db_remove_journal(a.to.c_str()) != 0) return -1;
    if (a.kind == DB_ACT_RENAME) return io.rename(a.from.c_str(), a.to.c_str()) == 0 ? 0 : db_io_failed();
    if (io.remove(a.to.c_str()) != 0 && errno != ENOENT) return db_io_failed();
    return 0;
}

// The identity of a file on disk (length -1 when it cannot be read), read in pieces.
DbIdentity db_file_identity(const std::string& path)
{
    DbIo& io = *db_state.io;
    int fd = io.open(path.c_str(), DB_OPEN_EXISTING);
    if (fd < 0) return {};
    DbIdentity id;
    if (db_fd_identity(fd, DB_SUM_WHOLE, id) != 0) id = DbIdentity{};
    io.close(fd);
    return id;
}

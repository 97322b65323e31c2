// Rollback journal: how a checkpoint brings a record file up to date from
// the redo log all-or-nothing, without changing the file format.
//
// Invariants (a checkpoint of data file F, journal J = F + "-journal"):
//  1. Before the first byte of F is overwritten, J holds F's length and the
//     original bytes of every 4 KiB sector that will be written, a checksum
//     of F's other bytes (what binds J to F), the identity (length and
//     checksum) F will have once written, and a checksum of itself; J is
//     synced, and so is the folder that holds it.
//  2. F is synced after its last write, before the folder's log is emptied;
//     J is removed after that.
//  3. Opening F first looks for J: when F has the identity J promises, the
//     checkpoint was done and J is removed (a replay of the log keeps it
//     until the log is emptied, since the log still counts on it: should
//     the log be set aside after all, J undoes that checkpoint too);
//     otherwise a sound J whose binding matches F is copied back (F cut to
//     its old length and synced) and removed; a J that is not sound was
//     never complete (F untouched) and is removed; a sound J that does not
//     match F (a file restored from a backup, a crafted journal) is set
//     aside, never applied.
// Hence a power loss leaves F as before the checkpoint (J complete, or
// incomplete and F untouched) or after it (F as J promises); the redo log,
// kept until every file of the checkpoint is synced, covers both.
//
// The journal's layout is in docs/file-format.md ("Journals").
#include "store/db_internal.h"
#include "store/db_io.h"
#include "store/le.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'V', 'L', 'M', 'J', 'R', 'N', 'L', '2'};
constexpr size_t kHead = 64;

uint64_t journal_sum(const uint8_t* head56, const uint8_t* payload, size_t n)
{
    return db_hash(payload, n, db_hash(head56, 56));
}

}  // namespace

namespace {

struct Journal {
    uint8_t kind = DB_SUM_WHOLE;  // how its checksums of the file are made
    long long orig_len = 0;
    uint64_t binding = 0;
    DbIdentity after;
    std::vector<DbRange> ranges;
    std::vector<const uint8_t*> bytes;
};

// Parses a journal; false when it is not complete, sound and within bounds.
bool parse_journal(const std::vector<uint8_t>& j, Journal& out)
{
    if (j.size() < kHead || std::memcmp(j.data(), kMagic, 8) != 0) return false;
    uint64_t payload = le_get(&j[24], 8);
    if (payload > j.size() - kHead) return false;  // a longer, older journal may lie behind
    if (le_get(&j[56], 8) != journal_sum(j.data(), j.data() + kHead, payload)) return false;
    uint32_t kind = static_cast<uint32_t>(le_get(&j[20], 4));
    if (kind > DB_SUM_SECTORS) return false;
    out.kind = static_cast<uint8_t>(kind);
    out.orig_len = static_cast<long long>(le_get(&j[8], 8));
    out.binding = le_get(&j[32], 8);
    out.after.length = static_cast<long long>(le_get(&j[40], 8));
    out.after.sum = le_get(&j[48], 8);
    out.after.kind = out.kind;
    uint32_t count = static_cast<uint32_t>(le_get(&j[16], 4));
    size_t at = kHead;
    size_t end = kHead + payload;
    long long last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < 16) return false;
        uint64_t off = le_get(&j[at], 8);
        uint64_t len = le_get(&j[at + 8], 8);
        at += 16;
        if (len > end - at || static_cast<long long>(off) < last || off + len > static_cast<uint64_t>(out.orig_len))
            return false;
        // Sector sums bind whole sectors: a range starts on one and ends on one or at the old length.
        if (out.kind == DB_SUM_SECTORS &&
            (off % DB_SECTOR != 0 || ((off + len) % DB_SECTOR != 0 && off + len != static_cast<uint64_t>(out.orig_len))))
            return false;
        out.ranges.emplace_back(static_cast<long long>(off), static_cast<long long>(off + len));
        out.bytes.push_back(j.data() + at);
        last = static_cast<long long>(off + len);
        at += len;
    }
    return at == end;
}

}  // namespace

std::string db_journal_name(const char* data_name)
{
    return std::string(data_name) + DB_JOURNAL_SUFFIX;
}

int db_journal_save(DbSlot& s, const std::vector<DbRange>& ranges, const std::vector<DbRange>& written,
                    DbIdentity& after)
{
    DbIo& io = *db_state.io;
    if (!s.disk_sum_known) {
        DbIdentity now;
        if (db_fd_identity(s.def.handle, DB_SUM_SECTORS, now) != 0) return -1;
        s.disk_sum = now.sum;
        s.disk_sum_known = true;
    }
    size_t payload = 0;
    for (const auto& r : ranges) payload += 16 + static_cast<size_t>(r.second - r.first);
    std::vector<uint8_t> j(kHead + payload, 0);
    std::memcpy(j.data(), kMagic, 8);
    le_put(&j[8], static_cast<uint64_t>(s.disk_len), 8);
    le_put(&j[16], ranges.size(), 4);
    le_put(&j[20], DB_SUM_SECTORS, 4);
    le_put(&j[24], payload, 8);
    size_t at = kHead;
    // The sums of the sectors the checkpoint overwrites, as they are on
    // disk and as they will be: the file's sum follows from them alone.
    uint64_t old_sum = 0, new_sum = 0;
    for (const auto& r : ranges) {
        size_t len = static_cast<size_t>(r.second - r.first);
        le_put(&j[at], static_cast<uint64_t>(r.first), 8);
        le_put(&j[at + 8], len, 8);
        // The original bytes come from the disk: the image already holds the new ones.
        if (io.read(s.def.handle, &j[at + 16], len, r.first) != static_cast<long long>(len)) {
            if (errno == 0) errno = EIO;
            return db_io_failed();
        }
        for (size_t k = 0; k < len; k += DB_SECTOR)
            old_sum += db_sector_sum((r.first + static_cast<long long>(k)) / DB_SECTOR, &j[at + 16 + k],
                                     std::min<size_t>(DB_SECTOR, len - k));
        at += 16 + len;
    }
    long long size = written.empty() ? s.disk_len : std::max(s.disk_len, written.back().second);
    for (const auto& r : written)
        for (long long a = r.first; a < r.second; a += DB_SECTOR)
            new_sum += db_sector_sum(a / DB_SECTOR, s.pages.at(a / DB_SECTOR).data(),
                                     static_cast<size_t>(std::min(DB_SECTOR, r.second - a)));
    after = DbIdentity{size, s.disk_sum - old_sum + new_sum, DB_SUM_SECTORS};
    le_put(&j[32], s.disk_sum - old_sum, 8);
    le_put(&j[40], static_cast<uint64_t>(after.length), 8);
    le_put(&j[48], after.sum, 8);
    le_put(&j[56], journal_sum(j.data(), j.data() + kHead, payload), 8);

    std::string jname = db_journal_name(s.def.name);
    int jfd = db_create_fresh(jname);
    if (jfd < 0) return -1;
    db_take_owner(jfd, s.def.name);
    if (io.write(jfd, j.data(), j.size(), 0) != 0) {
        db_io_failed();
        io.close(jfd);
        io.remove(jname.c_str());
        return -1;
    }
    io.start_writeback(jfd);  // synced by the checkpoint, with the others
    return jfd;
}

void db_journal_done(DbSlot& s, int jfd)
{
    // No sync: a journal left behind promises what the file now is.
    db_state.io->close(jfd);
    db_state.io->remove(db_journal_name(s.def.name).c_str());
}

namespace {

// A leftover journal read whole: 1 read into j, 0 none (or set aside), -1 an
// I/O error. A journal holds old bytes of its file's sectors, at most
// DB_MAX_CHANGE of them, and their places: one longer than that is no
// journal of its file and is not read.
int read_journal(const std::string& jname, int fd, std::vector<uint8_t>& j)
{
    DbIo& io = *db_state.io;
    if (!io.exists(jname.c_str())) return 0;
    int jfd = io.open(jname.c_str(), DB_OPEN_OWN);
    if (jfd >= 0 && !io.own_file(jfd)) {
        io.close(jfd);
        jfd = -1;
        errno = ELOOP;
    }
    if (jfd < 0) {
        if (errno == ENOENT) return 0;
        // A link, a folder, a FIFO: something that is not a journal of ours.
        db_set_aside(jname, "it is not a journal file");
        return 0;
    }
    long long jlen = io.size(jfd);
    long long flen = io.size(fd);
    long long old = std::min(std::max(flen, 0LL), DB_MAX_CHANGE);
    long long most = kHead + old + old / DB_SECTOR * 32 + 64 * 1024;
    bool read_ok = jlen >= 0 && jlen <= most;
    if (read_ok) {
        j.resize(static_cast<size_t>(jlen));
        read_ok = io.read(jfd, j.data(), j.size(), 0) == jlen;
    }
    io.close(jfd);
    if (read_ok) return 1;
    if (jlen > most) {
        db_set_aside(jname, "it is too large to be a journal");
        return 0;
    }
    return db_io_failed();
}

// Copies the journal's bytes back into fd, cuts it to its old length,
// syncs it and removes the journal.
int roll_back(int fd, const Journal& jr, const std::string& jname)
{
    DbIo& io = *db_state.io;
    for (size_t i = 0; i < jr.ranges.size(); ++i) {
        const auto& r = jr.ranges[i];
        if (io.write(fd, jr.bytes[i], static_cast<size_t>(r.second - r.first), r.first) != 0) return db_io_failed();
    }
    if (io.truncate(fd, jr.orig_len) != 0) return db_io_failed();
    if (db_sync(fd) != 0) return -1;
    if (io.remove(jname.c_str()) != 0 && errno != ENOENT) return db_io_failed();
    return db_sync_dir(jname.c_str());
}

// Whether the journal can be bound to its file at all: 1 when the file is
// at least its old length, 0 when the lengths cannot be (the file shorter,
// lengths below zero or past the format's bound), -1 an I/O error.
int bindable(int fd, const Journal& jr)
{
    long long len = db_state.io->size(fd);
    if (len < 0) return db_io_failed();
    return len >= jr.orig_len && jr.orig_len >= 0 && jr.orig_len <= DB_MAX_FILE && len <= DB_MAX_FILE ? 1 : 0;
}

// Whether the file's bytes outside the ranges are the journal's: 1, 0, -1 an I/O error.
int bound_to(int fd, const Journal& jr)
{
    uint64_t sum = 0;
    if (db_fd_outside_sum(fd, jr.orig_len, jr.ranges, jr.kind, sum) != 0) return -1;
    return sum == jr.binding ? 1 : 0;
}

}  // namespace

int db_journal_recover(const char* data_name, int fd, bool keep_done, DbIdentity* done)
{
    DbIo& io = *db_state.io;
    std::string jname = db_journal_name(data_name);
    std::vector<uint8_t> j;
    int got = read_journal(jname, fd, j);
    if (got <= 0) return got;

    Journal jr;
    if (!parse_journal(j, jr)) {
        // Invalidated, or never complete: the file was not touched through it.
        if (io.remove(jname.c_str()) != 0 && errno != ENOENT) return db_io_failed();
        return DB_JOURNAL_NONE;
    }
    int bound = bindable(fd, jr);
    if (bound < 0) return -1;
    if (bound > 0) {
        DbIdentity now;
        if (db_fd_identity(fd, jr.kind, now) != 0) return -1;
        if (now == jr.after) {
            // The checkpoint was done: the file is what the journal promised.
            if (done) *done = jr.after;
            if (!keep_done && io.remove(jname.c_str()) != 0 && errno != ENOENT) return db_io_failed();
            return DB_JOURNAL_DONE;
        }
        bound = bound_to(fd, jr);
        if (bound < 0) return -1;
    }
    if (!bound) {
        db_set_aside(jname, std::string("it does not belong to ") + data_name);
        return DB_JOURNAL_ASIDE;
    }
    return roll_back(fd, jr, jname) == 0 ? DB_JOURNAL_UNDONE : -1;
}

int db_journal_drop_done(const char* data_name, int fd)
{
    std::string jname = db_journal_name(data_name);
    std::vector<uint8_t> j;
    int saved = db_state.last_errno;
    size_t notices = db_state.notices.size();
    int got = read_journal(jname, fd, j);
    db_state.last_errno = saved;
    Journal jr;
    // Anything but a sound journal is the next open's to deal with and say.
    if (got <= 0 || db_state.notices.size() != notices || !parse_journal(j, jr) || bindable(fd, jr) <= 0) return 0;
    DbIdentity now;
    if (db_fd_identity(fd, jr.kind, now) != 0 || !(now == jr.after)) {
        db_state.last_errno = saved;
        return 0;
    }
    return db_state.io->remove(jname.c_str()) == 0 ? 1 : 0;
}

int db_journal_undo(const char* data_name, int fd)
{
    std::string jname = db_journal_name(data_name);
    std::vector<uint8_t> j;
    int got = read_journal(jname, fd, j);
    if (got <= 0) return got;
    Journal jr;
    if (!parse_journal(j, jr)) return 0;
    int bound = bindable(fd, jr);
    if (bound > 0) bound = bound_to(fd, jr);
    if (bound <= 0) return bound;
    return roll_back(fd, jr, jname);
}

int db_remove_journal(const char* data_name)
{
    std::string jname = db_journal_name(data_name);
    if (!db_state.io->exists(jname.c_str())) return 0;
    if (db_state.io->remove(jname.c_str()) != 0 && errno != ENOENT) return db_io_failed();
    return db_sync_dir(jname.c_str());
}

// Rollback journal: how every insert, delete and update of a record file is
// made all-or-nothing without changing the file format.
//
// Invariants (each change of a data file F, journal J = F + "-journal"):
//  1. Before the first byte of F is overwritten, J holds F's original length
//     and the original bytes of every 4 KiB sector that the change will
//     write (the header's sector and the sectors of the records it moves),
//     with a checksum; J is synced, and so is the folder that holds it.
//  2. F is synced after its last write and before J is deleted.
//  3. J's header is invalidated (its magic zeroed), and that synced, only
//     after invariant 2: the invalidation is the commit. J stays, invalid,
//     for the next change and is deleted when F is closed.
//  4. db_open and db_create of F first look for J: a J whose checksum holds
//     is copied back into F (which is cut to its original length and
//     synced) and then deleted; a J that is invalid was either committed or
//     never complete, so F holds its new state or was not touched yet, and
//     J is deleted.
// Hence at every moment a power loss leaves F in its old state (J complete,
// or J incomplete and F untouched) or its new state (J invalidated). Sectors
// are saved whole because a torn write can spoil any byte of a sector it
// touches. Syncs per change: J, F, and J again (and J's folder when J is
// first created).
//
// Journal layout, little-endian:
//   0  8 magic "VLMJRNL1"     8  8 original length of F
//  16  4 range count         20  4 zero
//  24  8 payload length      32  8 checksum of bytes 0..31 and the payload
//  40  payload: per range 8 offset, 8 length, then the bytes
#include "store/db_internal.h"
#include "store/db_io.h"
#include "store/le.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'V', 'L', 'M', 'J', 'R', 'N', 'L', '1'};
constexpr size_t kHead = 40;

// A fast 64-bit checksum, eight bytes a step; any torn sector changes it.
uint64_t mix(uint64_t h, const uint8_t* p, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
    }
    uint64_t w = 0;
    std::memcpy(&w, p + i, n - i);
    h = (h ^ w ^ (static_cast<uint64_t>(n - i) << 56)) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

uint64_t journal_sum(const uint8_t* head32, const uint8_t* payload, size_t n)
{
    return mix(mix(0x6A09E667F3BCC908ull, head32, 32), payload, n);
}

// The written ranges rounded out to whole sectors, merged, and cut to the
// file's original length (bytes past it need no saving: rollback cuts them).
std::vector<DbRange> sectors_of(std::vector<DbRange> written, long long orig_len)
{
    std::vector<DbRange> out;
    for (auto& r : written) {
        if (r.second <= r.first) continue;
        r.first = r.first / DB_SECTOR * DB_SECTOR;
        r.second = (r.second + DB_SECTOR - 1) / DB_SECTOR * DB_SECTOR;
    }
    std::sort(written.begin(), written.end());
    for (const auto& r : written) {
        if (r.second <= r.first) continue;
        if (!out.empty() && r.first <= out.back().second)
            out.back().second = std::max(out.back().second, r.second);
        else
            out.push_back(r);
    }
    std::vector<DbRange> cut;
    for (auto r : out) {
        r.second = std::min(r.second, orig_len);
        if (r.second > r.first) cut.push_back(r);
    }
    return cut;
}

// Parses a journal; false when it is not complete and sound.
bool parse_journal(const std::vector<uint8_t>& j, long long& orig_len,
                   std::vector<std::pair<long long, std::vector<uint8_t>>>& ranges)
{
    if (j.size() < kHead || std::memcmp(j.data(), kMagic, 8) != 0) return false;
    uint64_t payload = le_get(&j[24], 8);
    if (payload > j.size() - kHead) return false;  // a longer, older journal may lie behind
    if (le_get(&j[32], 8) != journal_sum(j.data(), j.data() + kHead, payload)) return false;
    orig_len = static_cast<long long>(le_get(&j[8], 8));
    if (orig_len < 0) return false;
    uint32_t count = static_cast<uint32_t>(le_get(&j[16], 4));
    size_t at = kHead;
    size_t end = kHead + payload;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < 16) return false;
        uint64_t off = le_get(&j[at], 8);
        uint64_t len = le_get(&j[at + 8], 8);
        at += 16;
        if (len > end - at || off > static_cast<uint64_t>(orig_len)) return false;
        ranges.emplace_back(static_cast<long long>(off),
                            std::vector<uint8_t>(j.begin() + at, j.begin() + at + len));
        at += len;
    }
    return at == kHead + payload;
}

// Removes a journal and syncs its folder.
int drop_journal(const std::string& jname)
{
    if (db_state.io->remove(jname.c_str()) != 0 && errno != ENOENT) return db_io_failed();
    if (db_sync_dir(jname.c_str()) != 0) return -1;
    return 0;
}

// Zeroes the journal's magic and syncs it: the journal no longer counts.
int invalidate(DbSlot& s)
{
    static const uint8_t zeros[8] = {};
    if (db_state.io->write(s.journal_fd, zeros, sizeof zeros, 0) != 0) return db_io_failed();
    return db_sync(s.journal_fd);
}

}  // namespace

std::string db_journal_name(const char* data_name)
{
    return std::string(data_name) + DB_JOURNAL_SUFFIX;
}

int db_io_failed()
{
    db_state.last_errno = errno ? errno : EIO;
    return -1;
}

int db_sync(int fd)
{
    if (!db_state.commit) return 0;
    return db_state.io->sync(fd) == 0 ? 0 : db_io_failed();
}

int db_sync_dir(const char* path)
{
    if (!db_state.commit) return 0;
    return db_state.io->sync_dir(path) == 0 ? 0 : db_io_failed();
}

int db_journal_recover(const char* data_name, int fd)
{
    DbIo& io = *db_state.io;
    std::string jname = db_journal_name(data_name);
    if (!io.exists(jname.c_str())) return 0;

    int jfd = io.open(jname.c_str(), false);
    if (jfd < 0) return db_io_failed();
    long long jlen = io.size(jfd);
    std::vector<uint8_t> j;
    bool read_ok = jlen >= 0;
    if (read_ok) {
        j.resize(static_cast<size_t>(jlen));
        read_ok = io.read(jfd, j.data(), j.size(), 0) == jlen;
    }
    io.close(jfd);
    if (!read_ok) return db_io_failed();

    long long orig_len = 0;
    std::vector<std::pair<long long, std::vector<uint8_t>>> ranges;
    if (parse_journal(j, orig_len, ranges)) {
        for (const auto& r : ranges)
            if (io.write(fd, r.second.data(), r.second.size(), r.first) != 0) return db_io_failed();
        if (io.truncate(fd, orig_len) != 0) return db_io_failed();
        if (db_sync(fd) != 0) return -1;
    }
    return drop_journal(jname);
}

int DbChange::begin(DbSlot& s, const std::vector<DbRange>& written)
{
    slot = &s;
    orig_len = static_cast<long long>(s.image.size());
    saved_ranges = sectors_of(written, orig_len);

    size_t payload = 0;
    for (const auto& r : saved_ranges) payload += 16 + static_cast<size_t>(r.second - r.first);
    std::vector<uint8_t> j(kHead + payload, 0);
    std::memcpy(j.data(), kMagic, 8);
    le_put(&j[8], static_cast<uint64_t>(orig_len), 8);
    le_put(&j[16], saved_ranges.size(), 4);
    le_put(&j[24], payload, 8);
    size_t at = kHead;
    for (const auto& r : saved_ranges) {
        size_t len = static_cast<size_t>(r.second - r.first);
        le_put(&j[at], static_cast<uint64_t>(r.first), 8);
        le_put(&j[at + 8], len, 8);
        std::memcpy(&j[at + 16], s.image.data() + r.first, len);
        at += 16 + len;
    }
    le_put(&j[32], journal_sum(j.data(), j.data() + kHead, payload), 8);

    DbIo& io = *db_state.io;
    std::string jname = db_journal_name(s.def.name);
    if (s.journal_fd < 0) {
        s.journal_fd = io.open(jname.c_str(), true);
        if (s.journal_fd < 0) return db_io_failed();
        s.journal_in_dir = false;
    }
    bool ok = io.write(s.journal_fd, j.data(), j.size(), 0) == 0;
    if (!ok) db_io_failed();
    ok = ok && db_sync(s.journal_fd) == 0;
    // A new journal counts only once its folder entry is durable too.
    ok = ok && (s.journal_in_dir || db_sync_dir(jname.c_str()) == 0);
    if (ok) s.journal_in_dir = true;
    if (!ok) {
        // The data file is untouched; the journal is left invalid, or a true
        // copy of the current bytes, which is harmless to roll back.
        int saved_errno = db_state.last_errno;
        invalidate(s);
        db_state.last_errno = saved_errno;
        return -1;
    }
    saved.swap(j);
    begun = true;
    return 0;
}

int DbChange::write(long long off, const void* src, size_t n)
{
    DbSlot& s = *slot;
    if (s.image.size() < static_cast<size_t>(off) + n) s.image.resize(static_cast<size_t>(off) + n, 0);
    std::memmove(s.image.data() + off, src, n);
    if (db_state.io->write(s.def.handle, s.image.data() + off, n, off) != 0) return db_io_failed();
    return 0;
}

int DbChange::commit()
{
    if (db_sync(slot->def.handle) != 0) return -1;
    return invalidate(*slot);
}

int db_remove_journal(const char* data_name)
{
    std::string jname = db_journal_name(data_name);
    if (!db_state.io->exists(jname.c_str())) return 0;
    return drop_journal(jname);
}

void db_journal_close(DbSlot& s, bool remove)
{
    if (s.journal_fd < 0) return;
    db_state.io->close(s.journal_fd);
    s.journal_fd = -1;
    if (remove) db_state.io->remove(db_journal_name(s.def.name).c_str());
}

void DbChange::abort()
{
    DbSlot& s = *slot;
    int saved_errno = db_state.last_errno;
    // Memory first: the image goes back to the original bytes whatever the disk does.
    size_t at = kHead;
    for (const auto& r : saved_ranges) {
        size_t len = static_cast<size_t>(r.second - r.first);
        std::memcpy(s.image.data() + r.first, &saved[at + 16], len);
        at += 16 + len;
    }
    s.image.resize(static_cast<size_t>(orig_len));
    if (s.image.size() >= static_cast<size_t>(DB_HEADER_SIZE)) s.hdr = db_header_decode(s.image.data());

    // Then the disk, as a leftover journal would be rolled back at open.
    DbIo& io = *db_state.io;
    bool ok = true;
    at = kHead;
    for (const auto& r : saved_ranges) {
        size_t len = static_cast<size_t>(r.second - r.first);
        ok = ok && io.write(s.def.handle, &saved[at + 16], len, r.first) == 0;
        at += 16 + len;
    }
    ok = ok && io.truncate(s.def.handle, orig_len) == 0;
    ok = ok && db_sync(s.def.handle) == 0;
    ok = ok && invalidate(s) == 0;
    // When the disk could not be put back, the journal still holds the old
    // state for the next open; until then the slot refuses all work.
    if (!ok) s.broken = true;
    db_state.last_errno = saved_errno;
}

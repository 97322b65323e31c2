// Checksums of record files: the whole-file sum that file actions (and the
// logs and journals of the earlier format) name, and the sector sum that
// binds the log and the journals to their files. A sector sum is the sum,
// modulo 2^64, of one checksum per 4 KiB sector seeded by the sector's
// number, so that a checkpoint that knows the sum before it brings it up to
// date from the sectors it writes alone. The formats are in
// docs/file-format.md ("Checksums").
#include "store/db_internal.h"
#include "store/db_io.h"
#include "store/le.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t kWholeSeed = 0x6A09E667F3BCC908ull;
constexpr uint64_t kOutsideSeed = 0x243F6A8885A308D3ull;
constexpr size_t kChunk = 64 * 1024;  // what a streamed sum reads at a time

uint64_t sector_seed(long long index)
{
    uint64_t z = static_cast<uint64_t>(index) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31) ^ kWholeSeed;
}

// db_hash fed in pieces: the same value as one call over their concatenation.
struct Hasher {
    uint64_t h;
    uint8_t word[8] = {};
    size_t held = 0;
    explicit Hasher(uint64_t seed) : h(seed) {}
    void step(uint64_t w)
    {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
    }
    void add(const uint8_t* p, size_t n)
    {
        while (n > 0 && held > 0) {
            word[held++] = *p++;
            --n;
            if (held == 8) {
                uint64_t w;
                std::memcpy(&w, word, 8);
                step(w);
                held = 0;
            }
        }
        for (; n >= 8; p += 8, n -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            step(w);
        }
        std::memcpy(word, p, n);
        held = n;
    }
    uint64_t finish()
    {
        uint64_t w = 0;
        if (held) std::memcpy(&w, word, held);
        uint64_t x = (h ^ w ^ (static_cast<uint64_t>(held) << 56)) * 0x9E3779B97F4A7C15ull;
        return x ^ (x >> 29);
    }
};

// Reads [at, at + n) of fd into buf; false (errno set) when it cannot be read whole.
bool read_exact(int fd, uint8_t* buf, size_t n, long long at)
{
    long long got = db_state.io->read(fd, buf, n, at);
    if (got == static_cast<long long>(n)) return true;
    if (got >= 0) errno = EIO;  // shorter than its length said
    return false;
}

}  // namespace

uint64_t db_sector_sum(long long index, const uint8_t* p, size_t n)
{
    return db_hash(p, n, sector_seed(index));
}

uint64_t db_sectors_sum(const uint8_t* p, long long len)
{
    uint64_t sum = 0;
    for (long long at = 0, i = 0; at < len; at += DB_SECTOR, ++i)
        sum += db_sector_sum(i, p + at, static_cast<size_t>(std::min(DB_SECTOR, len - at)));
    return sum;
}

DbIdentity db_identity_of(const uint8_t* p, long long len, uint8_t kind)
{
    DbIdentity id;
    id.length = len;
    id.kind = kind;
    id.sum = kind == DB_SUM_SECTORS ? db_sectors_sum(p, len) : db_hash(p, static_cast<size_t>(len), kWholeSeed);
    return id;
}

uint64_t db_journal_binding(const uint8_t* data, long long len, const std::vector<DbRange>& ranges)
{
    uint64_t h = kOutsideSeed;
    long long at = 0;
    for (const auto& r : ranges) {
        if (r.first > at) h = db_hash(data + at, static_cast<size_t>(r.first - at), h);
        at = std::max(at, r.second);
    }
    if (len > at) h = db_hash(data + at, static_cast<size_t>(len - at), h);
    return h;
}

int db_fd_outside_sum(int fd, long long len, const std::vector<DbRange>& ranges, uint8_t kind, uint64_t& out)
{
    std::vector<uint8_t> buf(kChunk);
    size_t next = 0;  // the first range not wholly before the bytes read
    if (kind == DB_SUM_SECTORS) {
        // Ranges are whole sectors (the last one cut to len): every sector
        // that no range starts in counts.
        uint64_t sum = 0;
        for (long long at = 0; at < len;) {
            long long n = std::min<long long>(static_cast<long long>(kChunk), len - at);
            if (!read_exact(fd, buf.data(), static_cast<size_t>(n), at)) return db_io_failed();
            for (long long s = 0; s < n; s += DB_SECTOR) {
                long long a = at + s;
                while (next < ranges.size() && ranges[next].second <= a) ++next;
                if (next < ranges.size() && ranges[next].first <= a) continue;
                sum += db_sector_sum(a / DB_SECTOR, buf.data() + s, static_cast<size_t>(std::min(DB_SECTOR, n - s)));
            }
            at += n;
        }
        out = sum;
        return 0;
    }
    // The earlier format: one db_hash per stretch between ranges, chained.
    uint64_t h = kOutsideSeed;
    long long at = 0;
    auto stretch = [&](long long a, long long b) {
        Hasher hs(h);
        for (long long p = a; p < b;) {
            size_t n = static_cast<size_t>(std::min<long long>(static_cast<long long>(kChunk), b - p));
            if (!read_exact(fd, buf.data(), n, p)) return false;
            hs.add(buf.data(), n);
            p += static_cast<long long>(n);
        }
        h = hs.finish();
        return true;
    };
    for (const auto& r : ranges) {
        if (r.first > at && !stretch(at, std::min(r.first, len))) return db_io_failed();
        at = std::max(at, r.second);
    }
    if (len > at && !stretch(at, len)) return db_io_failed();
    out = h;
    return 0;
}

int db_fd_identity(int fd, uint8_t kind, DbIdentity& out)
{
    long long len = db_state.io->size(fd);
    if (len < 0) return db_io_failed();
    out = DbIdentity{};
    out.length = len;
    out.kind = kind;
    if (kind == DB_SUM_SECTORS) return db_fd_outside_sum(fd, len, {}, kind, out.sum);
    std::vector<uint8_t> buf(kChunk);
    Hasher hs(kWholeSeed);
    for (long long at = 0; at < len;) {
        size_t n = static_cast<size_t>(std::min<long long>(static_cast<long long>(kChunk), len - at));
        if (!read_exact(fd, buf.data(), n, at)) return db_io_failed();
        hs.add(buf.data(), n);
        at += static_cast<long long>(n);
    }
    out.sum = hs.finish();
    return 0;
}

namespace {

constexpr char kSumsMagic[8] = {'V', 'L', 'M', 'S', 'U', 'M', 'S', '1'};
std::string file_name(const DbSlot& s)
{
    return std::string(s.def.name).substr(db_folder_of(s.def.name).size());
}

}  // namespace

int db_disk_sum(DbFolder& f, DbSlot& s)
{
    DbIo& io = *db_state.io;
    DbStamp before;
    bool stamped = io.stamp(s.def.handle, before);
    if (auto it = f.known_sums.find(file_name(s)); stamped && it != f.known_sums.end()) {
        if (it->second.stamp == before && before.size == s.disk_len) {
            s.disk_sum = it->second.sum;
            s.disk_sum_known = true;
            return 0;
        }
        f.known_sums.erase(it);
    }
    DbIdentity now;
    if (db_fd_identity(s.def.handle, DB_SUM_SECTORS, now) != 0) return -1;
    if (now.length != s.disk_len) return db_fail_with(EIO);  // changed under the lock
    s.disk_sum = now.sum;
    s.disk_sum_known = true;
    // Kept only when nothing changed the file while it was read.
    DbStamp after;
    if (stamped && io.stamp(s.def.handle, after) && after == before) db_know_sum(f, s, now.sum);
    return 0;
}

void db_know_sum(DbFolder& f, const DbSlot& s, uint64_t sum)
{
    DbStamp st;
    std::string name = file_name(s);
    if (db_state.io->stamp(s.def.handle, st)) f.known_sums[name] = DbKnownSum{st, sum};
    else f.known_sums.erase(name);
}

// Layout (docs/file-format.md, "Known sums"): magic (8), count (2), per
// file its name (length 1, bytes), device, inode, length, change times
// (8 each) and sector sum (8), then a checksum (8) of the salt and all
// before it. The largest files go first; what does not fit the sector is left out.
std::vector<uint8_t> db_known_sums_block(const DbFolder& f, uint64_t salt)
{
    std::vector<std::pair<std::string, DbKnownSum>> by_size(f.known_sums.begin(), f.known_sums.end());
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](const auto& a, const auto& b) { return a.second.stamp.size > b.second.stamp.size; });
    std::vector<uint8_t> b(10, 0);
    std::memcpy(b.data(), kSumsMagic, 8);
    size_t room = static_cast<size_t>(DB_SECTOR) - DB_KNOWN_SUMS_AT - 8;
    uint16_t count = 0;
    for (const auto& [name, k] : by_size) {
        size_t need = 1 + name.size() + 6 * 8;
        if (name.size() > 255 || b.size() + need > room) continue;
        size_t at = b.size();
        b.resize(at + need);
        b[at] = static_cast<uint8_t>(name.size());
        std::memcpy(&b[at + 1], name.data(), name.size());
        uint8_t* p = &b[at + 1 + name.size()];
        const uint64_t v[6] = {k.stamp.dev, k.stamp.ino, static_cast<uint64_t>(k.stamp.size),
                               static_cast<uint64_t>(k.stamp.mtime_ns), static_cast<uint64_t>(k.stamp.ctime_ns), k.sum};
        for (int i = 0; i < 6; ++i) le_put(p + 8 * i, v[i], 8);
        ++count;
    }
    le_put(&b[8], count, 2);
    size_t at = b.size();
    b.resize(at + 8);
    le_put(&b[at], db_hash(b.data(), at, salt), 8);
    return b;
}

void db_known_sums_read(DbFolder& f, const uint8_t* sector, size_t n)
{
    f.known_sums.clear();
    if (n <= DB_KNOWN_SUMS_AT + 18) return;
    const uint8_t* p = sector + DB_KNOWN_SUMS_AT;
    size_t len = n - DB_KNOWN_SUMS_AT;
    if (std::memcmp(p, kSumsMagic, 8) != 0) return;
    std::map<std::string, DbKnownSum> got;
    size_t count = static_cast<size_t>(le_get(p + 8, 2)), at = 10;
    for (size_t i = 0; i < count; ++i) {
        if (at >= len) return;
        size_t k = p[at];
        if (len - at < 1 + k + 6 * 8 + 8) return;
        std::string name(reinterpret_cast<const char*>(p + at + 1), k);
        const uint8_t* q = p + at + 1 + k;
        DbKnownSum s;
        s.stamp.dev = le_get(q, 8);
        s.stamp.ino = le_get(q + 8, 8);
        s.stamp.size = static_cast<long long>(le_get(q + 16, 8));
        s.stamp.mtime_ns = static_cast<long long>(le_get(q + 24, 8));
        s.stamp.ctime_ns = static_cast<long long>(le_get(q + 32, 8));
        s.sum = le_get(q + 40, 8);
        if (!db_plain_name(name)) return;
        got[name] = s;
        at += 1 + k + 6 * 8;
    }
    if (len - at < 8 || le_get(p + at, 8) != db_hash(p, at, f.salt)) return;
    f.known_sums = std::move(got);
}

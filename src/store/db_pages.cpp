// A slot's view of its file, sector by sector: the open transaction's
// sectors over the committed sectors the file on disk still lacks, over the
// file on disk read with a bounded cache. Nothing is read that a look-up or
// a change does not touch, but for the run read ahead while reads go
// forward sector after sector, and nothing but the changed sectors is held.
#include "store/db_internal.h"
#include "store/db_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

const uint8_t* find_sector(DbSlot& s, long long k);

constexpr size_t kSector = static_cast<size_t>(DB_SECTOR);
constexpr size_t kCacheLines = 256;  // 1 MiB of clean sectors per slot at the most
// A run read ahead: 8 sectors at first (32 KiB), each next run twice the
// one before, up to 64 (256 KiB, held besides the lines).
constexpr long long kRunFirst = 8;
constexpr long long kRunMost = 64;

const std::vector<uint8_t>& zero_sector()
{
    static const std::vector<uint8_t> zeros(kSector, 0);
    return zeros;
}

// Reads sectors [k, k + n) of the file on disk into out (zeros past its
// end); false when the read fails or comes short (errno set).
bool read_sectors(const DbSlot& s, long long k, long long n, uint8_t* out)
{
    long long at = k * DB_SECTOR;
    size_t want = static_cast<size_t>(std::clamp<long long>(s.disk_len - at, 0, n * DB_SECTOR));
    long long got = want ? db_state.io->read(s.def.handle, out, want, at) : 0;
    if (got != static_cast<long long>(want)) {
        if (got >= 0) errno = EIO;  // shorter than it was when opened
        return false;
    }
    std::memset(out + want, 0, static_cast<size_t>(n) * kSector - want);
    return true;
}

// Reads sector k of the file on disk into out; a failure is the slot's.
bool read_disk(DbSlot& s, long long k, uint8_t* out)
{
    if (read_sectors(s, k, 1, out)) return true;
    db_io_failed();
    s.read_failed = true;
    db_note_read_error(s.folder, s.def.name);
    return false;
}

// How many sectors a read of sector k (not cached) takes from the disk: one,
// or a run where the reads before went forward sector after sector (the
// sector after the last read, or the one after it: a changed sector between
// comes from the layers above).
long long run_length(DbSlot& s, long long k)
{
    DbCache& c = s.cache;
    auto follows = [k](long long end) { return k >= end && k <= end + 1; };
    bool after_run = c.run_count > 0 && follows(c.run_first + c.run_count);
    c.streak = follows(c.next) || after_run ? c.streak + 1 : 0;
    long long n = 1;
    if (k >= c.plain_until) n = after_run ? std::min(kRunMost, 2 * c.run_count) : c.streak >= 2 ? kRunFirst : 1;
    return std::min(n, (s.disk_len - k * DB_SECTOR + DB_SECTOR - 1) / DB_SECTOR);
}

// Reads n sectors from k into the run, in place of the one before; nullptr
// when the read fails: the sectors of that run are then read one by one,
// so that the one that fails is the one reported.
const uint8_t* read_run(DbSlot& s, long long k, long long n)
{
    DbCache& c = s.cache;
    db_view_changed(s);
    c.run_count = 0;
    if (c.run_room < n) {
        // Not zeroed: a small file never touches more of it than it reads.
        c.run = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(n) * kSector);
        c.run_room = n;
    }
    if (!read_sectors(s, k, n, c.run.get())) {
        c.plain_until = k + n;
        return nullptr;
    }
    c.run_first = k;
    c.run_count = n;
    c.next = k + n;
    return c.run.get();
}

// Sector k of the file on disk, through the cache; nullptr on an I/O error.
const uint8_t* disk_sector(DbSlot& s, long long k)
{
    if (k * DB_SECTOR >= s.disk_len) return zero_sector().data();
    DbCache& c = s.cache;
    auto it = c.where.find(k);
    if (it != c.where.end()) {
        c.lines[it->second].used = true;
        return c.lines[it->second].bytes.data();
    }
    if (k >= c.run_first && k < c.run_first + c.run_count)
        return c.run.get() + static_cast<size_t>(k - c.run_first) * kSector;
    long long n = run_length(s, k);
    if (n > 1)
        if (const uint8_t* p = read_run(s, k, n)) return p;
    size_t at;
    if (c.lines.size() < kCacheLines) {
        c.lines.emplace_back();
        c.lines.back().bytes.resize(kSector);
        at = c.lines.size() - 1;
    } else {
        // The clock: the first line not used since the hand last passed it.
        while (c.lines[c.hand].used) {
            c.lines[c.hand].used = false;
            c.hand = (c.hand + 1) % c.lines.size();
        }
        at = c.hand;
        c.hand = (c.hand + 1) % c.lines.size();
        c.where.erase(c.lines[at].sector);
        db_view_changed(s);
    }
    DbCacheLine& line = c.lines[at];
    line.sector = -1;
    if (!read_disk(s, k, line.bytes.data())) return nullptr;
    line.sector = k;
    line.used = true;
    c.where[k] = at;
    c.next = k + 1;
    return line.bytes.data();
}

// Sector k as the slot sees it; nullptr on an I/O error.
const uint8_t* view_sector(DbSlot& s, long long k)
{
    if (k == s.last_k) return s.last_p;
    const uint8_t* p = find_sector(s, k);
    if (p) {
        s.last_k = k;
        s.last_p = p;
    }
    return p;
}

DbPages& top(DbSlot& s);

}  // namespace

namespace {

const uint8_t* find_sector(DbSlot& s, long long k)
{
    if (s.in_txn && !s.txn_pages.empty()) {
        auto it = s.txn_pages.find(k);
        if (it != s.txn_pages.end()) return it->second.data();
    }
    if (!s.pages.empty()) {
        auto it = s.pages.find(k);
        if (it != s.pages.end()) return it->second.data();
    }
    return disk_sector(s, k);
}

DbPages& top(DbSlot& s)
{
    return s.in_txn && !s.direct ? s.txn_pages : s.pages;
}

// Copies n bytes at off between the top layer and p (the sectors prepared).
template <typename F>
void each_top(DbSlot& s, long long off, size_t n, F f)
{
    DbPages& t = top(s);
    for (size_t done = 0; done < n;) {
        long long at = off + static_cast<long long>(done);
        long long k = at / DB_SECTOR;
        size_t in = static_cast<size_t>(at - k * DB_SECTOR);
        size_t part = std::min(n - done, kSector - in);
        f(t.at(k).data() + in, done, part);
        done += part;
    }
}

}  // namespace

bool db_read(DbSlot& s, long long off, void* out, size_t n)
{
    uint8_t* o = static_cast<uint8_t*>(out);
    if (off >= 0 && off / DB_SECTOR == s.last_k && static_cast<size_t>(off % DB_SECTOR) + n <= kSector) {
        std::memcpy(o, s.last_p + off % DB_SECTOR, n);  // within the sector last seen, as most reads are
        return true;
    }
    for (size_t done = 0; done < n;) {
        long long at = off + static_cast<long long>(done);
        long long k = at / DB_SECTOR;
        size_t in = static_cast<size_t>(at - k * DB_SECTOR);
        size_t part = std::min(n - done, kSector - in);
        const uint8_t* p = view_sector(s, k);
        if (!p) {
            std::memset(o + done, 0, n - done);
            return false;
        }
        std::memcpy(o + done, p + in, part);
        done += part;
    }
    return true;
}

bool db_prepare(DbSlot& s, long long a, long long b)
{
    db_view_changed(s);
    DbPages& t = top(s);
    // One walk along the layer: the sectors it has are passed, the others added.
    auto at = t.lower_bound(a / DB_SECTOR);
    for (long long k = a / DB_SECTOR; k * DB_SECTOR < b; ++k) {
        if (at != t.end() && at->first == k) {
            ++at;
            continue;
        }
        const uint8_t* from = nullptr;
        if (s.in_txn && !s.direct) {
            auto it = s.pages.find(k);
            if (it != s.pages.end()) from = it->second.data();
        }
        if (!from) from = disk_sector(s, k);
        if (!from) return false;
        t.emplace_hint(at, k, std::vector<uint8_t>(from, from + kSector));
    }
    return true;
}

void db_write_top(DbSlot& s, long long off, const void* in, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(in);
    each_top(s, off, n, [&](uint8_t* page, size_t done, size_t part) { std::memcpy(page, p + done, part); });
}

void db_read_top(DbSlot& s, long long off, void* out, size_t n)
{
    uint8_t* p = static_cast<uint8_t*>(out);
    each_top(s, off, n, [&](uint8_t* page, size_t done, size_t part) { std::memcpy(p + done, page, part); });
}

void db_move_top(DbSlot& s, long long from, long long to, long long n)
{
    if (n <= 0 || from == to) return;
    DbPages& t = top(s);
    // The pages of the sectors it reads and writes (all prepared), each
    // range found in one walk along the layer.
    long long first = std::min(from, to) / DB_SECTOR, end = (std::max(from, to) + n - 1) / DB_SECTOR + 1;
    std::vector<uint8_t*> pages(static_cast<size_t>(end - first));
    for (long long a : {from, to}) {
        auto it = t.lower_bound(a / DB_SECTOR);
        for (long long k = a / DB_SECTOR; k * DB_SECTOR < a + n; ++k, ++it) {
            if (it == t.end() || it->first != k) it = t.find(k);
            pages[static_cast<size_t>(k - first)] = it != t.end() ? it->second.data() : t.at(k).data();  // at() throws
        }
    }
    auto page = [&](long long k) { return pages[static_cast<size_t>(k - first)]; };
    // Each piece lies within one sector at both ends and is moved page to
    // page; up from the end, down from the start, so that no byte is
    // overwritten before it moved.
    if (to > from) {
        for (long long left = n; left > 0;) {
            long long src = from + left, dst = to + left;  // the ends of what is left
            long long c = std::min({left, (src - 1) % DB_SECTOR + 1, (dst - 1) % DB_SECTOR + 1});
            const uint8_t* sp = page((src - c) / DB_SECTOR) + (src - c) % DB_SECTOR;
            std::memmove(page((dst - c) / DB_SECTOR) + (dst - c) % DB_SECTOR, sp, static_cast<size_t>(c));
            left -= c;
        }
    } else {
        for (long long done = 0; done < n;) {
            long long src = from + done, dst = to + done;
            long long c = std::min({n - done, DB_SECTOR - src % DB_SECTOR, DB_SECTOR - dst % DB_SECTOR});
            const uint8_t* sp = page(src / DB_SECTOR) + src % DB_SECTOR;
            std::memmove(page(dst / DB_SECTOR) + dst % DB_SECTOR, sp, static_cast<size_t>(c));
            done += c;
        }
    }
}

void db_cache_forget(DbSlot& s, long long sector)
{
    db_view_changed(s);
    if (sector >= s.cache.run_first && sector < s.cache.run_first + s.cache.run_count) s.cache.run_count = 0;
    auto it = s.cache.where.find(sector);
    if (it == s.cache.where.end()) return;
    s.cache.lines[it->second].sector = -1;
    s.cache.lines[it->second].used = false;
    s.cache.where.erase(it);
}

long long db_pages_bytes(const DbSlot& s)
{
    return static_cast<long long>(s.pages.size() + s.txn_pages.size()) * DB_SECTOR;
}

/*
 * Simulates a disk in memory by keeping two states side by side: what the program sees, and what
 * would outlast a power loss. Calls that change files or names pass through event(), which counts
 * them and injects the armed failure or crash before anything changes. Writes and truncates stay
 * pending on their file until sync(), and name changes stay pending until sync_dir().
 * crash_image() starts from the durable state and lets chance decide how much of the pending work
 * got through.
 */
#include "support/sim_fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// One name for one file: "./x" and "x" are the same file.
std::string norm(const std::string& p)
{
    std::string s = p;
    while (s.rfind("./", 0) == 0) s.erase(0, 2);
    return s;
}

}  // namespace

// Restarts the numbering at 1 and turns the power back on; files, pending work and open
// descriptors stay as they are.
void SimFs::arm(long long crash_before, long long fail_event)
{
    events_ = 0;
    crashed_ = false;
    crash_before_ = crash_before;
    fail_event_ = fail_event;
    log_.clear();
}

bool SimFs::event(const char* kind, const std::string& name, long long off, long long len)
{
    if (crashed_) {
        // What runs on while the crash unwinds changes nothing.
        errno = EIO;
        return false;
    }
    // With crash_before 3, two events go through and the third throws without being logged. An
    // event made to fail is logged before it returns false.
    ++events_;
    if (crash_before_ != 0 && events_ == crash_before_) {
        crashed_ = true;
        throw SimCrash();
    }
    log_.push_back({kind, name, off, len});
    if (fail_event_ != 0 && events_ == fail_event_) {
        errno = EIO;
        return false;
    }
    return true;
}

long long SimFs::used() const
{
    // A file removed while open still holds its room; the names' files count once.
    std::map<const SimFile*, long long> sizes;
    for (const auto& [n, f] : names_) sizes[f.get()] = static_cast<long long>(f->current.size());
    for (const auto& [fd, f] : fds_) sizes[f.get()] = static_cast<long long>(f->current.size());
    long long total = 0;
    // Rounds up to whole sectors: 1 byte takes 4096, 4097 bytes take 8192, an empty file takes
    // nothing.
    for (const auto& [f, n] : sizes) total += (n + kSector - 1) / kSector * kSector;
    return total;
}

bool SimFs::room_for(const FilePtr& f, long long len) const
{
    if (capacity < 0) return true;
    auto sectors = [](long long n) { return (n + kSector - 1) / kSector * kSector; };
    long long now = sectors(static_cast<long long>(f->current.size()));
    // A length within the sectors the file already has fits even on a full disk. Otherwise its
    // present share is swapped for the new one: with capacity 8192 and two one-sector files,
    // growing one to 5000 bytes needs 8192 - 4096 + 8192 = 12288 and is refused.
    return sectors(len) <= now || used() - now + sectors(len) <= capacity;
}

SimFs::FilePtr SimFs::file_of(int fd) const
{
    auto it = fds_.find(fd);
    return it == fds_.end() ? nullptr : it->second;
}

// A null f removes the name, but descriptors open on the file keep it alive. The change is queued
// in order for crash_image() to replay.
void SimFs::set_name(const std::string& name, FilePtr f)
{
    if (f) names_[name] = f;
    else names_.erase(name);
    pending_dir_.push_back({name, f, {}});
}

SimFs SimFs::clone() const
{
    SimFs c;
    // Maps each file to its one copy, so that the live, durable and pending entries of a file
    // still share it. With separate copies, a sync through the live name would not reach the
    // durable one.
    std::map<const SimFile*, FilePtr> copies;
    auto copy = [&](const FilePtr& f) -> FilePtr {
        if (!f) return nullptr;
        auto& slot = copies[f.get()];
        if (!slot) slot = std::make_shared<SimFile>(*f);
        return slot;
    };
    for (const auto& [n, f] : names_) c.names_[n] = copy(f);
    for (const auto& [n, f] : durable_names_) c.durable_names_[n] = copy(f);
    for (const auto& d : pending_dir_) c.pending_dir_.push_back({d.name, copy(d.file), d.renamed});
    c.ignore_sync_suffix = ignore_sync_suffix;
    c.capacity = capacity;
    return c;
}

SimFs SimFs::crash_image(std::mt19937& rng) const
{
    std::map<std::string, FilePtr> dir = durable_names_;
    // Both ends are included, so anything from none to all of the name changes survive. They apply
    // in order, as a later one may build on an earlier one.
    size_t applied = std::uniform_int_distribution<size_t>(0, pending_dir_.size())(rng);
    for (size_t i = 0; i < applied; ++i) {
        if (!pending_dir_[i].renamed.empty()) dir.erase(pending_dir_[i].renamed);
        if (pending_dir_[i].file) dir[pending_dir_[i].name] = pending_dir_[i].file;
        else dir.erase(pending_dir_[i].name);
    }

    std::map<const SimFile*, std::vector<uint8_t>> left;
    std::uniform_int_distribution<int> pick(0, 2), byte(0, 255);
    for (const auto& [n, f] : dir) {
        if (left.count(f.get())) continue;
        std::vector<uint8_t> img = f->durable;
        for (const auto& op : f->pending) {
            if (op.truncate) {
                if (pick(rng) != 0) img.resize(static_cast<size_t>(op.off), 0);
                continue;
            }
            long long end = op.off + static_cast<long long>(op.data.size());
            // Each sector of a write draws its own fate. 6000 bytes at offset 1000 split into 1000
            // to 4096 and 4096 to 7000, so one part can land while the other is lost.
            for (long long s = op.off / kSector * kSector; s < end; s += kSector) {
                long long a = std::max(s, op.off), b = std::min(s + kSector, end);
                int how = pick(rng);  // 0 dropped, 1 written, 2 torn into garbage
                if (how == 0) continue;
                // If an earlier sector was dropped, growing the image here leaves zeros in its
                // place.
                if (static_cast<long long>(img.size()) < b) img.resize(static_cast<size_t>(b), 0);
                if (how == 1) {
                    std::memcpy(img.data() + a, op.data.data() + (a - op.off), static_cast<size_t>(b - a));
                } else {
                    // A tear spoils the whole sector as far as the image reaches, including
                    // durable bytes beside the write.
                    long long ge = std::min(s + kSector, static_cast<long long>(img.size()));
                    for (long long i = s; i < ge; ++i) img[static_cast<size_t>(i)] = static_cast<uint8_t>(byte(rng));
                }
            }
        }
        left[f.get()] = std::move(img);
    }

    SimFs c;
    std::map<const SimFile*, FilePtr> made;
    for (const auto& [n, f] : dir) {
        auto& nf = made[f.get()];
        if (!nf) {
            nf = std::make_shared<SimFile>();
            nf->durable = nf->current = left[f.get()];
            nf->serial = f->serial;
            // The count falls back to the last sync even if unsynced bytes got in: with changes 5
            // and durable_changes 3, the image shows 3.
            nf->changes = nf->durable_changes = f->durable_changes;
        }
        c.names_[n] = nf;
        c.durable_names_[n] = nf;
    }
    c.ignore_sync_suffix = ignore_sync_suffix;
    return c;
}

void SimFs::settle()
{
    for (auto& [n, f] : names_) {
        f->durable = f->current;
        f->pending.clear();
        f->durable_changes = f->changes;
    }
    durable_names_ = names_;
    pending_dir_.clear();
}

// Gives an empty vector for a missing name as well as for an empty file; has() tells them apart.
// The name is looked up as given, without norm().
std::vector<uint8_t> SimFs::contents(const std::string& name) const
{
    auto it = names_.find(name);
    return it == names_.end() ? std::vector<uint8_t>{} : it->second->current;
}

SimFs::FilePtr SimFs::new_file()
{
    // Shared by all SimFs objects, so a file made again under an old name gets a new serial.
    // Clones and crash images keep the serials of their files.
    static unsigned long long serials = 0;
    auto f = std::make_shared<SimFile>();
    f->serial = ++serials;
    return f;
}

bool SimFs::stamp(int fd, DbStamp& out)
{
    FilePtr f = file_of(fd);
    if (!f) return false;
    out = DbStamp{};
    out.ino = f->serial;
    out.size = static_cast<long long>(f->current.size());
    out.ctime_ns = f->changes;
    return true;
}

// Counts no event and is durable at once. A descriptor open on an earlier file of this name stays
// with that file.
void SimFs::put(const std::string& name, const std::vector<uint8_t>& bytes)
{
    auto f = new_file();
    f->durable = f->current = bytes;
    names_[name] = f;
    durable_names_[name] = f;
}

std::vector<std::string> SimFs::list() const
{
    std::vector<std::string> out;
    for (const auto& [n, f] : names_) out.push_back(n);
    return out;
}

int SimFs::open(const char* path, int mode)
{
    std::string name = norm(path);
    auto it = names_.find(name);
    FilePtr f;
    if (mode == DB_OPEN_CREATE) {
        if (it != names_.end()) {
            errno = EEXIST;
            return -1;
        }
        // The name is checked first, so a create refused with EEXIST uses up no event number.
        // Opening an existing file is not an event.
        if (!event("create", name)) return -1;
        f = new_file();
        set_name(name, f);
    } else {
        if (it == names_.end()) {
            errno = ENOENT;
            return -1;
        }
        f = it->second;
    }
    // Numbers are not reused, so a closed descriptor is not found again and later reads or writes
    // on it get EBADF.
    int fd = next_fd_++;
    fds_[fd] = f;
    fd_names_[fd] = name;
    return fd;
}

// Closing makes nothing durable: pending writes can still be lost until a sync.
int SimFs::close(int fd)
{
    fds_.erase(fd);
    fd_names_.erase(fd);
    return 0;
}

long long SimFs::size(int fd)
{
    FilePtr f = file_of(fd);
    if (!f) {
        errno = EBADF;
        return -1;
    }
    return static_cast<long long>(f->current.size());
}

long long SimFs::read(int fd, void* buf, size_t n, long long off)
{
    FilePtr f = file_of(fd);
    if (!f) {
        errno = EBADF;
        return -1;
    }
    long long sz = static_cast<long long>(f->current.size());
    if (off >= sz) return 0;
    // Cuts the read at the end of the file: 8 bytes asked for at offset 6 of a 10-byte file give
    // 4.
    size_t k = static_cast<size_t>(std::min<long long>(static_cast<long long>(n), sz - off));
    std::memcpy(buf, f->current.data() + off, k);
    bytes_read += static_cast<long long>(k);
    return static_cast<long long>(k);
}

int SimFs::write(int fd, const void* buf, size_t n, long long off)
{
    FilePtr f = file_of(fd);
    if (!f) {
        errno = EBADF;
        return -1;
    }
    // Comes before the room check, so a write refused with ENOSPC still counts as an event and is
    // logged.
    if (!event("write", fd_names_[fd], off, static_cast<long long>(n))) return -1;
    if (!room_for(f, off + static_cast<long long>(n))) {
        errno = ENOSPC;
        return -1;
    }
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    // A write that starts past the end fills the gap with zeros.
    if (f->current.size() < off + n) f->current.resize(static_cast<size_t>(off) + n, 0);
    std::memcpy(f->current.data() + off, p, n);
    f->pending.push_back({false, off, std::vector<uint8_t>(p, p + n)});
    ++f->changes;
    return 0;
}

int SimFs::truncate(int fd, long long len)
{
    FilePtr f = file_of(fd);
    if (!f) {
        errno = EBADF;
        return -1;
    }
    if (!event("truncate", fd_names_[fd], len)) return -1;
    if (!room_for(f, len)) {
        errno = ENOSPC;
        return -1;
    }
    f->current.resize(static_cast<size_t>(len), 0);
    f->pending.push_back({true, len, {}});
    ++f->changes;
    return 0;
}

int SimFs::sync(int fd)
{
    FilePtr f = file_of(fd);
    if (!f) {
        errno = EBADF;
        return -1;
    }
    const std::string& name = fd_names_[fd];
    if (!event("sync", name)) return -1;
    bool ignored = !ignore_sync_suffix.empty() && name.size() >= ignore_sync_suffix.size() &&
                   name.compare(name.size() - ignore_sync_suffix.size(), std::string::npos, ignore_sync_suffix) == 0;
    // The caller gets 0 either way, but an ignored sync leaves the writes pending, so a crash
    // image can still drop or tear them. A sync covers the bytes only; a new file's name needs
    // sync_dir().
    if (!ignored) {
        f->durable = f->current;
        f->pending.clear();
        f->durable_changes = f->changes;
    }
    return 0;
}

// The path only goes into the log: the names of every folder become durable together, but no file
// contents do.
int SimFs::sync_dir(const char* path)
{
    if (!event("sync_dir", path)) return -1;
    durable_names_ = names_;
    pending_dir_.clear();
    return 0;
}

int SimFs::remove(const char* path)
{
    std::string name = norm(path);
    if (!names_.count(name)) {
        errno = ENOENT;
        return -1;
    }
    if (!event("remove", name)) return -1;
    set_name(name, nullptr);
    return 0;
}

int SimFs::rename(const char* from, const char* to)
{
    auto it = names_.find(norm(from));
    if (it == names_.end()) {
        errno = ENOENT;
        return -1;
    }
    if (!event("rename", to)) return -1;
    FilePtr f = it->second;
    // One step, as a file system's rename is: never both names or neither.
    names_.erase(norm(from));
    // Set after the old name is erased, so renaming a file onto itself keeps it. A file already
    // under the new name is replaced.
    names_[norm(to)] = f;
    pending_dir_.push_back({norm(to), f, norm(from)});
    return 0;
}

// Succeeds for every caller, so two descriptors can hold the same file at once.
int SimFs::lock(int)
{
    return 0;
}

bool SimFs::exists(const char* path)
{
    return names_.count(norm(path)) != 0;
}

// The folder is used as a plain prefix and needs its closing slash. For "d/", "d/a" gives "a" and
// "d/e/b" is left out; "./" becomes empty and gives the names without a slash.
std::vector<std::string> SimFs::names(const char* folder)
{
    std::string prefix = norm(folder);
    std::vector<std::string> out;
    for (const auto& [n, f] : names_)
        if (n.rfind(prefix, 0) == 0 && n.find('/', prefix.size()) == std::string::npos)
            out.push_back(n.substr(prefix.size()));
    return out;
}

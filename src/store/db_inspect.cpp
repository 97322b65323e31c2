// The record store's read-only view of the file system (db_inspect.h): a
// DbIo whose files are the files on disk, opened for reading only, under a
// layer in memory that takes every write, truncate, creation, rename and
// removal.
#include "store/db_inspect.h"
#include "store/db_internal.h"
#include "store/db_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long long kBlock = 4096;

// One file of the view: the file on disk it started from (if any) and the
// blocks written over it.
struct Node {
    int real = -1;                                     // read-only descriptor of the file on disk; -1: none
    bool other = false;                                // a folder, a link or the like: renamed, never opened
    long long real_len = 0;                            // bytes of the file on disk that still show
    long long len = 0;                                 // its length in the view
    std::map<long long, std::vector<uint8_t>> blocks;  // by block number
    bool touched = false;                              // written, cut, made or renamed: kept for the view's life
    bool pinned = false;                               // the folder's log: kept open, so its lock stays
    bool locked = false;
    int opens = 0;
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node()
    {
        if (real >= 0) ::close(real);
    }
};
using NodeRef = std::shared_ptr<Node>;

// Opens the file at path on disk for reading, never through a link nor
// waiting on a FIFO; -1 with errno as the store's own open would give it.
int open_real(const char* path)
{
    int fd;
    do fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

long long pread_all(int fd, uint8_t* buf, size_t n, long long off)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, buf + done, n - done, off + static_cast<long long>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<long long>(done);
}

class InspectIo final : public DbIo {
public:
    int open(const char* path, int mode) override
    {
        auto it = names_.find(path);
        bool there = it != names_.end() ? it->second != nullptr : lexists(path);
        if (mode == DB_OPEN_CREATE) {
            if (there) return fail(EEXIST);
            // Only where the disk would take a new file, as it would be refused there.
            std::string folder = db_folder_of(path);
            if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) return -1;
            auto node = std::make_shared<Node>();
            node->touched = true;
            names_[path] = node;
            return add_fd(node);
        }
        if (!there) return fail(ENOENT);
        NodeRef node = it != names_.end() ? it->second : nullptr;
        if (!node) {
            node = std::make_shared<Node>();
            node->real = open_real(path);
            if (node->real < 0) return -1;
            struct stat st;
            node->real_len = node->len = fstat(node->real, &st) == 0 ? st.st_size : 0;
            node->pinned = is_log(path);
            names_[path] = node;
        }
        if (node->other) return fail(ELOOP);
        return add_fd(node);
    }

    int close(int fd) override
    {
        auto it = fds_.find(fd);
        if (it == fds_.end()) return fail(EBADF);
        NodeRef node = it->second;
        fds_.erase(it);
        if (--node->opens == 0 && !node->touched && !node->pinned) {
            // Nothing of it differs from the disk: it goes, with its lock.
            for (auto n = names_.begin(); n != names_.end(); ++n)
                if (n->second == node) {
                    names_.erase(n);
                    break;
                }
        }
        return 0;
    }

    long long size(int fd) override
    {
        Node* n = node_of(fd);
        return n ? n->len : fail(EBADF);
    }

    long long read(int fd, void* buf, size_t n, long long off) override
    {
        Node* node = node_of(fd);
        return node && off >= 0 ? read_node(*node, buf, n, off) : fail(EBADF);
    }

    long long read_node(Node& file, void* buf, size_t n, long long off)
    {
        Node* node = &file;
        if (off >= node->len) return 0;
        n = static_cast<size_t>(std::min<long long>(static_cast<long long>(n), node->len - off));
        uint8_t* out = static_cast<uint8_t*>(buf);
        long long at = off, end = off + static_cast<long long>(n);
        while (at < end) {
            long long b = at / kBlock;
            long long block_end = std::min(end, (b + 1) * kBlock);
            auto it = node->blocks.find(b);
            if (it != node->blocks.end()) {
                std::memcpy(out + (at - off), it->second.data() + (at - b * kBlock),
                            static_cast<size_t>(block_end - at));
                at = block_end;
                continue;
            }
            // A run of blocks not written: from the disk as far as it shows, then zeros.
            auto next = node->blocks.lower_bound(b);
            long long run_end = next == node->blocks.end() ? end : std::min(end, next->first * kBlock);
            long long from_disk = std::max(0LL, std::min(run_end, node->real_len) - at);
            if (from_disk > 0) {
                long long got = pread_all(node->real, out + (at - off), static_cast<size_t>(from_disk), at);
                if (got < 0) return -1;
                if (got < from_disk) std::memset(out + (at - off) + got, 0, static_cast<size_t>(from_disk - got));
            }
            if (run_end - at > from_disk)
                std::memset(out + (at - off) + from_disk, 0, static_cast<size_t>(run_end - at - from_disk));
            at = run_end;
        }
        return static_cast<long long>(n);
    }

    int write(int fd, const void* buf, size_t n, long long off) override
    {
        Node* node = node_of(fd);
        if (!node || off < 0) return fail(EBADF);
        const uint8_t* in = static_cast<const uint8_t*>(buf);
        long long at = off, end = off + static_cast<long long>(n);
        while (at < end) {
            long long b = at / kBlock;
            std::vector<uint8_t>& block = block_of(*node, b);
            long long upto = std::min(end, (b + 1) * kBlock);
            std::memcpy(block.data() + (at - b * kBlock), in + (at - off), static_cast<size_t>(upto - at));
            at = upto;
        }
        node->len = std::max(node->len, end);
        node->touched = true;
        return 0;
    }

    int truncate(int fd, long long len) override
    {
        Node* node = node_of(fd);
        if (!node || len < 0) return fail(EINVAL);
        node->real_len = std::min(node->real_len, len);
        for (auto it = node->blocks.lower_bound((len + kBlock - 1) / kBlock); it != node->blocks.end();)
            it = node->blocks.erase(it);
        if (auto it = node->blocks.find(len / kBlock); it != node->blocks.end())
            std::fill(it->second.begin() + (len % kBlock), it->second.end(), 0);
        node->len = len;
        node->touched = true;
        return 0;
    }

    int sync(int fd) override { return node_of(fd) ? 0 : fail(EBADF); }
    int sync_dir(const char*) override { return 0; }

    int remove(const char* path) override
    {
        auto it = names_.find(path);
        if (it != names_.end()) {
            if (!it->second) return fail(ENOENT);
            if (it->second->other && is_dir(path)) return fail(EISDIR);
            it->second->touched = true;
            it->second = nullptr;
            return 0;
        }
        if (!lexists(path)) return fail(ENOENT);
        if (is_dir(path)) return fail(EISDIR);
        names_[path] = nullptr;
        return 0;
    }

    int rename(const char* from, const char* to) override
    {
        auto it = names_.find(from);
        NodeRef node;
        if (it != names_.end()) {
            node = it->second;
        } else if (lexists(from)) {
            node = std::make_shared<Node>();
            node->real = open_real(from);
            if (node->real < 0) node->other = true;  // a folder, a link: moved, never read
            struct stat st;
            node->real_len = node->len = node->real >= 0 && fstat(node->real, &st) == 0 ? st.st_size : 0;
        }
        if (!node) return fail(ENOENT);
        node->touched = true;
        names_[from] = nullptr;
        names_[to] = node;
        return 0;
    }

    int lock(int fd) override
    {
        Node* node = node_of(fd);
        if (!node) return fail(EBADF);
        if (node->locked || node->real < 0) return 0;
        if (::flock(node->real, LOCK_EX | LOCK_NB) != 0) return -1;
        node->locked = true;
        return 0;
    }

    bool exists(const char* path) override
    {
        auto it = names_.find(path);
        return it != names_.end() ? it->second != nullptr : lexists(path);
    }

    std::string folder_id(const char* path) override { return db_posix_io().folder_id(path); }

    bool own_file(int fd) override
    {
        Node* node = node_of(fd);
        if (!node) return false;
        if (node->real < 0) return !node->other;
        struct stat st;
        return ::fstat(node->real, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    }

    bool is_at(int fd, const char* path) override
    {
        auto f = fds_.find(fd);
        auto n = names_.find(path);
        return f != fds_.end() && n != names_.end() && n->second == f->second;
    }

    DbFate fate(const char* path)
    {
        auto it = names_.find(path);
        bool on_disk = lexists(path);
        if (it == names_.end()) return DbFate::same;
        if (!it->second) return on_disk ? DbFate::removed : DbFate::same;
        if (!on_disk) return DbFate::made;
        return same_as_disk(*it->second, path) ? DbFate::same : DbFate::changed;
    }

private:
    static int fail(int err)
    {
        errno = err;
        return -1;
    }
    static bool lexists(const char* path)
    {
        struct stat st;
        return ::lstat(path, &st) == 0;
    }
    static bool is_dir(const char* path)
    {
        struct stat st;
        return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
    }
    static bool is_log(const char* path)
    {
        std::string p = path;
        std::string name = p.substr(db_folder_of(path).size());
        return name == DB_LOG_NAME;
    }
    int add_fd(const NodeRef& node)
    {
        int fd = next_fd_++;
        fds_[fd] = node;
        ++node->opens;
        return fd;
    }
    Node* node_of(int fd)
    {
        auto it = fds_.find(fd);
        return it == fds_.end() ? nullptr : it->second.get();
    }
    // The block b of a node, made from the disk's bytes (or zeros) when new.
    std::vector<uint8_t>& block_of(Node& node, long long b)
    {
        auto it = node.blocks.find(b);
        if (it != node.blocks.end()) return it->second;
        std::vector<uint8_t> block(static_cast<size_t>(kBlock), 0);
        long long start = b * kBlock;
        if (node.real >= 0 && start < node.real_len)
            pread_all(node.real, block.data(), static_cast<size_t>(std::min(kBlock, node.real_len - start)), start);
        return node.blocks.emplace(b, std::move(block)).first->second;
    }
    // Whether a node holds what the file at path holds on disk.
    bool same_as_disk(Node& node, const char* path)
    {
        int fd = open_real(path);
        if (fd < 0) return false;
        struct stat st;
        bool same = fstat(fd, &st) == 0 && st.st_size == node.len;
        std::vector<uint8_t> a(1 << 16), b(1 << 16);
        for (long long at = 0; same && at < node.len; at += static_cast<long long>(a.size())) {
            size_t n = static_cast<size_t>(std::min<long long>(static_cast<long long>(a.size()), node.len - at));
            same = pread_all(fd, a.data(), n, at) == static_cast<long long>(n) &&
                   read_node(node, b.data(), n, at) == static_cast<long long>(n) &&
                   std::memcmp(a.data(), b.data(), n) == 0;
        }
        ::close(fd);
        return same;
    }

    std::map<std::string, NodeRef> names_;  // names the view has met: nullptr where it removed one
    std::map<int, NodeRef> fds_;
    int next_fd_ = 1 << 20;  // never a descriptor of the process's own
};

// The view's module-wide record.
struct InspectState {
    std::unique_ptr<InspectIo> io;
    DbIo* before = nullptr;  // the store's file system before the view
};
InspectState inspect;

}  // namespace

void db_inspect_begin()
{
    db_inspect_end();
    if (!db_state.io) db_reset();
    inspect.before = db_state.io;
    inspect.io = std::make_unique<InspectIo>();
    db_state.io = inspect.io.get();
}

void db_inspect_end()
{
    if (!inspect.io) return;
    if (db_state.io == inspect.io.get()) db_state.io = inspect.before;
    inspect.io.reset();
    inspect.before = nullptr;
}

DbFate db_inspect_fate(const char* path)
{
    return inspect.io ? inspect.io->fate(path) : DbFate::same;
}

DbIo* db_inspect_io()
{
    return inspect.io.get();
}

// POSIX implementation of the store's file system seam.
#include "store/db_io.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unlike db_folder_of, gives a name that can itself be opened: "a/b" gives "a", "/b" gives "/" and
// a bare "b" gives ".".
std::string dir_of(const char* path)
{
    std::string p(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// Holds no fields, so one instance serves every caller; failures are reported through the return
// value, with the reason in errno.
struct PosixIo final : DbIo {
    int open(const char* path, int mode) override
    {
        int flags = (mode == DB_OPEN_READ ? O_RDONLY : O_RDWR) | O_CLOEXEC;
        if (mode == DB_OPEN_CREATE) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
        if (mode != DB_OPEN_CREATE) flags |= O_NOFOLLOW | O_NONBLOCK;  // a FIFO must not hang the open
        int fd;
        do fd = ::open(path, flags, 0666);
        while (fd < 0 && errno == EINTR);
        // Only this mode is checked for a regular file here; for a file of the store's own the
        // caller asks own_file, as read_journal does.
        if (fd >= 0 && mode == DB_OPEN_EXISTING) {
            struct stat st;
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                // Set after the close, which could overwrite errno.
                errno = EINVAL;
                return -1;
            }
        }
        return fd;
    }

    int close(int fd) override { return ::close(fd); }

    long long size(int fd) override
    {
        struct stat st;
        if (::fstat(fd, &st) != 0) return -1;
        return st.st_size;
    }

    bool stamp(int fd, DbStamp& out) override
    {
        struct stat st;
        if (::fstat(fd, &st) != 0) return false;
        out.dev = static_cast<unsigned long long>(st.st_dev);
        out.ino = static_cast<unsigned long long>(st.st_ino);
        out.size = st.st_size;
        // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007.
        out.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        out.ctime_ns = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
        return true;
    }

    // Loops because pread may return less than asked. For 4096 bytes at offset 4000 of a 5000-byte
    // file it gets 1000, then 0, and returns 1000. An error after a partial read returns -1 and
    // drops the count.
    long long read(int fd, void* buf, size_t n, long long off) override
    {
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done, off + done);
            if (r < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (r == 0) break;
            done += static_cast<size_t>(r);
        }
        return static_cast<long long>(done);
    }

    // Not atomic: on -1 a leading part of the bytes may already be in the file.
    int write(int fd, const void* buf, size_t n, long long off) override
    {
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pwrite(fd, static_cast<const char*>(buf) + done, n - done, off + done);
            if (r < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            // Without this a write that makes no progress would loop forever; pwrite sets no errno
            // for it, so one is supplied.
            if (r == 0) {
                errno = ENOSPC;
                return -1;
            }
            done += static_cast<size_t>(r);
        }
        return 0;
    }

    int truncate(int fd, long long len) override { return ::ftruncate(fd, len); }

    // fdatasync skips the timestamps but does flush a changed length, which reading the data back
    // depends on.
    int sync(int fd) override { return ::fdatasync(fd); }
    // Offset 0 with length 0 means the whole file; the result is ignored since nothing relies on
    // this call.
    void start_writeback(int fd) override { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

    int sync_dir(const char* path) override
    {
        int fd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        int r = ::fsync(fd);
        // Keeps the error of fsync, which the close could replace.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return r;
    }

    int remove(const char* path) override { return ::unlink(path); }

    int rename(const char* from, const char* to) override { return ::rename(from, to); }

    // The lock belongs to this open of the file, so a second open conflicts even within one
    // process; it goes when the last descriptor of this open is closed.
    int lock(int fd) override { return ::flock(fd, LOCK_EX | LOCK_NB); }

    bool exists(const char* path) override
    {
        struct stat st;
        // lstat lets a dangling link count as existing, so read_journal goes on to open it and
        // sets it aside instead of seeing no journal.
        return ::lstat(path, &st) == 0;
    }

    bool own_file(int fd) override
    {
        struct stat st;
        // A file already removed has a link count of 0 and fails here as well.
        return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    }

    bool is_at(int fd, const char* path) override
    {
        struct stat a, b;
        // A link now standing at path has an inode of its own, so it does not match even when it
        // leads to fd's file.
        return ::fstat(fd, &a) == 0 && ::lstat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    void take_owner(int fd, const char* like) override
    {
        struct stat st, mine;
        // Never the mode or owner of what a link leads to.
        if (::lstat(like, &st) != 0 || S_ISLNK(st.st_mode) || ::fstat(fd, &mine) != 0) return;
        mode_t mode = st.st_mode & 0777;
        // A folder with 0755 gives the file 0644, one with 0700 gives 0600.
        if (S_ISDIR(st.st_mode)) mode &= 0666;
        int saved = errno;
        if (::geteuid() == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid))
            (void)!::fchown(fd, st.st_uid, st.st_gid);
        if ((mine.st_mode & 0777) != mode) (void)!::fchmod(fd, mode);
        errno = saved;
    }

    std::vector<std::string> names(const char* folder) override
    {
        std::vector<std::string> out;
        // opendir fails on an empty name, while db_folder_of returns "" for the current folder.
        DIR* d = ::opendir(*folder ? folder : ".");
        if (!d) return out;
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
        ::closedir(d);
        return out;
    }

    std::string folder_id(const char* path) override
    {
        struct stat st;
        // stat follows links, so a folder reached directly or through a link gets one id. If it
        // fails, the id falls back to the path's text.
        if (::stat(dir_of(path).c_str(), &st) != 0) return DbIo::folder_id(path);
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
};

}  // namespace

std::string db_folder_of(const char* path)
{
    std::string p(path);
    size_t slash = p.rfind('/');
    // The slash is kept so that a file name can be appended directly: "a/b" gives "a/", "b" gives
    // "".
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// Compares by text alone: "b" and "./b" both give "./", but two other spellings of one folder stay
// different.
std::string DbIo::folder_id(const char* path)
{
    std::string f = db_folder_of(path);
    return f.empty() ? "./" : f;
}

DbIo& db_posix_io()
{
    static PosixIo io;
    return io;
}

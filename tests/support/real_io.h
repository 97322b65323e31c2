// The real file system behind the store's seam, for tests that change one
// or two of its calls and pass the rest through.
#pragma once

#include "store/db_io.h"

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <utility>

class RealIo : public DbIo {
public:
    int open(const char* p, int m) override { return real().open(p, m); }
    int close(int fd) override { return real().close(fd); }
    long long size(int fd) override { return real().size(fd); }
    long long read(int fd, void* b, size_t n, long long o) override { return real().read(fd, b, n, o); }
    int write(int fd, const void* b, size_t n, long long o) override { return real().write(fd, b, n, o); }
    int truncate(int fd, long long l) override { return real().truncate(fd, l); }
    int sync(int fd) override { return real().sync(fd); }
    void start_writeback(int fd) override { real().start_writeback(fd); }
    int sync_dir(const char* p) override { return real().sync_dir(p); }
    int remove(const char* p) override { return real().remove(p); }
    int rename(const char* a, const char* b) override { return real().rename(a, b); }
    int lock(int fd) override { return real().lock(fd); }
    bool exists(const char* p) override { return real().exists(p); }
    std::string folder_id(const char* p) override { return real().folder_id(p); }
    bool own_file(int fd) override { return real().own_file(fd); }
    bool is_at(int fd, const char* p) override { return real().is_at(fd, p); }

protected:
    static DbIo& real() { return db_posix_io(); }
};

// The real file system, except that a file opened in mode under a name that
// ends in suffix takes no write, as on a full disk.
class FullFile : public RealIo {
public:
    FullFile(std::string suffix, int mode) : suffix_(std::move(suffix)), mode_(mode) {}
    int open(const char* p, int m) override
    {
        int fd = real().open(p, m);
        if (m == mode_ && std::string(p).ends_with(suffix_)) full_.insert(fd);
        return fd;
    }
    int write(int fd, const void* b, size_t n, long long o) override
    {
        if (full_.count(fd)) {
            errno = ENOSPC;
            return -1;
        }
        return real().write(fd, b, n, o);
    }

private:
    std::string suffix_;
    int mode_;
    std::set<int> full_;
};

// The writes of files whose name holds a text fail, after the first pass of them.
class FailingWrites : public RealIo {
public:
    explicit FailingWrites(std::string what, int pass = 0) : what_(std::move(what)), pass_(pass) {}
    int open(const char* p, int m) override
    {
        int fd = real().open(p, m);
        if (fd >= 0) failing_[fd] = std::string(p).find(what_) != std::string::npos;
        return fd;
    }
    int write(int fd, const void* b, size_t n, long long o) override
    {
        if (failing_[fd] && pass_-- <= 0) {
            errno = EIO;
            return -1;
        }
        return real().write(fd, b, n, o);
    }

private:
    std::string what_;
    int pass_;
    std::map<int, bool> failing_;
};

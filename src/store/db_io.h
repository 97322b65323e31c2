// The record store's one seam to the file system. Every open, read, write,
// truncate, sync, create, rename and delete of the store goes through it, so
// tests can count those events, fail any one of them or simulate a crash.
#pragma once

#include <cstddef>

struct DbIo {
    virtual ~DbIo() = default;

    // Opens path for reading and writing; with create, creates or empties it.
    // Returns a descriptor or -1 (errno set).
    virtual int open(const char* path, bool create) = 0;
    virtual int close(int fd) = 0;
    // File length in bytes, or -1.
    virtual long long size(int fd) = 0;
    // Reads up to n bytes at off; returns the count read (short at the end
    // of the file) or -1.
    virtual long long read(int fd, void* buf, size_t n, long long off) = 0;
    // Writes all n bytes at off; 0 or -1.
    virtual int write(int fd, const void* buf, size_t n, long long off) = 0;
    virtual int truncate(int fd, long long len) = 0;
    // Makes the file's data and length durable.
    virtual int sync(int fd) = 0;
    // Makes the directory entries of the folder that holds path durable.
    virtual int sync_dir(const char* path) = 0;
    virtual int remove(const char* path) = 0;
    virtual int rename(const char* from, const char* to) = 0;
    // Takes an exclusive advisory lock without waiting; -1 when it is held.
    virtual int lock(int fd) = 0;
    virtual bool exists(const char* path) = 0;
};

// The real file system: POSIX calls, close-on-exec, flock.
DbIo& db_posix_io();

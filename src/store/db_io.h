// The record store's one seam to the file system. Every open, read, write,
// truncate, sync, create, rename and delete of the store goes through it, so
// tests can count those events, fail any one of them or simulate a crash.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How DbIo::open finds its file.
enum DbOpenMode : int {
    DB_OPEN_EXISTING = 0,  // an existing regular file, never through a link (a record file):
                           // ELOOP for a link, EINVAL for a FIFO, a device or the like
    DB_OPEN_CREATE = 1,    // a new file: fails when the name exists, never follows a link
    DB_OPEN_OWN = 2,       // an existing file of the store's own (journal, log): never through a link
    DB_OPEN_READ = 3,      // as DB_OPEN_OWN, for reading only
};

// What the file system says of a file that any change to it alters: its
// device and inode, length, and times of last change (nanoseconds). Two
// equal stamps of one name are taken for the same bytes.
struct DbStamp {
    unsigned long long dev = 0, ino = 0;
    long long size = -1;
    long long mtime_ns = 0, ctime_ns = 0;
    bool operator==(const DbStamp&) const = default;
};

struct DbIo {
    virtual ~DbIo() = default;

    // Opens path for reading and writing (DB_OPEN_READ: reading) as mode says. Returns a descriptor
    // or -1 (errno set). Callers remove a leftover before DB_OPEN_CREATE.
    virtual int open(const char* path, int mode) = 0;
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
    // Starts writing fd's data out without waiting for it, so that a sync
    // that follows has less to wait for. A hint: it makes nothing durable.
    virtual void start_writeback(int) {}
    // Makes the directory entries of the folder that holds path durable.
    virtual int sync_dir(const char* path) = 0;
    virtual int remove(const char* path) = 0;
    virtual int rename(const char* from, const char* to) = 0;
    // Takes an exclusive advisory lock without waiting; -1 when it is held.
    virtual int lock(int fd) = 0;
    virtual bool exists(const char* path) = 0;
    // A name for the folder that holds path, the same for every path into
    // that folder (the folder's device and inode on a real file system).
    virtual std::string folder_id(const char* path);
    // Whether fd is a plain file of the store's own: a regular file with no
    // other name (not a FIFO, a device, or a hard link to a file elsewhere).
    virtual bool own_file(int) { return true; }
    // Whether fd is still the file that path names (not one removed or
    // replaced since it was opened).
    virtual bool is_at(int, const char*) { return true; }
    // Gives the new file fd the permission bits (and, run as root, the
    // owner) of like, a file of the collection; a folder's bits without
    // their search bits. Best effort, as a journal of SQLite takes its
    // database's.
    virtual void take_owner(int, const char*) {}
    // fd's stamp; false when the file system gives none (nothing is then
    // taken for unchanged).
    virtual bool stamp(int, DbStamp&) { return false; }
    // The names in folder ("" or a path ending in "/"); empty when it cannot be read.
    virtual std::vector<std::string> names(const char*) { return {}; }
};

// The folder part of path: "" or a prefix ending in "/".
std::string db_folder_of(const char* path);

// The real file system: POSIX calls, close-on-exec, flock.
DbIo& db_posix_io();

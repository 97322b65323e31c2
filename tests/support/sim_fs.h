// An in-memory file system behind the store's I/O seam that remembers what
// is durable, so a test can fail any I/O event or cut the power before it
// and look at the files a power loss could leave.
#pragma once

#include "store/db.h"
#include "store/db_io.h"

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// Thrown by the event at which the simulated power loss happens.
struct SimCrash : std::runtime_error {
    SimCrash() : std::runtime_error("simulated power loss") {}
};

struct SimFile {
    struct Op {
        bool truncate;
        long long off;  // write offset, or the new length
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> durable;  // what stable storage holds
    std::vector<uint8_t> current;  // what the program sees
    std::vector<Op> pending;       // writes and truncates since the last sync
    // Its stamp: which file it is, and its changes counted (as the
    // program sees them, and as the last sync left them on the disk: a
    // power loss may leave a file's times older than its bytes).
    unsigned long long serial = 0;
    long long changes = 0, durable_changes = 0;
};

struct SimEvent {
    std::string kind;  // create write truncate sync sync_dir remove rename
    std::string name;
    long long off = 0;
    long long len = 0;
};

class SimFs final : public DbIo {
public:
    static constexpr long long kSector = 4096;

    // Faults, counted from arm(): crash before event k, or make event k
    // fail with EIO (1-based; 0 for none). After a crash nothing more
    // reaches the disk (every event fails) until the next arm().
    void arm(long long crash_before = 0, long long fail_event = 0);
    long long events() const { return events_; }
    const std::vector<SimEvent>& log() const { return log_; }

    // A disk of this many bytes (the files' lengths summed, each rounded up
    // to whole sectors): a write or truncate that would pass it fails with
    // ENOSPC. -1: no bound.
    long long capacity = -1;
    long long used() const;

    // Bytes the program has read, of every file.
    long long bytes_read = 0;

    // A broken disk for proving the tests: syncs of files whose name ends in
    // this suffix do nothing.
    std::string ignore_sync_suffix;

    // A deep copy (for running one operation many times from one state).
    SimFs clone() const;
    // The files as a power loss now could leave them: every unsynced write
    // applied, dropped, or torn sector by sector into garbage; a random
    // prefix of the unsynced directory changes applied.
    SimFs crash_image(std::mt19937& rng) const;
    // Everything durable, as after a clean shutdown.
    void settle();

    bool has(const std::string& name) const { return names_.count(name) != 0; }
    std::vector<uint8_t> contents(const std::string& name) const;
    void put(const std::string& name, const std::vector<uint8_t>& bytes);
    std::vector<std::string> list() const;

    // DbIo
    int open(const char* path, int mode) override;
    int close(int fd) override;
    long long size(int fd) override;
    long long read(int fd, void* buf, size_t n, long long off) override;
    int write(int fd, const void* buf, size_t n, long long off) override;
    int truncate(int fd, long long len) override;
    int sync(int fd) override;
    int sync_dir(const char* path) override;
    int remove(const char* path) override;
    int rename(const char* from, const char* to) override;
    int lock(int fd) override;
    bool exists(const char* path) override;
    std::vector<std::string> names(const char* folder) override;
    bool stamp(int fd, DbStamp& out) override;

private:
    using FilePtr = std::shared_ptr<SimFile>;
    struct DirOp {
        std::string name;
        FilePtr file;         // nullptr: the name was removed
        std::string renamed;  // a rename: this name went in the same step
    };

    // Counts an event; throws at the armed crash; false at the armed failure.
    bool event(const char* kind, const std::string& name, long long off = 0, long long len = 0);
    // Whether file f may grow to len bytes on a disk of this capacity.
    bool room_for(const FilePtr& f, long long len) const;
    FilePtr file_of(int fd) const;
    // A new, empty file with a serial of its own.
    static FilePtr new_file();
    void set_name(const std::string& name, FilePtr f);

    std::map<std::string, FilePtr> names_;
    std::map<std::string, FilePtr> durable_names_;
    std::vector<DirOp> pending_dir_;
    std::map<int, FilePtr> fds_;
    std::map<int, std::string> fd_names_;
    int next_fd_ = 3;
    long long events_ = 0;
    long long crash_before_ = 0;
    bool crashed_ = false;  // the power is off: nothing more reaches the disk
    long long fail_event_ = 0;
    std::vector<SimEvent> log_;
};

// What a power loss before event k of run(fs, k), done on a copy of base,
// could leave (the image drawn with rng seeded by seed). The store lets the
// copy go (db_reset) before it is gone.
template <class Run>
SimFs power_lost(const SimFs& base, long long k, unsigned seed, Run run)
{
    SimFs fs = base.clone();
    try {
        run(fs, k);
    } catch (const SimCrash&) {
    }
    std::mt19937 rng(seed);
    SimFs img = fs.crash_image(rng);
    db_reset();
    return img;
}

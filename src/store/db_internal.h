// Private to the record store: the file table, its settings, and the change
// (journal) steps shared by the file and record operations.
#pragma once

#include "store/db.h"

#include <string>
#include <utility>
#include <vector>

struct DbIo;

// One entry of the file table.
struct DbSlot {
    bool open = false;
    bool broken = false;        // memory and disk may differ: refuse all but close
    DbDef def{};
    DbHeader hdr{};
    std::vector<uint8_t> image; // the file's bytes, kept equal to the disk
    int journal_fd = -1;        // the journal, kept from the first change to close
    bool journal_in_dir = false; // its folder entry has been synced
};

// The record store's module-wide record.
struct DbModule {
    DbSlot slots[DB_SLOTS];
    DbIo* io = nullptr;
    int shift_limit = 65535;
    bool commit = true;         // commit switch: sync after every change
    int last_errno = 0;
};

extern DbModule db_state;

// The change-marking switch is built in off: insert and delete never write
// the header with the change flag set.
inline constexpr bool DB_MARK_SWITCH = false;

inline constexpr long long DB_SECTOR = 4096;

// A byte range [begin, end) of a data file.
using DbRange = std::pair<long long, long long>;

// One all-or-nothing change of an open slot. begin() saves the original
// bytes of every sector the change will overwrite in a synced journal;
// write() changes disk and image together; commit() makes the change durable
// and invalidates the journal; abort() puts disk and image back as they were.
struct DbChange {
    DbSlot* slot = nullptr;
    long long orig_len = 0;
    std::vector<DbRange> saved_ranges;
    std::vector<uint8_t> saved;
    bool begun = false;

    int begin(DbSlot& s, const std::vector<DbRange>& written);
    int write(long long off, const void* src, size_t n);
    int commit();
    void abort();
};

std::string db_journal_name(const char* data_name);
// Deletes the journal of a data file, if there is one.
int db_remove_journal(const char* data_name);
// Closes a slot's journal and deletes it (it holds no valid change then).
void db_journal_close(DbSlot& s, bool remove);
// Rolls a complete leftover journal of data_name back into fd, or discards
// an incomplete one. 0 when no journal is left, -1 on an I/O error.
int db_journal_recover(const char* data_name, int fd);
// Remembers errno of a failed file operation; returns -1.
int db_io_failed();
int db_sync(int fd);
int db_sync_dir(const char* path);

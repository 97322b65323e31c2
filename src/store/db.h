// Record store: files of fixed-length records kept in ascending key order
// behind a 14-byte header, up to 15 open at once, found by binary search,
// read in key order, and changed in transactions committed all-or-nothing
// with one sync to a redo log beside the files (VLMREDO.LOG, one per folder).
// The file layouts are in docs/file-format.md; the store's states and why a
// crash anywhere leaves each transaction whole are in db_internal.h.
//
// Results: 0 success; -1 failure; -2 no free slot (db_open); -4 the
// header's change flag is set (db_open). db_errno() gives the error number
// of the last failure that had one; each function below lists its own.
// Whatever an operation returns, the files on disk hold each transaction
// wholly or not at all; -1 from a change or a commit means "not made".
//
// Errors any operation that takes a folder may give: EWOULDBLOCK, another
// program holds the folder; EIO, ENOSPC and the other errors of the file
// system while its log is replayed (the folder is then left as it was, for
// the next taking); EACCES, the folder's log holds changes this program
// cannot apply (it cannot write the log).
#pragma once

#include <cstdint>

struct DbIo;

inline constexpr int DB_SLOTS = 15;
// How many files one transaction may hold beyond its open slots (db_hold).
inline constexpr int DB_HELD = 1024;
inline constexpr int DB_HEADER_SIZE = 14;  // bytes of the header proper
inline constexpr int DB_DATA_OFFSET = 32;  // record 0 starts here
inline constexpr int DB_NAME_SIZE = 129;   // 128 characters and NUL

inline constexpr int DB_NO_SLOT = -2;
inline constexpr int DB_MARKED = -4;

// Suffix of a data file's rollback journal; never ends in ".DAT".
inline constexpr const char* DB_JOURNAL_SUFFIX = "-journal";
// The redo log of a folder's record files.
inline constexpr const char* DB_LOG_NAME = "VLMREDO.LOG";
// The largest record file the format can address (2^31 - 1 records of the
// longest record); only a crafted header or file comes near it.
inline constexpr long long DB_MAX_FILE = DB_DATA_OFFSET + 2147483647LL * 32767;
// The most of one file that its changes since the last checkpoint may move
// or rewrite (they wait in memory for the checkpoint, and its journal holds
// the old bytes): past it a change is refused (EFBIG). An append or an
// update touches a sector or two; an insert or a delete moves the file's
// tail behind it.
inline constexpr long long DB_MAX_CHANGE = 1LL << 30;
// The most one commit may log (a larger transaction is refused, EFBIG).
inline constexpr long long DB_MAX_ENTRY = 64LL << 20;

// In-memory copy of the first 14 bytes of a record file (little-endian).
struct DbHeader {
    uint8_t change_flag;  // 0 consistent; 1 a change was in progress
    uint8_t key_type;     // 0..3, see db_compare
    uint8_t key_length;   // low byte of the definition's key length
    uint8_t key_offset;
    int16_t record_length;
    int32_t record_count;
    int32_t insert_counter;  // raised by every insert up to INT32_MAX, never lowered
};

// A record-file definition: which file, where its key is, and the caller's
// record buffer that every read fills and every write takes from.
struct DbDef {
    char name[DB_NAME_SIZE];
    uint8_t key_offset;
    uint8_t key_type;
    int16_t key_length;
    int16_t record_length;
    void* buffer;
    int32_t current;  // current record of an open slot's copy
    int handle;       // descriptor of an open slot's copy
};

// Which record files a folder may hold: true when name (a plain file name
// of the folder) is one, with layout's key offset, key type, key length and
// record length filled in. A redo log that names any other file is set
// aside whole; leftovers NAME-new of such files go when the folder is taken.
using DbKnownFile = bool (*)(const char* name, DbDef* layout);

// Encodes and decodes the 14 header bytes.
void db_header_encode(const DbHeader& h, uint8_t out[DB_HEADER_SIZE]);
DbHeader db_header_decode(const uint8_t in[DB_HEADER_SIZE]);

// Every operation that names a file first takes the file's folder: it
// replays what the folder's redo log holds of an earlier run that ended
// without bringing its files up to date, and keeps other programs out of
// the folder while this one has a file of it open or a transaction in it
// (a commit that was the folder's only use keeps it until the next call
// that takes a folder, or db_close_all).

// Creates (or empties) def.name with a 14-byte header and no records. The
// new file replaces any old one in one step; a file that another program
// holds open is left alone. Uses no slot.
// Errors: EINVAL, a definition whose key does not lie in its record;
// EWOULDBLOCK, the old file is held; EXDEV, inside a transaction of another
// folder; EROFS, EACCES, ENOSPC, EIO, the file or its log cannot be written.
int db_create(const DbDef& def);
// Creates def.name holding the count records at recs (each of the
// definition's record length, keys strictly ascending), as db_create and
// then db_insert of each would leave it, in one step.
// Errors: as db_create; EINVAL also for keys out of order; EFBIG, more
// than DB_MAX_FILE bytes.
int db_create_with(const DbDef& def, const void* recs, int count = 1);
// Opens def.name in the lowest free slot and returns the slot (0..14).
// Rolls back a leftover journal of that file first; one that does not
// belong to it is set aside (see db_notice).
// Returns: the slot; -2 all slots in use; -4 the change flag is set; -1:
// Errors: ENOENT, missing; ELOOP, a symbolic link (a file elsewhere is
// never written through: copy it into the collection); EINVAL, a FIFO, a
// device or anything but a regular file, or not a file of this definition
// (short, other record length, key offset or key type, impossible record
// count); EISDIR, a folder; EFBIG, larger than DB_MAX_FILE; EWOULDBLOCK,
// held by another program; EACCES, EIO, it cannot be read or written.
int db_open(const DbDef& def);
// Deletes a record file and its journal.
// Errors: ENOENT, missing; ELOOP, a link (left alone); EBUSY, open in a
// slot; EWOULDBLOCK, held by another program; EXDEV, inside a transaction
// of another folder; EIO and the like, it could not be deleted.
int db_remove(const char* name);
// Inside a transaction, db_create, db_create_with and db_remove are part of
// it: the new file is written beside (NAME-new) and takes its place, or the
// old one goes, when the transaction is committed; a rollback leaves the
// folder as it was.
// Takes the folder of path and leaves it again: replays a leftover log.
// Errors: those of taking a folder (above).
int db_recover(const char* path);
// The next message about a journal or log that was set aside (nullptr when
// there is none); valid until the next call. A program shows them all: a
// set-aside log's changes are not in the files.
const char* db_notice();
// How many such messages have been given since db_reset (taken or not).
int db_notice_count();
// The first record file a read of which failed since db_reset (nullptr when
// none did). The reading functions end there as at the end of the file, so
// whatever was read through them may lack records: a program says so. No
// commit of that folder is made until the folder is let go (every file of
// it closed): EIO, nothing changed on the strength of a short read.
const char* db_read_error();
// 0 when a file can be created in folder ("" or a path ending in "/"),
// which every change needs for its journal; the probe file is removed at
// once. Errors: EACCES, EROFS, ENOSPC and the like from its creation.
int db_folder_writable(const char* folder);
// Brings the file up to date with the changes logged for its folder, then
// frees the slot and its lock. A transaction that changed it is rolled
// back first. The slot is free afterwards whatever the result.
// Errors: -1 with no error number, the slot was not open; EIO, ENOSPC and
// the like, the file could not be brought up to date: its changes are safe
// in the log and the next taking of the folder applies them; EIO also for
// a slot that an earlier failure left refusing work while it had changes
// in the log. A program must say so: db_close_all gives -1 for it again.
int db_close(int slot);
// Closes every open slot. -1 when any of them, or any db_close since the
// last db_close_all, left committed changes in a log rather than in their
// files (db_errno: that error); every program ends with it and must report
// -1 as a failure (a message and a failing exit code): the changes are
// committed, but the files on disk are not up to date.
int db_close_all();
// Gives up slot while the open transaction keeps its file: the file stays
// held, its changes committed or rolled back with the transaction, after
// which it is closed as db_close closes it (its checkpoint first); db_open
// of the same name takes it back as the transaction left it. So one
// transaction can change more files than there are slots. Outside a
// transaction, or for a file it has not changed, it is db_close. -1 with
// EMFILE when DB_HELD files are held already (the slot stays open).
int db_hold(int slot);

// Transactions. Between db_begin and db_commit every insert, delete and
// update (of any files of one folder) is seen by reads at once and reaches
// the disk at db_commit, all together with one sync, or not at all.
// Outside a transaction each change is committed on its own.
// db_begin: Errors: EBUSY, a transaction is open already. Touches no file.
int db_begin();
// Returns 0 once the transaction's one log entry is synced: it is
// committed. Its file actions (a file made or removed) and a checkpoint
// that the log's length starts follow; should one of them fail, the commit
// still stands and the folder's next taking finishes it, but every slot of
// the folder then refuses all work but db_close, and db_close and
// db_close_all give -1: a commit's 0 is durable, not "the files are up to
// date".
// Errors (-1, every slot put back as before db_begin, nothing on disk):
// EINVAL, no transaction; EFBIG, an entry larger than DB_MAX_ENTRY; EROFS,
// EACCES, ENOSPC, the folder's log cannot be written; EIO and the like,
// the entry could not be written or synced (should its head not even be
// wiped, the folder refuses work until it is taken again); EIO too when a
// read of a file of the folder failed since it was taken (db_read_error).
// The files the transaction held (db_hold) are closed either way. A
// checkpoint that finds a file's name leading to another file (replaced by
// another program) writes nothing of it and keeps the log, with a notice.
int db_commit();
// Puts every slot back as before db_begin, removes the files the
// transaction wrote beside and closes those it held (db_hold). Errors:
// EINVAL, no transaction.
int db_rollback();
bool db_in_transaction();
// Whether two open slots' files lie in one folder (one transaction can hold both).
bool db_same_folder(int a, int b);

// Counters of an open slot (0 for a slot that is not open).
int32_t db_count(int slot);
int32_t db_pos(int slot);
void db_set_pos(int slot, int32_t n);

// Searches key (key-length bytes). Both leave the current record on the
// match or on the insertion point and the slot buffer holding the match, the
// next greater record, or zeros past the end; db_find copies it to out.
// 0 found, -1 not found, or a slot that is not open or refuses work. The
// reading functions read the sectors they need from the file: a read that
// fails gives -1 with db_errno (EIO and the like), the position as it was
// for db_first ... db_prev; the slot stays usable.
int db_find(int slot, const void* key, void* out);
int db_exists(int slot, const void* key);

// Ordered reading; -1 past either end, leaving out and the position as they were.
int db_first(int slot, void* out);
int db_last(int slot, void* out);
int db_next(int slot, void* out);
int db_prev(int slot, void* out);

// Changes. Each returns -1 for a slot that is not open or refuses work
// (no error number), and otherwise, outside a transaction, as db_commit
// does for its own one-change transaction: 0 once committed (a checkpoint
// that fails after it leaves the folder refusing work, as above), -1 with
// the commit's errors and nothing changed. Inside one, the change is only
// made in memory: EXDEV, a file of another folder than the transaction's;
// EFBIG, the file would pass DB_MAX_FILE.

// Inserts rec at the place of its key; -1 for an equal key (nothing
// written, no error number), or a file that would pass DB_MAX_FILE.
int db_insert(int slot, const void* rec);
// Inserts count records (keys strictly ascending) at the places of their
// keys as one change, in one pass over the file, leaving the current record
// on the last; -1 when a key is already there or the keys are out of order
// (EINVAL), nothing written.
int db_insert_all(int slot, const void* recs, int count);
// Deletes the current record; -1 when there is none.
int db_delete(int slot);
// Rewrites the current record with rec; -1 when there is none or when rec's
// key differs from the stored one (a key change is a delete and an insert).
int db_update(int slot, const void* rec);

// errno of the last failed file operation (for fatal error reports).
int db_errno();

// Start-up: every slot free and every setting at its built-in value. Slots
// left open are closed without writing.
void db_reset();

// Settings for tests and benchmarks.
void db_set_io(DbIo* io);                // nullptr: the real file system
void db_set_default_io(DbIo* io);        // what db_reset starts with (nullptr: the real one)
void db_set_commit(bool on);             // sync at every commit (default on)
// The log length that starts a checkpoint after a commit (default 8 MiB), or
// the size of the files it holds changes of when they are larger.
void db_set_log_limit(long long bytes);
// What one file's changes since its checkpoint may move or rewrite (default
// and most DB_MAX_CHANGE).
void db_set_change_limit(long long bytes);
// The record files a log may name (db_reset forgets them). nullptr, the
// default: any plain file name of the folder holding a record file.
void db_set_known_files(DbKnownFile known);

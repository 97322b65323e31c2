// Private to the record store: the file table, the folders and their redo
// logs, the transaction, and the steps shared by the store's files.
//
// THE STORE'S MAP. The layouts of the record files, the log and the
// journals are in docs/file-format.md; here are the states of an open file
// and of a folder, the function behind each transition, and why a crash at
// any point leaves every transaction in the files wholly or not at all.
//
// A slot (DbSlot), one open record file. What it sees is its view
// (db_pages.cpp): txn_pages over pages over the file on disk, read sector
// by sector through a bounded cache; only the header is read at the open.
//   FREE --db_open--> CLEAN         pages empty: the view is the file on
//                                   disk (a leftover journal dealt with first)
//   CLEAN --change(), db_commit--> LOGGED
//                                   db_log_commit synced one entry holding
//                                   the changed records; pages hold the
//                                   sectors they changed, the file does not;
//                                   base is the file's identity (length and
//                                   sector sum) when its logged changes began:
//                                   the folder's known sum when the file's
//                                   stamp is still the one noted with it
//                                   (db_disk_sum), else the file read whole
//   CLEAN/LOGGED --change() in a transaction--> IN_TXN
//                                   the sectors changed go to txn_pages,
//                                   the snapshot keeps the counters; nothing
//                                   on disk (a change outside one is a
//                                   transaction of its own, made straight in
//                                   pages and undone by its inverse change
//                                   should its commit fail: direct; an
//                                   insert of its own waits in pending,
//                                   laid out in pages a run at a time by
//                                   db_settle, before any other change or
//                                   read of the file and by a checkpoint)
//   IN_TXN --db_commit--> LOGGED    one entry for every file of the
//                                   transaction, txn_pages moved into pages;
//                                   or, failed, as before
//   IN_TXN --db_rollback--> CLEAN/LOGGED, txn_pages dropped
//   LOGGED --db_checkpoint--> CLEAN journals, pages written, a new header
//                                   (below); the file's sector sum follows
//                                   from the sectors written (disk_sum)
//   any --db_break_folder--> BROKEN an I/O error left the log or the files
//                                   unknown: all but db_close refused
//   any --db_close--> FREE          a checkpoint first when LOGGED; a
//                                   failed one, or BROKEN with logged
//                                   changes, is -1 and remembered for
//                                   db_close_all (db_state.unsaved)
// Crash argument: a crash in CLEAN or IN_TXN loses nothing committed (the
// file is the last commit's, or the log holds what it lacks); in LOGGED the
// log holds every committed change since base, which the next taking
// replays onto a file that still has base (a sector sum of all its bytes,
// summed again there, read in pieces). A failed read changes nothing: a
// change first copies every sector it writes into the top layer (for a
// pending insert, every sector its laying out will pass). A pending
// insert is committed like any change: only where memory holds it waits.
// Known sums: a checkpoint notes each file's sum and stamp after its sync,
// and the header that empties the log keeps them; a taking reads them only
// from a log without entries (a log with entries may hold a checkpoint cut
// off after files were written, whose times a power loss may have left
// older than their bytes). A recovery never uses them: it sums the files
// itself, so a wrong known sum can make a replay refuse, never misapply.
// A folder (DbFolder), taken while one of its files is open:
//   UNTAKEN --db_folder_enter--> RECOVERING   the log opened or made and
//                                   locked (db_folder.cpp); a log that is a
//                                   link, FIFO or second name is set aside
//   RECOVERING --db_recover_folder--> EMPTY   phase 1 only looks (journals
//                                   of cut-off checkpoints copied back, those
//                                   whose promise the file meets kept);
//                                   phase 2 replays all by a checkpoint and
//                                   then removes the kept journals, or undoes
//                                   the kept journals and sets the log aside
//                                   (db_recover.cpp)
//   RECOVERING --an I/O error--> UNTAKEN      the folder as it was
//   UNTAKEN --db_folder_enter, no log can be written--> READ_ONLY
//                                   files read, every change refused
//   EMPTY --db_log_commit--> HOLDING          entries since the header
//   HOLDING --db_checkpoint--> EMPTY          (db_checkpoint.cpp)
//   EMPTY/HOLDING --db_break_folder--> BROKEN until it is taken again
//   any --db_folder_leave (last user)--> UNTAKEN   a log this taking made
//                                   and never used goes; else it keeps its
//                                   first step of room
// Crash argument of a checkpoint: every journal is synced, and the folder
// once, before any file is written (a journal holds the old bytes of the
// sectors written, the sector sum of the file's other sectors, which is
// base's sum less the old sectors' sums, and the identity the file will
// have, base's sum less the old and plus the new sectors' sums: all of it
// from the sectors written alone); each file is synced before the log is
// emptied (a new header with a new salt, synced); only then do the journals
// go. A crash before the header leaves the log and, per file, a journal
// that copies it back or promises exactly what the file now is; both lead
// to the replay of the whole log. After the header, every file is up to
// date and a leftover journal promises what the file is.
// Crash argument of recovery: phase 1 changes only what the log still
// covers (a cut-off checkpoint undone: the file is at its base again);
// phase 2 keeps every journal the log counts on until the log is emptied
// or set aside, so a crash anywhere in it, again and again, finds the same
// decision to make. File actions are idempotent (a NAME-new renamed once,
// a removed file gone), and checked by identity before they are redone.
// Crash argument of a commit (db_log_commit): a new file is written beside
// unsynced (NAME-new); the commit syncs every such file, then the folder
// once for all of them and for a log this taking made, then the entry (its
// sync also takes along the log's new header and the room made for it).
// A crash before that sync leaves the entry unsynced, torn or whole: not
// committed, or committed with every file it names whole and in its folder;
// a new log without a sound header holds nothing; the NAME-new files are
// leftovers. A transaction takes its folder (db_txn_folder) until it ends,
// so files made or removed alone, no file of the folder open, have their
// log. When the last user leaves a folder whose log still holds entries
// (file actions, done: every file's changes reached it at its close), the
// folder is synced for the renames before the log is emptied (a commit
// whose transaction was the last user keeps the folder taken until the next
// call that takes a folder, which a program's next open then shares); a taking
// whose log holds an entry syncs the folder before its replay, for the
// renames of a program that was stopped after them.
#pragma once

#include "store/db.h"
#include "store/db_io.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

struct DbIo;

inline constexpr long long DB_SECTOR = 4096;

// A byte range [begin, end) of a data file.
using DbRange = std::pair<long long, long long>;

// How a checksum of a whole file is made (db_sums.cpp): one db_hash over
// all its bytes (file actions; logs and journals of the earlier format), or
// the sum of one checksum per sector (what binds a log or a journal).
enum DbSumKind : uint8_t { DB_SUM_WHOLE = 0, DB_SUM_SECTORS = 1 };

// A file's identity: its length and a checksum of all its bytes.
struct DbIdentity {
    long long length = -1;
    uint64_t sum = 0;
    uint8_t kind = DB_SUM_WHOLE;
    bool operator==(const DbIdentity&) const = default;
};

// One logical change of a record file, as the redo log keeps it.
enum DbOpKind : uint8_t { DB_OP_INSERT = 1, DB_OP_DELETE = 2, DB_OP_UPDATE = 3, DB_OP_INSERT_MANY = 4 };
struct DbOp {
    uint8_t kind = 0;
    int32_t pos = 0;           // record number it applies at; for many inserts, how many
    std::vector<uint8_t> rec;  // the whole record (insert, update); for many inserts,
                               // each one's record number after the change (4) and record
};

// A file made or removed by a transaction: done once the transaction is
// committed, and again by a replay of its log entry if need be.
enum DbActionKind : uint8_t { DB_ACT_REMOVE = 1, DB_ACT_RENAME = 2 };
struct DbFileAction {
    uint8_t kind = 0;
    std::string from;  // rename: the file written beside (full path)
    std::string to;    // the file removed, or renamed into place (full path)
    DbIdentity id;     // the file removed, or the one renamed
};

// What a transaction must be able to put back in a slot it changed (its
// sectors are kept apart, in txn_pages, until the commit).
struct DbSnapshot {
    long long size = 0;  // the file's length with every committed change
    DbHeader hdr{};
    int32_t current = 0;
    bool in_log = false;
    DbIdentity base;
};

// Whole sectors by number.
using DbPages = std::map<long long, std::vector<uint8_t>>;

// An insert waiting to be laid out: its record number and record.
struct DbPending {
    long long at = 0;
    std::vector<uint8_t> rec;
};

// Clean sectors of a file on disk, read again without a read (a clock),
// and the run read ahead while reads go forward sector after sector.
struct DbCacheLine {
    long long sector = -1;
    bool used = false;
    std::vector<uint8_t> bytes;
};
struct DbCache {
    std::vector<DbCacheLine> lines;
    std::unordered_map<long long, size_t> where;
    size_t hand = 0;
    long long next = -1;  // the sector after the last one read from disk
    int streak = 0;       // reads in a row, each of the sector after the one before
    std::unique_ptr<uint8_t[]> run;  // sectors [run_first, run_first + run_count), read in one piece
    long long run_room = 0;          // sectors the run's buffer holds
    long long run_first = 0;
    long long run_count = 0;
    long long plain_until = 0;  // a run failed: sectors before this one are read singly
};

// One entry of the file table, or a file being recovered.
struct DbSlot {
    bool open = false;
    bool broken = false;  // memory and disk may differ: refuse all but close
    DbDef def{};
    DbHeader hdr{};
    long long size = 0;      // the file's length with every committed change (and the transaction's)
    long long disk_len = 0;  // length of the file on disk
    DbPages pages;           // committed sectors that differ from the disk (a checkpoint writes them)
    DbPages txn_pages;       // sectors the open transaction changed, over pages
    DbCache cache;
    bool read_failed = false;  // a read of the file failed since the flag was last cleared
    long long last_k = -1;     // the sector last seen (-1: none), while no layer changed
    const uint8_t* last_p = nullptr;
    int folder = -1;
    bool in_log = false;    // the folder's log holds changes of this file
    DbIdentity base;        // the file on disk when its logged changes began
    uint64_t disk_sum = 0;  // the sector sum of the file on disk, once known
    bool disk_sum_known = false;
    bool in_txn = false;    // changed by the open transaction
    // A change of its own (no transaction open around it) is made straight
    // in pages, and undone by its inverse should its commit fail: undo_rec
    // holds the record a delete or an update replaced.
    bool direct = false;
    std::vector<uint8_t> undo_rec;
    DbSnapshot snap;        // its state before the transaction
    std::vector<DbOp> ops;  // its changes in the open transaction
    // Inserts of their own, committed, that wait to be laid out among the
    // records in pages (db_settle), by their record number in the file:
    // a run of them then moves the file's tail once, not at every insert.
    // Only an insert's own search reads past them; any other read, any
    // other change and the checkpoint lay them out first.
    // Meanwhile every sector from the first one's place to the file's end
    // is in pages, and the slot is in no transaction but such an insert's own.
    std::vector<DbPending> pending;
};

// A folder whose record files are open: its redo log, held exclusively.
// A sector sum known from an earlier run: the sum of the file that had
// this stamp (kept in the log's header sector, db_sums.cpp).
struct DbKnownSum {
    DbStamp stamp;
    uint64_t sum = 0;
};

struct DbFolder {
    std::string id;             // DbIo::folder_id
    std::string prefix;         // "" or a path ending in "/"
    int log_fd = -1;            // -1: no log (the folder cannot be written)
    int log_errno = 0;          // why there is no log
    uint64_t salt = 0;          // of the log's current generation
    uint8_t kind = DB_SUM_SECTORS;  // how its entries' files are summed
    uint64_t seq = 0;           // of its last entry
    long long end = DB_SECTOR;  // where its next entry goes
    long long size = 0;         // the log file's length
    int users = 0;              // open slots and operations using it
    bool broken = false;        // an I/O error left the log unknown
    bool renamed = false;       // file actions since the folder was last synced
    bool made = false;          // this taking created the log
    std::map<std::string, DbKnownSum> known_sums;  // by file name, for the next header
    bool read_error = false;    // a read of one of its files failed: no commit until it is let go
    bool used = false;          // an entry was committed to it
    bool unsynced = false;      // made by this taking, its header and folder entry
                                // not yet durable: the first commit syncs them
};

// One file's changes in the log since their base, as a replay needs them.
struct DbLogSection {
    int16_t rec_len = 0;
    int32_t count = 0;    // record count after the entry
    int32_t counter = 0;  // insert counter after the entry
    std::vector<DbOp> ops;
};
struct DbLogPlan {
    DbIdentity base;  // the file on disk when its logged changes began
    std::vector<DbLogSection> sections;
    bool has_action = false;  // the file was removed or renamed into place
    DbFileAction action;      // the last such action
};
// What the log holds, per plain file name of its folder.
using DbLogPlans = std::map<std::string, DbLogPlan>;

// The record store's module-wide record.
struct DbModule {
    DbSlot slots[DB_SLOTS];
    std::deque<DbSlot> held;  // files the transaction holds (db_hold), up to DB_HELD
    std::vector<DbFolder> folders;
    DbIo* io = nullptr;
    bool commit = true;  // commit switch: sync the log at every commit
    long long log_limit = 8LL << 20;
    long long change_limit = DB_MAX_CHANGE;  // db_set_change_limit
    bool in_txn = false;
    int txn_folder = -1;
    std::vector<DbFileAction> txn_actions;
    int last_errno = 0;
    std::vector<std::string> notices;
    std::string read_error;  // the first file a read of which failed (db_read_error)
    int notices_given = 0;
    bool unsaved = false;  // a close left committed changes in a log
    DbKnownFile known = nullptr;
    bool txn_holds = false;  // the transaction holds txn_folder taken (db_txn_folder)
    int lingering = -1;      // a folder a commit left taken for the next call that takes it
};

extern DbModule db_state;

// Every slot: the open ones and those the transaction holds, in that order.
class DbEverySlot {
public:
    class iterator {
    public:
        explicit iterator(size_t i) : i_(i) {}
        DbSlot& operator*() const
        {
            return i_ < static_cast<size_t>(DB_SLOTS) ? db_state.slots[i_] : db_state.held[i_ - DB_SLOTS];
        }
        iterator& operator++()
        {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator& o) const { return i_ != o.i_; }

    private:
        size_t i_;
    };
    iterator begin() const { return iterator(0); }
    iterator end() const { return iterator(DB_SLOTS + db_state.held.size()); }
};
inline DbEverySlot db_every_slot()
{
    return {};
}

// Notes that a read of the record file name of folder failed (db_read_error).
void db_note_read_error(int folder, const char* name);
// Closes the files the transaction held, now that it is over (db_file.cpp).
void db_close_held();

// Remembers errno of a failed file operation; returns -1.
int db_io_failed();
int db_fail_with(int err);
int db_sync(int fd);
int db_sync_dir(const char* path);
uint64_t db_hash(const uint8_t* p, size_t n, uint64_t seed = 0x6A09E667F3BCC908ull);
// The whole-file identity of bytes (DB_SUM_WHOLE).
DbIdentity db_identity(const std::vector<uint8_t>& bytes);

// Checksums (db_sums.cpp). The checksum of sector index (n bytes at p, the
// last sector of a file may be short), and the sector sum of len bytes.
uint64_t db_sector_sum(long long index, const uint8_t* p, size_t n);
uint64_t db_sectors_sum(const uint8_t* p, long long len);
DbIdentity db_identity_of(const uint8_t* p, long long len, uint8_t kind);
// The identity of the file open at fd, read in pieces. -1 on an I/O error.
int db_fd_identity(int fd, uint8_t kind, DbIdentity& out);
// The checksum of its bytes in [0, len) that no range covers, as a journal
// of that kind binds it (ranges in order; for DB_SUM_SECTORS whole sectors).
int db_fd_outside_sum(int fd, long long len, const std::vector<DbRange>& ranges, uint8_t kind, uint64_t& out);
// Known sums. The sector sum of the file of slot s as it is on disk, from
// the folder's known sums when its stamp is still the one they name, or
// read whole (and then known); -1 on an I/O error.
int db_disk_sum(DbFolder& f, DbSlot& s);
// Notes the sum of a file just synced, under its stamp, for the next header.
void db_know_sum(DbFolder& f, const DbSlot& s, uint64_t sum);
// The known sums as the header sector holds them behind the header (bound
// to salt), and read back from that sector: only a log without entries
// (whose last checkpoint synced every file before its header) is read.
std::vector<uint8_t> db_known_sums_block(const DbFolder& f, uint64_t salt);
void db_known_sums_read(DbFolder& f, const uint8_t* sector, size_t n);
inline constexpr size_t DB_KNOWN_SUMS_AT = 64;  // their offset in the log's sector 0
// Removes a leftover of name (a file or a link) and creates it anew.
int db_create_fresh(const std::string& name);
// Adds a message for db_notice.
void db_add_notice(std::string text);
// Renames a file the store will not use aside, with a notice.
void db_set_aside(const std::string& name, const std::string& why);

// A header that belongs to def and to a file of len bytes.
bool db_header_fits(const DbHeader& h, const DbDef& def, long long len);
// Whether name (a plain name of its folder) is a record file the caller
// keeps; fills layout when the caller said which names it keeps.
bool db_known_name(const std::string& name, DbDef* layout);
// Gives a file the store has just made the mode and owner of like.
void db_take_owner(int fd, const std::string& like);

// Applies one change to a slot's sectors and header, as the store always
// lays records out (to txn_pages in a transaction, else to pages). 0 done;
// -1 it does not fit (nothing changed); -2 a read failed (db_errno; nothing
// changed but copies of sectors as they were). bounded: refused past the
// change limit (not for an inverse, whose sectors are counted already).
int db_apply(DbSlot& s, const DbOp& op, bool bounded = true);
// Lays the slot's pending inserts out among its records in pages; all
// their sectors are there, so nothing is read and nothing can fail.
void db_settle(DbSlot& s);

// The slot's view of its file (db_pages.cpp). db_read: n bytes at off as
// the slot sees them; false on an I/O error (read_failed set, db_errno).
bool db_read(DbSlot& s, long long off, void* out, size_t n);
// Puts the sectors of [a, b) in the top layer (txn_pages in a
// transaction, else pages), copied from below; false on an I/O error.
bool db_prepare(DbSlot& s, long long a, long long b);
// Within prepared sectors of the top layer: a write, a read, a memmove.
void db_write_top(DbSlot& s, long long off, const void* in, size_t n);
void db_read_top(DbSlot& s, long long off, void* out, size_t n);
void db_move_top(DbSlot& s, long long from, long long to, long long n);
// A sector written to disk: its cached bytes are old.
void db_cache_forget(DbSlot& s, long long sector);
// A layer of the view changed: the sector last seen must be looked up again.
inline void db_view_changed(DbSlot& s)
{
    s.last_k = -1;
}
// The bytes the slot holds of changed sectors.
long long db_pages_bytes(const DbSlot& s);

// Rollback journals (db_journal.cpp).
std::string db_journal_name(const char* data_name);
// Copies into a new journal the original bytes of the file that ranges
// cover, with what binds it to that file and the identity the slot's image
// will give it. Returns the journal's fd, written and on its way to the
// disk; the caller syncs it, and its folder entry, before the file is
// written.
// written are the ranges the checkpoint then writes (in the new length):
// from them and the old bytes follows after, the identity the file will
// have (DB_SUM_SECTORS).
int db_journal_save(DbSlot& s, const std::vector<DbRange>& ranges, const std::vector<DbRange>& written,
                    DbIdentity& after);
// The file is written and synced and the log emptied: the journal goes.
void db_journal_done(DbSlot& s, int jfd);
// What a leftover journal of a record file told (db_journal_recover).
enum DbJournalState : int {
    DB_JOURNAL_NONE = 0,    // none, or one never complete (removed)
    DB_JOURNAL_UNDONE = 1,  // a checkpoint cut off: copied back, removed
    DB_JOURNAL_DONE = 2,    // the file is what it promised (see keep_done)
    DB_JOURNAL_ASIDE = 3,   // not the file's: set aside, never applied
};
// Deals with a leftover journal of data_name (open at fd): one that belongs
// to the file is copied back and removed; one whose promise the file meets
// is removed, or with keep_done kept (a replay keeps it until the log is
// emptied: it still undoes that checkpoint should the log be set aside)
// and that identity put in *done. -1 on an I/O error, nothing decided.
int db_journal_recover(const char* data_name, int fd, bool keep_done = false, DbIdentity* done = nullptr);
// Removes a leftover journal of data_name (open at fd) whose promise the
// file meets; 1 removed, 0 none or one for the file's next open to deal with.
int db_journal_drop_done(const char* data_name, int fd);
// Undoes, through its journal, a checkpoint that a kept journal says was done.
int db_journal_undo(const char* data_name, int fd);
int db_remove_journal(const char* data_name);
// What binds a journal of the earlier format (DB_SUM_WHOLE) to its file: a
// checksum of the file's len bytes outside the ranges.
uint64_t db_journal_binding(const uint8_t* data, long long len, const std::vector<DbRange>& ranges);

// The redo log's entries (db_log_codec.cpp): the payload of one commit,
// and one entry's payload added to plans (false when it is not of this
// format, names anything but a plain file name of the folder, or
// contradicts an earlier entry).
std::vector<uint8_t> db_log_payload(const std::vector<DbSlot*>& changed, const std::vector<DbFileAction>& actions);
bool db_log_decode(const uint8_t* p, size_t n, const std::string& prefix, uint8_t kind, DbLogPlans& plans);
// Whether name is a plain file name of a folder: not empty, ".", ".." and
// without '/' or NUL.
bool db_plain_name(const std::string& name);

// The log file (db_log.cpp).
std::string db_log_name(const DbFolder& f);
uint64_t db_log_new_salt();
// Whether the log may hold an entry: one starts where the first one goes.
bool db_log_may_hold(DbFolder& f);
// The step in which the log grows, and the room it keeps when empty.
long long db_log_growth();
// Writes and syncs a header of a new generation: the log holds no entry.
int db_log_write_header(DbFolder& f, uint64_t salt);
// Reads the entries of the current generation into plans. 0 read (any: at
// least one entry); 1 an entry checksummed yet not of this format; -1 an
// I/O error.
int db_log_read(DbFolder& f, DbLogPlans& plans, bool& any);
// Writes one transaction (the changes of the slots listed, the file
// actions) to the log as one synced entry, then carries the actions out.
// 0 done; -1 not committed; 1 committed, but an action failed: the folder
// refuses further work, and its next taking replays the entry.
int db_log_commit(int folder, const std::vector<DbSlot*>& changed, const std::vector<DbFileAction>& actions = {});
// Makes the files that the rename actions write beside durable, each with
// its data, and then their folder entries with one sync of the folder.
int db_sync_beside(const std::vector<DbFileAction>& actions);
// Writes the header of a log this taking made, unsynced (f.unsynced): it
// holds no entry yet, and the first commit syncs it with the folder.
int db_log_start(DbFolder& f);
// The open transaction works in folder: EXDEV when it works in another;
// the first call takes the folder for it until its commit or rollback.
int db_txn_folder(int folder);
// Carries out a file action whose entry is committed.
int db_do_action(const DbFileAction& a);
// The identity of a file on disk (length -1 when it cannot be read whole).
DbIdentity db_file_identity(const std::string& path);

// Checkpoints (db_checkpoint.cpp). Brings the files listed up to date with
// what is committed and empties the log; -1 leaves the log as it was.
int db_checkpoint(DbFolder& f, const std::vector<DbSlot*>& files);
// Brings every file of the folder that has logged changes up to date and
// empties the log; a failure leaves the folder refusing work.
int db_checkpoint_folder(int folder);
// Whether the folder's log has grown past its limit (db_set_log_limit), or
// past the size of the files it holds changes of, whichever is larger.
bool db_checkpoint_due(int folder);
// The folder's log or files are unknown: every slot of it refuses work.
void db_break_folder(int folder);

// Recovery (db_recover.cpp): replays what the log of a folder just taken
// holds. -1 on an I/O error (the folder left as it was).
int db_recover_folder(int folder);
// Whether the log at name (which this program cannot write) holds
// committed entries; true also when it cannot even be read.
bool db_log_has_entries(DbFolder& f, const std::string& name);

// Folders (db_folder.cpp). Takes (or shares) the folder of path, recovering
// its log. -1: in use by another program, or an I/O error.
int db_folder_enter(const char* path);
void db_folder_leave(int folder);
// Leaves the folder a commit kept taken (db_state.lingering), if any.
void db_folder_unlinger();

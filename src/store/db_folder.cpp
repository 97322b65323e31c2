// Taking and leaving a folder: its redo log held locked while this program
// has a record file of it open (one program per folder), replayed first
// (db_recover.cpp), then the leftovers of files written beside removed.
#include "store/db_internal.h"
#include "store/db_io.h"

#include <cerrno>

namespace {

// The record file that name is a leftover of (NAME-new, NAME-journal), or "".
std::string leftover_of(const std::string& n, const std::string& tail)
{
    if (n.size() <= tail.size() || n.compare(n.size() - tail.size(), tail.size(), tail) != 0) return "";
    std::string of = n.substr(0, n.size() - tail.size());
    // Without the caller's list, the store's own record files end in .DAT.
    if (!db_known_name(of, nullptr) || (!db_state.known && !of.ends_with(".DAT"))) return "";
    return of;
}

// Deals with the leftovers of the folder's record files. A NAME-new file is
// what a creation cut off before its commit left: removed. A journal whose
// promise its file meets is what a checkpoint stopped after its header
// left: removed, so that none stays behind while the file is not opened;
// any other is left for the file's open to deal with and say. Called once
// the log is empty, so that no entry still names one.
void remove_leftovers(const DbFolder& f)
{
    DbIo& io = *db_state.io;
    for (const auto& n : io.names(f.prefix.c_str())) {
        if (std::string of = leftover_of(n, "-new"); !of.empty()) {
            io.remove((f.prefix + n).c_str());
            continue;
        }
        std::string of = leftover_of(n, DB_JOURNAL_SUFFIX);
        if (of.empty()) continue;
        std::string path = f.prefix + of;
        int fd = io.open(path.c_str(), DB_OPEN_EXISTING);
        if (fd < 0) continue;  // the open that finds it says why
        if (io.lock(fd) == 0) db_journal_drop_done(path.c_str(), fd);
        io.close(fd);
    }
}

}  // namespace

void db_folder_unlinger()
{
    int folder = db_state.lingering;
    db_state.lingering = -1;
    if (folder >= 0) db_folder_leave(folder);
}

int db_folder_enter(const char* path)
{
    DbIo& io = *db_state.io;
    std::string id = io.folder_id(path);
    // A folder a commit kept taken: its hold passes to this taking, or goes.
    if (int kept = db_state.lingering; kept >= 0) {
        db_state.lingering = -1;
        if (db_state.folders[kept].id == id) return kept;
        db_folder_leave(kept);
    }
    int free_entry = -1;
    for (size_t i = 0; i < db_state.folders.size(); ++i) {
        DbFolder& f = db_state.folders[i];
        if (f.users > 0 && f.id == id) {
            f.users += 1;
            return static_cast<int>(i);
        }
        if (f.users == 0 && free_entry < 0) free_entry = static_cast<int>(i);
    }
    if (free_entry < 0) {
        db_state.folders.emplace_back();
        free_entry = static_cast<int>(db_state.folders.size() - 1);
    }
    DbFolder& f = db_state.folders[free_entry];
    f = DbFolder{};
    f.id = id;
    f.prefix = db_folder_of(path);
    std::string name = db_log_name(f);

    bool fresh = false;
    for (int tries = 0;; ++tries) {
        fresh = false;
        f.log_fd = io.open(name.c_str(), DB_OPEN_OWN);
        if (f.log_fd < 0 && errno != ENOENT && errno != EACCES && errno != EROFS) {
            db_set_aside(name, "it is not a log file");  // a link, a folder
            errno = ENOENT;
        }
        if (f.log_fd < 0 && errno == ENOENT) {
            f.log_fd = io.open(name.c_str(), DB_OPEN_CREATE);
            fresh = f.log_fd >= 0;
            if (f.log_fd < 0 && errno == EEXIST && tries < 8) continue;  // another program made it just now
        }
        if (f.log_fd < 0) break;
        if (io.lock(f.log_fd) != 0) {
            db_io_failed();
            io.close(f.log_fd);
            f = DbFolder{};
            return -1;
        }
        // A log that its last holder removed on leaving, between the open
        // and the lock, holds nothing: the lock goes to the file there now.
        if (io.is_at(f.log_fd, name.c_str()) || tries >= 8) {
            if (fresh || io.own_file(f.log_fd)) break;
            io.close(f.log_fd);  // a FIFO, a device, a hard link to a file elsewhere
            f.log_fd = -1;
            if (tries >= 8) {
                errno = ELOOP;  // not even set aside: the folder is read, never written
                break;
            }
            db_set_aside(name, "it is not a log file");
        } else {
            io.close(f.log_fd);
        }
    }
    f.made = fresh;
    if (f.log_fd < 0) {
        // A folder that cannot be written: its files can be read, not changed,
        // unless its log holds committed changes that cannot be applied here.
        f.log_errno = errno;
        if (io.exists(name.c_str()) && db_log_has_entries(f, name)) {
            f = DbFolder{};
            return db_fail_with(EACCES);
        }
        f.users = 1;
        return free_entry;
    }
    f.users = 1;
    f.size = io.size(f.log_fd);
    if (fresh) db_take_owner(f.log_fd, io.exists(path) ? std::string(path) : f.prefix.empty() ? std::string(".") : f.prefix);
    // A new log's header and folder entry are synced by its first commit.
    if (fresh && db_log_start(f) != 0) {
        // No room for even a log (a full disk): the files can be read, not changed.
        f.log_errno = db_state.last_errno;
        io.close(f.log_fd);
        io.remove(name.c_str());
        f.log_fd = -1;
        return free_entry;
    }
    // A program stopped after a commit's renames, before the folder was
    // synced for them: they are made durable before the replay may empty the
    // log that redoes them.
    int r = fresh ? 0 : db_log_may_hold(f) && db_sync_dir(name.c_str()) != 0 ? -1 : db_recover_folder(free_entry);
    if (r != 0) {
        int saved = db_state.last_errno;
        io.close(f.log_fd);
        f = DbFolder{};
        db_state.last_errno = saved;
        return -1;
    }
    // An open transaction's files written beside are no leftovers.
    if (f.log_fd >= 0 && !db_state.in_txn) remove_leftovers(f);
    return free_entry;
}

void db_folder_leave(int folder)
{
    if (folder < 0 || folder >= static_cast<int>(db_state.folders.size())) return;
    DbFolder& f = db_state.folders[folder];
    if (f.users == 1 && f.log_fd >= 0 && !f.broken && f.end > DB_SECTOR) {
        // What the log still holds when its last user leaves are file
        // actions, done (every file's changes reached it at its close): the
        // folder is synced for them before the log is emptied, so that the
        // next taking finds nothing to do. A failure leaves the log for it.
        int saved = db_state.last_errno;
        if (db_checkpoint_folder(folder) != 0) db_state.unsaved = true;
        db_state.last_errno = saved;
    }
    if (--f.users > 0) return;
    if (f.log_fd >= 0) {
        // Nothing is logged now: a log grown past its first step shrinks back
        // to it; the first step's room stays for the next run's commits. A
        // log this taking made and never used goes, so that a program that
        // only read leaves the folder as it found it.
        if (!f.broken && f.end == DB_SECTOR && f.size > db_log_growth() &&
            db_state.io->truncate(f.log_fd, db_log_growth()) == 0)
            f.size = db_log_growth();
        if (f.made && !f.used && !f.broken && f.end == DB_SECTOR) db_state.io->remove(db_log_name(f).c_str());
        db_state.io->close(f.log_fd);
    }
    f = DbFolder{};
}


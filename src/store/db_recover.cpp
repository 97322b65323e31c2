// Recovery: what taking a folder does with a log that a program left
// without bringing its files up to date (killed, a power loss, a failed
// checkpoint).
//
// It runs in two phases, so that a stop at any point of it, once or again
// and again, leaves every transaction of the log in the files or none:
//  1. Looking, which changes nothing the log counts on. Every name the log
//     holds must be a record file the caller keeps (db_set_known_files), a
//     regular file reached without a link, of its layout. Each file's
//     leftover journal is dealt with (db_journal.cpp): one of a checkpoint
//     cut off is copied back (the file is then where its logged changes
//     began, which the log still covers); one whose promise the file meets
//     is kept. A file must then be where its logged changes began, or be
//     what its kept journal promised; a file made or removed by the log
//     must be made or removed, or still be the file the log names.
//  2. Then either everything, or nothing:
//     - everything fits: the file actions are done again where they are not
//       (the folder synced), the files that lack their changes get them by
//       a checkpoint (db_checkpoint.cpp), which empties the log; only after
//       that do the kept journals go;
//     - anything does not (a file restored, replaced, missing, a link, a
//       name the caller does not keep, an entry not of this format): the
//       kept journals first undo what their checkpoint did, then the log
//       is set aside whole, with a notice, and a new one made.
// An I/O error (a full disk among them) stops either phase where it is:
// the folder is left for the next taking, which finds the same.
#include "store/db_internal.h"
#include "store/db_io.h"

#include <cerrno>
#include <cstdio>

namespace {

enum Load { LOAD_ERROR = -1, LOAD_NONE, LOAD_APPLY, LOAD_DONE, LOAD_MISMATCH };

// Errors that say the file is not what the log names, rather than that it
// could not be reached just now.
bool not_the_file(int err)
{
    return err == ENOENT || err == ELOOP || err == EINVAL || err == EISDIR || err == ENOTDIR || err == ENXIO;
}

struct Loaded {
    std::string name;  // plain name in the folder
    DbSlot slot;       // the file, with its changes applied (LOAD_APPLY)
    Load state = LOAD_NONE;
};

// Opens one file the log names and sees whether it fits the log.
Load load_for_plan(const DbFolder& f, const std::string& name, const DbLogPlan& pl, DbSlot& s)
{
    DbIo& io = *db_state.io;
    s = DbSlot{};
    s.def.handle = -1;
    if (pl.sections.empty()) return LOAD_NONE;  // only made or removed
    DbDef layout{};
    bool known = db_known_name(name, &layout);
    if (!known) return LOAD_MISMATCH;
    std::string path = f.prefix + name;
    // A file renamed into place by the log, not yet renamed: its changes are
    // replayed into the file written beside, which the rename then places.
    bool beside = pl.has_action && pl.action.kind == DB_ACT_RENAME && io.exists(pl.action.from.c_str());
    std::string at = beside ? pl.action.from : path;
    int fd = io.open(at.c_str(), DB_OPEN_EXISTING);
    if (fd < 0) return not_the_file(errno) ? LOAD_MISMATCH : static_cast<Load>(db_io_failed());
    std::snprintf(s.def.name, sizeof s.def.name, "%s", path.c_str());
    s.def.handle = fd;
    if (io.lock(fd) != 0) return static_cast<Load>(db_io_failed());
    DbIdentity done;
    int j = beside ? DB_JOURNAL_NONE : db_journal_recover(path.c_str(), fd, true, &done);
    if (j < 0) return LOAD_ERROR;
    long long len = io.size(fd);
    if (len < 0) return static_cast<Load>(db_io_failed());
    if (len < DB_HEADER_SIZE || len > DB_MAX_FILE) return LOAD_MISMATCH;
    // The file is summed as the log names it, read in pieces; its changes
    // are applied to the sectors they touch.
    DbIdentity id;
    if (db_fd_identity(fd, pl.base.kind, id) != 0) return LOAD_ERROR;
    // The file where its logged changes began gets them; one that the
    // checkpoint of them already wrote is left as it is.
    if (!(id == pl.base)) {
        if (j != DB_JOURNAL_DONE) return LOAD_MISMATCH;
        DbIdentity now;
        if (db_fd_identity(fd, done.kind, now) != 0) return LOAD_ERROR;
        return now == done ? LOAD_DONE : LOAD_MISMATCH;
    }
    if (pl.base.kind == DB_SUM_SECTORS) {
        s.disk_sum = id.sum;
    } else {
        DbIdentity sectors;
        if (db_fd_identity(fd, DB_SUM_SECTORS, sectors) != 0) return LOAD_ERROR;
        s.disk_sum = sectors.sum;
    }
    s.disk_sum_known = true;
    s.size = s.disk_len = len;
    uint8_t head[DB_HEADER_SIZE];
    if (!db_read(s, 0, head, sizeof head)) return LOAD_ERROR;
    s.hdr = db_header_decode(head);
    if (db_state.known && !db_header_fits(s.hdr, layout, len)) return LOAD_MISMATCH;
    s.def.record_length = s.hdr.record_length;
    for (const auto& sec : pl.sections) {
        if (sec.rec_len != s.hdr.record_length) return LOAD_MISMATCH;
        for (const auto& op : sec.ops) {
            int r = db_apply(s, op);
            if (r == -2) return LOAD_ERROR;
            if (r != 0) return LOAD_MISMATCH;
        }
        if (s.hdr.record_count != sec.count || s.hdr.insert_counter != sec.counter) return LOAD_MISMATCH;
    }
    // A journal kept from an older generation promised this file as it is
    // now, where the log's changes began: the checkpoint's own takes its place.
    return LOAD_APPLY;
}

// Whether a file action of the log fits the folder: 1 still to be done,
// 0 done already, -1 it does not fit.
int action_state(const std::string& name, const DbFileAction& a)
{
    if (!db_known_name(name, nullptr)) return -1;
    const std::string& at = a.kind == DB_ACT_RENAME ? a.from : a.to;
    if (!db_state.io->exists(at.c_str())) return 0;  // done already
    return db_file_identity(at) == a.id ? 1 : -1;
}

// Sets the log aside and starts a new one in its place.
int set_log_aside(DbFolder& f, const std::string& why)
{
    DbIo& io = *db_state.io;
    std::string name = db_log_name(f);
    size_t before = db_state.notices.size();
    db_set_aside(name, why);
    io.close(f.log_fd);
    f.log_fd = db_create_fresh(name);
    if (f.log_fd < 0) return -1;
    // Made like the log it replaces.
    if (db_state.notices.size() > before) {
        const std::string& n = db_state.notices.back();
        size_t at = n.find(" was set aside as ");
        if (at != std::string::npos) {
            size_t from = at + 18, to = n.find(": ", from);
            db_take_owner(f.log_fd, n.substr(from, to - from));
        }
    }
    if (io.lock(f.log_fd) != 0 || db_sync_dir(name.c_str()) != 0) return db_io_failed();
    f.size = 0;
    return db_log_write_header(f, db_log_new_salt());
}

}  // namespace

int db_recover_folder(int folder)
{
    DbFolder& f = db_state.folders[folder];
    DbIo& io = *db_state.io;
    DbLogPlans plans;
    bool any = false;
    f.salt = 0;
    f.known_sums.clear();
    int read = db_log_read(f, plans, any);
    if (read < 0) return -1;
    if (!any && read == 0) {
        // Nothing logged: a sound header serves on (nothing written, so a
        // full disk still lets the files be read), with its known sums.
        if (f.salt != 0) {
            uint8_t sector[DB_SECTOR];
            long long got = io.read(f.log_fd, sector, sizeof sector, 0);
            if (got > 0) db_known_sums_read(f, sector, static_cast<size_t>(got));
            return 0;
        }
        if (db_log_write_header(f, db_log_new_salt()) == 0) return 0;
        f.log_errno = db_state.last_errno;  // no room even for a header: the files are read, not changed
        io.close(f.log_fd);
        f.log_fd = -1;
        return 0;
    }

    // Phase 1: looking.
    std::string mismatch = read == 0 ? "" : "the log itself";
    std::vector<const DbFileAction*> todo;
    std::vector<Loaded> loaded;
    loaded.reserve(plans.size());
    auto close_all = [&] {
        for (auto& l : loaded)
            if (l.slot.def.handle >= 0) io.close(l.slot.def.handle);
    };
    // Every file is looked at, even past a mismatch: a kept journal of any
    // of them must undo its checkpoint before the log is set aside.
    for (const auto& [name, pl] : plans) {
        if (pl.has_action) {
            int st = action_state(name, pl.action);
            if (st < 0 && mismatch.empty()) mismatch = name;
            if (st > 0) todo.push_back(&pl.action);
        }
        loaded.push_back(Loaded{name, DbSlot{}, LOAD_NONE});
        Loaded& l = loaded.back();
        l.state = load_for_plan(f, name, pl, l.slot);
        if (l.state == LOAD_ERROR) {
            int saved = db_state.last_errno;
            close_all();
            db_state.last_errno = saved;
            return -1;
        }
        if (l.state == LOAD_MISMATCH && mismatch.empty()) mismatch = name;
    }

    int result = 0;
    if (!mismatch.empty()) {
        // Phase 2, nothing: a checkpoint that a kept journal says was done is
        // undone first, so that the log goes with none of it in the files.
        for (auto& l : loaded)
            if (result == 0 && l.state == LOAD_DONE && db_journal_undo(l.slot.def.name, l.slot.def.handle) != 0)
                result = -1;
        if (result == 0)
            result = set_log_aside(f, mismatch == "the log itself" ? "it does not match the log itself"
                                                                   : "it does not match " + mismatch);
        close_all();
        return result;
    }

    // Phase 2, everything.
    for (const DbFileAction* a : todo)
        if (result == 0 && db_do_action(*a) != 0) result = -1;
    if (result == 0 && !todo.empty() && db_sync_dir(db_log_name(f).c_str()) != 0) result = -1;
    std::vector<DbSlot*> apply;
    for (auto& l : loaded)
        if (l.state == LOAD_APPLY) apply.push_back(&l.slot);
    if (result == 0) result = db_checkpoint(f, apply);
    // The log is empty: the journals of the checkpoint that was cut off go.
    if (result == 0)
        for (auto& l : loaded)
            if (l.state == LOAD_DONE) db_remove_journal(l.slot.def.name);
    int saved = db_state.last_errno;
    close_all();
    db_state.last_errno = saved;
    return result;
}

bool db_log_has_entries(DbFolder& f, const std::string& name)
{
    DbIo& io = *db_state.io;
    f.log_fd = io.open(name.c_str(), DB_OPEN_READ);
    if (f.log_fd < 0) return true;
    f.size = io.size(f.log_fd);
    DbLogPlans plans;
    bool any = false;
    bool sound = io.own_file(f.log_fd) && db_log_read(f, plans, any) == 0;
    io.close(f.log_fd);
    f.log_fd = -1;
    return any || !sound;
}

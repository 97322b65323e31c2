// Checkpoints: how the record files of a folder are brought up to date
// with what its redo log holds, all or nothing, and the log emptied.
//
// Invariants:
//  1. Every file of the checkpoint gets its rollback journal
//     (db_journal.cpp), synced, and the folder is synced once for all of
//     them, before any byte of any file is written.
//  2. Each file is synced after its last write; the folder once more when
//     files were made or removed since the last checkpoint.
//  3. Only then is the log emptied (a new header, synced); only then do the
//     journals go. A power loss before 3 leaves the log, which the next
//     taking replays (db_recover.cpp) over files that their journals put
//     back or that already are what their journals promised.
//  4. The room of the entries written over is zeroed (unsynced: the next
//     commit's sync takes it along), so the log keeps no record bytes that
//     the files do not hold.
#include "store/db_internal.h"
#include "store/db_io.h"

#include <algorithm>

namespace {

// The dirty sectors of a slot as merged ranges, cut to limit.
std::vector<DbRange> dirty_ranges(const DbSlot& s, long long limit)
{
    std::vector<DbRange> out;
    for (size_t i = 0; i < s.dirty.size(); ++i) {
        if (!s.dirty[i]) continue;
        long long a = static_cast<long long>(i) * DB_SECTOR;
        long long b = std::min(a + DB_SECTOR, limit);
        if (b <= a) continue;
        if (!out.empty() && out.back().second == a) out.back().second = b;
        else out.emplace_back(a, b);
    }
    return out;
}

// Zeros the room of the entries before end, which a new header has just
// made void; a failure costs nothing but the zeros.
void wipe_entries(DbFolder& f, long long end)
{
    static const std::vector<uint8_t> zeros(64 * 1024, 0);
    int saved = db_state.last_errno;
    for (long long at = DB_SECTOR; at < end;) {
        size_t n = static_cast<size_t>(std::min<long long>(end - at, static_cast<long long>(zeros.size())));
        if (db_state.io->write(f.log_fd, zeros.data(), n, at) != 0) break;
        at += static_cast<long long>(n);
    }
    db_state.last_errno = saved;
}

// Brings the files up to date from their images: every journal first (one
// folder sync for all), then every file, then the log emptied, then the
// journals removed.
int write_checkpoint(DbFolder& f, const std::vector<DbSlot*>& files)
{
    DbIo& io = *db_state.io;
    std::vector<int> journals;
    std::vector<DbIdentity> after(files.size());
    auto close_journals = [&] {
        for (int j : journals) io.close(j);
    };
    for (DbSlot* s : files) {
        // A file that grows changes its last sector's extent: it is written too.
        long long size = static_cast<long long>(s->image.size());
        if (size > s->disk_len && s->disk_len % DB_SECTOR != 0) {
            size_t k = static_cast<size_t>(s->disk_len / DB_SECTOR);
            if (s->dirty.size() <= k) s->dirty.resize(k + 1, 0);
            s->dirty[k] = 1;
        }
        int jfd = db_journal_save(*s, dirty_ranges(*s, s->disk_len), dirty_ranges(*s, size), after[journals.size()]);
        if (jfd < 0) {
            // No file was touched: the journals made so far go again.
            int saved = db_state.last_errno;
            for (size_t i = 0; i < journals.size(); ++i) db_journal_done(*files[i], journals[i]);
            db_state.last_errno = saved;
            return -1;
        }
        journals.push_back(jfd);
    }
    bool ok = files.empty() || db_sync_dir(db_log_name(f).c_str()) == 0;
    for (DbSlot* s : files) {
        for (const auto& r : dirty_ranges(*s, static_cast<long long>(s->image.size()))) {
            if (!ok) break;
            if (io.write(s->def.handle, s->image.data() + r.first, static_cast<size_t>(r.second - r.first), r.first) !=
                0)
                ok = db_io_failed() == 0;
        }
        ok = ok && db_sync(s->def.handle) == 0;
    }
    // Files made or removed since the last checkpoint stay so once the log is emptied.
    ok = ok && (!f.renamed || db_sync_dir(db_log_name(f).c_str()) == 0);
    long long used = f.end;
    ok = ok && db_log_write_header(f, db_log_new_salt()) == 0;
    if (!ok) {
        close_journals();
        return -1;
    }
    wipe_entries(f, used);
    f.renamed = false;
    for (size_t i = 0; i < files.size(); ++i) {
        DbSlot* s = files[i];
        db_journal_done(*s, journals[i]);
        s->disk_len = static_cast<long long>(s->image.size());
        s->disk_sum = after[i].sum;
        s->disk_sum_known = true;
        std::fill(s->dirty.begin(), s->dirty.end(), 0);
        s->in_log = false;
    }
    return 0;
}

}  // namespace

// Brings the files up to date with what is committed. A file changed by
// the open transaction is written as it stood before it: its snapshot
// stands in while the checkpoint runs, and the transaction's changes then
// start from the new file.
int db_checkpoint(DbFolder& f, const std::vector<DbSlot*>& files)
{
    std::vector<std::vector<uint8_t>> aside(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i]->in_txn) aside[i] = db_snapshot_image(*files[i]);
    auto swap_in = [&] {
        for (size_t i = 0; i < files.size(); ++i) {
            DbSlot* s = files[i];
            if (!s->in_txn) continue;
            s->image.swap(aside[i]);
            s->dirty.swap(s->snap.dirty);
        }
    };
    swap_in();
    int r = write_checkpoint(f, files);
    for (DbSlot* s : files) {
        if (!s->in_txn || r != 0) continue;
        s->base = DbIdentity{s->disk_len, s->disk_sum, DB_SUM_SECTORS};
        s->snap.in_log = false;
        s->snap.base = s->base;
    }
    swap_in();
    return r;
}

void db_break_folder(int folder)
{
    db_state.folders[folder].broken = true;
    for (auto& s : db_state.slots)
        if (s.open && s.folder == folder) s.broken = true;
}

int db_checkpoint_folder(int folder)
{
    DbFolder& f = db_state.folders[folder];
    if (f.log_fd < 0) return 0;
    if (f.broken) return db_fail_with(EIO);
    std::vector<DbSlot*> files;
    for (auto& s : db_state.slots)
        if (s.open && s.folder == folder && s.in_log) files.push_back(&s);
    if (files.empty() && f.end == DB_SECTOR) return 0;
    if (db_checkpoint(f, files) != 0) {
        db_break_folder(folder);
        return -1;
    }
    return 0;
}


bool db_checkpoint_due(int folder)
{
    // A checkpoint reads and writes about as much as the files it brings up
    // to date hold: the log may grow as large as they are before one is due,
    // so that a long import is not checkpointed every few hundred changes.
    long long files = 0;
    for (const auto& s : db_state.slots)
        if (s.open && s.folder == folder && s.in_log) files += s.disk_len;
    return db_state.folders[folder].end > std::max(db_state.log_limit, files);
}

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
#include <cstring>

namespace {

// The changed sectors a folder's files may hold before a checkpoint is due.
constexpr long long kMaxHeld = 32LL << 20;

}  // namespace

namespace {

// Whether another program has put another file in the place of one of
// files (said); its changes then stay in the log, for the file now there.
bool replaced(const std::vector<DbSlot*>& files)
{
    for (DbSlot* s : files)
        if (!db_state.io->is_at(s->def.handle, s->def.name)) {
            db_add_notice(std::string(s->def.name) +
                          " was replaced by another program while open: "
                          "its changes stay in " +
                          DB_LOG_NAME + " for the file now there");
            db_fail_with(EIO);
            return true;
        }
    return false;
}

// The file's length with every committed change (an open transaction's aside).
long long committed_size(const DbSlot& s)
{
    return s.in_txn ? s.snap.size : s.size;
}

// The committed sectors the disk lacks, as merged ranges cut to limit.
std::vector<DbRange> changed_ranges(const DbSlot& s, long long limit)
{
    std::vector<DbRange> out;
    for (const auto& [k, page] : s.pages) {
        long long a = k * DB_SECTOR;
        long long b = std::min(a + DB_SECTOR, limit);
        if (b <= a) continue;
        if (!out.empty() && out.back().second == a) out.back().second = b;
        else out.emplace_back(a, b);
    }
    return out;
}

// Writes the committed sectors of ranges, up to 1 MiB a write.
int write_sectors(DbSlot& s, const std::vector<DbRange>& ranges)
{
    std::vector<uint8_t> buf;
    for (const auto& r : ranges) {
        for (long long at = r.first; at < r.second;) {
            long long n = std::min<long long>(r.second - at, 1LL << 20);
            buf.resize(static_cast<size_t>(n));
            for (long long k = 0; k < n; k += DB_SECTOR)
                std::memcpy(buf.data() + k, s.pages.at((at + k) / DB_SECTOR).data(),
                            static_cast<size_t>(std::min(DB_SECTOR, n - k)));
            if (db_state.io->write(s.def.handle, buf.data(), buf.size(), at) != 0) return db_io_failed();
            at += n;
        }
    }
    return 0;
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
    // No file was touched yet: the journals made so far go again.
    auto give_up = [&] {
        int saved = db_state.last_errno;
        for (size_t i = 0; i < journals.size(); ++i) db_journal_done(*files[i], journals[i]);
        db_state.last_errno = saved;
        return -1;
    };
    for (DbSlot* s : files) {
        db_settle(*s);
        // A file that grows changes its last sector's extent: it is written too.
        long long size = committed_size(*s);
        bool read = true;
        if (size > s->disk_len && s->disk_len % DB_SECTOR != 0 && !s->pages.count(s->disk_len / DB_SECTOR)) {
            bool txn = s->in_txn;
            s->in_txn = false;  // into the committed sectors
            read = db_prepare(*s, s->disk_len - 1, s->disk_len);
            s->in_txn = txn;
        }
        int jfd = read ? db_journal_save(*s, changed_ranges(*s, s->disk_len), changed_ranges(*s, size),
                                         after[journals.size()])
                       : -1;
        if (jfd < 0) return give_up();
        journals.push_back(jfd);
    }
    // Every journal written, then each synced: their writes go out together.
    for (int jfd : journals)
        if (db_sync(jfd) != 0) return give_up();
    bool ok = files.empty() || db_sync_dir(db_log_name(f).c_str()) == 0;
    // All written, then each synced: the writes of one go out while another's sync waits.
    for (DbSlot* s : files) {
        ok = ok && write_sectors(*s, changed_ranges(*s, committed_size(*s))) == 0;
        if (ok && files.size() > 1) db_state.io->start_writeback(s->def.handle);
    }
    for (DbSlot* s : files) ok = ok && db_sync(s->def.handle) == 0;
    // The files' sums as synced, for the next run's first changes.
    for (size_t i = 0; ok && i < files.size(); ++i) db_know_sum(f, *files[i], after[i].sum);
    // Written into a file no longer in its place, they are not emptied from the log.
    ok = ok && !replaced(files);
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
        s->disk_len = committed_size(*s);
        s->disk_sum = after[i].sum;
        s->disk_sum_known = true;
        for (const auto& [k, page] : s->pages) db_cache_forget(*s, k);
        s->pages.clear();
        db_view_changed(*s);
        s->in_log = false;
    }
    return 0;
}

}  // namespace

// Brings the files up to date with what is committed. A file changed by
// the open transaction is written as it stood before it (its committed
// sectors; the transaction's are apart), and the transaction's changes
// then start from the new file.
int db_checkpoint(DbFolder& f, const std::vector<DbSlot*>& files)
{
    int r = write_checkpoint(f, files);
    for (DbSlot* s : files) {
        if (!s->in_txn || r != 0) continue;
        s->base = DbIdentity{s->disk_len, s->disk_sum, DB_SUM_SECTORS};
        s->snap.in_log = false;
        s->snap.base = s->base;
    }
    return r;
}

void db_break_folder(int folder)
{
    db_state.folders[folder].broken = true;
    for (auto& s : db_every_slot())
        if (s.open && s.folder == folder) s.broken = true;
}

int db_checkpoint_folder(int folder)
{
    DbFolder& f = db_state.folders[folder];
    if (f.log_fd < 0) return 0;
    if (f.broken) return db_fail_with(EIO);
    std::vector<DbSlot*> files;
    for (auto& s : db_every_slot())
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
    long long files = 0, held = 0;
    for (const auto& s : db_every_slot())
        if (s.open && s.folder == folder && s.in_log) {
            files += s.disk_len;
            held += db_pages_bytes(s);
        }
    // The changed sectors wait in memory for the checkpoint: their room is bounded too.
    return db_state.folders[folder].end > std::max(db_state.log_limit, files) || held > kMaxHeld;
}

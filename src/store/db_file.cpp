// The file table: creating, opening and closing record files, the header,
// and the store's settings.
#include "store/db_internal.h"
#include "store/db_io.h"
#include "store/le.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

DbModule db_state;

namespace {
// The file system db_reset starts with: the real one, unless a test chose
// another (kept across resets, so a whole program run can use it).
DbIo* default_io = nullptr;
}  // namespace

namespace {

// A definition the store can work with: its key lies inside its record.
bool def_usable(const DbDef& def)
{
    return def.record_length > 0 && def.key_length > 0 && def.key_offset + def.key_length <= def.record_length &&
           std::memchr(def.name, 0, sizeof def.name) != nullptr && def.name[0] != 0;
}

DbHeader fresh_header(const DbDef& def)
{
    DbHeader h{};
    h.key_type = def.key_type;
    h.key_length = static_cast<uint8_t>(def.key_length & 0xFF);
    h.key_offset = def.key_offset;
    h.record_length = def.record_length;
    return h;
}

}  // namespace

bool db_header_fits(const DbHeader& h, const DbDef& def, long long len)
{
    if (h.key_type != def.key_type || h.key_offset != def.key_offset || h.record_length != def.record_length)
        return false;
    if (h.record_count < 0) return false;
    if (h.record_count == 0) return true;
    return len >= DB_DATA_OFFSET && (len - DB_DATA_OFFSET) / h.record_length >= h.record_count;
}

void db_header_encode(const DbHeader& h, uint8_t out[DB_HEADER_SIZE])
{
    out[0] = h.change_flag;
    out[1] = h.key_type;
    out[2] = h.key_length;
    out[3] = h.key_offset;
    le_put(out + 4, static_cast<uint16_t>(h.record_length), 2);
    le_put(out + 6, static_cast<uint32_t>(h.record_count), 4);
    le_put(out + 10, static_cast<uint32_t>(h.insert_counter), 4);
}

DbHeader db_header_decode(const uint8_t in[DB_HEADER_SIZE])
{
    DbHeader h;
    h.change_flag = in[0];
    h.key_type = in[1];
    h.key_length = in[2];
    h.key_offset = in[3];
    h.record_length = static_cast<int16_t>(le_get(in + 4, 2));
    h.record_count = static_cast<int32_t>(le_get(in + 6, 4));
    h.insert_counter = static_cast<int32_t>(le_get(in + 10, 4));
    return h;
}

void db_reset()
{
    if (db_state.io) {
        for (auto& s : db_every_slot())
            if (s.open) db_state.io->close(s.def.handle);
        for (auto& f : db_state.folders)
            if (f.users > 0 && f.log_fd >= 0) db_state.io->close(f.log_fd);
    }
    db_state = DbModule{};
    db_state.io = default_io ? default_io : &db_posix_io();
}

void db_set_default_io(DbIo* io)
{
    default_io = io;
}

void db_set_io(DbIo* io)
{
    db_state.io = io ? io : &db_posix_io();
}

void db_set_commit(bool on)
{
    db_state.commit = on;
}

void db_set_known_files(DbKnownFile known)
{
    db_state.known = known;
}

bool db_known_name(const std::string& name, DbDef* layout)
{
    if (!db_plain_name(name) || name.size() >= DB_NAME_SIZE) return false;
    if (!db_state.known) return true;
    DbDef d{};
    if (!db_state.known(name.c_str(), &d)) return false;
    if (layout) *layout = d;
    return true;
}

void db_take_owner(int fd, const std::string& like)
{
    db_state.io->take_owner(fd, like.c_str());
}

void db_set_change_limit(long long bytes)
{
    db_state.change_limit = std::clamp(bytes, DB_SECTOR, DB_MAX_CHANGE);
}

void db_set_log_limit(long long bytes)
{
    db_state.log_limit = bytes < DB_SECTOR ? DB_SECTOR : bytes;
}

int db_errno()
{
    return db_state.last_errno;
}

namespace {

// Runs f with the folder of path taken (its log recovered) and left again.
template <typename F>
int in_folder(const char* path, F f)
{
    if (!db_state.io) db_reset();
    int folder = db_folder_enter(path);
    if (folder < 0) return -1;
    int r = f(folder);
    int saved = db_state.last_errno;
    db_folder_leave(folder);
    db_state.last_errno = saved;
    return r;
}

}  // namespace

namespace {

// A file action of a record file in folder: part of the open transaction,
// or committed on its own (logged first, so that a crash leaves it done or
// not, and a replay finishes it).
int file_action(int folder, const DbFileAction& a)
{
    if (db_state.in_txn) {
        if (db_txn_folder(folder) != 0) return -1;
        db_state.txn_actions.push_back(a);
        return 0;
    }
    if (db_state.folders[folder].log_fd < 0) {
        // No log (the folder takes no new file): the action alone.
        int r = db_sync_beside({a}) == 0 ? db_do_action(a) : -1;
        return r == 0 ? db_sync_dir(a.to.c_str()) : r;
    }
    return db_log_commit(folder, {}, {a}) < 0 ? -1 : 0;
}

// Creates def.name holding the count records at recs.
int create_file(const DbDef& def, const void* recs, int count)
{
    if (!db_state.io) db_reset();
    if (!def_usable(def) || count < 0) return db_fail_with(EINVAL);
    const uint8_t* r = static_cast<const uint8_t*>(recs);
    long long rl = def.record_length;
    if (DB_DATA_OFFSET + count * rl > DB_MAX_FILE) return db_fail_with(EFBIG);
    if (count > 1 && def.key_type != 1) return db_fail_with(EINVAL);  // the order checked is bytewise
    for (int i = 1; i < count; ++i)
        if (std::memcmp(r + (i - 1) * rl + def.key_offset, r + i * rl + def.key_offset,
                        static_cast<size_t>(def.key_length)) >= 0)
            return db_fail_with(EINVAL);
    return in_folder(def.name, [&](int folder) {
        DbIo& io = *db_state.io;
        // An existing file is replaced only when no other program holds it, and
        // only after a checkpoint of its that a crash interrupted has been undone,
        // so that its journal can never be applied to the new file.
        int old_fd = -1;
        if (io.exists(def.name)) {
            old_fd = io.open(def.name, DB_OPEN_EXISTING);
            if (old_fd < 0) return db_io_failed();
            if (io.lock(old_fd) != 0 || db_journal_recover(def.name, old_fd) < 0) {
                db_io_failed();
                io.close(old_fd);
                return -1;
            }
        } else if (db_remove_journal(def.name) != 0) {
            return -1;  // a journal without its file must not meet the new one
        }

        // The new file is written beside the old one and renamed over it, so a
        // crash leaves the old file or the new one, never a half-written header.
        DbHeader h = fresh_header(def);
        std::vector<uint8_t> bytes(DB_HEADER_SIZE);
        if (count > 0) {
            h.record_count = count;
            h.insert_counter = count;
            bytes.resize(static_cast<size_t>(DB_DATA_OFFSET + count * rl), 0);
            std::memcpy(bytes.data() + DB_DATA_OFFSET, r, static_cast<size_t>(count * rl));
        }
        db_header_encode(h, bytes.data());
        DbFileAction a{DB_ACT_RENAME, std::string(def.name) + "-new", def.name, db_identity(bytes)};
        int fd = db_create_fresh(a.from);
        bool ok = fd >= 0;
        if (ok) {
            // Made like the file it replaces, or like the folder's log.
            db_take_owner(fd, old_fd >= 0 ? std::string(def.name) : db_folder_of(def.name) + DB_LOG_NAME);
            ok = io.write(fd, bytes.data(), bytes.size(), 0) == 0;
            if (!ok) db_io_failed();
            if (ok) io.start_writeback(fd);  // on its way while the transaction goes on
            io.close(fd);
            // The commit makes the file beside durable, and the folder once
            // for all it writes, before its log entry names them.
            ok = ok && file_action(folder, a) == 0;
            if (!ok) io.remove(a.from.c_str());
        }
        if (old_fd >= 0) io.close(old_fd);
        return ok ? 0 : -1;
    });
}

}  // namespace

int db_create(const DbDef& def)
{
    return create_file(def, nullptr, 0);
}

int db_create_with(const DbDef& def, const void* recs, int count)
{
    return create_file(def, recs, count);
}

int db_open(const DbDef& def)
{
    if (!db_state.io) db_reset();
    int slot = -1;
    for (int i = 0; i < DB_SLOTS; ++i) {
        if (!db_state.slots[i].open) {
            slot = i;
            break;
        }
    }
    db_state.last_errno = 0;
    if (slot < 0) return DB_NO_SLOT;
    if (!def_usable(def)) return db_fail_with(EINVAL);
    // A file the transaction holds comes back as the transaction left it.
    for (DbSlot& held : db_state.held) {
        if (!held.open || std::strcmp(held.def.name, def.name) != 0) continue;
        DbSlot& s = db_state.slots[slot];
        s = std::move(held);
        held = DbSlot{};
        int fd = s.def.handle, current = s.def.current;
        s.def = def;
        s.def.handle = fd;
        s.def.current = current;
        db_view_changed(s);
        return slot;
    }

    DbIo& io = *db_state.io;
    int folder = db_folder_enter(def.name);
    if (folder < 0) return -1;
    int fd = io.open(def.name, DB_OPEN_EXISTING);
    auto refuse = [&](int result) {
        int saved = db_state.last_errno;
        if (fd >= 0) io.close(fd);
        db_folder_leave(folder);
        db_state.last_errno = saved;
        return result;
    };
    if (fd < 0) return refuse(db_io_failed());
    // One program per file: a second one gets -1 and leaves the file alone.
    if (io.lock(fd) != 0) return refuse(db_io_failed());
    if (db_journal_recover(def.name, fd) < 0) return refuse(-1);

    long long len = io.size(fd);
    if (len < 0) return refuse(db_io_failed());
    if (len > DB_MAX_FILE) return refuse(db_fail_with(EFBIG));
    if (len < DB_HEADER_SIZE) return refuse(db_fail_with(EINVAL));
    // Only the header is read: records are read as they are needed.
    uint8_t head[DB_HEADER_SIZE];
    long long got = io.read(fd, head, sizeof head, 0);
    if (got != DB_HEADER_SIZE) {
        db_note_read_error(folder, def.name);
        return refuse(got < 0 ? db_io_failed() : db_fail_with(EIO));
    }
    DbHeader h = db_header_decode(head);
    if (h.change_flag != 0) return refuse(DB_MARKED);
    // A file that is not a record file of this definition is refused as invalid.
    if (!db_header_fits(h, def, len)) return refuse(db_fail_with(EINVAL));

    DbSlot& s = db_state.slots[slot];
    s = DbSlot{};
    s.def = def;
    s.def.handle = fd;
    s.def.current = 0;
    s.hdr = h;
    s.size = len;
    s.disk_len = len;
    s.folder = folder;
    s.open = true;
    return slot;
}

namespace {

// Closes an open slot's file: its logged changes reach it first.
int close_slot(DbSlot& s)
{
    // The file's logged changes reach it (with those of the folder's other
    // files) before its lock is given up.
    int r = 0;
    if (s.in_log) r = s.broken ? db_fail_with(EIO) : db_checkpoint_folder(s.folder);
    // Said again by db_close_all, which every program ends with.
    if (r != 0) db_state.unsaved = true;
    db_state.io->close(s.def.handle);
    int folder = s.folder;
    s = DbSlot{};
    db_folder_leave(folder);
    return r;
}

}  // namespace

int db_close(int slot)
{
    if (slot < 0 || slot >= DB_SLOTS || !db_state.slots[slot].open) return -1;
    DbSlot& s = db_state.slots[slot];
    if (s.in_txn) db_rollback();
    return close_slot(s);
}

int db_hold(int slot)
{
    if (slot < 0 || slot >= DB_SLOTS || !db_state.slots[slot].open) return -1;
    DbSlot& s = db_state.slots[slot];
    if (!db_state.in_txn || !s.in_txn) return db_close(slot);
    DbSlot* free = nullptr;
    for (DbSlot& held : db_state.held)
        if (!held.open) free = &held;
    if (!free && db_state.held.size() < static_cast<size_t>(DB_HELD)) free = &db_state.held.emplace_back();
    if (free) {
        DbSlot& held = *free;
        held = std::move(s);
        s = DbSlot{};
        // Only its changes are kept: the clean sectors it read are read again if need be.
        held.cache = DbCache{};
        held.def.buffer = nullptr;
        db_view_changed(held);
        return 0;
    }
    return db_fail_with(EMFILE);
}

void db_close_held()
{
    for (DbSlot& held : db_state.held)
        if (held.open) close_slot(held);
    db_state.held.clear();
}

int db_close_all()
{
    // The first failure is the cause: the slots of its folder then refuse with EIO.
    int saved = db_state.last_errno, first = 0;
    if (db_state.in_txn) db_rollback();  // the files it held close with it
    db_folder_unlinger();
    for (int i = 0; i < DB_SLOTS; ++i)
        if (db_state.slots[i].open && db_close(i) != 0 && first == 0) first = db_state.last_errno;
    if (first) saved = first;
    int r = db_state.unsaved ? -1 : 0;
    db_state.unsaved = false;
    if (r != 0) db_state.last_errno = saved ? saved : EIO;
    return r;
}

int32_t db_count(int slot)
{
    if (slot < 0 || slot >= DB_SLOTS || !db_state.slots[slot].open) return 0;
    return db_state.slots[slot].hdr.record_count;
}

int32_t db_pos(int slot)
{
    if (slot < 0 || slot >= DB_SLOTS || !db_state.slots[slot].open) return 0;
    return db_state.slots[slot].def.current;
}

void db_set_pos(int slot, int32_t n)
{
    if (slot < 0 || slot >= DB_SLOTS || !db_state.slots[slot].open) return;
    db_state.slots[slot].def.current = n;
}

int db_remove(const char* name)
{
    if (!db_state.io) db_reset();
    for (const auto& sl : db_every_slot())
        if (sl.open && std::strcmp(sl.def.name, name) == 0) return db_fail_with(EBUSY);
    return in_folder(name, [&](int folder) {
        DbIo& io = *db_state.io;
        int fd = io.open(name, DB_OPEN_EXISTING);
        if (fd < 0) return db_io_failed();
        // Only a file that no other program holds is removed; its journal goes
        // with it, so that it can never be applied to a later file of that name.
        bool ok = io.lock(fd) == 0;
        if (!ok) db_io_failed();
        io.close(fd);
        return ok ? file_action(folder, {DB_ACT_REMOVE, "", name, db_file_identity(name)}) : -1;
    });
}

int db_folder_writable(const char* folder)
{
    if (!db_state.io) db_reset();
    DbIo& io = *db_state.io;
    // A probe file of this process's own, made and removed again at once;
    // anything in the way of its name is left alone and another name tried.
    std::string probe = std::string(folder) + ".vlm-probe." + std::to_string(getpid());
    int fd = -1;
    for (int n = 0; n < 8 && fd < 0; ++n) {
        std::string name = n == 0 ? probe : probe + "." + std::to_string(n);
        if (io.exists(name.c_str()) && io.remove(name.c_str()) != 0 && errno != ENOENT) continue;
        fd = io.open(name.c_str(), DB_OPEN_CREATE);
        if (fd >= 0) probe = name;
        else if (errno != EEXIST) return db_io_failed();
    }
    if (fd < 0) return db_fail_with(EEXIST);
    io.close(fd);
    return io.remove(probe.c_str()) == 0 ? 0 : db_io_failed();
}

int db_notice_count()
{
    return db_state.notices_given;
}

int db_recover(const char* path)
{
    return in_folder(path, [](int) { return 0; });
}

void db_note_read_error(int folder, const char* name)
{
    if (folder >= 0) db_state.folders[static_cast<size_t>(folder)].read_error = true;
    if (db_state.read_error.empty()) db_state.read_error = name;
}

const char* db_read_error()
{
    return db_state.read_error.empty() ? nullptr : db_state.read_error.c_str();
}

const char* db_notice()
{
    static std::string last;
    if (db_state.notices.empty()) return nullptr;
    last = db_state.notices.front();
    db_state.notices.erase(db_state.notices.begin());
    return last.c_str();
}

// --- shared steps -----------------------------------------------------------

int db_io_failed()
{
    db_state.last_errno = errno ? errno : EIO;
    return -1;
}

int db_fail_with(int err)
{
    db_state.last_errno = err;
    return -1;
}

int db_sync(int fd)
{
    if (!db_state.commit) return 0;
    return db_state.io->sync(fd) == 0 ? 0 : db_io_failed();
}

int db_sync_dir(const char* path)
{
    if (!db_state.commit) return 0;
    return db_state.io->sync_dir(path) == 0 ? 0 : db_io_failed();
}

// A fast 64-bit checksum, eight bytes a step; any torn sector changes it.
uint64_t db_hash(const uint8_t* p, size_t n, uint64_t h)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
    }
    uint64_t w = 0;
    if (n > i) std::memcpy(&w, p + i, n - i);
    h = (h ^ w ^ (static_cast<uint64_t>(n - i) << 56)) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

DbIdentity db_identity(const std::vector<uint8_t>& bytes)
{
    return {static_cast<long long>(bytes.size()), db_hash(bytes.data(), bytes.size())};
}

int db_create_fresh(const std::string& name)
{
    DbIo& io = *db_state.io;
    // A leftover goes; one that cannot be removed (a folder) is set aside.
    if (io.exists(name.c_str()) && io.remove(name.c_str()) != 0 && errno != ENOENT) {
        db_set_aside(name, "it is in the way of a file the store makes");
        if (io.exists(name.c_str())) return db_io_failed();
    }
    int fd = io.open(name.c_str(), DB_OPEN_CREATE);
    return fd < 0 ? db_io_failed() : fd;
}

void db_add_notice(std::string text)
{
    db_state.notices.push_back(std::move(text));
    db_state.notices_given += 1;
}

void db_set_aside(const std::string& name, const std::string& why)
{
    DbIo& io = *db_state.io;
    int saved = errno;
    for (int n = 1; n < 1000; ++n) {
        std::string to = name + ".stale-" + std::to_string(n);
        if (io.exists(to.c_str())) continue;
        if (io.rename(name.c_str(), to.c_str()) == 0) {
            db_sync_dir(name.c_str());
            db_add_notice(name + " was set aside as " + to + ": " + why);
        } else {
            db_add_notice(name + " could not be set aside (" + std::strerror(errno) + "): " + why);
        }
        break;
    }
    errno = saved;
}

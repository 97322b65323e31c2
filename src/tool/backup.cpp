// vlmtool backup and restore: the whole collection in one POSIX ustar
// archive (what tar reads), and back into an empty or new folder.
//
// A backup takes the folder through the store, which replays its redo log
// first and keeps every other program out until the archive is written, so
// the files archived are the collection as of its last commit. The archive
// is written beside FILE under a temporary name and takes FILE's place only
// when whole and synced. A restore writes into a temporary folder, accepts
// only plain files under the names of a collection's record files, checks
// the result as vlmtool check does, and only then puts it in place.
#include "tool/vlmtool.h"
#include "tool/csv.h"
#include "tool/internal.h"

#include "store/db.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const kBackupHelp =
    "Writes every record file of the collection in DIR (FABRV.DAT, DIRINDEX.DAT,\n"
    "the card data files and the price history) into FILE, a POSIX tar archive\n"
    "('tar -xf FILE -C FOLDER' unpacks it; 'vlmtool restore' checks it too). The\n"
    "collection is taken as the program takes it, committed changes that a stop\n"
    "left in VLMREDO.LOG applied first, and held until the archive is written: it\n"
    "is the collection as of one commit. FILE is written under a temporary name\n"
    "beside it and replaces FILE only once whole and synced; a FILE that is a\n"
    "symbolic link or not a regular file is refused.\n"
    "While a running Velmora has the collection open, the backup is refused\n"
    "(exit status 3), or with --wait waits up to SECONDS for it to end.\n";

const char* const kRestoreHelp =
    "Unpacks the archive FILE that 'vlmtool backup' wrote into DIR, a folder that\n"
    "is empty or not there yet, and checks the collection as 'vlmtool check' does\n"
    "before it says done. It refuses an archive that holds anything but the plain\n"
    "files of a collection (absolute paths, '..', folders, links, devices, other\n"
    "names), and leaves DIR as it was when anything is wrong: the files are\n"
    "written into a temporary folder first and moved into DIR when all is sound.\n";

constexpr size_t kBlock = 512;
constexpr size_t kBuffer = 1 << 20;

// --- the ustar header -----------------------------------------------------

struct Ustar {
    char name[100], mode[8], uid[8], gid[8], size[12], mtime[12], chksum[8], typeflag, linkname[100], magic[6],
        version[2], uname[32], gname[32], devmajor[8], devminor[8], prefix[155], pad[12];
};
static_assert(sizeof(Ustar) == kBlock);

// An octal number in a field of n bytes: n - 1 digits and a NUL.
void octal(char* field, size_t n, unsigned long long v)
{
    field[n - 1] = '\0';
    for (size_t i = n - 1; i-- > 0; v >>= 3) field[i] = static_cast<char>('0' + (v & 7));
}

unsigned header_sum(const Ustar& h)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&h);
    unsigned sum = 0;
    for (size_t i = 0; i < kBlock; ++i)
        sum += i >= offsetof(Ustar, chksum) && i < offsetof(Ustar, chksum) + 8 ? ' ' : p[i];
    return sum;
}

Ustar file_header(const std::string& name, const struct stat& st)
{
    Ustar h{};
    std::memcpy(h.name, name.data(), std::min(name.size(), sizeof h.name));
    octal(h.mode, sizeof h.mode, st.st_mode & 0777);
    octal(h.uid, sizeof h.uid, st.st_uid & 07777777);
    octal(h.gid, sizeof h.gid, st.st_gid & 07777777);
    octal(h.size, sizeof h.size, static_cast<unsigned long long>(st.st_size));
    octal(h.mtime, sizeof h.mtime, static_cast<unsigned long long>(std::max<time_t>(st.st_mtime, 0)));
    h.typeflag = '0';
    std::memcpy(h.magic, "ustar", 6);
    std::memcpy(h.version, "00", 2);
    octal(h.chksum, 7, header_sum(h));  // six digits, NUL, blank
    h.chksum[7] = ' ';
    return h;
}

// The value of an octal field (blanks and NULs around the digits); false
// when it holds anything else, or GNU's base-256 form.
bool field_number(const char* field, size_t n, unsigned long long& v)
{
    size_t i = 0;
    while (i < n && field[i] == ' ') ++i;
    size_t digits = 0;
    v = 0;
    for (; i < n && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
        if (v >> 60) return false;
        v = v * 8 + static_cast<unsigned>(field[i] - '0');
    }
    for (; i < n; ++i)
        if (field[i] != ' ' && field[i] != '\0') return false;
    return digits > 0;
}

// --- files ----------------------------------------------------------------

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads n bytes; false with errno (0 for an early end of the file).
bool read_all(int fd, char* p, size_t n)
{
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = 0;
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool sync_folder(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

mode_t current_umask()
{
    mode_t m = umask(0);
    umask(m);
    return m;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why a file name cannot stand in an archive as a restore takes it back (a
// printable-ASCII name that a header's name field holds whole); "" when it can.
std::string plain_name_fault(const std::string& name)
{
    for (unsigned char c : name)
        if (c < 0x21 || c > 0x7e) return "a name with a blank or a character that is not printable ASCII";
    if (name.size() > sizeof(Ustar{}.name)) return "a name longer than the 100 bytes a tar header holds";
    return "";
}

// A name from a folder or an archive as a terminal may be shown it: quoted,
// every byte that is not printable ASCII as \xNN.
std::string shown(const std::string& name)
{
    std::string s = "\"";
    for (unsigned char c : name) {
        char b[5];
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') s += static_cast<char>(c);
        else std::snprintf(b, sizeof b, "\\x%02X", c), s += b;
    }
    return s + "\"";
}

// The archive being written: buffered, to a file descriptor.
class ArchiveOut {
public:
    explicit ArchiveOut(int fd) : fd_(fd), buf_(kBuffer) {}
    bool put(const void* p, size_t n)
    {
        const char* c = static_cast<const char*>(p);
        while (n > 0) {
            size_t k = std::min(n, buf_.size() - used_);
            std::memcpy(buf_.data() + used_, c, k);
            used_ += k;
            c += k;
            n -= k;
            if (used_ == buf_.size() && !flush()) return false;
        }
        return true;
    }
    // n bytes of fd, then zeros to the next block.
    bool copy(int fd, size_t n, int& read_error)
    {
        size_t left = n;
        while (left > 0) {
            size_t k = std::min(left, buf_.size() - used_);
            if (!read_all(fd, buf_.data() + used_, k)) {
                read_error = errno ? errno : EIO;  // an end before its size: the file changed
                return false;
            }
            used_ += k;
            left -= k;
            if (used_ == buf_.size() && !flush()) return false;
        }
        static const char zeros[kBlock] = {};
        return put(zeros, (kBlock - n % kBlock) % kBlock);
    }
    bool flush()
    {
        bool ok = write_all(fd_, buf_.data(), used_);
        used_ = 0;
        return ok;
    }

private:
    int fd_;
    std::vector<char> buf_;
    size_t used_ = 0;
};

// The temporary file of a backup, removed unless it took FILE's place.
struct TempFile {
    std::string path;
    int fd = -1;
    bool kept = false;
    ~TempFile()
    {
        if (fd >= 0) close(fd);
        if (!path.empty() && !kept) unlink(path.c_str());
    }
};

// Takes the collection's folder by opening FABRV.DAT, as the program does,
// trying again for up to wait seconds while another program holds it.
int take_folder(VlmTool& t, long wait, int& result)
{
    std::string fabrv = t.dir + "FABRV.DAT";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
    for (;;) {
        int slot = db_open(def_named(abbrev_def(), fabrv));
        if (slot >= 0) return slot;
        bool in_use = slot == -1 && db_errno() == EWOULDBLOCK;
        if (in_use && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (in_use) {
            tool_error(t,
                       "backup: the collection in %s is in use by another program (a running Velmora)%s; quit it "
                       "first, or give --wait SECONDS; nothing was written",
                       t.dir.c_str(), wait > 0 ? " and stayed so while backup waited" : "");
            result = TOOL_IN_USE;
        } else {
            tool_error(t, "backup: cannot open %s: %s; nothing was written", fabrv.c_str(), refusal(slot).c_str());
            result = TOOL_FAULTS;
        }
        return -1;
    }
}

int backup(VlmTool& t, const std::string& file, long wait)
{
    struct stat st;
    if (lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        tool_error(t, "backup: %s is %s, not a regular file: it is not replaced", file.c_str(),
                   S_ISLNK(st.st_mode) ? "a symbolic link" : file_kind(st.st_mode));
        return TOOL_FAULTS;
    }
    bool file_there = lstat(file.c_str(), &st) == 0;
    struct stat file_st = st, folder_st, dir_st;
    std::string folder = folder_of(file), base = base_of(file);
    if (stat(folder.c_str(), &folder_st) != 0 || !S_ISDIR(folder_st.st_mode)) {
        tool_error(t, "backup: cannot write %s: its folder %s: %s", file.c_str(), folder.c_str(),
                   errno ? std::strerror(errno) : "not a folder");
        return TOOL_FAULTS;
    }
    bool in_collection = stat(t.dir.c_str(), &dir_st) == 0 && same_file(dir_st, folder_st);
    // The store's own files beside the collection's are never replaced, nor
    // taken for its NAME-new files, which it removes when it takes the folder.
    if (in_collection && (base == DB_LOG_NAME || base.ends_with(DB_JOURNAL_SUFFIX) || base.ends_with("-new"))) {
        tool_error(t, "backup: %s is a file of the record store; name the archive otherwise", file.c_str());
        return TOOL_FAULTS;
    }

    int result = TOOL_OK;
    int held = take_folder(t, wait, result);
    if (held < 0) return result;
    std::vector<std::string> names = collection_files(t.dir);
    for (const std::string& n : names) {
        if (std::string why = plain_name_fault(n); !why.empty()) {
            tool_error(t, "backup: the file %s in %s: %s, which a restore refuses; rename or remove it; nothing was "
                          "written",
                       shown(n).c_str(), t.dir.c_str(), why.c_str());
            db_close(held);
            return TOOL_FAULTS;
        }
        struct stat s;
        if (file_there && stat((t.dir + n).c_str(), &s) == 0 && same_file(s, file_st)) {
            tool_error(t, "backup: %s is the collection's own %s; name the archive otherwise", file.c_str(),
                       n.c_str());
            db_close(held);
            return TOOL_FAULTS;
        }
    }

    TempFile tmp;
    tmp.path = folder + "/." + base + ".vlmtmp-XXXXXX";
    tmp.fd = mkostemp(tmp.path.data(), O_CLOEXEC);
    if (tmp.fd < 0) {
        tool_error(t, "backup: cannot make a file in %s: %s", folder.c_str(), std::strerror(errno));
        tmp.path.clear();
        db_close(held);
        return TOOL_FAULTS;
    }
    ArchiveOut out(tmp.fd);
    long long bytes = 0;
    bool ok = true;
    int write_error = 0;
    for (const std::string& n : names) {
        std::string path = t.dir + n;
        // Not through a link: the store opens none, so the collection has no such file.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat s;
        if (fd < 0 || fstat(fd, &s) != 0) {
            tool_error(t, "backup: cannot read %s: %s; nothing was written", path.c_str(),
                       errno == ELOOP ? "it is a link to a file elsewhere; copy the file into the collection"
                                      : std::strerror(errno));
            if (fd >= 0) close(fd);
            ok = false;
            break;
        }
        Ustar h = file_header(n, s);
        int read_error = 0;
        ok = out.put(&h, sizeof h) && out.copy(fd, static_cast<size_t>(s.st_size), read_error);
        close(fd);
        if (!ok) {
            if (read_error)
                tool_error(t, "backup: cannot read %s: %s; nothing was written", path.c_str(),
                           read_error == EIO ? "it changed while it was read" : std::strerror(read_error));
            else write_error = errno ? errno : EIO;
            break;
        }
        bytes += s.st_size;
    }
    static const char end[2 * kBlock] = {};
    if (ok && !(out.put(end, sizeof end) && out.flush())) write_error = errno ? errno : EIO, ok = false;
    // The archive is whole on the disk before its name is.
    if (ok && (fchmod(tmp.fd, 0666 & ~current_umask()) != 0 || fsync(tmp.fd) != 0))
        write_error = errno ? errno : EIO, ok = false;
    if (write_error)
        tool_error(t, "backup: cannot write %s: %s; nothing was written", file.c_str(), std::strerror(write_error));
    if (ok && close(tmp.fd) != 0) {
        tool_error(t, "backup: cannot write %s: %s; nothing was written", file.c_str(), std::strerror(errno));
        ok = false;
    }
    tmp.fd = -1;
    if (ok && rename(tmp.path.c_str(), file.c_str()) != 0) {
        tool_error(t, "backup: cannot put the archive in place as %s: %s; nothing was written", file.c_str(),
                   std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        db_close(held);
        return TOOL_FAULTS;
    }
    tmp.kept = true;
    // An archive named as a file of the collection would be taken for one.
    if (in_collection) {
        std::vector<std::string> now = collection_files(t.dir);
        if (std::find(now.begin(), now.end(), base) != now.end()) {
            unlink(file.c_str());
            tool_error(t, "backup: %s is named as a file of the collection; name the archive otherwise",
                       file.c_str());
            db_close(held);
            return TOOL_FAULTS;
        }
    }
    if (!sync_folder(folder)) {
        tool_error(t, "backup: cannot sync the folder %s: %s; the archive %s may not survive a power loss",
                   folder.c_str(), std::strerror(errno), file.c_str());
        result = TOOL_FAULTS;
    }
    db_close(held);
    std::fprintf(t.out, "%zu files of %s (%lld bytes) backed up in %s\n", names.size(), t.dir.c_str(), bytes,
                 file.c_str());
    return result;
}


// --- restore --------------------------------------------------------------

// The folder a restore writes into, removed with what it holds unless its
// files were put in place.
struct WorkFolder {
    std::string path;  // "" when none was made
    std::vector<std::string> written;
    ~WorkFolder()
    {
        if (path.empty()) return;
        for (const std::string& n : written) unlink((path + "/" + n).c_str());
        rmdir(path.c_str());
    }
};

// What an entry of the archive is, when it is not a plain file.
const char* entry_kind(char type)
{
    switch (type) {
    case '1': return "a hard link";
    case '2': return "a symbolic link";
    case '3': return "a character device";
    case '4': return "a block device";
    case '5': return "a folder";
    case '6': return "a FIFO";
    case '7': return "a contiguous file";
    case 'x':
    case 'g': return "an extended (pax) header";
    case 'L':
    case 'K': return "a GNU long name";
    default: return "an entry of an unknown kind";
    }
}

// Why the name of an entry cannot be a file of a collection at all; "" when
// it is a plain name in the folder.
std::string name_fault(const Ustar& h, std::string& name)
{
    name.assign(h.name, strnlen(h.name, sizeof h.name));
    std::string prefix(h.prefix, strnlen(h.prefix, sizeof h.prefix));
    std::string whole = prefix.empty() ? name : prefix + "/" + name;
    name = whole;
    if (whole.empty()) return "an entry without a name";
    if (whole[0] == '/') return "an absolute path";
    for (size_t at = 0; at <= whole.size();) {
        size_t end = whole.find('/', at);
        if (end == std::string::npos) end = whole.size();
        if (whole.compare(at, end - at, "..") == 0) return "a path through \"..\"";
        at = end + 1;
    }
    if (whole.find('/') != std::string::npos) return "a path into a folder";
    return plain_name_fault(whole);
}

// The archive being read: its blocks one by one, with the offset for messages.
class ArchiveIn {
public:
    explicit ArchiveIn(int fd) : fd_(fd) {}
    // n bytes, whole blocks; false at the end of the file (errno 0) or an error.
    bool read(char* b, size_t n)
    {
        if (!read_all(fd_, b, n)) return false;
        at_ += static_cast<long long>(n);
        return true;
    }
    bool block(char* b) { return read(b, kBlock); }
    long long at() const { return at_; }

private:
    int fd_;
    long long at_ = 0;
};

class Restore {
public:
    Restore(VlmTool& t, const std::string& file, const std::string& dir) : t_(t), file_(file), dir_(dir) {}

    int run()
    {
        int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            tool_error(t_, "restore: cannot read %s: %s", file_.c_str(), std::strerror(fd < 0 ? errno : EISDIR));
            if (fd >= 0) close(fd);
            return TOOL_FAULTS;
        }
        int r = make_work() ? unpack(fd) : TOOL_FAULTS;
        close(fd);
        if (r == TOOL_OK) r = check_work();
        if (r == TOOL_OK) r = put_in_place();
        if (r == TOOL_OK)
            std::fprintf(t_.out, "%zu files restored from %s into %s; vlmtool check: 0 faults found\n",
                         work_.written.size(), file_.c_str(), dir_.c_str());
        return r;
    }

private:
    int refuse(const std::string& why)
    {
        tool_error(t_, "restore: %s: %s; nothing was restored", file_.c_str(), why.c_str());
        return TOOL_FAULTS;
    }

    // The work folder: beside DIR, so that one rename puts it in place (a
    // new DIR, or an empty one, which the rename replaces). Inside an empty
    // DIR only where that cannot be: a mount point, the current folder, a
    // parent this program cannot write or a DIR of another owner.
    bool make_work()
    {
        while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
        struct stat st;
        if (lstat(dir_.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
                tool_error(t_, "restore: %s is %s, not a folder; nothing was restored", dir_.c_str(),
                           S_ISLNK(st.st_mode) ? "a symbolic link"
                           : S_ISREG(st.st_mode) ? "a file"
                                                 : file_kind(st.st_mode));
                return false;
            }
            DIR* d = opendir(dir_.c_str());
            if (!d) {
                tool_error(t_, "restore: cannot read the folder %s: %s", dir_.c_str(), std::strerror(errno));
                return false;
            }
            std::string other, stopped;
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                (n.starts_with(".vlmrestore-") ? stopped : other) = n;
            }
            closedir(d);
            if (!other.empty() || !stopped.empty()) {
                if (other.empty())
                    tool_error(t_, "restore: %s holds %s, the work folder of a restore that was stopped; remove it and "
                                   "restore again",
                               dir_.c_str(), shown(stopped).c_str());
                else
                    tool_error(t_, "restore: %s is not empty; a restore goes into an empty or new folder only",
                               dir_.c_str());
                return false;
            }
            dir_st_ = st;
            std::string parent = folder_of(dir_), leaf = base_of(dir_);
            struct stat up, here;
            replaces_ = leaf != "." && leaf != ".." && stat(parent.c_str(), &up) == 0 && up.st_dev == st.st_dev &&
                        !(stat(".", &here) == 0 && same_file(here, st)) && access(parent.c_str(), W_OK) == 0 &&
                        (st.st_uid == geteuid() || geteuid() == 0);
            into_existing_ = !replaces_;
            work_.path = (replaces_ ? parent : dir_) + "/.vlmrestore-XXXXXX";
        } else if (errno == ENOENT) {
            work_.path = folder_of(dir_) + "/.vlmrestore-XXXXXX";
        } else {
            tool_error(t_, "restore: cannot use %s: %s", dir_.c_str(), std::strerror(errno));
            return false;
        }
        if (!mkdtemp(work_.path.data())) {
            tool_error(t_, "restore: cannot make a folder for %s: %s", dir_.c_str(), std::strerror(errno));
            work_.path.clear();
            return false;
        }
        return true;
    }

    int unpack(int fd)
    {
        ArchiveIn in(fd);
        std::vector<char> data(kBuffer);
        std::set<std::string> seen;
        char b[kBlock];
        for (;;) {
            long long at = in.at();
            if (!in.block(b)) return errno ? refuse(std::strerror(errno)) : refuse("it ends without the end of an archive (cut short?)");
            static const char zeros[kBlock] = {};
            if (std::memcmp(b, zeros, kBlock) == 0) {
                // The end: two blocks of zeros.
                if (!in.block(b) || std::memcmp(b, zeros, kBlock) != 0)
                    return refuse("not a tar archive that ends as one should (a lone block of zeros at byte " +
                                  std::to_string(at) + ")");
                break;
            }
            Ustar h;
            std::memcpy(&h, b, kBlock);
            unsigned long long sum = 0, size = 0;
            if (!field_number(h.chksum, sizeof h.chksum, sum) || sum != header_sum(h))
                return refuse("not a tar archive, or damaged: the header at byte " + std::to_string(at) +
                              " has a wrong checksum");
            if (std::memcmp(h.magic, "ustar", 5) != 0)
                return refuse("the header at byte " + std::to_string(at) + " is not a POSIX (ustar) header");
            std::string name;
            std::string bad = name_fault(h, name);
            if (h.typeflag != '0' && h.typeflag != '\0')
                return refuse("entry " + shown(name) + ": " + entry_kind(h.typeflag) + ", not a plain file");
            if (!bad.empty()) return refuse("entry " + shown(name) + ": " + bad + ", not a file of a collection");
            if (!field_number(h.size, sizeof h.size, size) || size > static_cast<unsigned long long>(DB_MAX_FILE))
                return refuse("entry " + shown(name) + ": larger than any record file can be");
            if (!seen.insert(name).second) return refuse("entry " + shown(name) + ": a second file of that name");
            if (int r = write_entry(in, name, static_cast<size_t>(size), data); r != TOOL_OK) return r;
        }
        // Only the files the collection counts as its own.
        std::vector<std::string> own = collection_files(work_.path + "/");
        for (const std::string& n : work_.written)
            if (std::find(own.begin(), own.end(), n) == own.end())
                return refuse("entry " + shown(n) + ": not the name of a file of a collection");
        if (work_.written.empty()) return refuse("it holds no file");
        return TOOL_OK;
    }

    int write_entry(ArchiveIn& in, const std::string& name, size_t size, std::vector<char>& data)
    {
        std::string path = work_.path + "/" + name;
        int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0) {
            tool_error(t_, "restore: cannot write %s: %s; nothing was restored", path.c_str(), std::strerror(errno));
            return TOOL_FAULTS;
        }
        work_.written.push_back(name);
        size_t left = size;
        bool ok = true;
        // Whole blocks are read: the file's bytes and its padding.
        while (ok && left > 0) {
            size_t want = std::min(left, data.size());
            size_t blocks = (want + kBlock - 1) / kBlock * kBlock;
            if (!in.read(data.data(), blocks)) {
                close(out);
                return errno ? refuse(std::strerror(errno)) : refuse("entry " + shown(name) + " is cut short");
            }
            ok = write_all(out, data.data(), want);
            left -= want;
        }
        ok = ok && fsync(out) == 0;
        int e = errno;
        if (close(out) != 0 && ok) ok = false, e = errno;
        if (!ok) {
            tool_error(t_, "restore: cannot write %s: %s; nothing was restored", path.c_str(), std::strerror(e));
            return TOOL_FAULTS;
        }
        return TOOL_OK;
    }

    // The unpacked collection checked as vlmtool check checks one.
    int check_work()
    {
        char* text = nullptr;
        size_t len = 0;
        FILE* report = open_memstream(&text, &len);
        if (!report) {
            tool_error(t_, "restore: cannot check: %s", std::strerror(errno));
            return TOOL_FAULTS;
        }
        VlmTool c{report, t_.err};
        ToolArgs check;
        check.command = &tool_check_command;
        int r = tool_use_folder(c, work_.path.c_str()) ? tool_check_command.run(c, check) : TOOL_FAULTS;
        std::fclose(report);
        std::string said(text, len);
        std::free(text);
        if (r == TOOL_OK) return TOOL_OK;
        tool_error(t_, "restore: %s: the collection it holds is not sound; nothing was restored. vlmtool check said:",
                   file_.c_str());
        std::fputs(said.c_str(), t_.err);
        return TOOL_FAULTS;
    }

    int put_in_place()
    {
        if (!sync_folder(work_.path)) return refuse(std::string("cannot sync: ") + std::strerror(errno));
        if (!into_existing_) {
            // A new folder made as mkdir makes one, not as private as
            // mkdtemp's; one in place of the empty DIR as DIR was.
            mode_t mode = replaces_ ? dir_st_.st_mode & 07777 : 0777 & ~current_umask();
            if (chmod(work_.path.c_str(), mode) != 0 ||
                (replaces_ && geteuid() == 0 && chown(work_.path.c_str(), dir_st_.st_uid, dir_st_.st_gid) != 0))
                return refuse(std::string("cannot set the folder's permissions: ") + std::strerror(errno));
            if (rename(work_.path.c_str(), dir_.c_str()) != 0) {
                tool_error(t_, "restore: cannot put the restored folder in place as %s: %s; nothing was restored",
                           dir_.c_str(), std::strerror(errno));
                return TOOL_FAULTS;
            }
            work_.path.clear();
            sync_folder(folder_of(dir_));
            return TOOL_OK;
        }
        // Into the empty folder, file by file (one folder, so no copy).
        std::vector<std::string> moved;
        for (const std::string& n : work_.written) {
            if (rename((work_.path + "/" + n).c_str(), (dir_ + "/" + n).c_str()) != 0) {
                int e = errno;
                for (const std::string& m : moved) unlink((dir_ + "/" + m).c_str());
                tool_error(t_, "restore: cannot move %s into %s: %s; nothing was restored", n.c_str(), dir_.c_str(),
                           std::strerror(e));
                return TOOL_FAULTS;
            }
            moved.push_back(n);
        }
        rmdir(work_.path.c_str());
        work_.path.clear();
        if (!sync_folder(dir_)) {
            tool_error(t_, "restore: cannot sync the folder %s: %s", dir_.c_str(), std::strerror(errno));
            return TOOL_FAULTS;
        }
        return TOOL_OK;
    }

    VlmTool& t_;
    std::string file_, dir_;
    WorkFolder work_;
    bool into_existing_ = false;  // the files moved into DIR one by one
    bool replaces_ = false;       // the work folder takes the empty DIR's place
    struct stat dir_st_ = {};
};


int run_backup(VlmTool& t, const ToolArgs& args)
{
    long wait = 0;
    if (args.has("wait") && !csv_whole_number(args.value("wait"), 0, 86400, wait))
        return tool_usage_error(t, args, "--wait takes a number of seconds from 0 to 86400, not %s",
                                args.value("wait").c_str());
    // The folder comes before FILE here, so it is taken by the command.
    const std::vector<std::string>& ops = args.operands;
    if (!tool_use_folder(t, ops.size() == 2 ? ops[0].c_str() : nullptr)) return TOOL_FAULTS;
    return backup(t, ops.back(), wait);
}

}  // namespace

const ToolCommand tool_backup_command = {"backup",
                                         "[--wait SECONDS] [DIR] FILE",
                                         "the whole collection into one tar archive",
                                         kBackupHelp,
                                         {{"wait", "SECONDS"}},
                                         {ToolOperand::file},
                                         {ToolOperand::file},
                                         run_backup};

const ToolCommand tool_restore_command = {
    "restore",
    "FILE DIR",
    "a backup into an empty or new folder, checked",
    kRestoreHelp,
    {},
    {ToolOperand::file, ToolOperand::folder},
    {},
    [](VlmTool& t, const ToolArgs& args) { return Restore(t, args.operands[0], args.operands[1]).run(); }};

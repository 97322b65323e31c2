// vlmtool: the collection's folder, record-file names and refusals, and the
// walk over the sets of DIRINDEX.DAT.
#include "tool/csv.h"
#include "tool/internal.h"

#include "store/db.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A text file read whole is refused beyond this size: a CSV of a collection
// of 100 000 cards is under 10 MiB.
constexpr size_t kTextLimit = 64u << 20;

}  // namespace

bool tool_use_folder(VlmTool& t, const char* arg)
{
    std::string d = arg && *arg ? arg : ".";
    if (d.back() != '/') d += '/';
    // The longest name behind the folder is DIRINDEX.DAT (12 characters).
    if (d.size() + 12 >= static_cast<size_t>(DB_NAME_SIZE)) {
        tool_error(t, "cannot use the folder %s: its name is longer than %d characters", d.c_str(),
                   DB_NAME_SIZE - 1 - 12);
        return false;
    }
    struct stat st;
    if (stat(d.c_str(), &st) != 0) {
        tool_error(t, "cannot use the folder %s: %s", d.c_str(), std::strerror(errno));
        return false;
    }
    t.dir = d;
    model_reset();
    set_data_path(t.dir);
    return true;
}

DbDef def_named(const DbDef& base, const std::string& path)
{
    DbDef d = base;
    std::snprintf(d.name, sizeof d.name, "%s", path.c_str());
    return d;
}

std::string refusal(int result)
{
    if (result == CARD_OUT_OF_ORDER)
        return "its cards are out of key order (vlmtool check names the records), so it is not changed";
    // A record file that is a link (the store opens none through one).
    if (result == -1 && db_errno() == ELOOP)
        return "a symbolic link, which is never opened: copy the file it names into the collection";
    static const std::string kTooLarge =
        "larger than any record file (" + std::to_string(DB_MAX_FILE >> 20) + " MiB); not read";
    static const RefusalWords kWords = {"marked as in the middle of a change",
                                        "too many files open",
                                        "in use by another program",
                                        "not a record file of this kind (header, length or record count)",
                                        kTooLarge.c_str(),
                                        nullptr};
    return open_refusal(result, kWords);
}

std::vector<std::string> card_files_in(const std::string& dir)
{
    std::vector<std::string> names = card_files(dir);
    std::sort(names.begin(), names.end());
    return names;
}

const char* file_kind(unsigned mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

bool read_text_file(const std::string& path, std::string& text, std::string& why)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        why = std::strerror(EISDIR);
        return false;
    }
    text.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        if (text.size() + static_cast<size_t>(n) > kTextLimit) {
            why = "larger than " + std::to_string(kTextLimit >> 20) + " MiB";
            close(fd);
            return false;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

std::vector<IndexedSet> indexed_sets(int index_slot)
{
    std::vector<IndexedSet> sets;
    DirEntry e;
    int32_t n = 0;
    for (int ok = db_first(index_slot, &e); ok == 0; ok = db_next(index_slot, &e), ++n) {
        IndexedSet s{n, e, "", ""};
        char full[DB_NAME_SIZE];
        if (card_file_name(full, sizeof full, e) == 0) {
            s.path = full;
            s.name = s.path.substr(std::strlen(data_path()));
        }
        sets.push_back(s);
    }
    return sets;
}

int tool_open_index(VlmTool& t)
{
    std::string path = t.dir + "DIRINDEX.DAT";
    int s = db_open(def_named(dir_def(), path));
    if (s < 0) tool_error(t, "cannot open %s: %s", path.c_str(), refusal(s).c_str());
    return s;
}

bool tool_collection_sets(VlmTool& t, std::vector<IndexedSet>& sets)
{
    int index = tool_open_index(t);
    if (index < 0) return false;
    sets = indexed_sets(index);
    db_close(index);
    return true;
}

int tool_open_cards(const std::string& path)
{
    int slot = db_open(def_named(card_def(), path));
    if (slot < 0 || card_keys_in_order(slot)) return slot;
    db_close(slot);
    return CARD_OUT_OF_ORDER;
}

int tool_open_set(VlmTool& t, const IndexedSet& s)
{
    if (s.name.empty()) {
        tool_error(t, "%sDIRINDEX.DAT record %d: set %s \"%s\" skipped: its abbreviation cannot stand in a file name",
                   t.dir.c_str(), s.record, csv_year_text(s.entry.year).c_str(),
                   utf8_of_field(s.entry.abbrev, 5).c_str());
        return -1;
    }
    int slot = db_open(def_named(card_def(), s.path));
    if (slot < 0) tool_error(t, "cannot open %s: %s", s.path.c_str(), refusal(slot).c_str());
    return slot < 0 ? -1 : slot;
}

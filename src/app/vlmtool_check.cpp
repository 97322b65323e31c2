// vlmtool check: every fault of a collection, one line each, and nothing
// changed. A file that has a journal beside it is checked on a copy opened
// in a scratch folder, so that the journal is judged by the store itself
// (a copy that the open changed held a change that was cut off) and the
// collection's own files are left as they are.
#include "app/vlmtool.h"
#include "app/vlmtool_internal.h"

#include "store/db.h"
#include "store/db_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kHelp =
    "usage: vlmtool check [DIR]\n"
    "Reports every fault of the collection in DIR, one line each, and changes\n"
    "nothing. Files held by a running Velmora are reported as in use and not\n"
    "checked. Exit status: 0 sound, 1 faults found, 3 no fault but files in use.\n";

std::string whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool put_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

class Checker {
public:
    explicit Checker(VlmTool& t) : t_(t) {}
    ~Checker()
    {
        if (scratch_.empty()) return;
        for (const auto& f : copies_) {
            unlink(f.c_str());
            unlink((f + DB_JOURNAL_SUFFIX).c_str());
        }
        rmdir(scratch_.c_str());
    }
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    int faults = 0, in_use = 0;

    void fault(const std::string& file, const std::string& what)
    {
        std::fprintf(t_.out, "%s: %s\n", file.c_str(), what.c_str());
        ++faults;
    }
    void note(const std::string& file, const std::string& what)
    {
        std::fprintf(t_.out, "%s: note: %s\n", file.c_str(), what.c_str());
    }

    // Opens the record file path (shown by its name) for checking: the file
    // itself, or the copy of a file with a journal as the next open leaves
    // it. -1 when it cannot be checked; the reason is reported.
    int open(const std::string& path, const DbDef& base, const std::string& shown)
    {
        std::string journal = path + DB_JOURNAL_SUFFIX;
        struct stat st;
        if (stat(journal.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode)) return open_copy(path, base, shown);
            fault(shown, "its journal " + shown + DB_JOURNAL_SUFFIX + " is " + file_kind(st.st_mode) +
                             ", not a file: the file cannot be opened until that is removed");
            return -1;
        }
        int slot = db_open(def_named(base, path));
        if (slot < 0) refused(shown, slot);
        return slot;
    }

    // Keys strictly increasing, record by record.
    void order(int slot, const std::string& shown, int key_length, size_t rec_len)
    {
        std::vector<uint8_t> prev(rec_len), cur(rec_len);
        int32_t n = 0;
        for (int ok = db_first(slot, cur.data()); ok == 0; ok = db_next(slot, cur.data()), ++n) {
            if (n > 0 && std::memcmp(prev.data(), cur.data(), static_cast<size_t>(key_length)) >= 0)
                fault(shown, "record " + std::to_string(n) + ": key out of order or repeated");
            prev = cur;
        }
    }

private:
    // A file held by a running program: not a fault, and not checked.
    void busy(const std::string& shown)
    {
        std::fprintf(t_.out, "%s: not checked: in use by another program\n", shown.c_str());
        ++in_use;
    }
    void refused(const std::string& shown, int result)
    {
        if (refused_as_in_use(result)) {
            busy(shown);
        } else {
            fault(shown, refusal(result));
        }
    }

    int open_copy(const std::string& path, const DbDef& base, const std::string& shown)
    {
        // The lock as the store takes it: a running program's file is left alone.
        DbIo& io = db_posix_io();
        int fd = io.open(path.c_str(), false);
        if (fd < 0) {
            fault(shown, std::strerror(errno));
            return -1;
        }
        if (io.lock(fd) != 0) {
            int e = errno;
            io.close(fd);
            if (e == EWOULDBLOCK)
                busy(shown);
            else
                fault(shown, std::strerror(e));
            return -1;
        }
        std::string data = whole_file(path), journal = whole_file(path + DB_JOURNAL_SUFFIX);
        io.close(fd);
        std::string copy;
        bool made = make_scratch();
        if (made) copies_.push_back(copy = scratch_ + "/" + shown);
        if (made && copy.size() >= static_cast<size_t>(DB_NAME_SIZE)) {
            made = false;
            errno = ENAMETOOLONG;
        }
        if (!made || !put_file(copy, data) || !put_file(copy + DB_JOURNAL_SUFFIX, journal)) {
            fault(shown, std::string("a leftover journal ") + shown + DB_JOURNAL_SUFFIX +
                             " that was not judged: no scratch copy could be made (" + std::strerror(errno) + ")");
            return -1;
        }
        int slot = db_open(def_named(base, copy));
        if (whole_file(copy) != data)
            fault(shown, std::string("a change was cut off: the next open recovers the file from its journal ") +
                             shown + DB_JOURNAL_SUFFIX + "; the lines below show the file as it will be then");
        else
            note(shown, std::string("a leftover journal ") + shown + DB_JOURNAL_SUFFIX +
                            " that holds no change, as every stop between changes leaves: harmless, the next "
                            "open removes it");
        if (slot < 0) refused(shown, slot);
        return slot;
    }

    bool make_scratch()
    {
        if (!scratch_.empty()) return true;
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/vlmtool-check-XXXXXX";
        if (!mkdtemp(name.data())) return false;
        scratch_ = name;
        return true;
    }

    VlmTool& t_;
    std::string scratch_;             // "" until a file with a journal needs it
    std::vector<std::string> copies_;
};

// The card data file of a set: key order and its header record, which
// matches its index entry (when the index was read) or names the set that
// the file's name does.
void check_card_file(Checker& c, const std::string& name, const std::string& path, const IndexedSet* indexed)
{
    int cs = c.open(path, cat.CardDef, name);
    if (cs < 0) return;
    c.order(cs, name, 4, sizeof(CardRec));
    CardRec h;
    char own[DB_NAME_SIZE];
    if (db_first(cs, &h) != 0) {
        c.fault(name, "no header record");
    } else if (!card_is_header(h)) {
        c.fault(name, "record 0: not a header record (its card number or type is not zero)");
    } else if (indexed) {
        if (std::memcmp(reinterpret_cast<const uint8_t*>(&h) + 4, &indexed->entry, sizeof indexed->entry) != 0)
            c.fault(name, "record 0: the header record does not match its index entry (DIRINDEX.DAT record " +
                              std::to_string(indexed->record) + ")");
    } else {
        DirEntry e;
        std::memcpy(&e, reinterpret_cast<const uint8_t*>(&h) + 4, sizeof e);
        if (card_file_name(own, sizeof own, e) != 0 || path != own)
            c.fault(name, "record 0: the header record names another set (" + std::to_string(e.year) + " " +
                              utf8_of_field(e.abbrev, 5) + ")");
    }
    db_close(cs);
}

int check(VlmTool& t)
{
    Checker c(t);
    if (int s = c.open(t.dir + "FABRV.DAT", cat.AbbrevDef, "FABRV.DAT"); s >= 0) {
        c.order(s, "FABRV.DAT", 5, sizeof(AbbrevRec));
        db_close(s);
    }
    std::vector<std::string> on_disk = card_files_in(t.dir);
    int index = c.open(t.dir + "DIRINDEX.DAT", cat.DirDef, "DIRINDEX.DAT");
    if (index >= 0) {
        c.order(index, "DIRINDEX.DAT", 6, sizeof(DirEntry));
        std::vector<IndexedSet> sets = indexed_sets(index);
        db_close(index);
        std::set<std::string> indexed;
        for (const IndexedSet& s : sets) {
            std::string where = "DIRINDEX.DAT record " + std::to_string(s.record);
            if (s.name.empty()) {
                c.fault(where, "an abbreviation that cannot stand in a file name");
                continue;
            }
            indexed.insert(s.name);
            struct stat st;
            if (stat(s.path.c_str(), &st) != 0) {
                c.fault(where, errno == ENOENT ? "no card data file " + s.name
                                               : "its card data file " + s.name + ": " + std::strerror(errno));
            } else if (!S_ISREG(st.st_mode)) {
                c.fault(where, "its card data file " + s.name + " is " + file_kind(st.st_mode) + ", not a file");
            } else {
                check_card_file(c, s.name, s.path, &s);
            }
        }
        for (const auto& name : on_disk)
            if (!indexed.count(name)) c.fault(name, "a card data file that is not indexed");
    } else if (!on_disk.empty()) {
        // Without the index only each file by itself can be checked.
        c.note("DIRINDEX.DAT", "not read, so the card data files are checked without it");
        for (const auto& name : on_disk) check_card_file(c, name, t.dir + name, nullptr);
    }
    std::fprintf(t.out, "%d fault%s found", c.faults, c.faults == 1 ? "" : "s");
    if (c.in_use) std::fprintf(t.out, "; %d file%s in use, not checked", c.in_use, c.in_use == 1 ? "" : "s");
    std::fprintf(t.out, "\n");
    return c.faults ? TOOL_FAULTS : c.in_use ? TOOL_IN_USE : TOOL_OK;
}

}  // namespace

int tool_check(VlmTool& t, int argc, char** argv)
{
    std::vector<std::string> operands;
    if (int r = tool_options(t, kHelp, argc, argv, {}, 0, 1, operands); r >= 0) return r;
    if (!tool_use_folder(t, operands.empty() ? nullptr : operands[0].c_str())) return TOOL_FAULTS;
    return check(t);
}

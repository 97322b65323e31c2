// vlmtool check: every fault of a collection, one line each, and nothing
// changed. The collection's files, their journals and the folder's redo log
// are copied into a scratch folder and checked there as the next open will
// leave them: the store itself replays the log and judges each journal, and
// what it would set aside is reported. The collection's own files are only
// read, each under its lock, so a file that a running program holds is
// reported as in use.
#include "tool/vlmtool.h"
#include "tool/internal.h"
#include "model/history.h"

#include "store/db.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kHelp =
    "Reports every fault of the collection in DIR, one line each, and changes\n"
    "nothing. A collection that a running Velmora holds is reported as in use\n"
    "and not checked. Exit status: 0 sound, 1 faults found, 3 no fault but in use.\n";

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

// A file of the collection opened for reading under an exclusive lock, as
// the store locks it; fd -1 when it is missing or another program holds it.
struct Held {
    int fd = -1;
    int error = 0;  // errno when fd is -1; EWOULDBLOCK: held by another program
    explicit Held(const std::string& path)
    {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            close(fd);
            fd = -1;
        } else if (fd < 0) {
            error = errno;
        }
    }
    ~Held()
    {
        if (fd >= 0) close(fd);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

class Checker {
public:
    explicit Checker(VlmTool& t) : t_(t) {}
    ~Checker()
    {
        if (scratch_.empty()) return;
        db_close_all();
        std::string d = scratch_ + "/";
        if (DIR* dir = opendir(scratch_.c_str())) {
            while (dirent* e = readdir(dir))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    unlink((d + e->d_name).c_str());
            closedir(dir);
        }
        rmdir(scratch_.c_str());
    }
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    int faults = 0, in_use = 0;
    bool folder_in_use = false;

    void fault(const std::string& file, const std::string& what)
    {
        std::fprintf(t_.out, "%s: %s\n", file.c_str(), what.c_str());
        ++faults;
    }
    void note(const std::string& file, const std::string& what)
    {
        std::fprintf(t_.out, "%s: note: %s\n", file.c_str(), what.c_str());
    }

    // The scratch folder, "/"-terminated; false with the reason on err.
    bool make_scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp ? tmp : "/tmp";
        std::string name = base + "/vlmtool-check-XXXXXX";
        if (!mkdtemp(name.data())) {
            tool_error(t_, "cannot check %s: no scratch folder can be made in %s: %s", t_.dir.c_str(), base.c_str(),
                       std::strerror(errno));
            return false;
        }
        scratch_ = name;
        // Room for the longest name behind it: a card data file's journal.
        if (scratch_.size() + 1 + 20 >= static_cast<size_t>(DB_NAME_SIZE)) {
            tool_error(t_, "cannot check %s: the scratch folder's name %s is too long", t_.dir.c_str(),
                       scratch_.c_str());
            return false;
        }
        return true;
    }
    const std::string& scratch() const { return scratch_; }

    // Copies the collection into the scratch folder. False when another
    // program holds the whole folder (it is reported).
    bool copy_collection(const std::vector<std::string>& names)
    {
        // A running program holds the folder's redo log for as long as it has
        // a file of the folder open.
        std::string log = t_.dir + DB_LOG_NAME;
        struct stat st;
        bool log_there = lstat(log.c_str(), &st) == 0;
        if (log_there && !own_kind(st).empty()) {
            fault(DB_LOG_NAME, "is " + own_kind(st) + ", not a log file: the next open sets it aside");
            log_there = false;
        }
        Held folder(log);
        if (log_there && folder.fd < 0 && folder.error == EWOULDBLOCK) {
            std::fprintf(t_.out, "%s: not checked: the collection is in use by another program\n", t_.dir.c_str());
            folder_in_use = true;
            return false;
        }
        if (log_there) copy(DB_LOG_NAME);
        // Files written beside their place by a change that a stop cut off:
        // the log may name them, and the next open then puts them in place.
        if (DIR* d = opendir(t_.dir.empty() ? "." : t_.dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (!(n.ends_with(".DAT-new") || n == std::string(HISTORY_FILE) + "-new" ||
                      n == std::string(DETAILS_FILE) + "-new") ||
                    lstat((t_.dir + n).c_str(), &st) != 0 || !own_kind(st).empty())
                    continue;
                copy(n);
                beside_.insert(n);
            }
            closedir(d);
        }
        for (const auto& name : names) {
            std::string path = t_.dir + name;
            if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                fault(name, "is a symbolic link: the next open refuses it; copy the file into the collection");
                // A link in the copy too, so that the log's replay there does what the next open does.
                char target[4096];
                ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
                if (n > 0 && (target[n] = 0, symlink(target, (scratch_ + "/" + name).c_str())) != 0)
                    fault(name, std::string("cannot copy: ") + std::strerror(errno));
                unreadable_.insert(name);
                continue;
            }
            if (stat(path.c_str(), &st) != 0) continue;  // reported when it is opened
            if (!S_ISREG(st.st_mode)) {
                fault(name, std::string("is ") + file_kind(st.st_mode) + ", not a record file");
                continue;
            }
            Held file(path);
            if (file.fd < 0) {
                if (file.error == EWOULDBLOCK) {
                    std::fprintf(t_.out, "%s: not checked: in use by another program\n", name.c_str());
                    ++in_use;
                    held_.insert(name);
                } else {
                    fault(name, std::strerror(file.error));
                    unreadable_.insert(name);
                }
                continue;
            }
            copy(name);
            std::string journal = name + DB_JOURNAL_SUFFIX;
            if (lstat((t_.dir + journal).c_str(), &st) != 0) continue;
            if (own_kind(st).empty()) {
                copy(journal);
                journals_.insert(name);
            } else {
                fault(name,
                      "its journal " + journal + " is " + own_kind(st) + ", not a file: the next open sets it aside");
            }
        }
        return true;
    }

    // Skipped: already reported as in use or unreadable.
    bool skipped(const std::string& name) const { return held_.count(name) || unreadable_.count(name); }

    // Opens the copy of a record file for checking; -1 when it cannot be
    // (reported).
    int open(const std::string& name, const DbDef& base)
    {
        if (skipped(name)) return -1;
        int slot = db_open(def_named(base, scratch_ + "/" + name));
        report_notices();
        if (slot < 0) fault(name, refusal(slot));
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

    // What the opens of the copies did to them, file by file.
    void report_recovery()
    {
        for (const auto& name : beside_) {
            struct stat st;
            if (lstat((scratch_ + "/" + name).c_str(), &st) != 0)
                note(name, "made by a committed change that a stop cut off: the next open puts it in its place as " +
                               name.substr(0, name.size() - 4) + ": harmless");
            else
                note(name,
                     "left by a creation that a stop cut off, and named by no change: harmless, the program "
                     "removes it when it next opens the index");
        }
        for (const auto& [name, before] : originals_) {
            if (name == DB_LOG_NAME || name.ends_with(DB_JOURNAL_SUFFIX) || beside_.count(name)) continue;
            bool changed = whole_file(scratch_ + "/" + name) != before;
            std::string journal = name + DB_JOURNAL_SUFFIX;
            if (changed)
                note(name, std::string("not up to date: the next open brings it up to date from ") + DB_LOG_NAME +
                               (journals_.count(name) ? " and its journal " + journal : std::string()) +
                               ", as a stop of the program leaves them: harmless; checked here as it will be then");
            else if (journals_.count(name) && !set_aside(journal))
                note(name, "a leftover journal " + journal +
                               ": the file is already as the next open leaves it: harmless, the next open removes the "
                               "journal");
        }
    }

private:
    // "" for a plain file of the store's own (as the store judges a journal
    // or log: a regular file with no other name), else what it is.
    static std::string own_kind(const struct stat& st)
    {
        if (S_ISLNK(st.st_mode)) return "a symbolic link";
        if (!S_ISREG(st.st_mode)) return file_kind(st.st_mode);
        if (st.st_nlink != 1) return "a file with another name too (a hard link)";
        return "";
    }

    // The store set the copy of this file aside (and said so as a fault).
    bool set_aside(const std::string& name) const
    {
        struct stat st;
        return lstat((scratch_ + "/" + name + ".stale-1").c_str(), &st) == 0;
    }

    void copy(const std::string& name)
    {
        std::string bytes = whole_file(t_.dir + name);
        originals_.emplace(name, bytes);
        if (!put_file(scratch_ + "/" + name, bytes)) fault(name, std::string("cannot copy: ") + std::strerror(errno));
    }

    // What the store set aside in the scratch folder, said of the collection.
    void report_notices()
    {
        std::string prefix = scratch_ + "/";
        while (const char* n = db_notice()) {
            std::string s = n;
            for (size_t at; (at = s.find(prefix)) != std::string::npos;) s.erase(at, prefix.size());
            size_t aside = s.find(" was set aside as ");
            size_t why = s.find(": ", aside == std::string::npos ? 0 : aside);
            if (aside != std::string::npos && why != std::string::npos)
                fault(s.substr(0, aside), "the next open sets it aside, never applied: " + s.substr(why + 2));
            else fault("store", s);
        }
    }

    VlmTool& t_;
    std::string scratch_;

public:
    std::set<std::string> cards;  // every card of the collection, as the history names it

private:
    std::map<std::string, std::string> originals_;  // name -> bytes as copied
    std::set<std::string> journals_;                // record files copied with a journal
    std::set<std::string> beside_;                  // NAME.DAT-new files copied
    std::set<std::string> held_, unreadable_;
};

// The card data file of a set: key order and its header record, which
// matches its index entry (when the index was read) or names the set that
// the file's name does.
void check_card_file(Checker& c, const std::string& name, const IndexedSet* indexed)
{
    int cs = c.open(name, card_def());
    if (cs < 0) return;
    c.order(cs, name, 4, sizeof(CardRec));
    CardRec h;
    char own[DB_NAME_SIZE];
    if (db_first(cs, &h) != 0) {
        c.fault(name, "no header record");
    } else if (!card_is_header(h)) {
        c.fault(name, "record 0: not a header record (its card number or type is not zero)");
    } else if (indexed) {
        for (CardRec card; db_next(cs, &card) == 0;)
            c.cards.insert(history_card(indexed->entry.year, indexed->entry.abbrev, card));
        if (std::memcmp(reinterpret_cast<const uint8_t*>(&h) + 4, &indexed->entry, sizeof indexed->entry) != 0)
            c.fault(name, "record 0: the header record does not match its index entry (DIRINDEX.DAT record " +
                              std::to_string(indexed->record) + ")");
    } else {
        DirEntry e;
        std::memcpy(&e, reinterpret_cast<const uint8_t*>(&h) + 4, sizeof e);
        if (card_file_name(own, sizeof own, e) != 0 || std::string(own) != std::string(data_path()) + name)
            c.fault(name, "record 0: the header record names another set (" + std::to_string(e.year) + " " +
                              utf8_of_field(e.abbrev, 5) + ")");
    }
    db_close(cs);
}

void check_index(VlmTool& t, Checker& c, int index, const std::vector<std::string>& on_disk)
{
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
        // The copy as the next open leaves it (a file that a committed change
        // made stands in its place there); else what the folder holds.
        if (stat((c.scratch() + "/" + s.name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) check_card_file(c, s.name, &s);
        else if (stat((t.dir + s.name).c_str(), &st) != 0)
            c.fault(where, errno == ENOENT ? "no card data file " + s.name
                                           : "its card data file " + s.name + ": " + std::strerror(errno));
        else if (!S_ISREG(st.st_mode))
            c.fault(where, "its card data file " + s.name + " is " + file_kind(st.st_mode) + ", not a file");
        else check_card_file(c, s.name, &s);
    }
    for (const auto& name : on_disk) {
        if (indexed.count(name)) continue;
        struct stat st;
        // A committed Delete Set that a stop cut off: the replay removed the copy.
        if (!c.skipped(name) && lstat((c.scratch() + "/" + name).c_str(), &st) != 0)
            c.note(name, "removed by a committed change that a stop cut off: the next open removes it: harmless");
        else c.fault(name, "a card data file that is not indexed");
    }
}

// The price history: key order, real dates and kinds, one "before" entry
// per card on the day of one of its changes, and the cards it names that the
// collection no longer holds (said, not a fault: their history stays).
void check_history(Checker& c, bool index_read)
{
    int hs = c.open(HISTORY_FILE, history_def(""));
    if (hs < 0) return;
    c.order(hs, HISTORY_FILE, HISTORY_KEY_LENGTH, sizeof(HistoryRec));
    int32_t n = 0;
    std::map<std::string, int> befores;  // "before" entries per card
    std::map<std::string, int> gone;     // entries of cards not in the collection
    // A "before" entry comes right before the change of its card that day
    // (the key orders day, card, kind).
    std::string waiting;  // day and card of a "before" entry not yet followed by its change
    auto unfollowed = [&] {
        if (!waiting.empty())
            c.fault(HISTORY_FILE,
                    "card " + history_card_text(waiting.substr(4)) + ": a \"before\" entry without a change that day");
        waiting.clear();
    };
    std::vector<std::string> cards(c.cards.begin(), c.cards.end());
    history_scan(
        hs, cards,
        [&](int card, const HistoryRec& h) {
            std::string where = "record " + std::to_string(n++) + ": ";
            std::string key(reinterpret_cast<const char*>(&h), 14);
            uint32_t day = history_rec_day(h);
            if (day < 1 || day > HISTORY_LAST_DAY) c.fault(HISTORY_FILE, where + "not a date from 1900 to 2155");
            if (h.kind == HISTORY_KIND_BEFORE) {
                unfollowed();
                waiting = key;
                ++befores[key.substr(4)];
            } else if (h.kind == HISTORY_KIND_PRICE) {
                if (waiting == key) waiting.clear();
                else unfollowed();
            } else {
                c.fault(HISTORY_FILE, where + "an entry of unknown kind " + std::to_string(h.kind));
            }
            // One fault per record, naming each condition whose price is not a number.
            const char* const conditions[3] = {"Mint", "Near Mint", "Very Good"};
            std::string bad;
            HistoryEntry e = history_entry(h);
            for (int k = 0; k < 3; ++k)
                if (!std::isfinite(e.price[k])) bad += (bad.empty() ? "" : ", ") + std::string(conditions[k]);
            if (!bad.empty()) c.fault(HISTORY_FILE, where + "a price that is not a number (" + bad + ")");
            if (index_read && card < 0) ++gone[key.substr(4)];
        },
        true);
    unfollowed();
    db_close(hs);
    for (const auto& [card, k] : befores)
        if (k > 1) c.fault(HISTORY_FILE, "card " + history_card_text(card) + ": more than one \"before\" entry");
    if (!gone.empty()) {
        int entries = 0;
        for (const auto& [card, k] : gone) entries += k;
        c.note(HISTORY_FILE, std::to_string(entries) + " entr" + (entries == 1 ? "y" : "ies") + " of " +
                                 std::to_string(gone.size()) + " card" + (gone.size() == 1 ? "" : "s") +
                                 " deleted from the collection, first " + history_card_text(gone.begin()->first) +
                                 ": harmless, their history is kept");
    }
}

int check(VlmTool& t)
{
    Checker c(t);
    if (!c.make_scratch()) return TOOL_FAULTS;
    std::vector<std::string> on_disk = card_files_in(t.dir);
    std::vector<std::string> names = {"FABRV.DAT", "DIRINDEX.DAT"};
    names.insert(names.end(), on_disk.begin(), on_disk.end());
    if (history_present(t.dir)) names.push_back(HISTORY_FILE);
    if (details_present(t.dir)) names.push_back(DETAILS_FILE);
    if (c.copy_collection(names)) {
        // The card data files are named as in the scratch folder.
        set_data_path(c.scratch() + "/");
        if (int s = c.open("FABRV.DAT", abbrev_def()); s >= 0) {
            c.order(s, "FABRV.DAT", 5, sizeof(AbbrevRec));
            db_close(s);
        }
        int index = c.open("DIRINDEX.DAT", dir_def());
        if (index >= 0) {
            check_index(t, c, index, on_disk);
        } else if (!on_disk.empty()) {
            // Without the index only each file by itself can be checked.
            c.note("DIRINDEX.DAT", "not read, so the card data files are checked without it");
            for (const auto& name : on_disk) check_card_file(c, name, nullptr);
        }
        struct stat st;
        if (lstat((t.dir + HISTORY_FILE).c_str(), &st) == 0 &&
            (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)))
            c.fault(HISTORY_FILE, history_refusal(HISTORY_NOT_OWN) + ": no price can change until then");
        if (stat((c.scratch() + "/" + HISTORY_FILE).c_str(), &st) == 0) check_history(c, index >= 0);
        else if (history_present(t.dir) && stat((t.dir + HISTORY_FILE).c_str(), &st) != 0)
            c.fault(HISTORY_FILE, std::string(std::strerror(errno)) + ": no price can change without its history");
        tool_check_details(c.scratch() + "/", index >= 0 ? &c.cards : nullptr,
                           [&](const std::string& what) { c.fault(DETAILS_FILE, what); });
        c.report_recovery();
    }
    std::fprintf(t.out, "%d fault%s found", c.faults, c.faults == 1 ? "" : "s");
    if (c.folder_in_use) std::fprintf(t.out, "; the collection is in use, not checked");
    if (c.in_use) std::fprintf(t.out, "; %d file%s in use, not checked", c.in_use, c.in_use == 1 ? "" : "s");
    std::fprintf(t.out, "\n");
    return c.faults ? TOOL_FAULTS : c.in_use || c.folder_in_use ? TOOL_IN_USE : TOOL_OK;
}

}  // namespace

const ToolCommand tool_check_command = {
    "check", "[DIR]", "report every fault of the collection in DIR", kHelp, {}, {}, {ToolOperand::folder},
    [](VlmTool& t, const ToolArgs&) { return check(t); }};

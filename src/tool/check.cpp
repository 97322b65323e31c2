// vlmtool check: every fault of a collection, one line each, and nothing
// changed anywhere. The files are read where they are, through the store's
// read-only view (store/db_inspect.h): the store itself replays a leftover
// redo log and judges each journal as the next open will, but what that
// writes stays in memory, so each file is checked as the next open leaves
// it and what the store would set aside is reported. One file is read at a
// time, and the store refuses one larger than it can open before reading
// it. The view takes the store's locks on the files themselves, so a
// collection that a running program holds is reported as in use.
#include "tool/vlmtool.h"
#include "tool/internal.h"
#include "model/details.h"
#include "model/history.h"
#include "model/trash.h"
#include "model/text.h"

#include "store/db.h"
#include "store/db_inspect.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

const char* const kHelp =
    "Reports every fault of the collection in DIR, one line each, and changes\n"
    "nothing. A collection that a running Velmora holds is reported as in use\n"
    "and not checked. Exit status: 0 sound, 1 faults found, 3 no fault but in use.\n";

// "" for a plain file of the store's own (as the store judges a journal or
// log: a regular file with no other name), else what it is.
std::string own_kind(const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (!S_ISREG(st.st_mode)) return file_kind(st.st_mode);
    if (st.st_nlink != 1) return "a file with another name too (a hard link)";
    return "";
}

class Checker {
public:
    explicit Checker(VlmTool& t) : t_(t) { db_inspect_begin(); }
    ~Checker()
    {
        db_close_all();
        db_inspect_end();
    }
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    int faults = 0, in_use = 0;
    bool folder_in_use = false;

    // Every line names a file of the folder, or holds text of its records:
    // shown with nothing in it that acts on the terminal.
    void fault(const std::string& file, const std::string& what)
    {
        std::fprintf(t_.out, "%s: %s\n", visible_text(file).c_str(), visible_text(what).c_str());
        ++faults;
    }
    void note(const std::string& file, const std::string& what)
    {
        std::fprintf(t_.out, "%s: note: %s\n", visible_text(file).c_str(), visible_text(what).c_str());
    }

    // Takes the folder as the next open will: its log replayed in the view.
    // False when another program holds it, or it cannot be taken (said).
    bool take_folder()
    {
        std::string log = t_.dir + DB_LOG_NAME;
        struct stat st;
        if (lstat(log.c_str(), &st) == 0 && !own_kind(st).empty()) {
            fault(DB_LOG_NAME, "is " + own_kind(st) + ", not a log file: the next open sets it aside");
            reported_.insert(DB_LOG_NAME);
        }
        // Files written beside their place by a change that a stop cut off:
        // the log may name them, and the next open then puts them in place.
        if (DIR* d = opendir(t_.dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if ((n.ends_with(".DAT-new") || n == std::string(HISTORY_FILE) + "-new" ||
                     n == std::string(DETAILS_FILE) + "-new" || n == std::string(TRASH_FILE) + "-new") &&
                    lstat((t_.dir + n).c_str(), &st) == 0 && own_kind(st).empty())
                    beside_.insert(n);
            }
            closedir(d);
        }
        int r = db_recover((t_.dir + "FABRV.DAT").c_str());
        report_notices();
        if (r == 0) return true;
        if (db_errno() == EWOULDBLOCK) {
            std::fprintf(t_.out, "%s: not checked: the collection is in use by another program\n",
                         visible_text(t_.dir).c_str());
            folder_in_use = true;
        } else {
            fault(DB_LOG_NAME,
                  std::string("the folder cannot be taken: ") + std::strerror(db_errno() ? db_errno() : EIO));
        }
        return false;
    }

    // Skipped: already reported as in use or not a file the store opens.
    bool skipped(const std::string& name) const { return held_.count(name) || unreadable_.count(name); }

    // Opens a record file for checking as the next open leaves it; -1 when
    // it cannot be (reported).
    int open(const std::string& name, const DbDef& base)
    {
        if (skipped(name)) return -1;
        std::string path = t_.dir + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            fault(name, "is a symbolic link: the programs refuse it; copy the file it names into the collection");
            unreadable_.insert(name);
            return -1;
        }
        if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            fault(name, std::string("is ") + file_kind(st.st_mode) + ", not a record file");
            unreadable_.insert(name);
            return -1;
        }
        std::string journal = name + DB_JOURNAL_SUFFIX;
        if (lstat((t_.dir + journal).c_str(), &st) == 0) {
            if (own_kind(st).empty()) {
                journals_.insert(name);
            } else {
                fault(name,
                      "its journal " + journal + " is " + own_kind(st) + ", not a file: the next open sets it aside");
                reported_.insert(journal);
            }
        }
        int slot = db_open(def_named(base, path));
        report_notices();
        if (slot >= 0) {
            opened_.insert(name);
            return slot;
        }
        if (slot != DB_MARKED && db_errno() == EWOULDBLOCK) {
            std::fprintf(t_.out, "%s: not checked: in use by another program\n", visible_text(name).c_str());
            ++in_use;
            held_.insert(name);
        } else {
            fault(name, refusal(slot));
            unreadable_.insert(name);
        }
        return -1;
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

    // A text field that holds a control byte (0-31 or 127) before its end:
    // no program writes one, and it would act on a printer or a terminal.
    void text_field(const std::string& file, const std::string& where, const char* what, const char* field, size_t n)
    {
        for (size_t i = 0; i < n && field[i]; ++i) {
            uint8_t b = static_cast<uint8_t>(field[i]);
            if (b < 0x20 || b == 0x7F) {
                fault(file, where + "a control byte (" + std::to_string(b) + ") in the " + what);
                return;
            }
        }
    }

    // What the next open does with leftovers, file by file, as the view
    // shows it.
    void report_recovery()
    {
        for (const auto& name : beside_) {
            if (db_inspect_fate((t_.dir + name).c_str()) == DbFate::removed)
                note(name, "made by a committed change that a stop cut off: the next open puts it in its place as " +
                               name.substr(0, name.size() - 4) + ": harmless");
            else
                note(name,
                     "left by a creation that a stop cut off, and named by no change: harmless, the program "
                     "removes it when it next opens the index");
        }
        for (const auto& name : opened_) {
            if (beside_.count(name)) continue;
            std::string journal = name + DB_JOURNAL_SUFFIX;
            DbFate fate = db_inspect_fate((t_.dir + name).c_str());
            if (fate == DbFate::changed || fate == DbFate::made)
                note(name, std::string("not up to date: the next open brings it up to date from ") + DB_LOG_NAME +
                               (journals_.count(name) ? " and its journal " + journal : std::string()) +
                               ", as a stop of the program leaves them: harmless; checked here as it will be then");
            else if (journals_.count(name) && !set_aside_.count(journal))
                note(name, "a leftover journal " + journal +
                               ": the file is already as the next open leaves it: harmless, the next open removes the "
                               "journal");
        }
    }

private:
    // What the store set aside in the view: what the next open will set aside.
    void report_notices()
    {
        while (const char* n = db_notice()) {
            std::string s = n;
            for (size_t at; !t_.dir.empty() && (at = s.find(t_.dir)) != std::string::npos;) s.erase(at, t_.dir.size());
            size_t aside = s.find(" was set aside as ");
            size_t why = s.find(": ", aside == std::string::npos ? 0 : aside);
            if (aside != std::string::npos && why != std::string::npos) {
                std::string name = s.substr(0, aside);
                set_aside_.insert(name);
                if (!reported_.count(name))
                    fault(name, "the next open sets it aside, never applied: " + s.substr(why + 2));
            } else {
                fault("store", s);
            }
        }
    }

    VlmTool& t_;

public:
    std::set<std::string> cards;  // every card of the collection, as the history names it

private:
    std::set<std::string> opened_;     // record files opened for checking
    std::set<std::string> journals_;   // record files with a journal of their own beside them
    std::set<std::string> beside_;     // NAME.DAT-new files
    std::set<std::string> reported_;   // leftovers whose setting aside is already said
    std::set<std::string> set_aside_;  // what the store set aside in the view
    std::set<std::string> held_, unreadable_;
};

// The prices and text of a card: a price that is not a number or below 0,
// a control byte in a text. Quantities have no such bound: a split takes a
// set card's below 0 as often as it is split, and an earlier version's
// quantity field kept the low 16 bits of any number typed, so every 16-bit
// value is one a program made.
void check_card(Checker& c, const std::string& name, int32_t n, const CardRec& card)
{
    std::string where = "record " + std::to_string(n) + " (card " + std::to_string(card_number(card)) + " \"" +
                        utf8_of_field(card.type, 2) + "\"): ";
    const char* const conditions[3] = {"Mint", "Near Mint", "Very Good"};
    std::string nan, negative;
    auto add = [](std::string& list, const char* what) { list += (list.empty() ? "" : ", ") + std::string(what); };
    for (int k = 0; k < 3; ++k) {
        float p = card_price(card, k);
        if (!std::isfinite(p)) add(nan, conditions[k]);
        else if (p < 0) add(negative, conditions[k]);
    }
    if (!nan.empty()) c.fault(name, where + "a price that is not a number (" + nan + ")");
    if (!negative.empty()) c.fault(name, where + "a price below 0 (" + negative + ")");
    c.text_field(name, where, "player name", card.player, sizeof card.player);
    c.text_field(name, where, "type", card.type, sizeof card.type);
    c.text_field(name, where, "class", &card.cls, 1);
}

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
    int32_t n = 0;
    for (int ok = db_first(cs, &h); ok == 0; ok = db_next(cs, &h), ++n)
        if (!card_is_header(h)) check_card(c, name, n, h);
    db_close(cs);
}

// The company names of FABRV.DAT: no control byte in a text.
void check_abbrevs(Checker& c, int slot)
{
    AbbrevRec a;
    int32_t n = 0;
    for (int ok = db_first(slot, &a); ok == 0; ok = db_next(slot, &a), ++n) {
        std::string where = "record " + std::to_string(n) + ": ";
        c.text_field("FABRV.DAT", where, "abbreviation", a.abbrev, sizeof a.abbrev);
        c.text_field("FABRV.DAT", where, "company name", a.name, sizeof a.name);
    }
}

void check_index(VlmTool& t, Checker& c, int index, const std::vector<std::string>& on_disk)
{
    c.order(index, "DIRINDEX.DAT", 6, sizeof(DirEntry));
    std::vector<IndexedSet> sets = indexed_sets(index);
    db_close(index);
    std::set<std::string> indexed;
    for (const IndexedSet& s : sets) {
        std::string where = "DIRINDEX.DAT record " + std::to_string(s.record);
        c.text_field("DIRINDEX.DAT", "record " + std::to_string(s.record) + ": ", "set name", s.entry.name,
                     sizeof s.entry.name);
        if (s.name.empty()) {
            c.fault(where, "an abbreviation that cannot stand in a file name");
            continue;
        }
        indexed.insert(s.name);
        struct stat st;
        std::string path = t.dir + s.name;
        // The file as the next open leaves it: one that a committed change
        // made stands in its place then.
        DbFate fate = db_inspect_fate(path.c_str());
        if (fate == DbFate::made || (fate != DbFate::removed && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)))
            check_card_file(c, s.name, &s);
        else if (fate == DbFate::removed || stat(path.c_str(), &st) != 0)
            c.fault(where, fate == DbFate::removed || errno == ENOENT
                               ? "no card data file " + s.name
                               : "its card data file " + s.name + ": " + std::strerror(errno));
        else c.fault(where, "its card data file " + s.name + " is " + file_kind(st.st_mode) + ", not a file");
    }
    for (const auto& name : on_disk) {
        if (indexed.count(name)) continue;
        // A committed Delete Set that a stop cut off: the replay removes it.
        if (!c.skipped(name) && db_inspect_fate((t.dir + name).c_str()) == DbFate::removed)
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

// The card details: key order, every record sound, and each naming a card
// of the collection (when the index could be read).
void check_details(Checker& c, bool index_read)
{
    int ds = c.open(DETAILS_FILE, details_def(""));
    if (ds < 0) return;
    c.order(ds, DETAILS_FILE, DETAILS_KEY_LENGTH, sizeof(DetailRec));
    details_check(
        ds,
        [&](const DetailRec& d) {
            // The key's bytes stand as the history's name of the card.
            return !index_read || c.cards.count(std::string(reinterpret_cast<const char*>(&d), 10)) != 0;
        },
        [&](int32_t record, const std::string& what) {
            c.fault(DETAILS_FILE, "record " + std::to_string(record) + ": " + what);
        });
    db_close(ds);
}

// The trash: key order, and every deletion whole and of sound records.
void check_trash(Checker& c)
{
    int ts = c.open(TRASH_FILE, trash_def(""));
    if (ts < 0) return;
    c.order(ts, TRASH_FILE, TRASH_KEY_LENGTH, sizeof(TrashRec));
    trash_check(ts, [&](int32_t record, const std::string& what) {
        c.fault(TRASH_FILE, "record " + std::to_string(record) + ": " + what);
    });
    db_close(ts);
}

int check(VlmTool& t)
{
    Checker c(t);
    std::vector<std::string> on_disk = card_files_in(t.dir);
    if (c.take_folder()) {
        if (int s = c.open("FABRV.DAT", abbrev_def()); s >= 0) {
            c.order(s, "FABRV.DAT", 5, sizeof(AbbrevRec));
            check_abbrevs(c, s);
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
        std::string history = t.dir + HISTORY_FILE;
        DbFate fate = db_inspect_fate(history.c_str());
        if (lstat(history.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)))
            c.fault(HISTORY_FILE, history_refusal(HISTORY_NOT_OWN) + ": no price can change until then");
        else if (fate == DbFate::made || (fate != DbFate::removed && history_present(t.dir)))
            check_history(c, index >= 0);
        DbFate details = db_inspect_fate((t.dir + DETAILS_FILE).c_str());
        if (details == DbFate::made || (details != DbFate::removed && details_present(t.dir)))
            check_details(c, index >= 0);
        DbFate trash = db_inspect_fate((t.dir + TRASH_FILE).c_str());
        if (trash == DbFate::made || (trash != DbFate::removed && trash_present(t.dir))) check_trash(c);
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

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

// A null or empty arg means the current folder, and the stored path ends in "/" so that a file
// name can be appended to it directly. t.dir and the data path change only after both checks pass,
// so a refused folder leaves the earlier ones in place.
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
    // With its "/" at the end the path of a plain file fails here with ENOTDIR, so no separate
    // directory test is needed.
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
    // The copy leaves base as it is. snprintf cuts a path that is too long for name without a
    // word; tool_use_folder keeps room for 12 characters behind the folder.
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
    // Static because kWords keeps the pointer from c_str(), which must still be valid on later
    // calls.
    static const std::string kTooLarge = "larger than any record file can be; not read";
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

// mode is an st_mode. A regular file would reach the last line too, so the caller rules that out
// first.
const char* file_kind(unsigned mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// On false, why is set and text is not to be used: it may still hold its old contents or just the
// part read so far.
bool read_text_file(const std::string& path, std::string& text, std::string& why)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    // Opening a directory with O_RDONLY succeeds, so it is refused here with its own reason.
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
            // Worded before close, which may change errno.
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        // Tested before the append, so text stays within the limit; a file of exactly 64 MiB
        // passes.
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

// Copies the whole index, so the slot may be closed afterwards. record counts from 0 in the order
// of the walk. A set whose file name cannot be built keeps path and name empty, which
// tool_open_set takes as the sign to skip it.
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

// The key order is tested here and not in tool_open_set, so a walk can still read a file that this
// refuses. The slot is closed before the refusal is returned: a negative result leaves nothing to
// close.
int tool_open_cards(const std::string& path)
{
    int slot = db_open(def_named(card_def(), path));
    if (slot < 0 || card_keys_in_order(slot)) return slot;
    db_close(slot);
    return CARD_OUT_OF_ORDER;
}

// Results are kept by path, failures too, so a file that cannot be opened is tried and reported
// once while its entry stays. At ten entries hold_all tries to empty the map; if it cannot,
// on_full_ runs before close_all, because the import commits its open part there.
int CardFiles::slot(const std::string& path)
{
    if (auto it = open_.find(path); it != open_.end()) return it->second;
    if (open_.size() >= 10 && !hold_all()) {
        on_full_();
        close_all();
    }
    int s = tool_open_cards(path);
    if (s < 0 && report_) tool_error(t_, "cannot open %s: %s", path.c_str(), refusal(s).c_str());
    open_[path] = s;
    return s;
}

void CardFiles::close_all()
{
    // The map is emptied before the closes, so slot() cannot hand out a closed slot.
    auto open = std::move(open_);
    open_.clear();
    for (auto& [p, s] : open) {
        // A negative entry is a remembered failure with nothing to close. A close that fails is
        // counted in unsettled and the loop goes on.
        if (s < 0 || db_close(s) == 0) continue;
        tool_error(t_, "cannot bring %s up to date (%s); its changes stay in %s and are applied when it is next opened",
                   p.c_str(), std::strerror(db_errno() ? db_errno() : EIO), DB_LOG_NAME);
        ++unsettled;
    }
}

bool CardFiles::hold_all()
{
    // Held slots are forgotten, and slot() opens their paths anew. At the first one that cannot be
    // held, it and the entries after it stay in the map for close_all.
    for (auto it = open_.begin(); it != open_.end();) {
        if (it->second >= 0 && db_hold(it->second) != 0) return false;
        it = open_.erase(it);
    }
    return true;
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

std::string details_refusal(int result)
{
    if (result == DETAILS_NOT_OWN)
        return "a symbolic link or a file with another name; the details are Velmora's own file and are never "
               "read through a link";
    return refusal(result);
}

// -1 means there is no details file, which is no error and can be passed to tool_walk_cards as it
// is; -2 means the file was refused and the reason is already printed, so callers stop.
int tool_open_details(VlmTool& t)
{
    if (!details_present(t.dir)) return -1;
    int slot = details_open(t.dir);
    if (slot >= 0) return slot;
    tool_error(t, "cannot open %s%s: %s", t.dir.c_str(), DETAILS_FILE, details_refusal(slot).c_str());
    return -2;
}

std::vector<DetailRec> tool_set_details(int details, const DirEntry& set)
{
    std::vector<DetailRec> out;
    if (details < 0) return out;
    DetailRec low = detail_for(set, CardRec{});
    // Zero number and type make the lowest key of the set, so the search lands at its first record
    // whether or not that key exists.
    std::memset(low.number, 0, sizeof low.number + sizeof low.type);
    db_exists(details, &low);
    int32_t pos = db_pos(details);
    DetailRec d;
    // db_next reads the record after the position, so to read record 7 the position is set to 6.
    // From position 0 there is no step back, and db_first is used.
    int ok = pos == 0 ? db_first(details, &d) : (db_set_pos(details, pos - 1), db_next(details, &d));
    for (; ok == 0 && d.year == set.year && std::memcmp(d.abbrev, set.abbrev, 5) == 0; ok = db_next(details, &d))
        out.push_back(d);
    return out;
}

// Compares the 4 bytes of number and type alone, so of_set must be of the card's own set and in
// key order. The result points into of_set and lasts while that vector is unchanged.
const DetailRec* tool_card_details(const std::vector<DetailRec>& of_set, const CardRec& card)
{
    auto key_less = [](const DetailRec& d, const CardRec& c) { return std::memcmp(d.number, c.number, 4) < 0; };
    auto it = std::lower_bound(of_set.begin(), of_set.end(), card, key_less);
    return it != of_set.end() && std::memcmp(it->number, card.number, 4) == 0 ? &*it : nullptr;
}

namespace {

// The details of one set read in key order, for cards that come in key order.
class DetailCursor {
public:
    // Goes to the set's first detail by the same lowest key as tool_set_details. set is kept by
    // reference and must outlive the cursor.
    DetailCursor(int details, const DirEntry& set) : slot_(details), set_(set)
    {
        if (slot_ < 0) return;
        DetailRec low = detail_for(set, CardRec{});
        std::memset(low.number, 0, sizeof low.number + sizeof low.type);
        db_exists(slot_, &low);
        int32_t pos = db_pos(slot_);
        have_ = (pos == 0 ? db_first(slot_, &rec_) : (db_set_pos(slot_, pos - 1), db_next(slot_, &rec_))) == 0;
        have_ = have_ && of_set();
    }
    // The details of a card after the cards asked for before it; nullptr for none.
    const DetailRec* of(const CardRec& card)
    {
        while (have_ && std::memcmp(rec_.number, card.number, 4) < 0) have_ = db_next(slot_, &rec_) == 0 && of_set();
        // The result points to rec_, which a later call may overwrite.
        return have_ && std::memcmp(rec_.number, card.number, 4) == 0 ? &rec_ : nullptr;
    }

private:
    bool of_set() const { return rec_.year == set_.year && std::memcmp(rec_.abbrev, set_.abbrev, 5) == 0; }
    int slot_;
    const DirEntry& set_;
    DetailRec rec_{};
    bool have_ = false;
};

}  // namespace

// A set that cannot be opened is skipped and makes the result false; the others are still visited.
// done gets 0 for an opened set without cards.
bool tool_walk_cards(VlmTool& t, const std::vector<IndexedSet>& sets, int details, const ToolCardVisit& card,
                     const ToolSetVisit& done)
{
    bool all = true;
    for (const IndexedSet& s : sets) {
        int slot = tool_open_set(t, s);
        if (slot < 0) {
            all = false;
            continue;
        }
        // The set's details read alongside its cards, both in key order; a
        // file whose cards are out of order (check names it) has its
        // details looked up instead.
        DetailCursor at(details, s.entry);
        std::vector<DetailRec> of_set;
        bool in_order = true;
        CardRec c, last{};
        int cards = 0;
        db_set_pos(slot, 0);  // record 0 is the header record
        while (db_next(slot, &c) == 0) {
            // The cursor cannot go back: with cards 5, 9, 7 it may be past 7 when 7 comes. From
            // there on the set's details are looked up in of_set, read once. cards > 0 keeps the
            // first card from being compared with the zeroed last.
            if (in_order && cards > 0 && std::memcmp(c.number, last.number, 4) <= 0) {
                in_order = false;
                of_set = tool_set_details(details, s.entry);
            }
            card(s, c, in_order ? at.of(c) : tool_card_details(of_set, c));
            last = c;
            ++cards;
        }
        if (done) done(s, cards);
        db_close(slot);
    }
    return all;
}


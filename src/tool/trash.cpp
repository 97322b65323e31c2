// vlmtool trash and undelete: what Delete Set and Delete Card put in the
// trash (VLMTRASH.TRS), listed, let go for good, or brought back, each
// change one transaction.
#include "tool/vlmtool.h"
#include "tool/csv.h"
#include "tool/internal.h"
#include "model/details.h"
#include "model/history.h"
#include "model/trash.h"

#include "dates/dates.h"
#include "store/db.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lists, empties and restores from a trash that is read whole into a vector of records, where a
// deletion is a run of neighbours: a set's record followed by its cards, or a card. Changes are
// worked out on that vector, and trash_rewrite puts the records that stay back inside a
// transaction, beside the inserts that restore a set or card, so that all of it takes effect or
// none. commit_or_say ends these transactions and settles the noted details with them. The
// changing commands hold the index open from the reading to the end.
const char* const kTrashHelp =
    "Lists what the trash of the collection in DIR holds, oldest first: each set\n"
    "and card that Delete Set and Delete Card put there, one line each, with the\n"
    "time it was deleted (a set with the number of its cards). 'vlmtool undelete'\n"
    "brings one back.\n"
    "  --empty            lets everything in the trash go for good, with the\n"
    "                     details of its cards\n"
    "  --older-than DAYS  with --empty: only what was deleted DAYS x 24 hours ago\n"
    "                     or earlier\n";

const char* const kUndeleteHelp =
    "Brings a deleted set (YEAR ABBREVIATION) or card (YEAR ABBREVIATION NUMBER\n"
    "[TYPE]) back from the trash of the collection in DIR, as it was: a set with\n"
    "its index entry, its card data file and its cards' details, a card with its\n"
    "details; the price history kept theirs. When one was deleted more than once,\n"
    "the one deleted last comes back. It is refused, with the reason, where a set\n"
    "or card of that key is in the collection again, and a card whose set is not\n"
    "in the collection waits for its set. YEAR is 91 or 1991 for 1991, 2024 for\n"
    "2024; TYPE is the card's type (blank when not given). DIR, when fewer than\n"
    "all operands are given, must hold a \"/\" or be \".\" or \"..\".\n";

std::string trash_refusal(int result)
{
    // This code belongs to the trash, so it gets its words here; the other codes go on to the
    // general refusal().
    if (result == TRASH_NOT_OWN)
        return "a symbolic link or a file with another name; the trash is Velmora's own file and is never "
               "read or written through a link";
    return refusal(result);
}

// The trash of the folder, read whole; false with the reason said.
bool read_trash(VlmTool& t, std::vector<TrashRec>& recs)
{
    int r = trash_read(t.dir, recs);
    if (r == 0) return true;
    tool_error(t, "cannot open %s%s: %s", t.dir.c_str(), TRASH_FILE, trash_refusal(r).c_str());
    return false;
}

std::string set_words(const TrashRec& r)
{
    return csv_year_text(r.year) + " " + utf8_of_field(r.abbrev, 5);
}

std::string card_words(const TrashRec& r)
{
    return history_card_text(trash_card_key(r));
}

std::string plural(size_t n, const char* what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// What a deletion holds: a set and its cards, or a card.
struct Counts {
    // set_cards went along with their sets; cards were deleted by themselves.
    size_t sets = 0, set_cards = 0, cards = 0;
    void add(const std::vector<TrashRec>& recs, const TrashDeletion& d)
    {
        if (recs[d.first].kind == TRASH_SET) {
            ++sets;
            // The run includes the set's own record: a set deleted with 3 cards is 4 records and
            // adds 3.
            set_cards += d.count - 1;
        } else {
            cards += d.count;
        }
    }
    std::string words() const
    {
        return plural(sets, "set") + " (" + plural(set_cards, "card") + ") and " + plural(cards, "card");
    }
};

void say_left(VlmTool& t, const Counts& left)
{
    // set_cards needs no look, since add() raises it only together with sets.
    if (left.sets + left.cards == 0) std::fprintf(t.out, "the trash is empty\n");
    else std::fprintf(t.out, "%s in the trash\n", left.words().c_str());
}

int list(VlmTool& t, const std::vector<TrashRec>& recs)
{
    Counts all;
    for (const TrashDeletion& d : trash_deletions(recs)) {
        const TrashRec& r = recs[d.first];
        std::string when = trash_time_text(trash_time(r));
        if (r.kind == TRASH_SET)
            std::fprintf(t.out, "%s  set %s  %s  (%s)\n", when.c_str(), set_words(r).c_str(),
                         utf8_of_field(r.set.name, 25).c_str(),
                         r.flags & TRASH_HAD_FILE ? plural(d.count - 1, "card").c_str() : "no card data file");
        // Starts at the first record because a card deleted alone is that record; the kind test
        // passes over a set's record, which has its line already.
        for (size_t i = d.first; i < d.first + d.count; ++i)
            if (recs[i].kind == TRASH_CARD)
                std::fprintf(t.out, "%s  card %s  %s\n", when.c_str(), card_words(recs[i]).c_str(),
                             utf8_of_field(recs[i].card.player, 26).c_str());
        all.add(recs, d);
    }
    say_left(t, all);
    return TOOL_OK;
}

// Commits the open transaction, or rolls it back and says why not.
int commit_or_say(VlmTool& t, bool ok, const char* what)
{
    // A failed step skips the commit, and a failed commit leaves ok false, so both take the same
    // way out through the rollback.
    ok = ok && db_commit() == 0;
    if (ok) {
        details_kept();
        return TOOL_OK;
    }
    // Read before the rollback, which could replace it. An error number of 0 is reported as EIO,
    // so the message still gives a reason.
    int e = db_errno();
    // Callers also come here when db_begin failed, and then there is no transaction to roll back.
    if (db_in_transaction()) db_rollback();
    details_dropped();
    tool_error(t, "%s: nothing changed: %s", what, std::strerror(e ? e : EIO));
    return TOOL_FAULTS;
}

// Sorts whole deletions into those that go and those that stay, so a set and its cards are not
// parted. The counts are printed after the commit; a failed one returns before them.
int empty(VlmTool& t, const ToolArgs& args, const std::vector<TrashRec>& recs)
{
    long days = 0;
    bool aged = args.has("older-than");
    if (aged && !csv_whole_number(args.value("older-than"), 0, 100000, days))
        return tool_usage_error(t, args, "--older-than takes a number of days from 0 to 100000, not %s",
                                args.value("older-than").c_str());
    const long long now = clock_seconds(clock_read());
    std::vector<TrashRec> kept;
    Counts gone, left;
    for (const TrashDeletion& d : trash_deletions(recs)) {
        // With --older-than 2 the limit is 2 x 86400 = 172800 seconds: a deletion of just that age
        // goes, one a second younger stays, and so does one dated later than now. The LL matters
        // at the upper end, where 100000 days make 8640000000 seconds, more than 32 bits hold.
        bool old = !aged || now - trash_time(recs[d.first]) >= days * 86400LL;
        (old ? gone : left).add(recs, d);
        // Runs are appended in their old order, which find_named needs to take the latest
        // deletion.
        if (!old) kept.insert(kept.end(), recs.begin() + static_cast<long>(d.first),
                              recs.begin() + static_cast<long>(d.first + d.count));
    }
    // Equal sizes mean that nothing goes; the file is then left alone and no transaction is
    // opened.
    if (kept.size() != recs.size()) {
        if (db_begin() != 0) return commit_or_say(t, false, "trash --empty");
        if (int r = commit_or_say(t, trash_rewrite(t.dir, kept) == 0, "trash --empty"); r != TOOL_OK) return r;
    }
    std::fprintf(t.out, "emptied %s\n", gone.words().c_str());
    say_left(t, left);
    return TOOL_OK;
}

int trash(VlmTool& t, const ToolArgs& args)
{
    if (args.has("older-than") && !args.has("empty"))
        return tool_usage_error(t, args, "--older-than goes with --empty");
    if (!args.has("empty")) {
        std::vector<TrashRec> recs;
        return read_trash(t, recs) ? list(t, recs) : TOOL_FAULTS;
    }
    // The index held open keeps every other program out of the folder
    // from the reading of the trash to its change.
    int index = tool_open_index(t);
    if (index < 0) return TOOL_FAULTS;
    std::vector<TrashRec> recs;
    int r = read_trash(t, recs) ? empty(t, args, recs) : TOOL_FAULTS;
    db_close(index);
    return r;
}

// --- undelete ----------------------------------------------------------

// What the command line names: a set, or a card of it.
struct Named {
    uint8_t year = 0;
    std::string abbrev;  // 5 characters, code page 437
    bool card = false;
    CardRec key{};  // number and type
    std::string words;
};

bool names(const Named& n, const TrashRec& r, bool exact)
{
    if (r.year != n.year) return false;
    std::string a(r.abbrev, 5);
    if (exact ? a != n.abbrev : csv_lower(a) != csv_lower(n.abbrev)) return false;
    if (!n.card) return r.kind == TRASH_SET;
    // A card matches wherever it stands, inside the run of a deleted set too; a set's record never
    // answers for a card.
    return r.kind != TRASH_SET && std::memcmp(r.number, n.key.number, 4) == 0;
}

// The record of what is named, deleted last: the one spelt so, else the one
// that matches without regard to case; -1 when there is none.
long find_named(const Named& n, const std::vector<TrashRec>& recs)
{
    // The exact pass goes first, so with ABC and abc both in the trash each can be named by its
    // own spelling. Given Abc, the first pass finds neither, the second finds both, and the
    // differing spellings make the answer -1 rather than a guess.
    for (bool exact : {true, false}) {
        long found = -1;
        std::string spelt;
        bool several = false;
        for (size_t i = 0; i < recs.size(); ++i) {
            if (!names(n, recs[i], exact)) continue;
            std::string a(recs[i].abbrev, 5);
            // Once true it stays true, even if a later match has the first spelling again. The
            // test of found keeps the first match from being compared with the empty spelt.
            several = several || (found >= 0 && a != spelt);
            spelt = a;
            found = static_cast<long>(i);  // in deletion order: the last one found is the latest
        }
        if (found >= 0 && !several) return found;
    }
    return -1;
}

// The deletion that record i belongs to.
TrashDeletion deletion_of(const std::vector<TrashRec>& recs, size_t i)
{
    for (const TrashDeletion& d : trash_deletions(recs))
        if (i >= d.first && i < d.first + d.count) return d;
    return {i, 1};
}

// The trash without the records from first, count of them.
std::vector<TrashRec> without(const std::vector<TrashRec>& recs, size_t first, size_t count)
{
    // Works on a copy, because the callers still hold references into recs. Of records 0 to 5,
    // first 2 and count 3 leave 0, 1 and 5.
    std::vector<TrashRec> rest(recs.begin(), recs.begin() + static_cast<long>(first));
    rest.insert(rest.end(), recs.begin() + static_cast<long>(first + count), recs.end());
    return rest;
}

int refuse(VlmTool& t, const std::string& why)
{
    tool_error(t, "undelete: %s", why.c_str());
    return TOOL_FAULTS;
}

// Notes the details of the cards coming back; "" when done, else why not:
// details of such a card are in the details file already.
std::string note_details(VlmTool& t, const std::vector<const TrashRec*>& cards)
{
    // The notes made here are written later by details_write, in the caller's transaction. Cards
    // may have been noted before one is refused, so on any answer but "" the caller has to call
    // details_dropped.
    int r = details_begin(t.dir);
    if (r == DETAILS_NOT_OWN) return std::string(DETAILS_FILE) + " is a symbolic link or a file with another name";
    if (r != 0) return std::string("cannot open ") + DETAILS_FILE + ": " + refusal(r);
    for (const TrashRec* c : cards) {
        if (!(c->flags & TRASH_HAS_DETAILS)) continue;
        DetailRec there;
        if (details_find(c->set, c->card, there))
            return std::string(DETAILS_FILE) + " holds details of card " + card_words(*c) +
                   " already (vlmtool check names them)";
        details_note(c->details);
    }
    return "";
}

int undelete_set(VlmTool& t, int index, const std::vector<TrashRec>& recs, const TrashDeletion& d)
{
    // All refusals come before db_begin, so refuse() has no transaction to undo.
    const TrashRec& s = recs[d.first];  // a set's record comes first in its deletion
    const std::string words = "set " + set_words(s);
    if (db_exists(index, &s.set) == 0)
        return refuse(t, words + " is in the collection again; the deleted one stays in the trash until that one "
                                 "is deleted");
    char name[DB_NAME_SIZE] = "";
    // A set deleted without a card data file gets none back: name stays empty, and the steps for
    // the file are passed over.
    bool had_file = s.flags & TRASH_HAD_FILE;
    if (had_file && card_file_name(name, sizeof name, s.set) != 0)
        return refuse(t, words + ": its card data file cannot be named in " + t.dir);
    if (had_file) {
        // The open is a probe. Success means that the name is taken, and an error other than
        // ENOENT leaves that unknown, so both refuse; ENOENT alone lets the set through.
        int there = db_open(def_named(card_def(), name));
        if (there >= 0) db_close(there);
        if (there >= 0 || db_errno() != ENOENT)
            return refuse(t, words + ": " + name + " is in the folder already" +
                                 (there >= 0 ? "" : " (" + refusal(there) + ")"));
    }
    std::vector<CardRec> file;
    // The set's record carries the file's header in its card field when this flag is set; it has
    // to go in ahead of the cards.
    if (s.flags & TRASH_HEADER) file.push_back(s.card);
    std::vector<const TrashRec*> cards;
    for (size_t i = d.first + 1; i < d.first + d.count; ++i) {
        file.push_back(recs[i].card);
        cards.push_back(&recs[i]);
    }
    std::string why = note_details(t, cards);
    if (!why.empty()) {
        details_dropped();
        return refuse(t, why);
    }
    if (db_begin() != 0) return commit_or_say(t, false, "undelete");
    // The chain stops at the first failure, and commit_or_say then undoes what came before it. The
    // trash gives up its records as the last step, after the index, the card file and the details
    // have taken theirs.
    bool ok = db_insert(index, &s.set) == 0 &&
              (!had_file || db_create_with(def_named(card_def(), name), file.data(), static_cast<int>(file.size())) == 0) &&
              details_write() == 0 && trash_rewrite(t.dir, without(recs, d.first, d.count)) == 0;
    if (int r = commit_or_say(t, ok, "undelete"); r != TOOL_OK) return r;
    std::fprintf(t.out, "undeleted %s  %s  (%s), deleted %s\n", words.c_str(), utf8_of_field(s.set.name, 25).c_str(),
                 had_file ? plural(cards.size(), "card").c_str() : "no card data file",
                 trash_time_text(trash_time(s)).c_str());
    return TOOL_OK;
}

int undelete_card(VlmTool& t, int index, const std::vector<TrashRec>& recs, size_t at)
{
    const TrashRec& c = recs[at];
    const std::string words = "card " + card_words(c);
    DirEntry set;
    // The copy of the set in the trash serves as the key; the entry found in the index is the one
    // that names the card data file.
    if (db_find(index, &c.set, &set) != 0) {
        bool set_there = false;
        // This search decides the hint in the message, not the outcome: the card is refused either
        // way.
        for (const TrashRec& r : recs) set_there = set_there || (r.kind == TRASH_SET && std::memcmp(&r.set, &c.set, 6) == 0);
        return refuse(t, words + ": its set " + set_words(c) + " is not in the collection" +
                             (set_there ? "; undelete the set first" : ""));
    }
    char name[DB_NAME_SIZE];
    if (card_file_name(name, sizeof name, set) != 0)
        return refuse(t, words + ": its set's card data file cannot be named in " + t.dir);
    int slot = tool_open_cards(name);
    if (slot < 0) return refuse(t, words + ": cannot open " + name + ": " + refusal(slot));
    // The card file is open from here on, so outcomes are gathered in result and why instead of
    // returned, and every path reaches db_close(slot).
    int result = TOOL_FAULTS;
    std::string why;
    if (db_exists(slot, &c.card) == 0) why = words + " is in the collection again; the deleted one stays in the trash";
    else why = note_details(t, {&c});
    if (!why.empty()) {
        details_dropped();
        refuse(t, why);
    } else if (db_begin() != 0) {
        result = commit_or_say(t, false, "undelete");
    } else {
        bool ok = db_insert(slot, &c.card) == 0 && details_write() == 0 &&
                  trash_rewrite(t.dir, without(recs, at, 1)) == 0;
        result = commit_or_say(t, ok, "undelete");
    }
    db_close(slot);
    // c still refers to the vector in memory, which the rewriting of the trash file left as it
    // was.
    if (result == TOOL_OK)
        std::fprintf(t.out, "undeleted %s  %s, deleted %s\n", words.c_str(), utf8_of_field(c.card.player, 26).c_str(),
                     trash_time_text(trash_time(c)).c_str());
    return result;
}

int undelete(VlmTool& t, const ToolArgs& args)
{
    const std::vector<std::string>& ops = args.operands;
    Named n;
    // The operands' kinds are checked by the command table.
    csv_year(ops[0], n.year);
    n.abbrev = cp437_of_utf8(ops[1]);
    // Brought to the fixed width of the record's field, since names() compares all 5 characters:
    // TOP becomes TOP__, and a longer text is cut.
    n.abbrev.resize(5, '_');
    n.card = ops.size() > 2;
    n.words = "set " + csv_year_text(n.year) + " " + utf8_of_field(n.abbrev.data(), 5);
    if (n.card) {
        long number;
        csv_whole_number(ops[2], 0, 65535, number);
        card_set_number(n.key, static_cast<uint16_t>(number));
        // A type fills 2 characters with blanks behind it: A becomes "A ", and one not given is
        // two blanks.
        std::string type = cp437_of_utf8(ops.size() > 3 ? ops[3] : "  ");
        type.resize(2, ' ');
        std::memcpy(n.key.type, type.data(), 2);
        n.words = "card " + history_card_text(history_card(n.year, n.abbrev.data(), n.key));
    }
    // The index held open keeps every other program out of the folder
    // from the reading of the trash to its change.
    int index = tool_open_index(t);
    if (index < 0) return TOOL_FAULTS;
    std::vector<TrashRec> recs;
    int result = TOOL_FAULTS;
    if (read_trash(t, recs)) {
        long at = find_named(n, recs);
        // find_named gives one record. A card comes back by itself, while a set needs its whole
        // run, which deletion_of looks up.
        if (at < 0) result = refuse(t, "no " + n.words + " in the trash");
        else if (n.card) result = undelete_card(t, index, recs, static_cast<size_t>(at));
        else result = undelete_set(t, index, recs, deletion_of(recs, static_cast<size_t>(at)));
    }
    // Reached after success and refusal alike, once the details are written or dropped and while
    // the index is still held.
    details_end();
    db_close(index);
    return result;
}

}  // namespace

const ToolCommand tool_trash_command = {
    "trash",
    "[--empty [--older-than DAYS]] [DIR]",
    "the deleted sets and cards, or let them go",
    kTrashHelp,
    {{"empty"}, {"older-than", "DAYS"}},
    {},
    {ToolOperand::folder},
    trash};

const ToolCommand tool_undelete_command = {
    "undelete",
    "YEAR ABBREVIATION [NUMBER [TYPE]] [DIR]",
    "bring a deleted set or card back",
    kUndeleteHelp,
    {},
    {ToolOperand::year, ToolOperand::abbreviation},
    {ToolOperand::number, ToolOperand::type, ToolOperand::folder},
    undelete};

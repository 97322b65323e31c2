// The pieces that vlmtool's commands share: the run's streams and folder,
// option parsing, record-file names and refusals, the walk over the sets of
// DIRINDEX.DAT, and code page 437 text.
#pragma once

#include "model/details.h"
#include "model/records.h"
#include "tool/command.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct VlmTool {
    FILE* out;
    FILE* err;
    std::string dir = "./";  // the collection's folder; ends with "/"
};

// One line on err: "vlmtool: " and the text.
[[gnu::format(printf, 2, 3)]] void tool_error(VlmTool& t, const char* format, ...);

// The options of an import.
struct CsvFlags {
    bool dry_run = false;
    bool strict = false;
    uint32_t day = 0;  // the day of the price changes (history_day)
};

// A command of the form NAME [--dry-run] [--strict] [--date YYYY-MM-DD]
// CSV [DIR], its folder taken: the CSV read whole, and run called with the
// CSV's name, its text and the flags (the day of the clock when --date is
// not given).
int tool_csv_command(VlmTool& t, const ToolArgs& args,
                     int (*run)(VlmTool& t, const std::string& csv, const std::string& text, const CsvFlags& flags));

// Takes the collection's folder ("" or nullptr: the current one) and points
// the catalogue's data path at it. False, with the reason on err, when the
// folder's name leaves no room for the file names behind it.
bool tool_use_folder(VlmTool& t, const char* arg);

// A copy of a catalogue definition naming path.
DbDef def_named(const DbDef& base, const std::string& path);
// Why db_open refused a file, in words.
std::string refusal(int result);
// The card data files of the folder: regular files named digit...".DAT", sorted.
std::vector<std::string> card_files_in(const std::string& dir);
// "a directory", "a FIFO", ... for a file mode that is not a regular file.
const char* file_kind(unsigned mode);
// The whole of a file that can be read to its end (a regular file, a pipe);
// false with errno set, or with why filled, when it cannot.
bool read_text_file(const std::string& path, std::string& text, std::string& why);

// One set of DIRINDEX.DAT and its card data file.
struct IndexedSet {
    int32_t record;  // record number in DIRINDEX.DAT
    DirEntry entry;
    std::string name;  // "91BTOPP.DAT"; "" when the abbreviation names no file
    std::string path;  // the folder and the name
};
// The sets of an open DIRINDEX.DAT slot, in key order (data path set).
std::vector<IndexedSet> indexed_sets(int index_slot);
// The sets of the collection's DIRINDEX.DAT; false with the reason on err.
bool tool_collection_sets(VlmTool& t, std::vector<IndexedSet>& sets);
// Opens the card data file of an indexed set: the slot, or -1 with the
// reason on err (an abbreviation that names no file, or a refused open).
int tool_open_set(VlmTool& t, const IndexedSet& s);
// The details of the folder opened for reading: the slot; -1 when the
// folder has none; -2 when they cannot be opened (the reason on err).
int tool_open_details(VlmTool& t);
// Why details_open refused, in words.
std::string details_refusal(int result);
// Walks the cards of the sets, in the order given: opens each set's card
// data file, hands every card after its header record to card with its
// details from the open details slot (nullptr when it has none, or
// details is -1), then calls done (when given) with the number of cards,
// and closes the file. A set whose file cannot be opened is said on err
// and passed by; false then.
using ToolCardVisit = std::function<void(const IndexedSet& set, const CardRec& card, const DetailRec* details)>;
using ToolSetVisit = std::function<void(const IndexedSet& set, int cards)>;
bool tool_walk_cards(VlmTool& t, const std::vector<IndexedSet>& sets, int details, const ToolCardVisit& card,
                     const ToolSetVisit& done = nullptr);
// The details of a set from an open details slot, in key order.
std::vector<DetailRec> tool_set_details(int details, const DirEntry& set);
// The details of a card among those of its set (nullptr when it has none).
const DetailRec* tool_card_details(const std::vector<DetailRec>& of_set, const CardRec& card);

// Opens the card data file at path to change it: the slot, or db_open's
// refusal, or CARD_OUT_OF_ORDER for a file whose keys are out of order
// (closed again); refusal() words each.
int tool_open_cards(const std::string& path);
// The card data files a transaction of many sets changes. A few are open
// at once (the store has 15 slots); the changed ones are then held by the
// store in the run's transaction (db_hold) and come back when opened
// again. Only when the store can hold no more does on_full commit what was
// written, and the files are closed. With report, a file that cannot be
// opened is said on err (once: its refusal is kept).
class CardFiles {
public:
    CardFiles(VlmTool& t, std::function<void()> on_full, bool report = true)
        : t_(t), on_full_(std::move(on_full)), report_(report)
    {
    }
    ~CardFiles() { close_all(); }
    CardFiles(const CardFiles&) = delete;
    CardFiles& operator=(const CardFiles&) = delete;
    // The slot of the file at path, or tool_open_cards' refusal.
    int slot(const std::string& path);
    // Closes them all (their checkpoint); a file that could not be brought
    // up to date is said: its committed changes stay in the log.
    void close_all();
    int unsettled = 0;  // files not brought up to date at their close

private:
    // Gives the open files to the transaction; false when it holds its most.
    bool hold_all();

    VlmTool& t_;
    std::function<void()> on_full_;
    bool report_;
    std::map<std::string, int> open_;
};
// Opens DIRINDEX.DAT of the folder; the slot, or -1 with the reason on err.
int tool_open_index(VlmTool& t);
// Opens the price history of the folder for reading: the slot; -1 when the
// folder has none; -2 when it cannot be opened (the reason on err).
int tool_open_history(VlmTool& t);
// Closes the history a change took (history_begin), saying when it could
// not be brought up to date; false then.
bool tool_end_history(VlmTool& t);
// Why history_open or history_begin refused, in words.
std::string history_refusal(int result);
// Says that a reading of the history left out skipped records that no
// program writes (none: nothing said); TOOL_FAULTS then, else result.
int tool_history_skipped(VlmTool& t, int skipped, int result);
// A card as history_card names it, in words: year, abbreviation, number, "type".
std::string history_card_text(const std::string& card);

// Code page 437 text of a fixed-width field as UTF-8, up to its NUL,
// trailing blanks dropped.
std::string utf8_of_field(const char* field, size_t n);
// UTF-8 text as code page 437: a letter it lacks as its nearest (Á as A),
// a character with none near, or a byte that is not UTF-8, as "?".
std::string cp437_of_utf8(const std::string& s);

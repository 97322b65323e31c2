// vlmtool import: rows in the columns of the export add the abbreviations,
// sets and cards that the collection lacks, and set the prices and
// quantities of the cards it has; the run's changes are one transaction,
// committed in parts only past what one commit holds.
#include "tool/vlmtool.h"
#include "tool/csv.h"
#include "tool/internal.h"
#include "tool/prices.h"

#include "dates/dates.h"
#include "model/details.h"
#include "model/history.h"
#include "store/db.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <utility>
#include <vector>

namespace {

const char* const kHelp =
    "Adds to the collection in DIR the abbreviations, sets and cards of the rows\n"
    "of CSV that it lacks, and sets the prices and quantities of the cards it\n"
    "has. The rows are in the columns of the export (year, abbreviation,\n"
    "set_name, number, type, player, class, price_mint, price_near_mint,\n"
    "price_very_good, quantity_mint, quantity_near_mint, quantity_very_good), or\n"
    "in the columns that a first row names. A price or quantity left empty is 0\n"
    "on a card that is added and leaves a card that is there as it is. Years are\n"
    "91 or 1991 for 1991, 2024 for 2024; prices 0 to 99999.99; quantities\n"
    "-32768 to 32767. A row with a year and no card number (nor a printed one)\n"
    "adds the set alone; one with neither names a company (abbreviation and\n"
    "set_name). A letter that code page 437 lacks is stored as its nearest (Á\n"
    "as A), and said. The details follow as columns printed_number, full_name,\n"
    "team, grader, grade, certificate, purchase_date, purchase_price, location,\n"
    "note, graded_price.\n"
    "A row without a card number takes number and type from its printed number\n"
    "(US1: 1 \"US\"; 27a: 27 \"A\"; BCP-1: 1 \"BC\"); a key two printed numbers\n"
    "give is refused. A player past 25 characters is stored cut, and one with\n"
    "letters the code page lacks as its nearest: either is kept in full as the\n"
    "full name. The run's changes, the details with them, are one transaction;\n"
    "every change of a card's prices is kept with its date in the price history\n"
    "(PRICEHIS.HIS). A CSV with date and kind columns, as export --history\n"
    "writes it, is a price history: the entries of each card it names replace\n"
    "that card's history.\n"
    "  --dry-run   print what would change and change nothing\n"
    "  --strict    change nothing when any row is refused\n"
    "  --date D    the date of the prices, YYYY-MM-DD (default: today)\n";

// One card row as it will be stored (texts in code page 437); or a set
// alone (no card number), or a company (no year, no card number).
struct Row {
    enum Kind { a_card, set_only, company } kind = a_card;
    int line = 0;
    std::vector<std::string> notes;      // texts stored as their nearest, of the card
    std::vector<std::string> set_notes;  // of the set (or company) it names
    uint8_t year = 0;
    char abbrev[5];     // blanks as "_"
    char set_name[26];  // blank-padded, NUL
    uint32_t key = 0;   // the card's key bytes in their order
    CardRec card{};     // as it is added; a price or quantity not given is 0
    bool price_given[3] = {}, qty_given[3] = {};
    // The details the row gives (texts as they are stored), in field order.
    std::vector<std::pair<DetailField, std::string>> details;
    std::string full_from_player;  // the player in full, for a card without a full name
    std::string printed;   // its printed number, "" for none
    bool derived = false;  // its number and type are those of the printed number
};

struct Tally {
    int abbrevs = 0, sets = 0, added = 0, changed = 0, unchanged = 0;
    int past = 0;  // cards whose prices went to the history only (a later day's stay)
    int refused = 0, unwritten = 0;

    // Adds what another tally made and found.
    void add_done(const Tally& o)
    {
        abbrevs += o.abbrevs;
        sets += o.sets;
        added += o.added;
        changed += o.changed;
        unchanged += o.unchanged;
    }
};

const char* plural(int n)
{
    return n == 1 ? "" : "s";
}

// The columns of a row without a header row: the export's.
std::vector<CsvColumn> export_order()
{
    std::vector<CsvColumn> order;
    for (int c = 0; c < CSV_CARD_COLUMNS + DETAIL_FIELD_COUNT; ++c) order.push_back(static_cast<CsvColumn>(c));
    return order;
}

const CsvColumn kPrices[3] = {CsvColumn::price_mint, CsvColumn::price_near_mint, CsvColumn::price_very_good};
const CsvColumn kQuantities[3] = {CsvColumn::quantity_mint, CsvColumn::quantity_near_mint,
                                  CsvColumn::quantity_very_good};

// A first row that names a "year" column names the columns (any case).
// False, with the reason on err, when it lacks one that is needed.
bool header_columns(VlmTool& t, const std::string& csv_path, const CsvRow& row, CsvLayout& cols)
{
    cols = csv_layout(row, export_order());
    // A card is named by its number or by the printed number that gives it.
    std::string why = cols.refusal({CsvColumn::abbreviation});
    if (why.empty() && !cols.has(csv_detail_column(DetailField::printed_number)))
        why = cols.refusal({CsvColumn::abbreviation, CsvColumn::number});
    if (why.empty()) return true;
    tool_error(t, "%s: line %d: %s", csv_path.c_str(), row.line, why.c_str());
    return false;
}

// A fixed-width name field: the text, blanks to its width, then NUL.
void put_name(char* field, const std::string& text)
{
    std::memset(field, ' ', 25);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), 25));
    field[25] = 0;
}

// The reason a row is refused, or "" when it is sound; r filled.
std::string read_row(const CsvRow& row, const CsvLayout& cols, Row& r)
{
    auto field = [&](CsvColumn c) -> const std::string& { return csv_cell(row, cols[c]); };
    // A text cell, and what it was stored as when a letter had to be its nearest.
    auto text = [&](CsvColumn col, size_t max, std::string& out, const char* what, std::vector<std::string>& notes) {
        bool near = false;
        if (!csv_text(field(col), max, out, near)) return false;
        if (near)
            notes.push_back(std::string(what) + " " + csv_unguard(field(col)) + " is stored as " + csv_utf8(out));
        return true;
    };
    r.line = row.line;
    if (!row.ok) return "a quoted field is not closed properly";
    bool card_cells = false;  // the type, player, class, prices, quantities or details
    for (int c = static_cast<int>(CsvColumn::type); c < CSV_CARD_COLUMNS + DETAIL_FIELD_COUNT; ++c)
        card_cells = card_cells || !field(static_cast<CsvColumn>(c)).empty();
    const std::string& printed = field(csv_detail_column(DetailField::printed_number));
    bool numbered = !field(CsvColumn::number).empty() || !printed.empty();
    if (field(CsvColumn::year).empty() && !numbered) {
        // A company: its abbreviation and name, with or without sets.
        r.kind = Row::company;
        std::string s;
        if (card_cells) return "a row without a year and a card number names a company, and holds card fields";
        if (!text(CsvColumn::abbreviation, 5, s, "the abbreviation", r.set_notes) || s.empty())
            return "the abbreviation is not 1 to 5 characters";
        s.resize(5, '_');
        for (size_t i = 0; i < 5; ++i) r.abbrev[i] = s[i] == ' ' ? '_' : s[i];
        if (!text(CsvColumn::set_name, 25, s, "the company name", r.set_notes))
            return "the company name is not up to 25 characters of text";
        put_name(r.set_name, s);
        return "";
    }
    if (!csv_year(field(CsvColumn::year), r.year)) return "the year is not 0 to 99 (1900-1999) or 1900 to 2099";
    std::string s;
    if (!text(CsvColumn::abbreviation, 5, s, "the abbreviation", r.set_notes) || s.empty())
        return "the abbreviation is not 1 to 5 characters";
    s.resize(5, '_');
    for (size_t i = 0; i < 5; ++i) {
        r.abbrev[i] = s[i] == ' ' ? '_' : s[i];  // as Add New Abbreviation stores a blank
        if (!file_name_char_ok(r.abbrev[i]))
            return "the abbreviation holds a character that cannot stand in a file name";
    }
    if (!text(CsvColumn::set_name, 25, s, "the set name", r.set_notes))
        return "the set name is not up to 25 characters of text";
    put_name(r.set_name, s);
    if (!numbered && !card_cells) {
        r.kind = Row::set_only;  // a set without cards
        return "";
    }
    // The details, each as its field keeps it: the refusal is the details' own.
    DetailRec scratch = detail_for(r.year, r.abbrev, CardRec{});
    for (int i = 0; i < DETAIL_FIELD_COUNT; ++i) {
        auto f = static_cast<DetailField>(i);
        std::string cell = field(csv_detail_column(f));
        if (cell.empty()) continue;
        if (detail_field_size(f) > 0) cell = csv_unguard(cell);
        if (std::string why = detail_set(scratch, f, cell); !why.empty()) return why;
        r.details.emplace_back(f, detail_get(scratch, f));
    }
    r.printed = csv_unguard(printed);
    long v;
    CardRec& c = r.card;
    r.derived = field(CsvColumn::number).empty() && !r.printed.empty();
    if (r.derived) {
        // A checklist's printed number (US1, 27a, BCP-1) gives number and
        // type; a type the row gives is kept.
        uint16_t number;
        if (std::string why = detail_card_of_printed(r.printed, number, c.type); !why.empty()) return why;
        v = number;
    } else if (!csv_whole_number(field(CsvColumn::number), 0, 65535, v)) {
        return "the card number is not a number from 0 to 65535";
    }
    card_set_number(c, static_cast<uint16_t>(v));
    if (!text(CsvColumn::type, 2, s, "the type", r.notes)) return "the type is longer than 2 characters";
    if (!r.derived || !s.empty()) {
        s.resize(2, ' ');
        std::memcpy(c.type, s.data(), 2);
    }
    if (v == 0 && (c.type[0] < '0' || c.type[0] > '3'))
        return "card number 0 is a set card, and its type does not begin with a level digit 0 to 3";
    r.key = static_cast<uint32_t>(v) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(c.type[0])) << 8 |
            static_cast<unsigned char>(c.type[1]);
    // A player the record cannot hold as written (longer than 25
    // characters, or with letters code page 437 lacks) is stored cut to
    // the record's width or with the nearest letters, and kept in full as
    // the card's full name unless the row gives one.
    const std::string& player = field(CsvColumn::player);
    bool near = false;
    if (!csv_text(player, std::string::npos, s, near)) return "the player holds a control character (a tab, a line end or the like)";
    bool cut = s.size() > 25;
    if (cut) s.resize(25);
    if (near) r.notes.push_back("the player " + csv_unguard(player) + " is stored as " + csv_utf8(s));
    else if (cut) r.notes.push_back("the player " + csv_unguard(player) + " is cut to " + csv_utf8(s));
    bool full_given = !field(csv_detail_column(DetailField::full_name)).empty();
    if ((near || cut) && !full_given) {
        if (std::string why = detail_set(scratch, DetailField::full_name, csv_unguard(player)); why.empty()) {
            r.full_from_player = detail_get(scratch, DetailField::full_name);
            r.notes.push_back("the player " + csv_unguard(player) + " is kept in full as the card's full name");
        } else if (cut) {
            // A name cut short must be kept in full, or the row loses it.
            return why;
        }
        // A player that is no UTF-8 text (an overlong or broken sequence) is
        // kept as its nearest letters alone, as said above.
    }
    put_name(c.player, s);
    if (!text(CsvColumn::cls, 1, s, "the class", r.notes)) return "the class is longer than 1 character";
    c.cls = s.empty() ? ' ' : s[0];
    for (int k = 0; k < 3; ++k) {
        const std::string& p = field(kPrices[k]);
        float f = 0;
        if (!p.empty() && !csv_price(p, f)) return "a price is not a decimal number from 0 to 99999.99 (to the cent)";
        r.price_given[k] = !p.empty();
        card_set_price(c, k, f);
    }
    for (int k = 0; k < 3; ++k) {
        const std::string& q = field(kQuantities[k]);
        int16_t n = 0;
        if (!q.empty() && !csv_quantity(q, n)) return "a quantity is not a whole number from -32768 to 32767";
        r.qty_given[k] = !q.empty();
        card_set_qty(c, k, n);
    }
    return "";
}

std::string set_key(uint8_t year, const std::string& abbrev)
{
    return std::string(1, static_cast<char>(year)) + abbrev;
}

// A set key with its abbreviation in lower case (the year byte as it is).
std::string folded_set_key(const std::string& key)
{
    return key.substr(0, 1) + csv_lower(key.substr(1));
}

// A refused row: its line and why.
struct Refusal {
    int line;
    std::string why;
};

// The sound rows of the CSV, and the refused ones; false, with the reason on
// err, when its header row lacks a column that is needed.
bool import_rows(VlmTool& t, const std::string& csv_path, const std::vector<CsvRow>& csv, std::vector<Row>& rows,
                 std::vector<Refusal>& refused, size_t& given)
{
    CsvLayout cols;
    if (!csv.empty() && !header_columns(t, csv_path, csv[0], cols)) return false;
    bool header = cols.header;
    rows.reserve(csv.size());
    given = csv.size() - (header ? 1 : 0);
    for (size_t i = header ? 1 : 0; i < csv.size(); ++i) {
        Row r;
        std::string why = read_row(csv[i], cols, r);
        if (why.empty()) rows.push_back(std::move(r));
        else refused.push_back({csv[i].line, why});
    }
    return true;
}

// The given prices and quantities of a row set on a card; false when none
// differs (a price by half a cent or more).
bool update_card(const Row& r, CardRec& c)
{
    bool changed = false;
    for (int k = 0; k < 3; ++k) {
        float now = card_price(r.card, k);
        if (r.price_given[k] && std::fabs(static_cast<double>(card_price(c, k)) - now) >= 0.005) {
            card_set_price(c, k, now);
            changed = true;
        }
        if (r.qty_given[k] && card_qty(c, k) != card_qty(r.card, k)) {
            card_set_qty(c, k, card_qty(r.card, k));
            changed = true;
        }
    }
    return changed;
}

// The rows of one set of the CSV, and where the set stands.
struct SetGroup {
    DirEntry entry{};       // the set as it is or will be indexed
    bool indexed = false;   // in DIRINDEX.DAT before this run
    std::string path;       // its card data file
    std::vector<Row> rows;  // in card key order
    std::vector<std::string> notes;  // its texts stored as their nearest
    int line = 0;                    // the row that named it first
};

// The entry a key names: the one of exactly that spelling, else the one
// entry that matches without regard to case, when the CSV spells that key
// one way only (folded: the key as the maps of folded keys hold it).
template <typename Rec>
const Rec* match(const std::map<std::string, Rec>& exact, const std::map<std::string, std::vector<const Rec*>>& folded,
                 const std::string& key, const std::string& folded_key, const std::map<std::string, int>& spellings)
{
    if (auto it = exact.find(key); it != exact.end()) return &it->second;
    auto f = folded.find(folded_key);
    if (f == folded.end() || f->second.size() != 1 || spellings.at(folded_key) != 1) return nullptr;
    return f->second.front();
}

// A card's number and type in words: card 3 "T".
std::string card_words(const CardRec& c)
{
    return "card " + std::to_string(card_number(c)) + " \"" + utf8_of_field(c.type, 2) + "\"";
}

// Why a row is refused whose card an earlier row has: the same card, or,
// when a printed number gave the key and the two rows print it otherwise,
// the key it gave.
std::string same_card(const Row& r, const Row& first)
{
    std::string line = std::to_string(first.line);
    if (!(r.derived || first.derived) || r.printed == first.printed) return "the same card as line " + line;
    return (r.derived ? "the printed number " + r.printed + " gives " : std::string("it is ")) + card_words(r.card) +
           ", the card of line " + line + (first.printed.empty() ? "" : " (printed number " + first.printed + ")");
}

// The rows by set, in the order the CSV first names each set, each set's in
// card key order; a second row of the same card is refused. The card rows
// are moved to their sets: what stays of them in rows is their kind, set
// and card.
std::vector<SetGroup> group(std::vector<Row>& rows, std::vector<Refusal>& refused)
{
    std::map<std::string, size_t> at;
    std::vector<SetGroup> groups;
    // Each set's rows counted first, so that they are moved once.
    std::map<std::string, size_t> sizes;
    for (const Row& r : rows)
        if (r.kind == Row::a_card) ++sizes[set_key(r.year, std::string(r.abbrev, 5))];
    for (Row& r : rows) {
        if (r.kind == Row::company) continue;
        auto [it, fresh] = at.emplace(set_key(r.year, std::string(r.abbrev, 5)), groups.size());
        if (fresh) {
            groups.emplace_back();
            groups.back().entry.year = r.year;
            std::memcpy(groups.back().entry.abbrev, r.abbrev, 5);
            std::memcpy(groups.back().entry.name, r.set_name, 26);
            groups.back().notes = r.set_notes;
            groups.back().line = r.line;
            groups.back().rows.reserve(sizes[it->first]);
        }
        if (r.kind == Row::a_card) groups[it->second].rows.push_back(std::move(r));
    }
    for (SetGroup& g : groups) {
        // A checklist comes in card order as a rule: nothing to move then.
        auto by_key = [](const Row& a, const Row& b) { return a.key < b.key; };
        if (!std::is_sorted(g.rows.begin(), g.rows.end(), by_key)) std::stable_sort(g.rows.begin(), g.rows.end(), by_key);
        size_t kept = 0;
        for (size_t i = 0; i < g.rows.size(); ++i) {
            if (kept > 0 && g.rows[kept - 1].key == g.rows[i].key) {
                refused.push_back({g.rows[i].line, same_card(g.rows[i], g.rows[kept - 1])});
                continue;
            }
            if (kept != i) g.rows[kept] = std::move(g.rows[i]);
            ++kept;
        }
        g.rows.resize(kept);
    }
    return groups;
}

// The rows of a part of the run's transaction: about 600 bytes of log
// entry each at most (a card, its details, its history entry), so that a
// part stays far under DB_MAX_ENTRY.
constexpr int kMostRowsPerPart = 50000;

class Importer {
public:
    Importer(VlmTool& t, bool dry_run, uint32_t day, Tally& n) : t_(t), dry_run_(dry_run), day_(day), n_(n) {}

    // Opens FABRV.DAT and DIRINDEX.DAT when they are there and reads them,
    // the prices the history holds for the rows' cards, and takes the
    // details when a row gives any (with_details); false with the reason on
    // err. Nothing is made yet (make_catalogue does, once no refusal stops
    // the run).
    bool open_catalogue(const std::vector<Row>& rows, bool with_details)
    {
        with_details_ = with_details;
        abbrev_slot_ = open_there(abbrev_def(), "FABRV.DAT");
        if (abbrev_slot_ == -1) return false;
        index_slot_ = open_there(dir_def(), "DIRINDEX.DAT");
        if (index_slot_ == -1) return false;
        AbbrevRec a;
        if (abbrev_slot_ >= 0)
            for (int ok = db_first(abbrev_slot_, &a); ok == 0; ok = db_next(abbrev_slot_, &a))
                abbrevs_.emplace(std::string(a.abbrev, 5), a);
        if (index_slot_ >= 0)
            for (const IndexedSet& s : indexed_sets(index_slot_))
                sets_.emplace(set_key(s.entry.year, std::string(s.entry.abbrev, 5)), s.entry);
        for (auto& [k, known] : abbrevs_) folded_abbrevs_[csv_lower(k)].push_back(&known);
        for (auto& [k, e] : sets_) folded_sets_[folded_set_key(k)].push_back(&e);
        if (!learn_history(rows)) return false;
        // A dry run reads the history too, to tell a guide of a day gone by.
        if (int r = history_begin(t_.dir); r != 0) {
            // No price is changed without its history.
            tool_error(t_, "cannot read %s%s: %s; nothing imported", t_.dir.c_str(), HISTORY_FILE,
                       history_refusal(r).c_str());
            return false;
        }
        // No detail is written without the file it goes to.
        if (int r = with_details_ ? details_begin(t_.dir) : 0; r != 0) {
            tool_error(t_, "cannot read %s%s: %s; nothing imported", t_.dir.c_str(), DETAILS_FILE,
                       details_refusal(r).c_str());
            return false;
        }
        return true;
    }

    // FABRV.DAT and DIRINDEX.DAT, where they are missing in a real run, are
    // made by the run's first commit, with the records it adds: the folder
    // then holds them from that commit on, or nothing.
    void make_catalogue()
    {
        if (dry_run_) return;
        abbrev_pending_ = abbrev_slot_ == -2;
        index_pending_ = index_slot_ == -2;
    }

    // Adds a record to FABRV.DAT or DIRINDEX.DAT in the open transaction.
    bool insert_abbrev(const AbbrevRec& a)
    {
        if (!abbrev_pending_) return db_insert(abbrev_slot_, &a) == 0;
        new_abbrevs_.push_back(a);
        return true;
    }
    bool insert_entry(const DirEntry& e)
    {
        if (!index_pending_) return db_insert(index_slot_, &e) == 0;
        new_entries_.push_back(e);
        return true;
    }

    // Commits the open transaction, the missing catalogue files made in
    // it, and opens those; false when it is not committed (rolled back).
    bool commit()
    {
        bool ok = make_file(abbrev_pending_, abbrev_def(), "FABRV.DAT", new_abbrevs_) &&
                  make_file(index_pending_, dir_def(), "DIRINDEX.DAT", new_entries_) && db_commit() == 0;
        new_abbrevs_.clear();
        new_entries_.clear();
        if (!ok) {
            if (db_in_transaction()) db_rollback();
            return false;
        }
        for (auto [pending, slot, base, name] : {std::tuple{&abbrev_pending_, &abbrev_slot_, abbrev_def(), "FABRV.DAT"},
                                                 std::tuple{&index_pending_, &index_slot_, dir_def(), "DIRINDEX.DAT"}}) {
            if (!*pending) continue;
            *pending = false;
            *slot = open_there(base, name);
            if (*slot < 0) made_unopened_ = true;
        }
        return true;
    }
    void rollback()
    {
        new_abbrevs_.clear();
        new_entries_.clear();
        if (db_in_transaction()) db_rollback();
    }

    // The companies, then the sets, in the run's transaction; its last
    // part committed.
    void run(const std::vector<Row>& rows, std::vector<SetGroup>& groups)
    {
        begin_part();
        if (import_companies(rows)) {
            resolve(groups);
            for (const SetGroup& g : groups) import_set(g);
        }
        end_part(true);
    }

    // Refuses the rows whose printed number gives the key of a card of
    // the collection that has another printed number, and takes them out
    // of their sets.
    void refuse_collisions(std::vector<SetGroup>& groups, std::vector<Refusal>& refused)
    {
        if (!with_details_) return;
        std::map<std::string, int> spellings;
        for (const SetGroup& g : groups) ++spellings[folded_set_key(set_key(g.entry.year, std::string(g.entry.abbrev, 5)))];
        for (SetGroup& g : groups) {
            std::string key = set_key(g.entry.year, std::string(g.entry.abbrev, 5));
            const DirEntry* e = match(sets_, folded_sets_, key, folded_set_key(key), spellings);
            if (!e) continue;
            std::erase_if(g.rows, [&](const Row& r) {
                DetailRec d;
                if (!r.derived || !details_find(*e, r.card, d)) return false;
                std::string there = detail_get(d, DetailField::printed_number);
                if (there.empty() || there == r.printed) return false;
                refused.push_back({r.line, "the printed number " + r.printed + " gives " + card_words(r.card) +
                                               ", which the collection holds with the printed number " + there});
                return true;
            });
        }
    }

    // The companies of the CSV that the collection lacks, before the sets
    // that may name them; false when they cannot be written.
    bool import_companies(const std::vector<Row>& rows)
    {
        std::vector<const Row*> fresh;
        std::map<std::string, int> seen;
        for (const Row& r : rows) {
            if (r.kind != Row::company) continue;
            std::string abbrev(r.abbrev, 5);
            if (abbrevs_.count(abbrev) || seen.count(abbrev)) continue;
            seen[abbrev] = r.line;
            fresh.push_back(&r);
        }
        if (fresh.empty()) return true;
        bool ok = dry_run_ || db_in_transaction();
        for (const Row* r : fresh) {
            AbbrevRec a{};
            std::memcpy(a.abbrev, r->abbrev, 5);
            std::memcpy(a.name, r->set_name, sizeof a.name);
            ok = ok && (dry_run_ || insert_abbrev(a));
            auto [it, added] = abbrevs_.emplace(std::string(a.abbrev, 5), a);
            folded_abbrevs_[csv_lower(it->first)].push_back(&it->second);
            part_.lines += std::string(dry_run_ ? "would add " : "added ") + "company " +
                           utf8_of_field(a.abbrev, 5) + " " + utf8_of_field(a.name, 26) + "\n";
            say_notes(r->line, r->set_notes);
            part_.what.push_back("company " + utf8_of_field(a.abbrev, 5));
        }
        part_.rows += static_cast<int>(fresh.size());
        part_.tally.abbrevs += static_cast<int>(fresh.size());
        if (!ok) end_part(false);
        return ok;
    }

    // What the texts of a row were stored as, one line each, said with its part.
    void say_notes(int line, const std::vector<std::string>& notes)
    {
        for (const std::string& note : notes)
            part_.lines += "line " + std::to_string(line) + ": " + (dry_run_ ? "(would be) " : "") + note + "\n";
    }

    // Where each set of the CSV stands: a set of the collection (its entry
    // as indexed) or a new one, which takes the spelling of an abbreviation
    // that is there; and the path of its card data file.
    void resolve(std::vector<SetGroup>& groups)
    {
        std::map<std::string, int> set_spellings, abbrev_spellings;
        std::map<std::string, bool> abbrev_seen;
        for (const SetGroup& g : groups) {
            std::string abbrev(g.entry.abbrev, 5);
            ++set_spellings[folded_set_key(set_key(g.entry.year, abbrev))];
            if (!abbrev_seen[abbrev]) ++abbrev_spellings[csv_lower(abbrev)];
            abbrev_seen[abbrev] = true;
        }
        for (SetGroup& g : groups) {
            std::string abbrev(g.entry.abbrev, 5);
            std::string key = set_key(g.entry.year, abbrev);
            if (const DirEntry* e = match(sets_, folded_sets_, key, folded_set_key(key), set_spellings)) {
                g.entry = *e;
                g.indexed = true;
            } else if (const AbbrevRec* a =
                           match(abbrevs_, folded_abbrevs_, abbrev, csv_lower(abbrev), abbrev_spellings)) {
                std::memcpy(g.entry.abbrev, a->abbrev, 5);  // the set takes the abbreviation's spelling
            }
            char name[DB_NAME_SIZE];
            if (card_file_name(name, sizeof name, g.entry) == 0) g.path = name;
        }
    }

    // The changes of one set, made in the run's transaction (a real run)
    // or counted (a dry run); its line printed once its part is committed.
    void import_set(const SetGroup& g)
    {
        Tally& n = n_;
        std::string shown = csv_year_text(g.entry.year) + " " + utf8_of_field(g.entry.abbrev, 5) + " " +
                            utf8_of_field(g.entry.name, 26);
        if (failed_) {
            n.unwritten += static_cast<int>(g.rows.size());
            return;
        }
        // A full part, or one that makes this set's file already (another
        // spelling of it), is committed first.
        if (part_.rows >= kMostRowsPerPart || part_.made.count(g.path)) {
            end_part(true);
            begin_part();
        }
        if (g.path.empty()) {
            tool_error(t_, "set %s: its abbreviation cannot stand in a file name; %zu row%s not imported",
                       shown.c_str(), g.rows.size(), plural(static_cast<int>(g.rows.size())));
            n.unwritten += static_cast<int>(g.rows.size());
            return;
        }
        struct stat st;
        bool file_there = stat(g.path.c_str(), &st) == 0;
        if (g.indexed && !file_there) {
            tool_error(t_, "set %s: no card data file %s; the %zu row%s of the set not imported", shown.c_str(),
                       g.path.c_str(), g.rows.size(), plural(static_cast<int>(g.rows.size())));
            n.unwritten += static_cast<int>(g.rows.size());
            return;
        }
        int slot = -1;
        if (file_there) {
            slot = cards_.slot(g.path);
            if (slot < 0) {
                tool_error(t_, "cannot open %s: %s; the %zu row%s of set %s not imported", g.path.c_str(),
                           refusal(slot).c_str(), g.rows.size(), plural(static_cast<int>(g.rows.size())),
                           shown.c_str());
                n.unwritten += static_cast<int>(g.rows.size());
                return;
            }
        }
        Tally s;
        bool ok = true;
        bool kept = false;  // an unindexed file's cards kept in the new set
        std::string abbrev(g.entry.abbrev, 5);
        bool new_abbrev = !g.indexed && !abbrevs_.count(abbrev);
        if (!dry_run_ && !db_in_transaction()) ok = false;
        if (ok && !g.indexed) {
            // The set as Add New Set makes it: the abbreviation, the index
            // entry and the card data file with its header record.
            CardRec header, old;
            card_make_header(header, g.entry);
            AbbrevRec a{};
            if (new_abbrev) {
                // Named as the set that brings it, as the list would fill the set.
                std::memcpy(a.abbrev, g.entry.abbrev, 5);
                std::memcpy(a.name, g.entry.name, sizeof a.name);
                ok = dry_run_ || insert_abbrev(a);
                s.abbrevs = 1;
            }
            if (ok && slot >= 0) {
                kept = db_count(slot) > 1;
                if (!dry_run_)
                    ok = db_find(slot, &header, &old) == 0 ? db_update(slot, &header) == 0
                                                           : db_insert(slot, &header) == 0;
            } else if (ok) {
                // A new card data file is made with its header record and all
                // its cards, in key order, in the set's transaction.
                std::vector<CardRec> recs{header};
                for (const Row& r : g.rows) recs.push_back(r.card);
                std::sort(recs.begin() + 1, recs.end(),
                          [](const CardRec& x, const CardRec& y) { return std::memcmp(&x, &y, 4) < 0; });
                ok = dry_run_ ||
                     db_create_with(def_named(card_def(), g.path), recs.data(), static_cast<int>(recs.size())) == 0;
                part_.made.insert(g.path);
                s.added = static_cast<int>(g.rows.size());
                if (ok && !dry_run_)
                    for (const Row& r : g.rows) {
                        note_new(g.entry, r.card);
                        note_details(g.entry, r.card, r);
                    }
            }
            ok = ok && (dry_run_ || insert_entry(g.entry));
            s.sets = 1;
        }
        std::vector<const Row*> added;  // the rows whose texts are stored
        if (!g.indexed && slot < 0)
            for (const Row& r : g.rows) added.push_back(&r);
        for (const Row& r : g.rows) {
            if (!ok || (!g.indexed && slot < 0)) break;  // a new file holds them already
            CardRec found;
            if (slot < 0 || db_find(slot, &r.card, &found) != 0) {
                ok = dry_run_ || db_insert(slot, &r.card) == 0;
                if (ok && !dry_run_) note_new(g.entry, r.card);
                note_details(g.entry, r.card, r);
                added.push_back(&r);
                ++s.added;
            } else if (CardRec was = found;
                       // Both are asked, so the details are noted whatever the card does.
                       static_cast<int>(update_card(r, found)) + static_cast<int>(note_details(g.entry, found, r)) > 0) {
                bool repriced = std::memcmp(was.price, found.price, sizeof was.price) != 0;
                bool past = repriced && history_latest(g.entry, was) > day_;
                if (past) {
                    // Prices of a day gone by go to the history only; those
                    // of the later day stay on the card.
                    float given[3];
                    for (int k = 0; k < 3; ++k) given[k] = r.price_given[k] ? card_price(r.card, k) : -1.0f;
                    if (!dry_run_) history_note_past(g.entry, was, given, day_);
                    std::memcpy(found.price, was.price, sizeof was.price);
                    ++s.past;
                }
                bool write = std::memcmp(&was, &found, sizeof was) != 0;  // not when only its details change
                ok = dry_run_ || !write || db_update(slot, &found) == 0;
                if (ok && !dry_run_ && repriced && !past) history_note(g.entry, was, found, day_);
                ++s.changed;
            } else {
                ++s.unchanged;
            }
        }
        part_.what.push_back("set " + shown + " (" + g.path + ")");
        part_.rows += static_cast<int>(g.rows.size());
        if (!ok) {
            end_part(false);
            return;
        }
        if (new_abbrev) abbrevs_.emplace(abbrev, AbbrevRec{});
        part_.tally.add_done(s);
        const char* verb =
            dry_run_ ? (g.indexed ? "would change set " : "would add set ") : (g.indexed ? "set " : "added set ");
        std::string past = s.past
                               ? "; the prices of " + std::to_string(s.past) + " card" + plural(s.past) + " kept for " +
                                     history_day_text(day_) + " in the history only, a later day's stay in force"
                               : "";
        part_.lines += verb + shown + ": " + std::to_string(s.added) + " card" + plural(s.added) + " added, " +
                       std::to_string(s.changed) + " changed, " + std::to_string(s.unchanged) + " unchanged" +
                       (kept ? "; the cards of its card data file are kept" : "") + past + "\n";
        if (!g.indexed && !g.notes.empty()) say_notes(g.line, g.notes);
        for (const Row* r : added) say_notes(r->line, r->notes);
    }

    void close_all()
    {
        if (made_unopened_) unsettled = true;
        cards_.close_all();
        if (cards_.unsettled) unsettled = true;
        if (abbrev_slot_ >= 0) db_close(abbrev_slot_);
        if (index_slot_ >= 0) db_close(index_slot_);
        abbrev_slot_ = index_slot_ = -2;
        if (!tool_end_history(t_)) unsettled = true;
        if (details_end() != 0) {
            tool_error(t_, "cannot bring %s%s up to date (%s); its changes stay in %s and are applied when it is next opened",
                       t_.dir.c_str(), DETAILS_FILE, std::strerror(db_errno() ? db_errno() : EIO), DB_LOG_NAME);
            unsettled = true;
        }
    }
    bool unsettled = false;  // the history was not brought up to date

private:
    // A new card's prices start its history (it has none from before).
    // A card whose history (restored before it) already ends in these
    // prices needs no entry.
    void note_new(const DirEntry& set, const CardRec& card)
    {
        if (auto it = in_history_.find(folded_card(history_card(set.year, set.abbrev, card)));
            it != in_history_.end() && std::memcmp(it->second.data(), card.price, sizeof card.price) == 0)
            return;
        for (int k = 0; k < 3; ++k)
            if (card_price(card, k) != 0.0f) {
                history_note(set, card, card, day_, true);
                return;
            }
    }

    // The details a row gives set on the card's (none yet for a card that
    // is added), noted in a real run; whether they change.
    bool note_details(const DirEntry& set, const CardRec& card, const Row& r)
    {
        if (r.details.empty() && r.full_from_player.empty()) return false;
        DetailRec d;
        details_find(set, card, d);
        DetailRec was = d;
        for (const auto& [f, v] : r.details) detail_set(d, f, v);
        // A full name the card has (typed, say) is not replaced by the row's player.
        if (!r.full_from_player.empty() && detail_text(d, DetailField::full_name).empty())
            detail_set(d, DetailField::full_name, r.full_from_player);
        bool changed = std::memcmp(&d, &was, sizeof d) != 0;
        if (changed && !dry_run_) details_note(d);
        return changed;
    }

    // A history card key with its abbreviation in lower case.
    static std::string folded_card(std::string key)
    {
        for (size_t i = 1; i < 6; ++i)
            if (key[i] >= 'A' && key[i] <= 'Z') key[i] = static_cast<char>(key[i] - 'A' + 'a');
        return key;
    }

    // The last prices the history gives each card of the rows (their
    // abbreviations matched without regard to case): one pass.
    bool learn_history(const std::vector<Row>& rows)
    {
        if (!history_present(t_.dir)) return true;
        std::map<std::string, std::array<uint8_t, 12>> wanted;
        for (const Row& r : rows)
            if (r.kind == Row::a_card) wanted[folded_card(history_card(r.year, r.abbrev, r.card))];
        if (wanted.empty()) return true;
        int slot = tool_open_history(t_);
        if (slot == -2) return false;
        if (slot < 0) return true;
        history_scan(slot, {}, [&](int, const HistoryRec& rec) {
            if (rec.kind != HISTORY_KIND_PRICE) return;
            if (auto it = wanted.find(folded_card(history_card(rec))); it != wanted.end()) {
                std::memcpy(it->second.data(), rec.price, sizeof rec.price);
                in_history_[it->first] = it->second;
            }
        });
        db_close(slot);
        return true;
    }

    // Opens the next part of the run's transaction; a failure to is found
    // by the set that would write in it.
    void begin_part()
    {
        if (!dry_run_ && !failed_) db_begin();
    }

    // Ends the part: commits it, with the history and the details its sets
    // noted, and prints what its sets did; when a write failed (ok false)
    // or the commit does, rolls it back and says so, and no row after it
    // is imported.
    void end_part(bool ok)
    {
        if (failed_) {
            n_.unwritten += part_.rows;
            part_ = Part{};
            return;
        }
        if (!dry_run_) {
            if (ok && history_pending()) ok = history_write() == 0;
            if (ok && details_pending()) ok = details_write() == 0;
            ok = ok ? commit() : (rollback(), false);
            ok ? history_kept() : history_dropped();
            ok ? details_kept() : details_dropped();
        }
        if (ok) {
            std::fputs(part_.lines.c_str(), t_.out);
            n_.add_done(part_.tally);
        } else {
            std::string what;
            for (const std::string& w : part_.what) what += (what.empty() ? "" : ", ") + w;
            tool_error(t_, "cannot write the changes of %s: %s; none of them is made, and no row after them is imported",
                       what.empty() ? t_.dir.c_str() : what.c_str(), std::strerror(db_errno() ? db_errno() : EIO));
            n_.unwritten += part_.rows;
            failed_ = true;
        }
        part_ = Part{};
    }

    // Makes a missing catalogue file in the open transaction, holding recs
    // (in key order: the key leads the record).
    template <typename Rec>
    bool make_file(bool pending, const DbDef& base, const char* name, std::vector<Rec>& recs)
    {
        if (!pending) return true;
        std::sort(recs.begin(), recs.end(), [&](const Rec& x, const Rec& y) {
            return std::memcmp(&x, &y, static_cast<size_t>(base.key_length)) < 0;
        });
        DbDef def = def_named(base, t_.dir + name);
        if (db_create_with(def, recs.data(), static_cast<int>(recs.size())) == 0) return true;
        tool_error(t_, "cannot create %s: %s", def.name, std::strerror(db_errno() ? db_errno() : EIO));
        return false;
    }

    // The slot of a file of the folder; -2 when it is missing; -1 when it
    // cannot be opened.
    int open_there(const DbDef& base, const char* name)
    {
        DbDef def = def_named(base, t_.dir + name);
        struct stat st;
        if (stat(def.name, &st) != 0 && errno == ENOENT) return -2;
        int s = db_open(def);
        if (s < 0) {
            tool_error(t_, "cannot open %s: %s", def.name, refusal(s).c_str());
            return -1;
        }
        return s;
    }

    // What a part of the run's transaction did, said once it is committed.
    struct Part {
        std::string lines;              // its lines of standard output
        std::vector<std::string> what;  // its companies and sets, for a failure
        std::set<std::string> made;     // the card data files it makes
        Tally tally;
        int rows = 0;
    };

    VlmTool& t_;
    bool dry_run_;
    uint32_t day_;
    Tally& n_;
    Part part_;
    bool failed_ = false;  // a part could not be written: the run stops
    int abbrev_slot_ = -2, index_slot_ = -2;
    bool abbrev_pending_ = false, index_pending_ = false;  // missing: made by the next commit
    std::vector<AbbrevRec> new_abbrevs_;                   // their records in the open transaction
    std::vector<DirEntry> new_entries_;
    bool made_unopened_ = false;  // made, yet could not be opened again
    bool with_details_ = false;  // a row gives details: they are taken
    std::map<std::string, AbbrevRec> abbrevs_;
    std::map<std::string, DirEntry> sets_;
    std::map<std::string, std::vector<const AbbrevRec*>> folded_abbrevs_;
    std::map<std::string, std::vector<const DirEntry*>> folded_sets_;
    std::map<std::string, std::array<uint8_t, 12>> in_history_;  // by folded_card
    // Card data files of sets that are there; when the store can hold no
    // more, the part is committed.
    CardFiles cards_{t_,
                     [this] {
                         end_part(true);
                         begin_part();
                     },
                     false};
};

int import(VlmTool& t, const std::string& csv_path, const std::string& text, const CsvFlags& flags)
{
    bool dry_run = flags.dry_run, strict = flags.strict;
    std::vector<CsvRow> csv = csv_parse(text);
    if (csv.empty()) {
        tool_error(t, "%s: no rows, not even a header row; nothing imported", csv_path.c_str());
        return TOOL_FAULTS;
    }
    if (CsvLayout h = csv_layout(csv[0], {}); h.header && h.fault.empty() && (h.has(CsvColumn::date) || h.has(CsvColumn::kind)))
        return tool_import_history(t, csv_path, csv, flags);
    std::vector<Row> rows;
    std::vector<Refusal> refused;
    size_t given = 0;
    if (!import_rows(t, csv_path, csv, rows, refused, given)) return TOOL_FAULTS;
    bool with_details = std::any_of(rows.begin(), rows.end(),
                                    [](const Row& r) { return !r.details.empty() || !r.full_from_player.empty(); });
    std::vector<SetGroup> groups = group(rows, refused);
    Tally n;
    auto say_refused = [&](size_t from) {
        std::stable_sort(refused.begin() + static_cast<std::ptrdiff_t>(from), refused.end(),
                         [](const Refusal& a, const Refusal& b) { return a.line < b.line; });
        for (size_t i = from; i < refused.size(); ++i)
            tool_error(t, "%s: line %d: row refused: %s", csv_path.c_str(), refused[i].line, refused[i].why.c_str());
        n.refused = static_cast<int>(refused.size());
        if (!strict || n.refused == 0) return false;
        std::fprintf(t.out, "nothing imported: %d row%s refused (--strict)\n", n.refused, plural(n.refused));
        return true;
    };
    if (say_refused(0)) return TOOL_FAULTS;
    Importer importer(t, dry_run, flags.day, n);
    // A header alone (the export of an empty collection) makes the
    // catalogue's files, as the collection had them.
    bool catalogue = !rows.empty() || given == 0;
    if (catalogue && !importer.open_catalogue(rows, with_details)) return TOOL_FAULTS;
    // Keys that printed numbers give, refused when the collection holds
    // them with another printed number.
    size_t first_there = refused.size();
    importer.refuse_collisions(groups, refused);
    if (say_refused(first_there)) return TOOL_FAULTS;
    if (catalogue) importer.make_catalogue();
    importer.run(rows, groups);
    rows.clear();
    importer.close_all();
    const char* verb = dry_run ? "would add " : "added ";
    std::fprintf(t.out, "%s%d abbreviation%s, %d set%s, %d card%s; %d card%s %s, %d unchanged; %d row%s refused\n",
                 verb, n.abbrevs, plural(n.abbrevs), n.sets, plural(n.sets), n.added, plural(n.added), n.changed,
                 plural(n.changed), dry_run ? "would change" : "changed", n.unchanged, n.refused, plural(n.refused));
    if (n.unwritten)
        std::fprintf(t.out, "%d row%s not imported: a set could not be written\n", n.unwritten, plural(n.unwritten));
    if (given == 0) std::fprintf(t.out, "%s holds no rows after its header row\n", csv_path.c_str());
    bool none_used = given > 0 && static_cast<int>(given) <= n.refused + n.unwritten;
    if (none_used) std::fprintf(t.out, "no row of %s could be used\n", csv_path.c_str());
    return n.refused || n.unwritten || importer.unsettled || none_used ? TOOL_FAULTS : TOOL_OK;
}

}  // namespace

const ToolCommand tool_import_command = {
    "import",
    "[--dry-run] [--strict] CSV [DIR]",
    "add the sets and cards of CSV rows,\nset their prices and quantities",
    kHelp,
    {{"dry-run"}, {"strict"}, {"date", "YYYY-MM-DD"}},
    {ToolOperand::file},
    {ToolOperand::folder},
    [](VlmTool& t, const ToolArgs& args) { return tool_csv_command(t, args, import); }};

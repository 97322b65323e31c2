// vlmtool import-prices: book prices from CSV rows set on the cards of the
// collection that they name.
#include "tool/vlmtool.h"
#include "tool/csv.h"
#include "tool/internal.h"

#include "model/history.h"
#include "store/db.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kHelp =
    "Sets the book prices of the cards of the collection in DIR from the rows of\n"
    "CSV: year (91 or 1991 for 1991, 2024 for 2024), abbreviation, card number,\n"
    "type and up to three prices (Mint, Near Mint, Very Good), or the columns\n"
    "that a first row names, as the export writes them. Prices are 0 to\n"
    "99999.99; an empty price is left as it is; quantities never change; a row\n"
    "without a card number and prices (a set or a company of the export) is\n"
    "passed over. Every change is kept with its date in the price history\n"
    "(PRICEHIS.HIS).\n"
    "  --dry-run   print what would change and change nothing\n"
    "  --strict    change nothing when any row is malformed\n"
    "  --date D    the date of the prices, YYYY-MM-DD (default: today)\n";

const char* const kConditions[3] = {"Mint", "Near Mint", "Very Good"};

struct PriceRow {
    int line;
    uint8_t year;
    std::string abbrev;  // 5 characters, code page 437
    uint16_t number;
    std::string type;  // 2 characters
    float prices[3];   // < 0: not given, left as it is
};

struct Tally {
    int changed = 0, unchanged = 0, missing = 0, malformed = 0, unwritten = 0, unopened = 0, unsettled = 0;
    int past = 0;  // prices of a day before the card's latest, kept in the history only
};

// The columns of a row without a header row.
const std::vector<CsvColumn> kOrder = {CsvColumn::year,       CsvColumn::abbreviation,    CsvColumn::number,
                                       CsvColumn::type,       CsvColumn::price_mint,      CsvColumn::price_near_mint,
                                       CsvColumn::price_very_good};
const CsvColumn kPrices[3] = {CsvColumn::price_mint, CsvColumn::price_near_mint, CsvColumn::price_very_good};

// A first row that names a "year" column names its columns (any case), so an
// export file can be read back; false, with the reason on err, when it lacks
// one that is needed.
bool header_columns(VlmTool& t, const std::string& csv_path, const CsvRow& row, CsvLayout& cols)
{
    cols = csv_layout(row, kOrder);
    std::string why = cols.fault.empty() && cols.has(CsvColumn::kind)
                          ? "the header row is that of a price history, which vlmtool import reads (with the entries' "
                            "dates); nothing imported"
                          : cols.refusal({CsvColumn::abbreviation, CsvColumn::number, CsvColumn::type});
    if (why.empty()) return true;
    tool_error(t, "%s: line %d: %s", csv_path.c_str(), row.line, why.c_str());
    return false;
}

// The rows of the CSV; a malformed one is reported on err and counted.
bool price_rows(VlmTool& t, const std::string& csv_path, const std::string& text, std::vector<PriceRow>& rows,
                int& malformed, int& given)
{
    std::vector<CsvRow> csv = csv_parse(text);
    CsvLayout cols;
    if (!csv.empty() && !header_columns(t, csv_path, csv[0], cols)) return false;
    for (size_t r = cols.header ? 1 : 0; r < csv.size(); ++r) {
        const CsvRow& row = csv[r];
        auto field = [&](CsvColumn c) -> const std::string& { return csv_cell(row, cols[c]); };
        // A set without cards or a company, as the export writes them: no price to set.
        if (row.ok && field(CsvColumn::number).empty() && field(kPrices[0]).empty() && field(kPrices[1]).empty() &&
            field(kPrices[2]).empty())
            continue;
        ++given;
        // A text cell as code page 437, and what it was read as when a
        // letter had to be its nearest.
        auto cell_text = [&](CsvColumn col, const char* what) {
            bool near = false;
            std::string out;
            if (!csv_text(field(col), 64, out, near)) out.assign(1, '\x01');  // a control character: refused below
            if (near)
                std::fprintf(t.out, "line %d: the %s %s is read as %s\n", row.line, what,
                             csv_unguard(field(col)).c_str(), csv_utf8(out).c_str());
            return out;
        };
        auto bad = [&](const char* why) {
            tool_error(t, "%s: line %d: malformed row: %s", csv_path.c_str(), row.line, why);
            ++malformed;
        };
        PriceRow p{row.line, 0, "", 0, "", {-1, -1, -1}};
        long v;
        if (!row.ok) {
            bad("a quoted field is not closed properly");
            continue;
        }
        if (!csv_year(field(CsvColumn::year), p.year)) {
            bad("the year is not 0 to 99 (1900-1999) or 1900 to 2099");
            continue;
        }
        p.abbrev = cell_text(CsvColumn::abbreviation, "abbreviation");
        if (p.abbrev.empty() || p.abbrev.size() > 5 || p.abbrev == "\x01") {
            bad("the abbreviation is not 1 to 5 characters");
            continue;
        }
        p.abbrev.resize(5, '_');
        if (!csv_whole_number(field(CsvColumn::number), 0, 65535, v)) {
            bad("the card number is not a number from 0 to 65535");
            continue;
        }
        p.number = static_cast<uint16_t>(v);
        p.type = cell_text(CsvColumn::type, "type");
        if (p.type.size() > 2 || p.type == "\x01") {
            bad("the type is longer than 2 characters");
            continue;
        }
        p.type.resize(2, ' ');
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
            const std::string& s = field(kPrices[k]);
            if (!s.empty() && !csv_price(s, p.prices[k])) ok = false;
        }
        if (!ok) {
            bad("a price is not a decimal number from 0 to 99999.99 (to the cent)");
            continue;
        }
        rows.push_back(p);
    }
    return true;
}

// The sets of the index by year and abbreviation, matched exactly or else
// without regard to case.
class SetFinder {
public:
    explicit SetFinder(std::vector<IndexedSet> sets) : sets_(std::move(sets))
    {
        for (size_t i = 0; i < sets_.size(); ++i) {
            exact_.emplace(key(sets_[i].entry.year, std::string(sets_[i].entry.abbrev, 5)), i);
            folded_[key(sets_[i].entry.year, csv_lower(std::string(sets_[i].entry.abbrev, 5)))].push_back(i);
        }
    }
    // The set, or nullptr; ambiguous when the abbreviation matches several
    // sets that differ only in case.
    const IndexedSet* find(uint8_t year, const std::string& abbrev, bool& ambiguous) const
    {
        ambiguous = false;
        if (auto it = exact_.find(key(year, abbrev)); it != exact_.end()) return &sets_[it->second];
        auto it = folded_.find(key(year, csv_lower(abbrev)));
        if (it == folded_.end()) return nullptr;
        ambiguous = it->second.size() > 1;
        return ambiguous ? nullptr : &sets_[it->second.front()];
    }

private:
    static std::string key(uint8_t year, const std::string& abbrev)
    {
        return std::string(1, static_cast<char>(year)) + abbrev;
    }
    std::vector<IndexedSet> sets_;
    std::map<std::string, size_t> exact_;
    std::map<std::string, std::vector<size_t>> folded_;
};

// The rows of one transaction: what they print waits for its commit, so
// that "changed" is said only of a change that is on disk.
struct Batch {
    struct Line {
        bool change;
        std::string text;
    };
    std::vector<Line> lines;
    std::set<std::string> paths;
    int changes = 0;
    int past = 0;
};

// The new prices of a row set on a card; the changes in words ("" for none).
std::string set_prices(const PriceRow& r, const CardRec& found, CardRec& updated)
{
    updated = found;
    std::string what;
    for (int k = 0; k < 3; ++k) {
        float was = card_price(found, k), now = r.prices[k];
        if (now < 0 || std::fabs(static_cast<double>(was) - now) < 0.005) continue;
        card_set_price(updated, k, now);
        char buf[96];
        std::snprintf(buf, sizeof buf, " %s %.2f -> %.2f", kConditions[k], was, now);
        what += buf;
    }
    return what;
}

// The per-card write loop: every row's card looked up, and its new prices
// written; the run is one transaction, whatever the number of card data
// files, committed in parts only past kMostPerCommit changes (what one log
// entry holds) or when the store holds its most files (printed only, with
// dry_run).
// About 90 bytes of log entry each (the card, its history entry): a part stays far under DB_MAX_ENTRY.
constexpr int kMostPerCommit = 200000;

void write_prices(VlmTool& t, const std::vector<PriceRow>& rows, const SetFinder& sets, bool dry_run, uint32_t day,
                  Tally& n)
{
    Batch batch;
    auto say = [&](bool change, const std::string& text) { batch.lines.push_back({change, text}); };
    auto commit = [&] {
        // The history with the batch's changes is written in its transaction.
        bool with_history = history_pending();
        bool ok = dry_run || ((!with_history || history_write() == 0) && db_commit() == 0);
        if (!dry_run && !ok) db_rollback();  // after a failed history_write; harmless after a failed commit
        if (!dry_run) ok ? history_kept() : history_dropped();
        if (!ok) {
            std::string files;
            for (const auto& p : batch.paths) files += (files.empty() ? "" : ", ") + p;
            if (with_history) files += (files.empty() ? "" : ", ") + t.dir + HISTORY_FILE;
            tool_error(t, "cannot write %s: %s", files.c_str(), std::strerror(db_errno() ? db_errno() : EIO));
            n.unwritten += batch.changes + batch.past;
        } else {
            n.changed += batch.changes;
            n.past += batch.past;
        }
        for (const auto& l : batch.lines)
            if (ok || !l.change) std::fputs(l.text.c_str(), t.out);
        batch = Batch{};
        if (!dry_run) db_begin();
    };
    if (!dry_run) db_begin();
    CardFiles files(t, commit);
    for (const PriceRow& r : rows) {
        std::string shown = csv_year_text(r.year) + " " + utf8_of_field(r.abbrev.data(), 5);
        bool ambiguous = false;
        const IndexedSet* set = sets.find(r.year, r.abbrev, ambiguous);
        if (ambiguous) {
            say(false, "line " + std::to_string(r.line) + ": " + shown +
                           " names more than one set (their abbreviations differ only in case)\n");
            ++n.missing;
            continue;
        }
        int slot = set && !set->name.empty() ? files.slot(set->path) : -1;
        if (set && !set->name.empty() && slot < 0) {
            ++n.unopened;
            continue;
        }
        if (set) shown = csv_year_text(r.year) + " " + utf8_of_field(set->entry.abbrev, 5);
        shown += ' ';
        shown += std::to_string(r.number);
        shown += " \"";
        shown += utf8_of_field(r.type.data(), 2);
        shown += '"';
        CardRec key{}, found, updated;
        card_set_number(key, r.number);
        std::memcpy(key.type, r.type.data(), 2);
        if (slot < 0 || db_find(slot, &key, &found) != 0) {
            say(false, "line " + std::to_string(r.line) + ": no card " + shown + " in the collection\n");
            ++n.missing;
            continue;
        }
        if (uint32_t later = history_latest(set->entry, found); later > day) {
            // A guide of a day gone by: its prices go to the history, and
            // those of the later day stay in force.
            std::string what;
            for (int k = 0; k < 3; ++k) {
                if (r.prices[k] < 0) continue;
                char buf[64];
                std::snprintf(buf, sizeof buf, " %s %.2f", kConditions[k], r.prices[k]);
                what += buf;
            }
            if (what.empty()) {
                ++n.unchanged;
                continue;
            }
            if (!dry_run) history_note_past(set->entry, found, r.prices, day);
            say(true, std::string(dry_run ? "would keep " : "kept ") + shown + " for " + history_day_text(day) +
                          " in the history:" + what + "; those of " + history_day_text(later) + " stay in force\n");
            batch.paths.insert(set->path);
            ++batch.past;
            continue;
        }
        std::string what = set_prices(r, found, updated);
        if (what.empty()) {
            ++n.unchanged;
            continue;
        }
        if (!dry_run && db_update(slot, &updated) != 0) {
            tool_error(t, "cannot write %s: %s", set->path.c_str(), std::strerror(db_errno() ? db_errno() : EIO));
            ++n.unwritten;
            continue;
        }
        if (!dry_run) history_note(set->entry, found, updated, day);
        say(true, std::string(dry_run ? "would change " : "changed ") + shown + ":" + what + "\n");
        batch.paths.insert(set->path);
        if (++batch.changes + batch.past >= kMostPerCommit && !dry_run) commit();
    }
    commit();
    if (!dry_run) db_rollback();  // the empty one commit() began
    files.close_all();            // their checkpoint, here rather than in a destructor
    n.unsettled = files.unsettled + (tool_end_history(t) ? 0 : 1);
}

const char* plural(int n)
{
    return n == 1 ? "" : "s";
}

int import_prices(VlmTool& t, const std::string& csv_path, const std::string& text, const CsvFlags& flags)
{
    bool dry_run = flags.dry_run, strict = flags.strict;
    uint32_t day = flags.day;
    std::vector<PriceRow> rows;
    Tally n;
    int given = 0;
    if (!price_rows(t, csv_path, text, rows, n.malformed, given)) return TOOL_FAULTS;
    if (strict && n.malformed > 0) {
        std::fprintf(t.out, "0 cards changed: %d malformed row%s, nothing imported (--strict)\n", n.malformed,
                     plural(n.malformed));
        return TOOL_FAULTS;
    }
    int index = tool_open_index(t);
    if (index < 0) return TOOL_FAULTS;
    // A dry run reads the history too, to tell a guide of a day gone by.
    if (int r = history_begin(t.dir); r != 0) {
        // No price is changed without its history.
        tool_error(t, "cannot read %s%s: %s; no price changed", t.dir.c_str(), HISTORY_FILE,
                   history_refusal(r).c_str());
        db_close(index);
        return TOOL_FAULTS;
    }
    SetFinder sets(indexed_sets(index));
    db_close(index);
    write_prices(t, rows, sets, dry_run, day, n);
    std::fprintf(t.out, "%d card%s %s, %d unchanged, %d not in the collection, %d malformed row%s\n", n.changed,
                 plural(n.changed), dry_run ? "would change" : "changed", n.unchanged, n.missing, n.malformed,
                 plural(n.malformed));
    if (n.past)
        std::fprintf(t.out, "%d card%s %s prices of %s in the history only: they have prices of a later day\n", n.past,
                     plural(n.past), dry_run ? "would keep" : "kept", history_day_text(day).c_str());
    if (n.unwritten) std::fprintf(t.out, "%d card%s could not be written\n", n.unwritten, plural(n.unwritten));
    if (n.unopened)
        std::fprintf(t.out, "%d row%s not looked up: a card data file could not be opened\n", n.unopened,
                     plural(n.unopened));
    bool none_used = given > 0 && n.changed + n.unchanged + n.past == 0;
    if (none_used) std::fprintf(t.out, "no row of %s could be used\n", csv_path.c_str());
    return n.missing || n.malformed || n.unwritten || n.unopened || n.unsettled || none_used ? TOOL_FAULTS : TOOL_OK;
}

}  // namespace

const ToolCommand tool_import_prices_command = {
    "import-prices",
    "[--dry-run] [--strict] CSV [DIR]",
    "set book prices from CSV rows\n(both: --date YYYY-MM-DD dates the\nprices in the price history)",
    kHelp,
    {{"dry-run"}, {"strict"}, {"date", "YYYY-MM-DD"}},
    {ToolOperand::file},
    {ToolOperand::folder},
    [](VlmTool& t, const ToolArgs& args) { return tool_csv_command(t, args, import_prices); }};

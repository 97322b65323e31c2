// vlmtool import of a price history, as export --history writes it: the
// entries of each card it names become that card's history, the rest of
// the history as it was, in one transaction.
#include "tool/vlmtool.h"
#include "tool/csv.h"
#include "tool/internal.h"
#include "tool/prices.h"

#include "model/history.h"
#include "store/db.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Turns CSV rows into binary history records and writes the whole history anew with them. Each row
// passes through read_entry, and the accepted records gather in a map by key. The cards they name
// then decide which old records are dropped while the existing file is scanned. Kept and new
// records are sorted together and written in one transaction, during which hold_catalogue's file
// stays open. Rows are all read before the first write, so strict mode and a dry run can stop
// short of it.
const char* plural(int n)
{
    return n == 1 ? "" : "s";
}

std::string rec_key(const HistoryRec& h)
{
    // The length is given explicitly because the key is raw bytes: a zero byte, such as the high
    // byte of card number 7, must not end the string.
    return std::string(reinterpret_cast<const char*>(&h), HISTORY_KEY_LENGTH);
}

// The entry of a row, or the reason it is refused; notes say what a text
// was stored as.
std::string read_entry(const CsvRow& row, const CsvLayout& h, HistoryRec& rec, std::vector<std::string>& notes)
{
    auto field = [&](CsvColumn c) -> const std::string& { return csv_cell(row, h[c]); };
    auto text = [&](CsvColumn c, size_t max, std::string& out) {
        bool near = false;
        if (!csv_text(field(c), max, out, near)) return false;
        if (near)
            notes.push_back(std::string("the ") + csv_column_name(c) + " " + csv_unguard(field(c)) + " is read as " +
                            csv_utf8(out));
        return true;
    };
    // Keys are compared as raw bytes, so nothing from an earlier use of the record may remain in
    // it.
    rec = HistoryRec{};
    if (!row.ok) return "a quoted field is not closed properly";
    if (!csv_year(field(CsvColumn::year), rec.year)) return "the year is not 0 to 99 (1900-1999) or 1900 to 2099";
    std::string s;
    if (!text(CsvColumn::abbreviation, 5, s) || s.empty()) return "the abbreviation is not 1 to 5 characters";
    // Short abbreviations are filled up with underscores and inner spaces become underscores too:
    // "A B" is stored as "A_B__".
    s.resize(5, '_');
    for (size_t i = 0; i < 5; ++i) rec.abbrev[i] = s[i] == ' ' ? '_' : s[i];
    long v;
    if (!csv_whole_number(field(CsvColumn::number), 0, 65535, v)) return "the card number is not a number from 0 to 65535";
    // High byte first, so that a bytewise comparison follows the number: 300 is stored as 1, 44
    // and sorts after 255, stored as 0, 255.
    rec.number[0] = static_cast<uint8_t>(v >> 8);
    rec.number[1] = static_cast<uint8_t>(v);
    if (!text(CsvColumn::type, 2, s)) return "the type is longer than 2 characters";
    s.resize(2, ' ');
    std::memcpy(rec.type, s.data(), 2);
    uint32_t day;
    if (!history_parse_day(field(CsvColumn::date), day)) return "the date is not a date from 1900-01-01 to 2155-12-31 (YYYY-MM-DD)";
    // The shifts are 24, 16, 8 and 0, again high byte first, so a bytewise comparison orders days
    // as their numbers do.
    for (int i = 0; i < 4; ++i) rec.day[i] = static_cast<uint8_t>(day >> (24 - 8 * i));
    std::string kind = csv_lower(field(CsvColumn::kind));
    if (kind != "before" && kind != "price") return "the kind is not before or price";
    rec.kind = kind == "before" ? HISTORY_KIND_BEFORE : HISTORY_KIND_PRICE;
    const CsvColumn prices[3] = {CsvColumn::price_mint, CsvColumn::price_near_mint, CsvColumn::price_very_good};
    for (int k = 0; k < 3; ++k) {
        float f;
        if (!csv_price(field(prices[k]), f)) return "a price is not a decimal number from 0 to 99999.99 (to the cent)";
        // The float's bytes are copied as they lie in memory, not high byte first like the number
        // and the day.
        std::memcpy(rec.price[k], &f, 4);
    }
    return "";
}

// Opens DIRINDEX.DAT of the folder into holder, making FABRV.DAT and it
// empty when missing, as an import of cards makes them.
bool hold_catalogue(VlmTool& t, int& holder)
{
    DbDef index = def_named(dir_def(), t.dir + "DIRINDEX.DAT");
    for (const DbDef& def : {def_named(abbrev_def(), t.dir + "FABRV.DAT"), index}) {
        struct stat st;
        // Only a file that does not exist is created; after any other stat failure the loop goes
        // on, and db_open below decides for the index.
        if (stat(def.name, &st) != 0 && errno == ENOENT && db_create(def) != 0) return false;
    }
    holder = db_open(index);
    return holder >= 0;
}

}  // namespace

int tool_import_history(VlmTool& t, const std::string& csv_path, const std::vector<CsvRow>& csv,
                        const CsvFlags& flags)
{
    // The caller must pass at least the header row, since csv[0] is read unchecked.
    CsvLayout h = csv_layout(csv[0], {});
    std::string lacking = h.lacking({CsvColumn::abbreviation, CsvColumn::number, CsvColumn::date, CsvColumn::kind});
    if (!lacking.empty()) {
        tool_error(t, "%s: line %d: the header row of a price history names no %s column", csv_path.c_str(),
                   csv[0].line, lacking.c_str());
        return TOOL_FAULTS;
    }
    // The rows' entries by key; a second entry of one key is refused.
    std::map<std::string, std::pair<HistoryRec, int>> entries;
    int refused = 0;
    std::vector<std::pair<int, std::string>> notes;
    for (size_t i = 1; i < csv.size(); ++i) {
        HistoryRec rec;
        std::vector<std::string> said;
        std::string why = read_entry(csv[i], h, rec, said);
        if (why.empty()) {
            auto [it, fresh] = entries.emplace(rec_key(rec), std::make_pair(rec, csv[i].line));
            if (!fresh) why = "the same entry (card, date and kind) as line " + std::to_string(it->second.second);
        }
        if (!why.empty()) {
            tool_error(t, "%s: line %d: row refused: %s", csv_path.c_str(), csv[i].line, why.c_str());
            ++refused;
            continue;
        }
        for (const std::string& s : said) notes.emplace_back(csv[i].line, s);
    }
    int given = static_cast<int>(csv.size()) - 1;
    if (flags.strict && refused > 0) {
        std::fprintf(t.out, "nothing imported: %d row%s refused (--strict)\n", refused, plural(refused));
        return TOOL_FAULTS;
    }
    if (given == 0) {
        std::fprintf(t.out, "%s holds no rows after its header row\n", csv_path.c_str());
        return TOOL_OK;
    }
    if (entries.empty()) {
        std::fprintf(t.out, "no row of %s could be used: %d row%s refused\n", csv_path.c_str(), refused,
                     plural(refused));
        return TOOL_FAULTS;
    }
    std::set<std::string> cards;  // history_card keys of the rows
    for (const auto& [k, e] : entries) cards.insert(history_card(e.first));

    // The history as it is, but for the entries of those cards.
    std::vector<HistoryRec> all;
    int replaced = 0;
    int slot = tool_open_history(t);
    // Only -2 ends the import; any other negative slot counts as no history yet, and the new file
    // then holds just the rows' entries.
    if (slot == -2) return TOOL_FAULTS;
    if (slot >= 0) {
        all.reserve(static_cast<size_t>(db_count(slot)) + entries.size());
        history_scan(
            slot, {},
            [&](int, const HistoryRec& rec) {
                // Old entries go by card, not by date: a card with five old entries and two in the
                // CSV ends with two, and replaced grows by five.
                if (cards.count(history_card(rec))) ++replaced;
                else all.push_back(rec);
            },
            true);
        // This must come before any writing: after a failed read the list may be short, and
        // writing it would lose entries.
        if (db_close(slot) != 0) {
            tool_error(t, "cannot read %s%s: %s; nothing imported", t.dir.c_str(), HISTORY_FILE,
                       std::strerror(db_errno() ? db_errno() : EIO));
            return TOOL_FAULTS;
        }
    }
    for (const auto& [k, e] : entries) all.push_back(e.first);
    std::sort(all.begin(), all.end(), [](const HistoryRec& a, const HistoryRec& b) {
        return std::memcmp(&a, &b, HISTORY_KEY_LENGTH) < 0;
    });
    const char* verb = flags.dry_run ? "would import" : "imported";
    if (!flags.dry_run) {
        // The file is written anew beside and takes its place at the
        // commit, in the transaction of the folder, which a file of the
        // catalogue holds open (made as an import makes it, when missing).
        int holder = -1;
        // Each step runs only if the one before succeeded, so a failed create never reaches the
        // commit.
        bool ok = hold_catalogue(t, holder) && db_begin() == 0 &&
                  db_create_with(history_def(t.dir), all.data(), static_cast<int>(all.size())) == 0 &&
                  db_commit() == 0;
        if (holder >= 0) db_close(holder);
        if (!ok) {
            // The failure may have come before db_begin, when there is nothing to roll back.
            if (db_in_transaction()) db_rollback();
            tool_error(t, "cannot write %s%s: %s; nothing imported", t.dir.c_str(), HISTORY_FILE,
                       std::strerror(db_errno() ? db_errno() : EIO));
            return TOOL_FAULTS;
        }
    }
    // Held back until here so that a failed write prints no notes; a dry run does print them.
    for (const auto& [line, note] : notes) std::fprintf(t.out, "line %d: %s\n", line, note.c_str());
    std::fprintf(t.out, "%s %zu price history entr%s of %zu card%s (in place of the %d entr%s they had); %d row%s refused\n",
                 verb, entries.size(), entries.size() == 1 ? "y" : "ies", cards.size(), plural(static_cast<int>(cards.size())),
                 replaced, replaced == 1 ? "y" : "ies", refused, plural(refused));
    // One refused row is enough for TOOL_FAULTS, even though the other rows were imported.
    return refused ? TOOL_FAULTS : TOOL_OK;
}

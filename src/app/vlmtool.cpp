// vlmtool: check, dump, export and import-prices.
#include "app/vlmtool.h"

#include "catalog/records.h"
#include "screen/cp437.h"
#include "store/db.h"
#include "store/le.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The same text serves two cases in vlmtool_main: it goes to the output stream for --help and to
// the error stream when the command line cannot be used.
const char* const kUsage =
    "usage: vlmtool COMMAND [ARGS]\n"
    "  check [DIR]                              report every fault of the collection in DIR\n"
    "  dump FILE                                the header and records of one record file\n"
    "  export [DIR]                             the collection as CSV on standard output\n"
    "  import-prices [--dry-run] [--strict] CSV [DIR]\n"
    "                                           set book prices from CSV rows\n"
    "  --help, --version\n";

struct Tool {
    // Results go to out and complaints that stop a command go to err, so an export can be
    // redirected without messages mixed into its rows.
    FILE* out;
    FILE* err;
    std::string dir;  // ends with "/"
};

// A null or empty argument means the current folder. The result ends with a slash, so callers can
// append a file name directly: "cards" gives "cards/", and "/" stays as it is.
std::string folder(const char* arg)
{
    std::string d = arg && *arg ? arg : ".";
    if (d.back() != '/') d += '/';
    return d;
}

// stat succeeds for a folder as well as a file, so a true result says that the name is taken, not
// that it can be opened as a record file.
bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives the same empty string as an empty one. Callers that must tell
// the two apart test the path themselves, as dump and import_prices do.
std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Code page 437 text of a fixed-width field as UTF-8, up to its NUL,
// trailing blanks dropped.
std::string utf8(const char* field, size_t n)
{
    std::string out;
    // A field that is filled to its full width has no NUL after it, so the search for the end is
    // bounded by n.
    size_t len = strnlen(field, n);
    while (len > 0 && field[len - 1] == ' ') --len;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed, so they reach
    // the table as 128 to 255.
    for (size_t i = 0; i < len; ++i) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(field[i])));
    return out;
}

// UTF-8 text to code page 437; characters without a glyph there become "?".
std::string cp437(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The first byte of a UTF-8 sequence gives its length, and the mask on the next line keeps
        // that byte's payload bits. For C3 A9, n is 2 and the mask 0x1F leaves 3; the loop then
        // makes 3 << 6 | 0x29 = 0xE9, which is "é".
        size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        // The second condition stops at the end of the string when a sequence is cut short, so no
        // byte past it is read.
        for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        int c = cp437_from_unicode(cp);
        // A result of 0 also becomes "?", so converted text never contains a NUL, which would end
        // a fixed-width field early.
        out += c > 0 ? static_cast<char>(c) : '?';
        i += n;
    }
    return out;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside it: a"b becomes "a""b". parse_csv undoes this.
std::string csv_field(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// RFC 4180 rows; each with the line on which it starts.
struct CsvRow {
    int line;
    std::vector<std::string> fields;
    // Cleared by parse_csv for broken quoting. The row is still returned, so that price_rows can
    // report it with its line number and count it as malformed.
    bool ok = true;
};

// Works through the text one character at a time, with three flags as its state. It never fails as
// a whole: a badly quoted row is marked and the reading goes on.
std::vector<CsvRow> parse_csv(const std::string& text)
{
    std::vector<CsvRow> rows;
    CsvRow row{1, {}};
    std::string field;
    // quoted says that the current field began with a quote, in_quotes that its closing quote has
    // not come yet, and any that the row has some content. With any, a row holding just "" still
    // counts as a row, while a blank line is dropped.
    bool quoted = false, in_quotes = false, any = false;
    int line = 1;
    // The loop runs one step past the text and sees a made-up line feed there, so a last row
    // without a line end is stored too. If the text does end in a line feed, the extra step finds
    // an empty row and adds nothing.
    for (size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : '\n';
        bool at_end = i == text.size();
        if (in_quotes && !at_end) {
            // Two quotes in a row inside a quoted field stand for one quote. This test must come
            // before the one for a closing quote, or the field would end at the first of the pair.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                in_quotes = false;
            } else {
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (in_quotes) row.ok = false;  // a quote left open at the end
        // A quote opens a quoted field only at its very start. In ab"c it is ordinary text and is
        // kept.
        if (c == '"' && field.empty() && !quoted) {
            in_quotes = quoted = any = true;
        } else if (c == ',') {
            row.fields.push_back(field);
            field.clear();
            quoted = false;
            any = true;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // The CR of a CR LF pair is dropped here and the LF ends the row on the next step. A
            // CR on its own falls through and is kept as text.
            continue;
        } else if (c == '\n') {
            if (any || !field.empty()) {
                row.fields.push_back(field);
                rows.push_back(row);
            }
            // The line number goes up for blank lines too, so the numbers in messages match those
            // a text editor shows.
            row = CsvRow{++line, {}};
            field.clear();
            quoted = any = false;
        } else {
            if (quoted) row.ok = false;  // text after a closing quote
            field += c;
            any = true;
        }
    }
    return rows;
}

// Works on a copy, so the definition in cat keeps its own name and can serve for any number of
// files. A path longer than the name field is cut to fit.
DbDef def_named(const DbDef& base, const std::string& path)
{
    DbDef d = base;
    std::snprintf(d.name, sizeof d.name, "%s", path.c_str());
    return d;
}

// Why db_open refused a file, in words.
std::string refusal(int result)
{
    if (result == DB_MARKED) return "marked as in the middle of a change";
    // Fetched before anything else is called, since the reason belongs to the db_open that has
    // just failed. If no error was recorded, the last line falls back to a general input/output
    // error.
    int e = db_errno();
    if (e == EWOULDBLOCK) return "in use by another program";
    if (e == EINVAL) return "not a record file of this kind (header, length or record count)";
    return std::strerror(e ? e : EIO);
}

// The card data files of the folder: regular files named digit...".DAT".
std::vector<std::string> card_files_in(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n[0] >= '0' && n[0] <= '9' && n.compare(n.size() - 4, 4, ".DAT") == 0) names.push_back(n);
        }
        closedir(d);
    }
    // readdir returns names in no fixed order; sorting makes the report the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// Builds the bare name for messages and for comparison with the folder listing: year 7 with
// abbreviation "ABC__" gives "07ABC__.DAT". The precision in %.5s bounds the read, because the
// abbreviation fills its five bytes without a NUL.
std::string file_name_of(const DirEntry& e)
{
    char buf[DB_NAME_SIZE];
    std::snprintf(buf, sizeof buf, "%02d%.5s.DAT", e.year, e.abbrev);
    return buf;
}

// ---- check --------------------------------------------------------------

struct Checker {
    Tool& t;
    // Counts the lines printed by fault; check takes its closing line and its exit code from it.
    int faults = 0;

    void fault(const std::string& file, const std::string& what)
    {
        std::fprintf(t.out, "%s: %s\n", file.c_str(), what.c_str());
        ++faults;
    }

    // Opens a record file for checking; reports a journal or a refusal.
    int open(const DbDef& def, const std::string& shown)
    {
        // The journal is looked for before db_open, because opening a file deals with its journal,
        // which would alter the collection and remove the evidence.
        if (exists(std::string(def.name) + DB_JOURNAL_SUFFIX)) {
            fault(shown, "a leftover journal (" + shown + DB_JOURNAL_SUFFIX + "): a change was cut off");
            return -1;
        }
        int slot = db_open(def);
        if (slot < 0) fault(shown, refusal(slot));
        return slot;
    }

    // Keys strictly increasing, record by record.
    void order(int slot, const std::string& shown, int key_length, size_t rec_len)
    {
        std::vector<uint8_t> prev(rec_len), cur(rec_len);
        int32_t n = 0;
        for (int ok = db_first(slot, cur.data()); ok == 0; ok = db_next(slot, cur.data()), ++n) {
            // The key is the first key_length bytes of the record, compared as unsigned bytes.
            // Equality counts as a fault too, so repeated keys are found.
            if (n > 0 && std::memcmp(prev.data(), cur.data(), static_cast<size_t>(key_length)) >= 0)
                fault(shown, "record " + std::to_string(n) + ": key out of order or repeated");
            // Done after a fault as well, so each record is measured against its direct neighbour.
            // Keys 1, 5, 3, 4 give one fault, at record 2, and not a second one for the 4.
            prev = cur;
        }
    }
};

// Goes through the abbreviation file, then the index and the card data file behind each entry, and
// last the folder itself for card files that no entry names. A file that cannot be opened is
// reported and the rest is still checked.
int check(Tool& t)
{
    Checker c{t};
    catalog_reset();
    DbDef abbrev = def_named(cat.AbbrevDef, t.dir + "FABRV.DAT");
    if (int s = c.open(abbrev, "FABRV.DAT"); s >= 0) {
        c.order(s, "FABRV.DAT", 5, sizeof(AbbrevRec));
        db_close(s);
    }
    std::set<std::string> indexed;
    DbDef index = def_named(cat.DirDef, t.dir + "DIRINDEX.DAT");
    if (int s = c.open(index, "DIRINDEX.DAT"); s >= 0) {
        // The six key bytes are the year and the five characters of the abbreviation, which are
        // also what the card file's name is made from.
        c.order(s, "DIRINDEX.DAT", 6, sizeof(DirEntry));
        DirEntry e;
        int32_t n = 0;
        for (int ok = db_first(s, &e); ok == 0; ok = db_next(s, &e), ++n) {
            std::string name = file_name_of(e);
            // Noted before the file is looked at, so a card file with some other fault is not also
            // reported as not indexed.
            indexed.insert(name);
            std::string where = "DIRINDEX.DAT record " + std::to_string(n);
            char full[DB_NAME_SIZE];
            // Must be set before card_file_name, which gives the full path that is tested and
            // opened below.
            std::snprintf(cat.data_path, sizeof cat.data_path, "%s", t.dir.c_str());
            if (card_file_name(full, sizeof full, e) != 0) {
                c.fault(where, "an abbreviation that cannot stand in a file name");
                continue;
            }
            if (!exists(full)) {
                c.fault(where, "no card data file " + name);
                continue;
            }
            DbDef card = def_named(cat.CardDef, full);
            int cs = c.open(card, name);
            if (cs < 0) continue;
            // A card's key is four bytes: two for the number and two for the type.
            c.order(cs, name, 4, sizeof(CardRec));
            CardRec h;
            // Record 0 of a card data file is a header, not a card. It repeats the set's 32-byte
            // index entry right after the four key bytes, which is why the comparison starts at
            // offset 4.
            if (db_first(cs, &h) != 0) {
                c.fault(name, "no header record");
            } else if (!card_is_header(h) ||
                       std::memcmp(reinterpret_cast<const uint8_t*>(&h) + 4, &e, sizeof e) != 0) {
                c.fault(name, "record 0: the header record does not match its index entry (" + where + ")");
            }
            db_close(cs);
        }
        db_close(s);
    }
    for (const auto& name : card_files_in(t.dir))
        if (!indexed.count(name)) c.fault(name, "a card data file that is not indexed");
    std::fprintf(t.out, "%d fault%s found\n", c.faults, c.faults == 1 ? "" : "s");
    return c.faults ? TOOL_FAULTS : TOOL_OK;
}

// ---- dump ---------------------------------------------------------------

std::string printable(const char* f, size_t n)
{
    // The quotes make an empty field visible in the dump, where it would otherwise leave just a
    // gap.
    std::string s(1, '"');
    s += utf8(f, n);
    s += '"';
    return s;
}

// Reads the raw bytes and does not go through the store, so it takes no lock, touches no journal
// and can also show a file that db_open refuses.
int dump(Tool& t, const std::string& path)
{
    std::string bytes = read_all(path);
    if (bytes.empty() && !exists(path)) {
        std::fprintf(t.err, "vlmtool: cannot read %s\n", path.c_str());
        return TOOL_FAULTS;
    }
    if (bytes.size() < static_cast<size_t>(DB_HEADER_SIZE)) {
        std::fprintf(t.err, "vlmtool: %s is shorter than a record file header\n", path.c_str());
        return TOOL_FAULTS;
    }
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
    DbHeader h = db_header_decode(b);
    std::fprintf(t.out,
                 "file %s\nchange flag %d\nkey type %d\nkey length %d\nkey offset %d\nrecord length %d\n"
                 "record count %d\ninsert counter %d\nfile length %zu\n",
                 path.c_str(), h.change_flag, h.key_type, h.key_length, h.key_offset, h.record_length,
                 h.record_count, h.insert_counter, bytes.size());
    // Drops the folder part, as the kind of file is told by its bare name: "old/FABRV.DAT" gives
    // "FABRV.DAT".
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // Name and record length must both fit before records are read as structures; the lengths are
    // those of the three record types. Anything else gets kind 0 and is shown as hex bytes, so a
    // misnamed file is not read through the wrong layout.
    int kind = base == "FABRV.DAT" && h.record_length == 31 ? 1
               : base == "DIRINDEX.DAT" && h.record_length == 32 ? 2
               : !base.empty() && base[0] >= '0' && base[0] <= '9' && h.record_length == 49 ? 3
                                                                                             : 0;
    // Without a positive length there are no record positions to work out, so the header is all
    // that is shown.
    if (h.record_length <= 0) return TOOL_OK;
    for (int32_t n = 0; n < h.record_count; ++n) {
        size_t off = DB_DATA_OFFSET + static_cast<size_t>(n) * static_cast<size_t>(h.record_length);
        // The count comes from the header and may promise more than the file holds. The first
        // record that does not fit completely ends the dump, before any of its bytes are read.
        if (off + static_cast<size_t>(h.record_length) > bytes.size()) {
            std::fprintf(t.out, "record %d: past the end of the file\n", n);
            break;
        }
        const char* r = bytes.data() + off;
        if (kind == 1) {
            const AbbrevRec* a = reinterpret_cast<const AbbrevRec*>(r);
            std::fprintf(t.out, "record %d: abbreviation %s name %s\n", n, printable(a->abbrev, 5).c_str(),
                         printable(a->name, 26).c_str());
        } else if (kind == 2) {
            const DirEntry* e = reinterpret_cast<const DirEntry*>(r);
            std::fprintf(t.out, "record %d: year %d abbreviation %s name %s\n", n, e->year,
                         printable(e->abbrev, 5).c_str(), printable(e->name, 26).c_str());
        } else if (kind == 3) {
            const CardRec* c = reinterpret_cast<const CardRec*>(r);
            if (card_is_header(*c)) {
                const DirEntry* e = reinterpret_cast<const DirEntry*>(r + 4);
                std::fprintf(t.out, "record %d: header record: set year %d abbreviation %s name %s\n", n, e->year,
                             printable(e->abbrev, 5).c_str(), printable(e->name, 26).c_str());
                continue;
            }
            std::fprintf(t.out,
                         "record %d: number %u type %s player %s class %s prices %.2f %.2f %.2f quantities %d %d "
                         "%d\n",
                         n, card_number(*c), printable(c->type, 2).c_str(), printable(c->player, 26).c_str(),
                         printable(&c->cls, 1).c_str(), card_price(*c, 0), card_price(*c, 1), card_price(*c, 2),
                         card_qty(*c, 0), card_qty(*c, 1), card_qty(*c, 2));
        } else {
            std::fprintf(t.out, "record %d:", n);
            // The cast drops the sign extension: where char is signed, the byte E9 would otherwise
            // print as ffffffe9.
            for (int k = 0; k < h.record_length; ++k) std::fprintf(t.out, " %02x", static_cast<uint8_t>(r[k]));
            std::fprintf(t.out, "\n");
        }
    }
    return TOOL_OK;
}

// ---- export -------------------------------------------------------------

int export_csv(Tool& t)
{
    catalog_reset();
    std::snprintf(cat.data_path, sizeof cat.data_path, "%s", t.dir.c_str());
    DbDef index = def_named(cat.DirDef, t.dir + "DIRINDEX.DAT");
    int s = db_open(index);
    if (s < 0) {
        std::fprintf(t.err, "vlmtool: %sDIRINDEX.DAT: %s\n", t.dir.c_str(), refusal(s).c_str());
        return TOOL_FAULTS;
    }
    // These column names are the ones price_rows looks up, so renaming one here would break
    // reading an export back. Rows end in CR LF, as RFC 4180 asks.
    std::fprintf(t.out, "year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,"
                        "price_very_good,quantity_mint,quantity_near_mint,quantity_very_good\r\n");
    int result = TOOL_OK;
    DirEntry e;
    for (int ok = db_first(s, &e); ok == 0; ok = db_next(s, &e)) {
        char full[DB_NAME_SIZE];
        if (card_file_name(full, sizeof full, e) != 0) continue;
        int cs = db_open(def_named(cat.CardDef, full));
        if (cs < 0) {
            std::fprintf(t.err, "vlmtool: %s: %s\n", full, refusal(cs).c_str());
            // One card file that cannot be opened does not stop the export. The other sets are
            // still written, and the exit code tells the caller that the output is incomplete.
            result = TOOL_FAULTS;
            continue;
        }
        CardRec c;
        // Stands on the header record, so that the first db_next returns the first card and the
        // header never appears as a row.
        db_set_pos(cs, 0);
        while (db_next(cs, &c) == 0) {
            std::fprintf(t.out, "%d,%s,%s,%u,%s,%s,%s,%.2f,%.2f,%.2f,%d,%d,%d\r\n", e.year,
                         csv_field(utf8(e.abbrev, 5)).c_str(), csv_field(utf8(e.name, 26)).c_str(), card_number(c),
                         csv_field(utf8(c.type, 2)).c_str(), csv_field(utf8(c.player, 26)).c_str(),
                         csv_field(utf8(&c.cls, 1)).c_str(), card_price(c, 0), card_price(c, 1), card_price(c, 2),
                         card_qty(c, 0), card_qty(c, 1), card_qty(c, 2));
        }
        db_close(cs);
    }
    db_close(s);
    return result;
}

// ---- import-prices ------------------------------------------------------

struct PriceRow {
    int line;
    // Year and abbreviation together are the key into the index; number and type together are the
    // key into the set's card file.
    uint8_t year;
    std::string abbrev;  // 5 characters, code page 437
    uint16_t number;
    std::string type;    // 2 characters
    // In the order Mint, Near Mint, Very Good, with -1 for a price the row does not give.
    std::vector<float> prices;
};

// Accepts a number only if it uses up the whole text, so "12x" and an empty field fail. A value
// too large for long is clamped by strtol and then fails the range test, given the small limits
// used here. v may be changed even when the result is false.
bool parse_number(const std::string& s, long lo, long hi, long& v)
{
    if (s.empty()) return false;
    char* end;
    v = std::strtol(s.c_str(), &end, 10);
    return *end == 0 && v >= lo && v <= hi;
}

bool parse_price(const std::string& s, float& v)
{
    if (s.empty()) return false;
    char* end;
    double d = std::strtod(s.c_str(), &end);
    // strtod also reads "inf" and "nan", which isfinite turns away, as it does a number too large
    // for a double.
    if (*end != 0 || !std::isfinite(d) || d < 0 || d > 1e9) return false;
    v = static_cast<float>(d);
    return true;
}

// Reads the rows; a first row naming its columns picks them by name (so an
// export file can be read back), otherwise the columns are year,
// abbreviation, number, type and up to three prices.
bool price_rows(Tool& t, const std::string& text, std::vector<PriceRow>& rows, int& malformed)
{
    std::vector<CsvRow> csv = parse_csv(text);
    int year = 0, abbrev = 1, number = 2, type = 3;
    std::vector<int> prices = {4, 5, 6};
    size_t first = 0;
    if (!csv.empty() && !csv[0].fields.empty() && csv[0].fields[0] == "year") {
        std::map<std::string, int> at;
        for (size_t i = 0; i < csv[0].fields.size(); ++i) at[csv[0].fields[i]] = static_cast<int>(i);
        // Gives -1 for a column the header lacks. That is an error for the four key columns, but a
        // missing price column just means that this price is left alone.
        auto col = [&](const char* n) { return at.count(n) ? at[n] : -1; };
        year = col("year");
        abbrev = col("abbreviation");
        number = col("number");
        type = col("type");
        prices = {col("price_mint"), col("price_near_mint"), col("price_very_good")};
        first = 1;
        if (year < 0 || abbrev < 0 || number < 0 || type < 0) {
            std::fprintf(t.err, "vlmtool: line 1: the header names no year, abbreviation, number or type column\n");
            return false;
        }
    }
    for (size_t r = first; r < csv.size(); ++r) {
        const CsvRow& row = csv[r];
        // Yields an empty string for a missing column or a row that is too short, so each check
        // below can treat "absent" and "empty" alike.
        auto field = [&](int i) { return i >= 0 && static_cast<size_t>(i) < row.fields.size() ? row.fields[static_cast<size_t>(i)] : std::string(); };
        auto bad = [&](const char* why) {
            std::fprintf(t.err, "line %d: malformed row: %s\n", row.line, why);
            ++malformed;
        };
        PriceRow p{row.line, 0, "", 0, "", {}};
        long v;
        if (!row.ok) {
            bad("a quoted field is not closed properly");
            continue;
        }
        if (!parse_number(field(year), 0, 255, v)) {
            bad("the year is not a number from 0 to 255");
            continue;
        }
        p.year = static_cast<uint8_t>(v);
        // Converted before its length is tested, so the limit of five counts characters and not
        // UTF-8 bytes: "é" takes two bytes in the CSV but one here.
        p.abbrev = cp437(field(abbrev));
        if (p.abbrev.empty() || p.abbrev.size() > 5) {
            bad("the abbreviation is not 1 to 5 characters");
            continue;
        }
        // Short abbreviations are padded with underscores to the fixed key width: "ABC" is looked
        // up as "ABC__".
        p.abbrev.resize(5, '_');
        if (!parse_number(field(number), 0, 65535, v)) {
            bad("the card number is not a number from 0 to 65535");
            continue;
        }
        p.number = static_cast<uint16_t>(v);
        p.type = cp437(field(type));
        if (p.type.size() > 2) {
            bad("the type is longer than 2 characters");
            continue;
        }
        // Blanks fill up the type, which restores those that the export trims: "R" becomes "R ".
        // As no byte of it can be zero, a row for number 0 cannot match the header record, whose
        // type is zero.
        p.type.resize(2, ' ');
        bool ok = true;
        for (int col : prices) {
            std::string s = field(col);
            if (col < 0 || s.empty()) {
                p.prices.push_back(-1);  // not given: left as it is
                continue;
            }
            float f = 0;
            // A bad price is only noted here, so that a row with several of them gives one message
            // and counts once as malformed.
            if (!parse_price(s, f)) ok = false;
            p.prices.push_back(f);
        }
        if (!ok) {
            bad("a price is not a number of 0 or more");
            continue;
        }
        rows.push_back(p);
    }
    return true;
}

// Reads the whole CSV first, then looks up each row's set in the index and its card in the set's
// file, and writes back the cards whose prices differ. Without strict, good rows are imported even
// when others are malformed.
int import_prices(Tool& t, const std::string& csv_path, bool dry_run, bool strict)
{
    // Opened just to tell an unreadable file from an empty one, which read_all cannot do.
    std::ifstream probe(csv_path, std::ios::binary);
    if (!probe) {
        std::fprintf(t.err, "vlmtool: cannot read %s\n", csv_path.c_str());
        return TOOL_FAULTS;
    }
    std::vector<PriceRow> rows;
    int malformed = 0;
    if (!price_rows(t, read_all(csv_path), rows, malformed)) return TOOL_FAULTS;
    // Decided before any record file is opened, so a strict run with a malformed row leaves the
    // collection untouched.
    if (strict && malformed > 0) {
        std::fprintf(t.out, "0 cards changed: %d malformed row%s, nothing imported (--strict)\n", malformed,
                     malformed == 1 ? "" : "s");
        return TOOL_FAULTS;
    }
    catalog_reset();
    std::snprintf(cat.data_path, sizeof cat.data_path, "%s", t.dir.c_str());
    int index = db_open(def_named(cat.DirDef, t.dir + "DIRINDEX.DAT"));
    if (index < 0) {
        std::fprintf(t.err, "vlmtool: %sDIRINDEX.DAT: %s\n", t.dir.c_str(), refusal(index).c_str());
        return TOOL_FAULTS;
    }
    static const char* const kConditions[3] = {"Mint", "Near Mint", "Very Good"};
    int changed = 0, missing = 0, unchanged = 0, unwritten = 0;
    // Rows of one set usually follow one another, so files are kept open between rows instead of
    // being opened and closed for each card.
    std::map<std::string, int> open_files;  // card data file -> slot
    for (const auto& r : rows) {
        DirEntry key{};
        key.year = r.year;
        std::memcpy(key.abbrev, r.abbrev.data(), 5);
        DirEntry e;
        char full[DB_NAME_SIZE];
        // Stays -1 when the index has no such set; the row is then reported as not in the
        // collection, like a missing card.
        int cs = -1;
        if (db_find(index, &key, &e) == 0 && card_file_name(full, sizeof full, e) == 0) {
            auto it = open_files.find(full);
            if (it == open_files.end()) {
                // A few files stay open at once; the store has 15 slots.
                if (open_files.size() >= 10) {
                    // All ten are closed together, and later rows reopen what they need. With the
                    // index that makes at most eleven slots in use, within the store's limit.
                    for (auto& [n, s] : open_files) db_close(s);
                    open_files.clear();
                }
                cs = db_open(def_named(cat.CardDef, full));
                if (cs < 0) {
                    std::fprintf(t.err, "vlmtool: %s: %s\n", full, refusal(cs).c_str());
                    continue;
                }
                open_files[full] = cs;
            } else {
                cs = it->second;
            }
        }
        CardRec c{};
        card_set_number(c, r.number);
        std::memcpy(c.type, r.type.data(), 2);
        CardRec found;
        if (cs < 0 || db_find(cs, &c, &found) != 0) {
            std::fprintf(t.out, "line %d: no card %d %s %u \"%s\" in the collection\n", r.line, r.year,
                         utf8(r.abbrev.data(), 5).c_str(), r.number, utf8(r.type.data(), 2).c_str());
            ++missing;
            continue;
        }
        // Starts from the record as stored, so class, player, quantities and the prices not given
        // are written back unchanged.
        CardRec updated = found;
        std::string what;
        for (int k = 0; k < 3 && k < static_cast<int>(r.prices.size()); ++k) {
            float was = card_price(found, k), now = r.prices[static_cast<size_t>(k)];
            // Prices travel through CSV with two decimals, so a difference below half a cent is
            // taken as rounding. A stored 1.234 exported as 1.23 differs by 0.004 and stays; a
            // change from 1.23 to 1.24 is written.
            if (now < 0 || std::fabs(static_cast<double>(was) - now) < 0.005) continue;
            card_set_price(updated, k, now);
            char buf[96];
            std::snprintf(buf, sizeof buf, " %s %.2f -> %.2f", kConditions[k], was, now);
            what += buf;
        }
        if (what.empty()) {
            ++unchanged;
            continue;
        }
        // With dry_run the update is never called, yet the lines and counts below are still
        // produced, worded as "would change".
        if (!dry_run && db_update(cs, &updated) != 0) {
            std::fprintf(t.err, "vlmtool: cannot write %s: %s\n", full, std::strerror(db_errno() ? db_errno() : EIO));
            ++unwritten;
            continue;
        }
        std::fprintf(t.out, "%s %d %s %u \"%s\":%s\n", dry_run ? "would change" : "changed", r.year,
                     utf8(r.abbrev.data(), 5).c_str(), r.number, utf8(r.type.data(), 2).c_str(), what.c_str());
        ++changed;
    }
    for (auto& [n, s] : open_files) db_close(s);
    db_close(index);
    std::fprintf(t.out, "%d card%s %s, %d unchanged, %d not in the collection, %d malformed row%s\n", changed,
                 changed == 1 ? "" : "s", dry_run ? "would change" : "changed", unchanged, missing, malformed,
                 malformed == 1 ? "" : "s");
    if (unwritten) std::fprintf(t.out, "%d card%s could not be written\n", unwritten, unwritten == 1 ? "" : "s");
    // Unchanged cards are not a fault, so importing a fresh export again succeeds. A missing card,
    // a malformed row or a failed write gives the fault code even though other rows were written.
    return missing || malformed || unwritten ? TOOL_FAULTS : TOOL_OK;
}

}  // namespace

int vlmtool_main(int argc, char** argv, FILE* out, FILE* err)
{
    // Clears what an earlier call in the same process may have left in the store.
    db_reset();
    // Skips the program name, so argc must be at least 1.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, err);
        return TOOL_USAGE;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, out);
        return TOOL_OK;
    }
    if (args[0] == "--version") {
        std::fputs("vlmtool (Velmora) 2.0\n", out);
        return TOOL_OK;
    }
    Tool t{out, err, "./"};
    auto usage = [&] {
        std::fputs(kUsage, err);
        return TOOL_USAGE;
    };
    int result;
    if (args[0] == "check" && args.size() <= 2) {
        t.dir = folder(args.size() == 2 ? args[1].c_str() : nullptr);
        result = check(t);
    } else if (args[0] == "dump" && args.size() == 2) {
        result = dump(t, args[1]);
    } else if (args[0] == "export" && args.size() <= 2) {
        t.dir = folder(args.size() == 2 ? args[1].c_str() : nullptr);
        result = export_csv(t);
    } else if (args[0] == "import-prices") {
        bool dry = false, strict = false;
        std::vector<std::string> rest;
        // Options may stand before, between or after the operands; what remains is the CSV file
        // and, if given, the folder.
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--dry-run") dry = true;
            else if (args[i] == "--strict") strict = true;
            else rest.push_back(args[i]);
        }
        if (rest.empty() || rest.size() > 2) return usage();
        t.dir = folder(rest.size() == 2 ? rest[1].c_str() : nullptr);
        result = import_prices(t, rest[0], dry, strict);
    } else {
        return usage();
    }
    // Closes whatever a command left open when it returned early.
    db_close_all();
    // Pushes the output out before returning, so a caller that goes on to read the stream's target
    // finds all of it.
    std::fflush(out);
    return result;
}

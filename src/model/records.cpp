// Catalogue records and files.
#include "model/records.h"
#include "model/details.h"
#include "model/history.h"
#include "model/trash.h"
#include "store/le.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// The model's module-wide record.
struct ModelState {
    char data_path[DB_NAME_SIZE];
    DbDef AbbrevDef;
    DbDef DirDef;
    DbDef CardDef;
    // The record buffers of the definitions' slots.
    AbbrevRec abbrev_buf;
    DirEntry dir_buf;
    CardRec card_buf;
};
// The definitions hold the addresses of the buffers beside them, so this must stay the one object:
// a copy's definitions would still point at the buffers in here.
ModelState model;

// Starts from an empty definition, so nothing of an earlier one stays. The key offset is 0 because
// each of the three layouts begins with its key fields.
void set_def(DbDef& def, const char* name, int16_t key_length, int16_t record_length, void* buffer)
{
    def = DbDef{};
    std::snprintf(def.name, sizeof def.name, "%s", name);
    def.key_offset = 0;
    def.key_type = 1;
    def.key_length = key_length;
    def.record_length = record_length;
    def.buffer = buffer;
}

}  // namespace

uint16_t card_number(const CardRec& c)
{
    // The bytes 1 and 44 give 1 * 256 + 44 = 300.
    return static_cast<uint16_t>(c.number[0] << 8 | c.number[1]);
}

void card_set_number(CardRec& c, uint16_t n)
{
    c.number[0] = static_cast<uint8_t>(n >> 8);
    c.number[1] = static_cast<uint8_t>(n);
}

float card_price(const CardRec& c, int cond)
{
    // The four bytes become an integer whose bits are then copied into the float. Copying avoids
    // an unaligned read: the prices begin at the odd offset 31. cond is not checked and must be 0
    // to 2.
    uint32_t u = static_cast<uint32_t>(le_get(c.price[cond], 4));
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

void card_set_price(CardRec& c, int cond, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    le_put(c.price[cond], u, 4);
}

int16_t card_qty(const CardRec& c, int cond)
{
    // The cast brings the sign back: the bytes FF FF are read as 65535 and become -1.
    return static_cast<int16_t>(le_get(c.qty[cond], 2));
}

void card_set_qty(CardRec& c, int cond, int16_t q)
{
    le_put(c.qty[cond], static_cast<uint16_t>(q), 2);
}

bool card_is_header(const CardRec& c)
{
    // The type bytes must be zero, not blanks: number 0 with a type of two blanks is a set card.
    return card_number(c) == 0 && c.type[0] == 0 && c.type[1] == 0;
}

bool card_is_set_card(const CardRec& c)
{
    return card_number(c) == 0 && !card_is_header(c);
}

void card_make_header(CardRec& c, const DirEntry& set)
{
    std::memset(&c, 0, sizeof c);
    // Offset 4 is just behind number and type. The 32 bytes of the set run over player, cls and
    // the first five price bytes, so those fields of a header record hold no card values.
    std::memcpy(reinterpret_cast<uint8_t*>(&c) + 4, &set, sizeof set);
}

bool file_name_char_ok(char c)
{
    // Unsigned, so that bytes from 0x80 up compare as large values and not as negative ones.
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    // strchr also finds the terminator of its string, so without the test for 0 a NUL would pass
    // as a good character.
    return u != 0 && std::strchr("_-!#$%&'()@^{}~", u) != nullptr;
}

int card_file_name(char* buffer, size_t size, const DirEntry& entry)
{
    // No separator, NUL or ".." can reach the name: only safe characters pass.
    for (char c : entry.abbrev)
        if (!file_name_char_ok(c)) return -1;
    // The precision in %.5s stops at the end of abbrev, which has no terminator. With the path
    // "./", year 5 and "ABCDE" the name is "./05ABCDE.DAT"; a name that was cut gives -1.
    int n = std::snprintf(buffer, size, "%s%02d%.5s.DAT", model.data_path, entry.year, entry.abbrev);
    return n >= 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

int card_def_for(const DirEntry& entry)
{
    // After -1 the name must not be used: a refused character leaves the previous name in place, a
    // name too long leaves a cut one.
    return card_file_name(model.CardDef.name, sizeof model.CardDef.name, entry);
}

int dir_def_name()
{
    static const char kIndex[] = "DIRINDEX.DAT";
    size_t n = std::strlen(model.data_path);
    // sizeof kIndex counts the NUL too. When the sum does not fit, the old name stays whole.
    // set_data_path does not call this, so DirDef follows a new path only once this has run.
    if (n + sizeof kIndex > sizeof model.DirDef.name) return -1;
    std::memcpy(model.DirDef.name, model.data_path, n);
    std::memcpy(model.DirDef.name + n, kIndex, sizeof kIndex);
    return 0;
}

namespace {

// The record files a collection's folder holds, for the store's replay of
// its log: the abbreviations, the index, the history, the details, the
// trash and the card data files.
bool known_record_file(const char* name, DbDef* layout)
{
    std::string n = name;
    const DbDef* def = n == "FABRV.DAT" ? &model.AbbrevDef : n == "DIRINDEX.DAT" ? &model.DirDef : nullptr;
    // These definitions are locals, so the chosen one is copied to *layout before the return; the
    // empty folder leaves the bare file name in them.
    DbDef history = history_def(""), details = details_def(""), trash = trash_def("");
    if (n == HISTORY_FILE) def = &history;
    if (n == DETAILS_FILE) def = &details;
    if (n == TRASH_FILE) def = &trash;
    // As card_file_name makes them: the year's digits, the abbreviation's safe characters.
    bool card = n.size() >= 7 && n.size() <= 12 && n[0] >= '0' && n[0] <= '9' && n.ends_with(".DAT");
    // Checks the characters between the first digit and ".DAT": in "91ABCDE.DAT" the indexes 1 to
    // 6. The length of 12 allows for a year of three digits.
    for (size_t i = 1; card && i + 4 < n.size(); ++i) card = file_name_char_ok(n[i]);
    if (!def && card) def = &model.CardDef;
    if (def) *layout = *def;
    return def != nullptr;
}

}  // namespace

void model_reset()
{
    model = ModelState{};
    history_reset();
    details_reset();
    trash_reset();
    std::snprintf(model.data_path, sizeof model.data_path, "./");
    set_def(model.AbbrevDef, "FABRV.DAT", 5, 31, &model.abbrev_buf);
    set_def(model.DirDef, "DIRINDEX.DAT", 6, 32, &model.dir_buf);
    set_def(model.CardDef, "", 4, 49, &model.card_buf);
    // Needs both the path and DirDef set above: it replaces the bare name by "./DIRINDEX.DAT".
    dir_def_name();
    // known_record_file copies from the definitions, so they are filled before the store gets it.
    db_set_known_files(known_record_file);
}

const char* data_path()
{
    return model.data_path;
}

int set_data_path(const std::string& path)
{
    // A path as long as the array is refused as well, since the NUL needs a byte.
    if (path.size() >= sizeof model.data_path) return -1;
    std::snprintf(model.data_path, sizeof model.data_path, "%s", path.c_str());
    return 0;
}

const DbDef& abbrev_def()
{
    return model.AbbrevDef;
}

const DbDef& dir_def()
{
    return model.DirDef;
}

const DbDef& card_def()
{
    return model.CardDef;
}

int card_def_named(const std::string& path)
{
    if (path.size() >= sizeof model.CardDef.name) return -1;
    std::snprintf(model.CardDef.name, sizeof model.CardDef.name, "%s", path.c_str());
    return 0;
}

std::vector<std::string> card_files(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be read gives the same empty list as one without card files.
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // The length test comes first: it keeps size() - 4 from wrapping below zero for short
        // names.
        if (n.size() < 5 || n[0] < '0' || n[0] > '9' || n.compare(n.size() - 4, 4, ".DAT") != 0) continue;
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is listed too.
        if (stat((dir + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(n);
    }
    closedir(d);
    return names;
}

std::vector<std::string> collection_files(const std::string& dir)
{
    std::vector<std::string> names = card_files(dir);
    for (const char* own : {"FABRV.DAT", "DIRINDEX.DAT", HISTORY_FILE, DETAILS_FILE, TRASH_FILE}) {
        struct stat st;
        if (stat((dir + own).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(own);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string open_refusal(int result, const RefusalWords& words)
{
    if (result == DB_MARKED && words.marked) return words.marked;
    if (result == DB_NO_SLOT && words.no_slot) return words.no_slot;
    // The two results of the store are told first; from here on only the error number decides.
    int e = db_errno();
    if (e == EWOULDBLOCK && words.in_use) return words.in_use;
    if (e == EINVAL && words.not_of_kind) return words.not_of_kind;
    if (e == EFBIG && words.too_large) return words.too_large;
    if (e == ELOOP) return "it is a link to a file elsewhere; copy the file into the collection";
    if (e == 0 && words.unknown) return words.unknown;
    return std::strerror(e ? e : EIO);
}

bool card_keys_in_order(int slot)
{
    int32_t at = db_pos(slot);
    CardRec prev{}, cur{};
    bool sorted = true;
    bool first = true;
    // Reads into cur, and first keeps the opening record from being compared with the zeroed prev:
    // a header record's key is all zeros and would count as a repeat. An empty file is in order.
    for (int ok = db_first(slot, &cur); ok == 0 && sorted; ok = db_next(slot, &cur), first = false) {
        // Equal keys count as out of order too.
        if (!first && std::memcmp(&prev, &cur, 4) >= 0) sorted = false;  // number, then type
        prev = cur;
    }
    db_set_pos(slot, at);
    return sorted;
}

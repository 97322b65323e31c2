// vlmtool dump: the header and every record of one record file, with the
// catalogue's field names where the file is one of its kinds.
#include "tool/vlmtool.h"
#include "tool/internal.h"

#include "store/db.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Prints a record file's header fields and then its records, by field or as hexadecimal bytes.
// dump_file opens the path, refuses what is not a regular file, has logged changes applied, and
// only then measures the file and decodes the header. kind_of chooses the record form from the
// file's name and record length, and print_record relies on that choice when it views the raw
// bytes as a structure.
const char* const kHelp =
    "Prints the header fields and every record of one record file: by field for\n"
    "FABRV.DAT, DIRINDEX.DAT and card data files, as hexadecimal bytes otherwise.\n"
    "FILE must be a regular file.\n";

std::string quoted(const char* f, size_t n)
{
    std::string s = "\"";
    s += utf8_of_field(f, n);
    s += '"';
    return s;
}

// Reads n bytes at off; false when fewer are there.
bool read_at(int fd, void* buf, size_t n, off_t off)
{
    size_t got = 0;
    while (got < n) {
        // pread may return fewer bytes than asked for, so the loop goes on from what it has. An
        // interrupted call is tried again, while an error or the end of the file gives false.
        ssize_t r = pread(fd, static_cast<char*>(buf) + got, n - got, off + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

enum class Kind { bytes, abbrevs, index, cards };

// The name alone is not enough: print_record casts the record to the kind's structure, so the
// length must match its size exactly. A file with a known name but another record length is shown
// as bytes.
Kind kind_of(const std::string& path, const DbHeader& h)
{
    // A path without a slash is its own base name.
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (base == "FABRV.DAT" && h.record_length == sizeof(AbbrevRec)) return Kind::abbrevs;
    if (base == "DIRINDEX.DAT" && h.record_length == sizeof(DirEntry)) return Kind::index;
    if (!base.empty() && base[0] >= '0' && base[0] <= '9' && h.record_length == sizeof(CardRec)) return Kind::cards;
    return Kind::bytes;
}

// r must hold length bytes. The three named kinds do not look at length, because kind_of has
// already matched it to their structure.
void print_record(FILE* out, Kind kind, int32_t n, const char* r, int16_t length)
{
    if (kind == Kind::abbrevs) {
        const AbbrevRec* a = reinterpret_cast<const AbbrevRec*>(r);
        std::fprintf(out, "record %d: abbreviation %s name %s\n", n, quoted(a->abbrev, 5).c_str(),
                     quoted(a->name, 26).c_str());
    } else if (kind == Kind::index) {
        const DirEntry* e = reinterpret_cast<const DirEntry*>(r);
        std::fprintf(out, "record %d: year %d abbreviation %s name %s\n", n, e->year, quoted(e->abbrev, 5).c_str(),
                     quoted(e->name, 26).c_str());
    } else if (kind == Kind::cards) {
        const CardRec* c = reinterpret_cast<const CardRec*>(r);
        if (card_is_header(*c)) {
            // In a card file's header record the set's entry starts 4 bytes in, so the card fields
            // do not apply and the function returns before printing them.
            const DirEntry* e = reinterpret_cast<const DirEntry*>(r + 4);
            std::fprintf(out, "record %d: header record: set year %d abbreviation %s name %s\n", n, e->year,
                         quoted(e->abbrev, 5).c_str(), quoted(e->name, 26).c_str());
            return;
        }
        std::fprintf(out, "record %d: number %u type %s player %s class %s prices %.2f %.2f %.2f quantities %d %d %d\n",
                     n, card_number(*c), quoted(c->type, 2).c_str(), quoted(c->player, 26).c_str(),
                     quoted(&c->cls, 1).c_str(), card_price(*c, 0), card_price(*c, 1), card_price(*c, 2),
                     card_qty(*c, 0), card_qty(*c, 1), card_qty(*c, 2));
    } else {
        std::fprintf(out, "record %d:", n);
        // Without the cast to an unsigned byte, a negative char would be widened with its sign and
        // ff would print as ffffffff.
        for (int k = 0; k < length; ++k) std::fprintf(out, " %02x", static_cast<uint8_t>(r[k]));
        std::fprintf(out, "\n");
    }
}

int dump_file(VlmTool& t, const std::string& path)
{
    // Without blocking: a FIFO is refused below, not waited on.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        tool_error(t, "cannot read %s: %s", path.c_str(), std::strerror(errno));
        return TOOL_FAULTS;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // The message is made before close, which may change errno.
        tool_error(t, "cannot read %s: %s", path.c_str(), std::strerror(errno));
        close(fd);
        return TOOL_FAULTS;
    }
    // Refused before the recovery below, so that a folder or a FIFO never reaches it.
    if (!S_ISREG(st.st_mode)) {
        tool_error(t, "cannot dump %s: %s, not a regular file", path.c_str(), file_kind(st.st_mode));
        close(fd);
        return TOOL_FAULTS;
    }
    // The file as the next open sees it: what its folder's log holds of an
    // earlier run is applied first, as every opener does.
    if (db_recover(path.c_str()) != 0) {
        // A failed recovery does not stop the dump: either case gives a note on err, and the
        // records are printed as they are on disk.
        if (db_errno() == EWOULDBLOCK)
            std::fprintf(t.err, "vlmtool: note: %s is in use by another program: shown as it lies on disk\n",
                         path.c_str());
        else
            std::fprintf(t.err,
                         "vlmtool: note: the changes logged for %s could not be applied (%s): shown as it lies "
                         "on disk\n",
                         path.c_str(), std::strerror(db_errno() ? db_errno() : EIO));
    }
    // Applying the log may have changed the file's length, so the size from the first fstat is not
    // used.
    if (fstat(fd, &st) != 0) {
        tool_error(t, "cannot read %s: %s", path.c_str(), std::strerror(errno));
        close(fd);
        return TOOL_FAULTS;
    }
    long long length = st.st_size;
    uint8_t head[DB_HEADER_SIZE];
    // The length is tested first, so a short file is refused without a read.
    if (length < DB_HEADER_SIZE || !read_at(fd, head, sizeof head, 0)) {
        tool_error(t, "%s is shorter than a record file header (%lld of %d bytes)", path.c_str(), length,
                   DB_HEADER_SIZE);
        close(fd);
        return TOOL_FAULTS;
    }
    DbHeader h = db_header_decode(head);
    std::fprintf(t.out,
                 "file %s\nchange flag %d\nkey type %d\nkey length %d\nkey offset %d\nrecord length %d\n"
                 "record count %d\ninsert counter %d\nfile length %lld\n",
                 path.c_str(), h.change_flag, h.key_type, h.key_length, h.key_offset, h.record_length, h.record_count,
                 h.insert_counter, length);
    Kind kind = kind_of(path, h);
    // A record length of zero or less gives an empty buffer, and the loop below does not run at
    // all; just the header is printed then.
    std::string rec(h.record_length > 0 ? static_cast<size_t>(h.record_length) : 0, '\0');
    for (int32_t n = 0; h.record_length > 0 && n < h.record_count; ++n) {
        // Computed in long long, since 100000 records of 30000 bytes already come to 3000000000,
        // more than 32 bits with a sign can hold.
        long long off = DB_DATA_OFFSET + static_cast<long long>(n) * h.record_length;
        // The header's count may promise more than the file holds. The first record that does not
        // fit whole ends the listing, and the exit code stays TOOL_OK.
        if (off + h.record_length > length || !read_at(fd, rec.data(), rec.size(), off)) {
            std::fprintf(t.out, "record %d: past the end of the file\n", n);
            break;
        }
        print_record(t.out, kind, n, rec.data(), h.record_length);
    }
    close(fd);
    return TOOL_OK;
}

}  // namespace

// FILE is listed as an operand that must be given, which is what lets the run take operands[0]
// without a check.
const ToolCommand tool_dump_command = {
    "dump", "FILE", "the header and records of one record file", kHelp, {}, {ToolOperand::file}, {},
    [](VlmTool& t, const ToolArgs& args) { return dump_file(t, args.operands[0]); }};

// vlmtool check: each of its findings on a collection damaged one way, and
// that checking changes no file.
#include "tool/support.h"
#include "support/lock_holder.h"
#include "model/details.h"
#include "store/db_inspect.h"
#include "store/db_io.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

// Builds a small sound card collection on disk, damages it in one known way, runs the tool's check
// command on the folder and compares the exit code and printed lines with what that damage should
// give. The table of cases drives most runs through one parameterized test; the separate tests
// cover card details, files awaiting a log or journal, the temporary folder, the store's in-memory
// view and an overlong folder name. Damage is done from lambdas outside the class, so the helpers
// they need are public here. Where a test proves that nothing was written, the snapshot must come
// after the damage and before the run.
class CheckTest : public VlmtoolTest {
public:
    using CatalogTest::dir;
    using VlmtoolTest::killed_after_renaming;
    using VlmtoolTest::killed_deleting_a_set;
    // Every entry of the folder: a file's bytes, or "<dir>", or for a file
    // too large to read (a sparse one) its length and time of change.
    std::map<std::string, std::string> snapshot()
    {
        // Keyed by file name, so comparing two snapshots shows an added, removed or renamed entry
        // as well as changed bytes. Subfolders are not entered: a file made inside one leaves the
        // snapshot equal.
        std::map<std::string, std::string> s;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            struct stat st {};
            // lstat describes a link itself; stat would describe its target, and the link would be
            // recorded as an ordinary file.
            lstat(e.path().c_str(), &st);
            std::string& shot = s[e.path().filename().string()];
            // The kind is tested before the size, so that read_file is reached only by entries
            // that are neither folders nor links and hold at most 64 MiB (67108864 bytes).
            if (S_ISDIR(st.st_mode)) shot = "<dir>";
            else if (S_ISLNK(st.st_mode)) shot = "<link to " + std::filesystem::read_symlink(e.path()).string() + ">";
            else if (st.st_size > (64 << 20))
                shot = "<" + std::to_string(st.st_size) + " bytes changed at " + std::to_string(st.st_mtim.tv_sec) +
                       "." + std::to_string(st.st_mtim.tv_nsec) + ">";
            else shot = read_file(e.path().string());
        }
        return s;
    }
    // Another program holding these files, as a running Velmora does.
    void hold(std::initializer_list<const char*> files)
    {
        // Each holder is kept in held, because a temporary would be destroyed at the end of this
        // statement, before the tool runs.
        for (const char* f : files) held.push_back(std::make_unique<LockHolder>(dir.file(f)));
    }
    // Price cond of record n of a card data file.
    void put_float(const char* file, int n, int cond, float v)
    {
        // Reads the whole file, changes it in memory and writes it back. Record n must exist,
        // since the offset is not checked against the length.
        std::string f = read_file(dir.file(file));
        // A card data file has a 32-byte header and 49-byte records whose prices start at byte 31,
        // four bytes each. The first price of record 2 is at 32 + 98 + 31 = 161, which is not a
        // multiple of 4, so the float is copied bytewise rather than stored through a pointer.
        std::memcpy(&f[32 + 49 * static_cast<size_t>(n) + 31 + 4 * static_cast<size_t>(cond)], &v, 4);
        write_file(dir.file(file), f);
    }
    // Replaces one byte and keeps the length, so at must lie inside the file. Callers write
    // offsets as header + record + field: 32 + 49 * 2 + 1 is byte 1 of record 2 in a card data
    // file.
    void patch(const char* file, size_t at, char byte)
    {
        std::string f = read_file(dir.file(file));
        f[at] = byte;
        write_file(dir.file(file), f);
    }
    // Holders stay until the test clears them or the fixture is destroyed.
    std::vector<std::unique_ptr<LockHolder>> held;
};

// One row of the table: a way to damage the collection and what the tool must then answer.
struct CheckCase {
    const char* name;
    // Gets the running fixture, so it works on that test's own folder. It runs after the sound
    // collection is built and before the first snapshot.
    std::function<void(CheckTest&)> damage;  // done to the sound collection
    // Notes alone leave this at TOOL_OK; a fault gives TOOL_FAULTS, and a file or collection held
    // by another program gives TOOL_IN_USE.
    int code;
    // Pieces of text, not necessarily whole lines. A leading newline ties a piece to the start of
    // a line, so "\n1 fault found\n" does not match inside "11 fault found". It can't be used
    // where the total is the first line printed, as for the sound collection.
    std::vector<const char*> lines;   // each on standard output once
    std::vector<const char*> absent;  // none of these anywhere
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CheckCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}  // the case by its name in test output

// The table is built on the first call and the same one is returned after that. Cases are
// independent, since each run starts from a newly built collection; their order carries no
// meaning.
const std::vector<CheckCase>& check_cases()
{
    // clang-format off
    static const std::vector<CheckCase> cases = {
        {"sound", [](CheckTest&) {}, TOOL_OK, {"0 faults found\n"}, {"note:", "not checked"}},
        {"changes_left_in_the_log", [](CheckTest& t) { t.killed_after_renaming("Topps Gold Edition Series", false); }, TOOL_OK,
         {"FABRV.DAT: note: not up to date: the next open brings it up to date from VLMREDO.LOG, as a stop of the "
          "program leaves them: harmless; checked here as it will be then",
          "\n0 faults found\n"},
         {"journal"}},
        {"killed_while_bringing_a_file_up_to_date", [](CheckTest& t) { t.killed_after_renaming("Topps Gold Edition Series", true); },
         TOOL_OK,
         {"FABRV.DAT: note: not up to date: the next open brings it up to date from VLMREDO.LOG and its journal "
          "FABRV.DAT-journal",
          "\n0 faults found\n"},
         {"set aside"}},
        {"set_deleted_by_a_stopped_run", [](CheckTest& t) { t.killed_deleting_a_set(); }, TOOL_OK,
         {"92FFLEE.DAT: note: removed by a committed change that a stop cut off: the next open removes it: harmless",
          "0 faults found"},
         {"not indexed"}},
        {"journal_that_holds_no_change", [](CheckTest& t) { write_file(t.dir.file("FABRV.DAT-journal"), "left over"); },
         TOOL_OK,
         {"FABRV.DAT: note: a leftover journal FABRV.DAT-journal: the file is already as the next open leaves it: "
          "harmless, the next open removes the journal",
          "\n0 faults found\n"},
         {"not up to date"}},
        {"journal_that_does_not_belong",
         [](CheckTest& t) {
             t.killed_after_renaming("Topps Gold Edition Series", true);
             // The kill left a journal made for the full file. Cutting the file to 32 + 31 = 63
             // bytes, the header and one record, makes the two disagree.
             std::string f = read_file(t.dir.file("FABRV.DAT"));
             write_file(t.dir.file("FABRV.DAT"), f.substr(0, 32 + 31));  // a shorter file in its place
         },
         TOOL_FAULTS, {"FABRV.DAT-journal: the next open sets it aside, never applied: it does not belong to FABRV.DAT"},
         {}},
        {"trash_that_is_no_record_file", [](CheckTest& t) { write_file(t.dir.file("VLMTRASH.TRS"), "not a trash at all"); },
         TOOL_FAULTS, {"VLMTRASH.TRS: ", "\n1 fault found\n"}, {}},
        {"journal_is_a_directory", [](CheckTest& t) { mkdir(t.dir.file("91BTOPP.DAT-journal").c_str(), 0755); },
         TOOL_FAULTS,
         {"91BTOPP.DAT: its journal 91BTOPP.DAT-journal is a directory, not a file: the next open sets it aside",
          "\n1 fault found\n"},
         {"not indexed"}},
        {"log_is_a_directory",
         [](CheckTest& t) {
             // The name has to be free first: mkdir fails while anything of that name exists.
             std::remove(t.dir.file("VLMREDO.LOG").c_str());
             mkdir(t.dir.file("VLMREDO.LOG").c_str(), 0755);
         },
         TOOL_FAULTS, {"VLMREDO.LOG: is a directory, not a log file: the next open sets it aside", "\n1 fault found\n"},
         {}},
        {"index_in_use", [](CheckTest& t) { t.hold({"DIRINDEX.DAT"}); }, TOOL_IN_USE,
         {"DIRINDEX.DAT: not checked: in use by another program",
          "DIRINDEX.DAT: note: not read, so the card data files are checked without it",
          "0 faults found; 1 file in use, not checked\n"},
         {"not indexed"}},
        {"collection_open_in_a_running_program",
         [](CheckTest& t) {
             t.killed_after_renaming("Topps Gold Edition Series", false);  // what the program changed so far
             // With the log held as well, the whole collection counts as in use and no single file
             // is named. In index_in_use only the index is held, and the other files are still
             // checked.
             t.hold({"VLMREDO.LOG", "FABRV.DAT", "DIRINDEX.DAT", "91BTOPP.DAT"});
         },
         TOOL_IN_USE,
         {": not checked: the collection is in use by another program\n",
          "0 faults found; the collection is in use, not checked\n"},
         {"FABRV.DAT", "DIRINDEX.DAT", "note:"}},
        {"index_missing", [](CheckTest& t) { std::remove(t.dir.file("DIRINDEX.DAT").c_str()); }, TOOL_FAULTS,
         {"DIRINDEX.DAT: No such file or directory", "DIRINDEX.DAT: note: not read", "\n1 fault found\n"},
         {"not indexed"}},
        {"without_the_index_a_header_of_another_set",
         [](CheckTest& t) {
             std::remove(t.dir.file("DIRINDEX.DAT").c_str());
             // Byte 4 of the header record is the year. With the index gone, a year of 93 in a
             // file named for 92 must still be found. The missing index is the second fault.
             t.patch("92FFLEE.DAT", 32 + 4, 93);
         },
         TOOL_FAULTS, {"92FFLEE.DAT: record 0: the header record names another set (93 FFLEE)", "\n2 faults found\n"},
         {"91BTOPP.DAT:"}},
        {"card_data_file_missing", [](CheckTest& t) { std::remove(t.dir.file("92FFLEE.DAT").c_str()); }, TOOL_FAULTS,
         {"DIRINDEX.DAT record 1: no card data file 92FFLEE.DAT", "\n1 fault found\n"}, {}},
        {"card_data_file_is_a_directory",
         [](CheckTest& t) {
             std::remove(t.dir.file("92FFLEE.DAT").c_str());
             // A directory under the right name must not pass for the card data file, and must be
             // told apart from a missing one.
             mkdir(t.dir.file("92FFLEE.DAT").c_str(), 0755);
         },
         TOOL_FAULTS,
         {"DIRINDEX.DAT record 1: its card data file 92FFLEE.DAT is a directory, not a file", "\n1 fault found\n"},
         {"not indexed"}},
        {"card_data_file_not_indexed", [](CheckTest& t) { write_file(t.dir.file("93BXTRA.DAT"), read_file(t.dir.file("92FFLEE.DAT"))); },
         TOOL_FAULTS, {"93BXTRA.DAT: a card data file that is not indexed", "\n1 fault found\n"}, {}},
        {"no_header_record",
         [](CheckTest& t) {
             std::string f = read_file(t.dir.file("92FFLEE.DAT"));
             // Only the count changes; the record bytes stay. The expected finding is the missing
             // header record, so bytes beyond the count do not make the file one of the wrong
             // kind.
             f[6] = 0;  // record count 0
             write_file(t.dir.file("92FFLEE.DAT"), f);
         },
         TOOL_FAULTS, {"92FFLEE.DAT: no header record", "\n1 fault found\n"}, {}},
        {"record_0_not_a_header", [](CheckTest& t) { t.patch("92FFLEE.DAT", 32 + 1, 1); }, TOOL_FAULTS,
         {"92FFLEE.DAT: record 0: not a header record", "\n1 fault found\n"}, {}},
        {"header_does_not_match_the_index", [](CheckTest& t) { t.patch("92FFLEE.DAT", 32 + 4 + 6, 'X'); },
         TOOL_FAULTS,
         {"92FFLEE.DAT: record 0: the header record does not match its index entry (DIRINDEX.DAT record 1)",
          "\n1 fault found\n"},
         {}},
        {"keys_out_of_order", [](CheckTest& t) { t.patch("91BTOPP.DAT", 32 + 49 * 2 + 1, 0); }, TOOL_FAULTS,
         {"91BTOPP.DAT: record 2: key out of order or repeated", "\n1 fault found\n"}, {}},
        {"marked_as_in_a_change", [](CheckTest& t) { t.patch("FABRV.DAT", 0, 1); }, TOOL_FAULTS,
         {"FABRV.DAT: marked as in the middle of a change", "\n1 fault found\n"}, {}},
        {"not_a_file_of_its_kind", [](CheckTest& t) { t.patch("DIRINDEX.DAT", 4, 48); }, TOOL_FAULTS,
         {"DIRINDEX.DAT: not a record file of this kind (header, length or record count)"}, {"not indexed"}},
        // What a hostile folder holds: prices no program writes, control
        // bytes in names and in file names, links and oversized files.
        {"prices_not_a_number_or_below_0",
         [](CheckTest& t) {
             // Three bad prices give two faults: findings are grouped by record and kind, so NaN
             // and minus infinity in record 1 share one line that names both conditions.
             t.put_float("91BTOPP.DAT", 1, COND_MINT, std::nanf(""));
             t.put_float("91BTOPP.DAT", 1, COND_VERY_GOOD, -INFINITY);
             t.put_float("91BTOPP.DAT", 2, COND_NEAR_MINT, -0.5f);
         },
         TOOL_FAULTS,
         {"91BTOPP.DAT: record 1 (card 1 \"\"): a price that is not a number (Mint, Very Good)\n",
          "91BTOPP.DAT: record 2 (card 2 \"A\"): a price below 0 (Near Mint)\n", "\n2 faults found\n"},
         {}},
        {"negative_quantities_are_made_by_programs",
         [](CheckTest& t) {
             // Quantities are signed 16-bit numbers, low byte first. Bytes 43 and 44 of record 1
             // become 00 80, which is 0x8000; bytes 45 and 46 of record 2 become ff ff.
             t.patch("91BTOPP.DAT", 32 + 49 + 43, '\x00');
             t.patch("91BTOPP.DAT", 32 + 49 + 44, '\x80');  // -32768
             t.patch("91BTOPP.DAT", 32 + 98 + 45, '\xff');
             t.patch("91BTOPP.DAT", 32 + 98 + 46, '\xff');  // -1
         },
         TOOL_OK, {"0 faults found\n"}, {"quantity"}},
        {"control_bytes_in_names",
         [](CheckTest& t) {
             // Four fields in three kinds of file, each given a different control byte, so every
             // expected line can come from one patch only. The tool prints the byte in decimal:
             // 0x1b appears as 27, 0x7f as 127.
             t.patch("91BTOPP.DAT", 32 + 49 + 4 + 3, '\n');  // Ann's name
             t.patch("92FFLEE.DAT", 32 + 49 + 30, '\x1b');   // Ren's class
             t.patch("DIRINDEX.DAT", 32 + 32 + 6 + 2, '\x7f');  // Fleer's set name
             t.patch("FABRV.DAT", 32 + 5 + 1, '\x07');      // Topps's company name
         },
         TOOL_FAULTS,
         {"91BTOPP.DAT: record 1 (card 1 \"\"): a control byte (10) in the player name\n",
          "92FFLEE.DAT: record 1 (card 5 \"\"): a control byte (27) in the class\n",
          "DIRINDEX.DAT: record 1: a control byte (127) in the set name\n",
          "FABRV.DAT: record 0: a control byte (7) in the company name\n"},
         {}},
        {"file_names_with_escapes_shown_visible",
         [](CheckTest& t) {
             // Printed raw, these sequences would set a terminal's title and clear its screen. The
             // tool must show them as text such as \x1B, and the case also demands that neither
             // raw byte appears in its output. The content is a copy of a sound file, so the only
             // fault is that it isn't indexed.
             write_file(t.dir.file("9\x1b]0;PWNED\x07\x1b[2J.DAT"), read_file(t.dir.file("92FFLEE.DAT")));
         },
         TOOL_FAULTS, {"9\\x1B]0;PWNED\\x07\\x1B[2J.DAT: a card data file that is not indexed\n", "\n1 fault found\n"},
         {"\x1b", "\x07"}},
        {"linked_card_data_file",
         [](CheckTest& t) {
             // The file is moved unchanged into a subfolder and linked back, so its content is
             // sound and the link itself is the one fault. The subfolder must add none.
             mkdir(t.dir.file("elsewhere").c_str(), 0755);
             std::string outside = t.dir.file("elsewhere/92FFLEE.DAT");
             std::rename(t.dir.file("92FFLEE.DAT").c_str(), outside.c_str());
             // A failed ASSERT returns from this lambda only; the failure is recorded and the test
             // body goes on.
             ASSERT_EQ(symlink(outside.c_str(), t.dir.file("92FFLEE.DAT").c_str()), 0);
         },
         TOOL_FAULTS,
         {"92FFLEE.DAT: is a symbolic link: the programs refuse it; copy the file it names into the collection\n",
          "\n1 fault found\n"},
         {}},
        {"history_far_larger_than_memory",
         [](CheckTest& t) {
             // 100 GB of zeros that take no disk: refused by its header, before a record is read.
             int fd = ::open(t.dir.file("PRICEHIS.HIS").c_str(), O_CREAT | O_WRONLY, 0644);
             ASSERT_GE(fd, 0);
             // 100LL << 30 is 107374182400 bytes; without LL the shift would overflow an int.
             // Being over 64 MiB, the file goes into the snapshot by size and time of change
             // instead of being read.
             ASSERT_EQ(ftruncate(fd, 100LL << 30), 0);
             close(fd);
         },
         TOOL_FAULTS,
         {"PRICEHIS.HIS: not a record file of this kind (header, length or record count)\n", "\n1 fault found\n"}, {}},
        {"card_count_past_its_file", [](CheckTest& t) { t.patch("92FFLEE.DAT", 9, 0x7f); }, TOOL_FAULTS,
         {"92FFLEE.DAT: not a record file of this kind (header, length or record count)\n", "\n1 fault found\n"}, {}},
    };
    // clang-format on
    return cases;
}

// The parameter is added in a subclass so that CheckTest itself still serves the plain TEST_F
// tests below.
class Check : public CheckTest, public testing::WithParamInterface<CheckCase> {};

// Runs one row of the table. Code, output and the unchanged folder are checked with EXPECT, so one
// failing case reports all its differences at once.
TEST_P(Check, Finding)
{
    const CheckCase& c = GetParam();
    sound_collection();
    c.damage(*this);
    // Taken after the damage, so that only what the tool does can make the second snapshot differ.
    auto before = snapshot();
    ToolRun r = tool({"check", dir.path()});
    EXPECT_EQ(r.code, c.code) << r.out;
    // Exactly once: a finding printed twice fails just as a missing one does.
    for (const char* line : c.lines) EXPECT_EQ(count_of(r.out, line), 1u) << line << "\n--- got:\n" << r.out;
    for (const char* text : c.absent) EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // Findings belong on standard output, even when the exit code reports faults.
    EXPECT_EQ(r.err, "");
    // Destroys the lock holders before the files are read again for the second snapshot.
    held.clear();
    EXPECT_EQ(snapshot(), before) << "check changed a file";
}

// Each name becomes part of a test's name, as in Cases/Check.Finding/sound. GoogleTest needs these
// unique and made of letters, digits and underscores, which binds the name of any new case.
INSTANTIATE_TEST_SUITE_P(Cases, Check, testing::ValuesIn(check_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// What check says of a file not up to date is what the next open makes of it.
// The card details: a sound record passes, one whose card is gone and one
// whose stored price no program writes are each a fault of their record.
TEST_F(CheckTest, DetailsNameCardsOfTheCollectionAndHoldSoundValues)
{
    sound_collection();
    // The trailing slash is needed: file names are appended directly, as in the "%sFABRV.DAT"
    // below.
    std::string folder = dir.path() + "/";
    set_data_path(folder);
    DbDef abbrevs = abbrev_def();
    std::snprintf(abbrevs.name, sizeof abbrevs.name, "%sFABRV.DAT", folder.c_str());
    int holder = db_open(abbrevs);  // holds the folder for the commit
    ASSERT_GE(holder, 0);
    ASSERT_EQ(details_begin(folder), 0);
    // Makes one details record for a card. The abbreviation must have five characters, since five
    // bytes are copied without a terminator, and the type is two spaces.
    auto detail = [](uint8_t year, const char* abbrev, uint16_t number, const char* team) {
        DetailRec d{};
        d.year = year;
        std::memcpy(d.abbrev, abbrev, 5);
        // The card number is stored high byte first: 7 becomes 00 07, and 300 would become 01 2c.
        d.number[0] = static_cast<uint8_t>(number >> 8);
        d.number[1] = static_cast<uint8_t>(number);
        std::memcpy(d.type, "  ", 2);
        // EXPECT and not ASSERT, because a failing ASSERT does a bare return, which doesn't
        // compile in a lambda that returns a record.
        EXPECT_EQ(detail_set(d, DetailField::team, team), "");
        return d;
    };
    // The three are expected in the file as records 0, 1 and 2, in order of year, set and number;
    // the patch and the expected lines below rely on those positions.
    details_note(detail(91, "BTOPP", 1, "Braves"));   // card 1 of 91 BTOPP: sound
    details_note(detail(91, "BTOPP", 7, "Nobody"));   // no card 7 there
    details_note(detail(92, "FFLEE", 5, "Cubs"));     // card 5 of 92 FFLEE, its price spoilt below
    // The noted details are written inside a transaction, and details_kept follows only once the
    // commit has succeeded.
    ASSERT_EQ(db_begin(), 0);
    ASSERT_EQ(details_write(), 0);
    ASSERT_EQ(db_commit(), 0);
    details_kept();
    ASSERT_EQ(details_end(), 0);
    // Everything is closed before the file is patched and checked. A collection still held would
    // be reported as in use instead of being examined.
    db_close(holder);
    db_close_all();
    db_reset();
    // Record 2's purchase price: 8 bytes of cents below -1, which no program writes.
    patch(DETAILS_FILE, 32 + 2 * static_cast<long>(sizeof(DetailRec)) + offsetof(DetailRec, purchase_price) + 7,
          static_cast<char>(0x80));
    ToolRun r = tool({"check", dir.path()});
    EXPECT_EQ(r.code, TOOL_FAULTS) << r.out;
    EXPECT_EQ(count_of(r.out, "CARDDETL.DTL: record 1: the details name a card that its set does not hold\n"), 1u)
        << r.out;
    // Matches only the start of the line: record 2 must have one finding, whatever its wording.
    EXPECT_EQ(count_of(r.out, "CARDDETL.DTL: record 2: "), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "CARDDETL.DTL: record 0"), 0u) << r.out;
    EXPECT_EQ(count_of(r.out, "\n2 faults found\n"), 1u) << r.out;
}

TEST_F(CheckTest, AFileNotUpToDateIsCheckedAsTheNextOpenLeavesIt)
{
    // Both ways a stop can leave the file: with its changes only in the log, and cut off while
    // being written, with a journal beside it. The collection is rebuilt for each.
    for (bool killed_in_close : {false, true}) {
        sound_collection();
        killed_after_renaming("Topps Gold Edition Series", killed_in_close);
        // Byte 32 + 31 = 63 is the first key byte of record 1. If the tool read the file as it
        // lies on disk, it would report the key order; the expectations below rule that out.
        if (killed_in_close) {
            // The half-written file also breaks the key order; its journal puts it back.
            patch("FABRV.DAT", 32 + 31, 'A');
        }
        ToolRun r = tool({"check", dir.path()});
        EXPECT_EQ(r.code, TOOL_OK) << r.out;
        EXPECT_NE(r.out.find("FABRV.DAT: note: not up to date"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("key out of order"), std::string::npos) << r.out;
        // This is the next open that the note speaks of. It must agree with what check reported:
        // the new company name is in place, two records are there and the journal is gone.
        auto abbrevs = read_all<AbbrevRec>(dir.file("FABRV.DAT"), 5);
        ASSERT_EQ(abbrevs.size(), 2u);
        EXPECT_EQ(name_of(abbrevs[0].name), "Topps Gold Edition Series");
        EXPECT_FALSE(exists(dir.file("FABRV.DAT-journal")));
        // Clears the store's state from this open before the next pass builds a new collection.
        db_reset();
    }
}

// check writes nowhere: not in the collection, not in a temporary folder
// (one that cannot be written is no hindrance), and a leftover log and
// journal are read where they are, not applied.
TEST_F(CheckTest, CheckWritesNowhere)
{
    sound_collection();
    killed_after_renaming("Topps Gold Edition Series", true);
    // Inside the collection, so it is made before the snapshot. The snapshot shows it only as a
    // folder, which is why its emptiness is tested separately at the end.
    std::string tmp = dir.file("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    auto before = snapshot();
    const char* old = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate the pointer from getenv. After that, old
    // only tells whether the variable was set at all.
    std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    ToolRun r = tool({"check", dir.path()});
    // Restored before any expectation, as the environment is shared by the whole process. A
    // variable that was unset is removed again, not left empty.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(r.code, TOOL_OK) << r.out << r.err;
    EXPECT_NE(r.out.find("FABRV.DAT: note: not up to date"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(snapshot(), before) << "check changed the collection";
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "check wrote in the temporary folder";
}

// The store's read-only view: what the store writes, cuts, makes, renames
// and removes is seen by its later reads and reaches no file on disk; links
// are not followed, and a file another program holds cannot be locked.
TEST_F(CheckTest, TheStoresViewChangesNothingOnDisk)
{
    std::string a = dir.file("A"), b = dir.file("B"), c = dir.file("C"), d = dir.file("D"), l = dir.file("L"),
                holder_file = dir.file("H");
    std::string bytes(10000, 'a');
    // A repeating alphabet rather than one letter, so that bytes read from a wrong offset show up:
    // offset 5000 holds 'i' and offset 6000 'u'.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    write_file(a, bytes);
    write_file(d, "dee");
    write_file(holder_file, "held");
    ASSERT_EQ(symlink(a.c_str(), l.c_str()), 0);
    LockHolder other(holder_file);
    // Taken with the link and the held file in place and before the view begins, so it covers
    // everything the view could touch.
    auto before = snapshot();

    db_reset();
    db_inspect_begin();
    // Used only between db_inspect_begin and db_inspect_end; all file calls in between go through
    // it.
    DbIo& io = *db_inspect_io();
    int fd = io.open(a.c_str(), DB_OPEN_EXISTING);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(io.lock(fd), 0);
    EXPECT_EQ(io.size(fd), 10000);
    // Write, cut and write again, to show that the view layers changes in order. The cut at 6000
    // drops the old tail, so the later write at 9000 must not bring those bytes back.
    ASSERT_EQ(io.write(fd, "XYZ", 3, 5000), 0);
    ASSERT_EQ(io.truncate(fd, 6000), 0);
    ASSERT_EQ(io.write(fd, "Q", 1, 9000), 0);  // past the cut: zeros between
    // 5000 old bytes, 3 new, 997 old up to the cut at 6000, 3000 zeros up to 9000, then one byte:
    // 9001 in all.
    std::string want = bytes.substr(0, 5000) + "XYZ" + bytes.substr(5003, 997) + std::string(3000, '\0') + "Q";
    std::string got(9001, '?');
    // Asking for 20000 bytes must give just the 9001 that exist, which is also the size of got.
    EXPECT_EQ(io.read(fd, got.data(), 20000, 0), 9001);
    EXPECT_EQ(got, want);
    EXPECT_EQ(io.size(fd), 9001);
    EXPECT_EQ(io.close(fd), 0);
    EXPECT_EQ(db_inspect_fate(a.c_str()), DbFate::changed);

    int nb = io.open(b.c_str(), DB_OPEN_CREATE);
    ASSERT_GE(nb, 0);
    EXPECT_EQ(io.write(nb, "bee", 3, 0), 0);
    EXPECT_EQ(io.close(nb), 0);
    EXPECT_EQ(io.open(b.c_str(), DB_OPEN_CREATE), -1);  // there now, in the view
    EXPECT_EQ(db_inspect_fate(b.c_str()), DbFate::made);
    // A fate belongs to a path, compared with the disk: after the rename the old path counts as
    // removed and the new one as made, not changed.
    EXPECT_EQ(io.rename(a.c_str(), c.c_str()), 0);
    EXPECT_FALSE(io.exists(a.c_str()));
    EXPECT_EQ(db_inspect_fate(a.c_str()), DbFate::removed);
    EXPECT_EQ(db_inspect_fate(c.c_str()), DbFate::made);
    int nc = io.open(c.c_str(), DB_OPEN_OWN);
    ASSERT_GE(nc, 0);
    // The earlier edit has moved with the file, though on disk there is no file C and A still has
    // its old bytes.
    EXPECT_EQ(io.read(nc, got.data(), 3, 5000), 3);
    EXPECT_EQ(got.substr(0, 3), "XYZ");
    io.close(nc);
    EXPECT_EQ(io.remove(d.c_str()), 0);
    EXPECT_FALSE(io.exists(d.c_str()));
    EXPECT_EQ(io.open(d.c_str(), DB_OPEN_EXISTING), -1);
    EXPECT_EQ(db_inspect_fate(d.c_str()), DbFate::removed);

    // Cleared first, so that ELOOP below can only come from this open. It is the error a POSIX
    // open gives for a link it was told not to follow.
    errno = 0;
    EXPECT_EQ(io.open(l.c_str(), DB_OPEN_EXISTING), -1);
    EXPECT_EQ(errno, ELOOP);
    // Opening a file held elsewhere succeeds; only the lock is refused.
    int h = io.open(holder_file.c_str(), DB_OPEN_EXISTING);
    ASSERT_GE(h, 0);
    EXPECT_NE(io.lock(h), 0);
    io.close(h);
    db_inspect_end();
    db_reset();
    // After all those writes, the rename and the removal, the folder must be exactly as it was,
    // with A and D present and no B or C.
    EXPECT_EQ(snapshot(), before) << "the view wrote to the disk";
    EXPECT_EQ(db_inspect_fate(a.c_str()), DbFate::same);  // no view: nothing differs
}

TEST_F(CheckTest, AFolderNameTooLongIsRefused)
{
    // The folder doesn't exist either, but the expected message is about length: 200 characters
    // and the added slash exceed the limit of 116.
    std::string d(200, 'd');
    ToolRun r = tool({"check", d});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(r.err.find("vlmtool: cannot use the folder " + d + "/: its name is longer than 116 characters"),
              std::string::npos)
        << r.err;
    // Unlike findings, this refusal goes to standard error, and nothing is printed as a result.
    EXPECT_EQ(r.out, "");
}

}  // namespace

// Abbreviations, sets and the price directory: whole screens through the
// scripted terminal, with the files checked through the record store.
#include "catalog/abbrev_list.h"
#include "catalog/catalog.h"
#include "catalog/price_dir.h"
#include "catalog/set_list.h"
#include "screen/end_request.h"
#include "support/catalog_fixture.h"
#include "support/screen_checks.h"
#include "support/lock_holder.h"
#include "support/real_io.h"

#include <cerrno>
#include <cstring>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>

namespace {

using SetsTest = CatalogTest;

TEST_F(SetsTest, OneCardDataFileIsOpenAtATimeAndTheFlagSaysWhich)
{
    DirEntry topps = topps_91({{1, "  ", "Ken Griffey"}});
    DirEntry fleer = set_rec(90, "BTOPP", "Fleer");
    card_file(fleer, {{1, "  ", "Nolan Ryan"}, {2, "  ", "Bo Jackson"}});
    EXPECT_EQ(card_file_close(), 0) << "none open: nothing to close";

    int first = card_file_open_of(topps);
    ASSERT_GE(first, 0);
    EXPECT_TRUE(cat.fcard_open);
    EXPECT_EQ(cat.FCARD, first);
    EXPECT_EQ(db_count(cat.FCARD), 2);

    int second = card_file_open_of(fleer);
    ASSERT_GE(second, 0);
    EXPECT_EQ(cat.FCARD, second);
    EXPECT_EQ(db_count(cat.FCARD), 3);
    if (second != first) {
        EXPECT_EQ(db_count(first), 0) << "the first file was closed";
    }

    DirEntry missing = set_rec(88, "BTOPP", "Missing");
    EXPECT_LT(card_file_open_of(missing), 0);
    EXPECT_FALSE(cat.fcard_open) << "a failed open leaves none open";
    EXPECT_EQ(db_count(second), 0) << "and closed the one before";

    ASSERT_GE(card_file_open_of(topps), 0);
    EXPECT_EQ(card_file_close(), 0);
    EXPECT_FALSE(cat.fcard_open);
    EXPECT_EQ(card_file_close(), 0);
}

TEST_F(SetsTest, FirstUseInAnEmptyFolder)
{
    abbrevs({});
    start(
        "<Snap><Enter>"              // build the index
        "91"                         // the year; the abbreviation list opens...
        "<Snap>AB   ace brand<F10>"  // ...and at once Add New Abbreviation
        "<Snap><Enter>"              // the list with the new company: chosen
        "<Snap><Esc>"                // the set form again, for the next set
        "<Snap><Esc>");              // the list with the new set
    EXPECT_EQ(set_list(), SET_NONE);
    const auto& s = term().snaps();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_TRUE(shows(s[0], "Price Directory Index Not Found.."));
    EXPECT_TRUE(shows(s[0], "Would You Like To Attemp To Create One"));
    EXPECT_TRUE(shows(s[1], "> Add New Abbreviation <"));
    EXPECT_TRUE(shows(s[2], "\020AB___  Ace Brand"));
    EXPECT_TRUE(shows(s[3], "> Add New Set <"));
    EXPECT_TRUE(shows(s[4], "\x10 91  AB___ Ace Brand"));
    EXPECT_TRUE(shows(s[4], "> Available Sets <"));

    auto ab = abbrev_file();
    ASSERT_EQ(ab.size(), 1u);
    EXPECT_EQ(std::string(ab[0].abbrev, 5), "AB___");
    EXPECT_EQ(name_of(ab[0].name), "Ace Brand");
    auto index = index_file();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].year, 91);
    auto cards = cards_of("91AB___.DAT");
    ASSERT_EQ(cards.size(), 1u);  // only the header record
    const uint8_t* h = reinterpret_cast<const uint8_t*>(&cards[0]);
    EXPECT_EQ(h[4], 91);
    EXPECT_EQ(std::memcmp(h + 5, "AB___", 5), 0);
    EXPECT_EQ(std::memcmp(h + 10, "Ace Brand", 9), 0);
    EXPECT_FALSE(cat.fcard_open);
}

TEST_F(SetsTest, AnAbbreviationTakesOnlyFileNameCharacters)
{
    abbrevs({abbrev_rec("BXYZW", "Bee")});
    start("<Snap>a/.b: c<Enter>odd co<F10><Snap><Esc>");
    EXPECT_EQ(abbrev_add(), 1);
    auto ab = abbrev_file();
    ASSERT_EQ(ab.size(), 2u);
    EXPECT_EQ(std::string(ab[0].abbrev, 5), "AB_C_");
}

TEST_F(SetsTest, DuplicatesAreRefusedAndTheFormKept)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({set_rec(91, "BTOPP", "Topps")});
    start("btopp<Enter><F10><Snap><Enter><Esc>");
    EXPECT_EQ(abbrev_add(), 0);
    EXPECT_TRUE(shows(term().snaps()[0], "Abbreviation Already Exists!"));

    cat.FSET = static_cast<int16_t>(db_open(dir_def()));
    // Year 91 again: the list opens on the abbreviation field and Enter
    // chooses Topps, which finishes the form.
    start("91<Enter><Snap><Enter><Esc>");
    EXPECT_EQ(set_add(), 0);
    EXPECT_TRUE(shows(term().snaps()[0], "Set Already Exists!"));
    EXPECT_EQ(index_file().size(), 1u);
}

TEST_F(SetsTest, MustHaveAYear)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({});
    cat.FSET = static_cast<int16_t>(db_open(dir_def()));
    start("<Enter><Enter><Snap><Enter><Esc>");
    EXPECT_EQ(set_add(), 0);
    EXPECT_TRUE(shows(term().snaps()[0], "Must Have Year!"));
    EXPECT_TRUE(shows(term().snaps()[0], "Year:  0"));  // the values are kept
    EXPECT_EQ(std::string(cat.cur_set.abbrev, 5), "BTOPP");
}

TEST_F(SetsTest, LeftFromTheListGoesBackToTheYearWithTheAbbreviationCopied)
{
    abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer")});
    sets({});
    cat.FSET = static_cast<int16_t>(db_open(dir_def()));
    start("<Tab><Down><Left><Snap><Esc>");
    EXPECT_EQ(set_add(), 0);
    const ScreenShot& s = term().snaps()[0];
    EXPECT_TRUE(shows(s, "Abbreviation: FFLEE"));
    EXPECT_EQ(name_of(cat.cur_set.name), "Fleer");
    EXPECT_EQ(s.cursor_row, 10);  // back in the year field of the centred form
    EXPECT_EQ(s.cursor_col, 27);
}

TEST_F(SetsTest, TheListStartsOnTheFirstSetOfThisYear)
{
    abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer")});
    sets({set_rec(90, "BTOPP", "Topps"), set_rec(92, "FFLEE", "Fleer"), set_rec(92, "BTOPP", "Topps"),
          set_rec(95, "BTOPP", "Topps")});
    start("<Enter>");  // the clock says 7 March 1992
    EXPECT_EQ(set_list(), SET_CHOSEN);
    EXPECT_EQ(cat.open_set.year, 92);
    EXPECT_EQ(std::string(cat.open_set.abbrev, 5), "BTOPP");
    EXPECT_EQ(cat.open_set_recno, 1);
    EXPECT_TRUE(cat.fcard_open);
}

TEST_F(SetsTest, ChoosingTheSameSetTwiceKeepsItsFile)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({set_rec(91, "BTOPP", "Topps"), set_rec(92, "BTOPP", "Topps")});
    start("<Down><Enter>");
    EXPECT_EQ(set_list(), SET_CHOSEN);
    int slot = cat.FCARD;
    start("<Enter>");
    EXPECT_EQ(set_list(), SET_ALREADY_OPEN);
    EXPECT_EQ(cat.FCARD, slot);
    start("<Up><Enter>");
    EXPECT_EQ(set_list(), SET_CHOSEN);
    EXPECT_EQ(cat.open_set.year, 91);
}

TEST_F(SetsTest, DeletingTheOpenSetClosesAndRemovesItsFile)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({set_rec(91, "BTOPP", "Topps"), set_rec(92, "BTOPP", "Topps")});
    start("<Up><Enter>");  // the list opens on this year's set, 92
    ASSERT_EQ(set_list(), SET_CHOSEN);
    ASSERT_EQ(cat.open_set.year, 91);
    start("dn<Snap>dy<Snap><Enter>");
    EXPECT_EQ(set_list(), SET_CHOSEN);
    EXPECT_TRUE(shows(term().snaps()[0], " 91  BTOPP"));  // "n" kept it
    EXPECT_FALSE(shows(term().snaps()[1], " 91  BTOPP"));
    EXPECT_FALSE(exists("91BTOPP.DAT"));
    EXPECT_EQ(cat.open_set.year, 92);
    EXPECT_EQ(db_count(cat.FCARD), 1);
    auto index = index_file();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].year, 92);
}

TEST_F(SetsTest, DeletingTheLastSetOffersToAddOne)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({set_rec(91, "BTOPP", "Topps")});
    start("dy<Snap><Esc>");
    EXPECT_EQ(set_list(), SET_NONE);
    EXPECT_TRUE(shows(term().snaps()[0], "> Add New Set <"));
    EXPECT_TRUE(index_file().empty());
}

TEST_F(SetsTest, ARecordNumberPastTheEndStartsOnTheLastSet)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({set_rec(91, "BTOPP", "Topps"), set_rec(92, "BTOPP", "Topps")});
    cat.open_set_recno = 7;
    start("<Enter>");
    EXPECT_EQ(set_list(), SET_CHOSEN);
    EXPECT_EQ(cat.open_set.year, 92);
}

TEST_F(SetsTest, AddingASetOverAFileWithCardsKeepsEveryCard)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({});
    DirEntry lost = set_rec(91, "BTOPP", "Topps");
    card_file(lost, {{1, "  ", "Ann Able"}, {2, "  ", "Bob Baker"}});
    cat.FSET = static_cast<int16_t>(db_open(dir_def()));
    start("91<Enter><Esc>");
    EXPECT_EQ(set_add(), 1);
    auto cards = cards_of("91BTOPP.DAT");
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(name_of(cards[2].player), "Bob Baker");
    EXPECT_EQ(index_file().size(), 1u);
}

TEST_F(SetsTest, ACardDataFileThatCannotBeWrittenIsAFatalFileErrorAndNothingIsAdded)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({});
    cat.FSET = static_cast<int16_t>(db_open(dir_def()));
    FullFile io("91BTOPP.DAT-new", DB_OPEN_CREATE);  // the new file, written beside its place
    db_set_io(&io);
    start("91<Enter><Esc>");
    testing::internal::CaptureStderr();
    EXPECT_THROW(set_add(), FatalExit);
    std::string out = testing::internal::GetCapturedStderr();
    db_set_io(nullptr);
    EXPECT_NE(out.find("Cannot Create Card Data File In Add"), std::string::npos) << out;
    EXPECT_NE(out.find("Error Number: 28"), std::string::npos) << out;
    // The next start finds neither the set nor its file.
    db_reset();
    EXPECT_TRUE(index_file().empty());
    EXPECT_FALSE(exists("91BTOPP.DAT"));
    EXPECT_FALSE(exists("91BTOPP.DAT-new"));
}

TEST_F(SetsTest, ReindexingACollection)
{
    abbrevs({abbrev_rec("FFLEE", "Fleer Corp")});
    card_file(set_rec(91, "BTOPP", "Topps"), {{1, "  ", "Ann Able"}});
    card_file(set_rec(88, "FFLEE", "Fleer"), {});
    write_file(dir.file("12EMPTY.DAT"), std::string("\0\1\4\0\x31\0\0\0\0\0\0\0\0\0", 14));
    write_file(dir.file("NOTES.DAT"), "not a record file");
    // Held by another program: opening it would fail, so it must never be opened.
    write_file(dir.file("OTHER.DAT"), "x");
    {
        LockHolder other(dir.file("OTHER.DAT"));
        start("<Snap><Enter><Snap><Enter><Snap>");
        reindex_directory();
    }

    // The order of the folder decides which message comes first.
    int mismatch = 0, empty = 0;
    for (const auto& s : term().snaps()) {
        if (shows(s, "ABRV Mismatch Found")) ++mismatch;
        if (shows(s, "12EMPTY.DAT: No Set Record, Not Indexed")) ++empty;
    }
    EXPECT_EQ(mismatch, 1);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(term().keys_left(), 0u);

    auto ab = abbrev_file();
    ASSERT_EQ(ab.size(), 2u);
    EXPECT_EQ(std::string(ab[0].abbrev, 5), "BTOPP");  // an unknown abbreviation is added
    EXPECT_EQ(name_of(ab[0].name), "Topps");
    EXPECT_EQ(name_of(ab[1].name), "Fleer Corp");  // a mismatch changes nothing
    auto index = index_file();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].year, 88);
    EXPECT_EQ(index[1].year, 91);
    EXPECT_EQ(read_file(dir.file("NOTES.DAT")), "not a record file");
}

TEST_F(SetsTest, IndexDiskClosesTheOpenCardFile)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({set_rec(91, "BTOPP", "Topps")});
    start("<Enter>");
    ASSERT_EQ(set_list(), SET_CHOSEN);
    reindex_directory();
    EXPECT_FALSE(cat.fcard_open);
    EXPECT_GE(cat.FSET, 0);
    EXPECT_EQ(db_count(cat.FSET), 1);
}

TEST_F(SetsTest, ChangeDisk)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    ASSERT_EQ(mkdir("cards", 0777), 0);
    ASSERT_EQ(mkdir("bare", 0777), 0);
    sets({set_rec(93, "BTOPP", "Topps")}, "cards/");
    // A missing folder is refused; one without an index answered "n" asks
    // again, empty; "cards" keeps its lower case.
    start("nowhere<Enter><Snap><Enter>bare<Enter><Snap><Right><Enter><Snap>cards<Enter>");
    EXPECT_EQ(change_disk(), 0);
    const auto& s = term().snaps();
    EXPECT_TRUE(shows(s[0], "No Such Directory"));
    EXPECT_TRUE(shows(s[1], "Price Directory Index Not Found.."));
    EXPECT_TRUE(shows(s[2], "Path: "));
    EXPECT_STREQ(data_path(), "cards/");
    EXPECT_GE(cat.FSET, 0);
    EXPECT_EQ(db_count(cat.FSET), 1);
    EXPECT_FALSE(exists("bare/DIRINDEX.DAT"));

    // Alt-C in the set list: the list comes back with the new folder's sets.
    start("<Alt-C>.<Enter><Enter>");
    EXPECT_EQ(set_list(), SET_PATH_CHANGED);
    EXPECT_STREQ(data_path(), "./");
}

// The real file system, except that no file can be made in "locked/".
class LockedFolder : public RealIo {
public:
    int open(const char* p, int c) override
    {
        if (c == DB_OPEN_CREATE && std::strncmp(p, "locked/", 7) == 0) {
            errno = EACCES;
            return -1;
        }
        return real().open(p, c);
    }
};

TEST_F(SetsTest, ChangeDiskRefusesAFolderThatCannotBeWritten)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    ASSERT_EQ(mkdir("locked", 0777), 0);
    sets({set_rec(93, "BTOPP", "Topps")}, "locked/");
    std::string index = read_file("locked/DIRINDEX.DAT");
    sets({set_rec(91, "BTOPP", "Topps")});
    LockedFolder io;
    db_set_io(&io);
    start("locked<Enter><Snap><Enter><Enter>");
    EXPECT_EQ(change_disk(), 0);
    db_set_io(nullptr);
    EXPECT_TRUE(shows(term().snaps()[0], "Cannot Write In That Directory..  Check The Path And Try Again.."));
    EXPECT_STREQ(data_path(), "./");  // asked again; the empty answer is the current folder
    EXPECT_EQ(read_file("locked/DIRINDEX.DAT"), index);
}

}  // namespace

#include "support/vlm_run.h"

namespace {

// A failed read of a catalogue file ends the whole program with exit code 7
// and the message on standard output, the screen given back first.
TEST_F(SetsTest, AMissingCardDataFileIsAFatalFileError)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({set_rec(91, "BTOPP", "Topps")});
    db_reset();
    ASSERT_EQ(unlink("91BTOPP.DAT"), 0);
    testing::internal::CaptureStderr();
    VlmRun r = run_vlm(dir.path(), "<Alt-C>c<Enter>k");
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.code, 7);
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(r.keys_left, 0u);  // the key after the message was waited for
    EXPECT_NE(out.find("File Error: Cannot Find Card Data File"), std::string::npos) << out;
    EXPECT_NE(out.find("Error Number: 2"), std::string::npos) << out;  // ENOENT
}

}  // namespace

namespace {

// Index Disk skips every card data file that the store refuses, each named
// with its reason, and indexes the rest; it never ends the program and never
// leaves the index emptied.
TEST_F(SetsTest, IndexDiskReportsEveryRefusedFileWithItsReasonAndIndexesTheRest)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({set_rec(91, "BTOPP", "Topps")});
    write_file(dir.file("1README.DAT"), "hello\n");                  // shorter than a header
    write_file(dir.file("5NOTES.DAT"), "hello, these are notes\n");  // its first byte reads as the change flag
    write_file(dir.file("2JUNK.DAT"), std::string("\0\1\4\0\x20\0\0\0\0\0\0\0\0\0", 14));  // records of 32 bytes
    card_file(set_rec(93, "BTOPP", "Held"), {});
    card_file(set_rec(94, "BTOPP", "Big"), {});
    {
        // Its header counts more cards than the file holds.
        std::string big = read_file(dir.file("94BTOPP.DAT"));
        big[9] = 0x7f;
        write_file(dir.file("94BTOPP.DAT"), big);
    }
    {
        LockHolder other(dir.file("93BTOPP.DAT"));
        start("<Snap><Enter><Snap><Enter><Snap><Enter><Snap><Enter><Snap><Enter><Snap>");
        reindex_directory();
    }
    // clang-format off
    const struct {
        const char* text;
    } expected[] = {
        {"1README.DAT: Not A Card Data File, Not Indexed"},
        {"5NOTES.DAT: Marked As Being Changed, Not Indexed"},
        {"2JUNK.DAT: Not A Card Data File, Not Indexed"},
        {"93BTOPP.DAT: In Use By Another Program, Not Indexed"},
        {"94BTOPP.DAT: Not A Card Data File, Not Indexed"},
    };
    // clang-format on
    for (const auto& e : expected) {
        int seen = 0;
        for (const auto& s : term().snaps()) seen += shows(s, e.text) ? 1 : 0;
        EXPECT_EQ(seen, 1) << e.text;
    }
    auto index = index_file();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].year, 91);
    EXPECT_EQ(read_file(dir.file("1README.DAT")), "hello\n");
}

// The disk fails at the commit of the new index: the fatal file error, and
// the next start finds the old index whole.
class FailingDisk : public RealIo {
public:
    int write(int, const void*, size_t, long long) override
    {
        errno = EIO;
        return -1;
    }
};

TEST_F(SetsTest, AnIndexDiskThatCannotBeWrittenLeavesTheOldIndex)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    sets({set_rec(91, "BTOPP", "Topps"), set_rec(92, "BTOPP", "Topps")});
    ASSERT_EQ(unlink("92BTOPP.DAT"), 0);  // the rebuilt index would hold one set
    FailingDisk disk;
    db_set_io(&disk);
    start("k");
    testing::internal::CaptureStderr();
    EXPECT_THROW(reindex_directory(), FatalExit);
    std::string err = testing::internal::GetCapturedStderr();
    db_set_io(nullptr);
    EXPECT_NE(err.find("Cannot Master DIRINDEX.DAT File"), std::string::npos) << err;
    db_reset();
    EXPECT_EQ(index_file().size(), 2u);
}

}  // namespace

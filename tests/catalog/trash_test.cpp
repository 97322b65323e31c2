// The trash through the screens: Delete Card and Delete Set put what they
// delete, with its details, into VLMTRASH.TRS in the transaction of the
// delete; what cannot be brought back is not deleted.
#include "catalog/card_list.h"
#include "catalog/catalog.h"
#include "catalog/price_dir.h"
#include "catalog/set_list.h"
#include "dates/dates.h"
#include "model/details.h"
#include "model/trash.h"
#include "screen/end_request.h"
#include "support/catalog_fixture.h"
#include "support/screen_checks.h"

#include <algorithm>
#include <unistd.h>

namespace {

// The clock of the scripted terminal.
const long long kScriptTime = clock_seconds({1992, 3, 7, 9, 30, 0, 0});

// Tests run in three steps: collection() builds the files and opens the index, a scripted screen
// does the delete, then trash() and details() read the files back. Both readers close the open
// card data file first, so a test that goes on with the card list must call open_set() again.
class TrashTest : public CatalogTest {
protected:
    // 91 BTOPP holding these cards, card 7 with a team, and 92 BTOPP with
    // one card that has details too; the index open as the set list leaves it.
    void collection(const std::vector<CardSpec>& cards)
    {
        // Keeps both index entries, so that later checks can compare the set stored in the trash
        // byte for byte.
        std::tie(set, other) = topps_91_92(cards);
        give_team(set, 7, "Cubs");
        give_team(other, 7, "Reds");
        cat.FSET = static_cast<int16_t>(db_open(dir_def()));
    }
    // Stores one detail record in a transaction of its own. The calls depend on their order: the
    // details are opened before db_begin, noted and written inside the transaction, and marked as
    // kept only once the commit has succeeded. An ASSERT that fails leaves only this helper; the
    // caller runs on.
    void give_team(const DirEntry& s, uint16_t number, const char* team)
    {
        CardRec c{};
        card_set_number(c, number);
        // Number and type together tell which card the details belong to, so the type must be the
        // two blanks that card 7 has in each collection.
        std::memcpy(c.type, "  ", 2);
        DetailRec d = detail_for(s, c);
        ASSERT_EQ(detail_set(d, DetailField::team, team), "");
        ASSERT_EQ(details_begin(data_path()), 0);
        ASSERT_EQ(db_begin(), 0);
        details_note(d);
        ASSERT_EQ(details_write(), 0);
        ASSERT_EQ(db_commit(), 0);
        details_kept();
        details_end();
    }
    // Stands in for choosing the 91 set in the set list; its record number is 0 because 91 sorts
    // before 92.
    void open_set()
    {
        cat.open_set = set;
        cat.open_set_recno = 0;
        ASSERT_GE(card_file_open_of(set), 0);
    }
    std::vector<TrashRec> trash()
    {
        // The trash stays taken as long as the set is open, so the set is closed before the file
        // is read.
        card_file_close();
        return read_all<TrashRec>(TRASH_FILE, TRASH_KEY_LENGTH);
    }
    std::vector<DetailRec> details()
    {
        card_file_close();
        return read_all<DetailRec>(DETAILS_FILE, DETAILS_KEY_LENGTH);
    }
    DirEntry set{}, other{};
};

// Compares every byte, so a field that no accessor reads still has to match.
bool same(const void* a, const void* b, size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

TEST_F(TrashTest, DeleteCardPutsTheCardWithItsDetailsInTheTrash)
{
    collection({{7, "  ", "Carl Cole", 'R', 1.5f, 0, 0, 2}, {8, "  ", "Dee"}, {9, "  ", "Eve"}});
    const auto cards_before = cards_of("91BTOPP.DAT");
    // Read before open_set(), because details() closes the open card data file.
    const auto details_before = details();
    open_set();
    // Card 7 (with details) deleted; the trash stays taken with the set.
    start("dy<Esc>");
    EXPECT_EQ(card_list(), -1);
    EXPECT_TRUE(trash_taken(data_path()));
    // Card 8 deleted after the set's file was closed and opened again.
    card_file_close();
    EXPECT_FALSE(trash_taken(data_path())) << "the trash goes with the open set";
    open_set();
    // The same keys now hit card 8, the first card left once 7 is gone.
    start("dy<Esc>");
    EXPECT_EQ(card_list(), -1);

    auto t = trash();
    ASSERT_EQ(t.size(), 2u);
    // Each delete takes the next number, and the count goes on from the file after it was closed
    // and reopened.
    EXPECT_EQ(trash_seq(t[0]), 1u);
    EXPECT_EQ(trash_seq(t[1]), 2u);
    for (const TrashRec& r : t) {
        EXPECT_EQ(r.kind, TRASH_CARD);
        EXPECT_EQ(trash_time(r), kScriptTime);
        EXPECT_TRUE(same(&r.set, &set, sizeof set));
        EXPECT_EQ(trash_fault(r), "");
    }
    // Index 0 of the cards read from the file is the header record, so card 7 is at 1 and card 8
    // at 2.
    EXPECT_TRUE(same(&t[0].card, &cards_before[1], sizeof(CardRec)));
    EXPECT_EQ(t[0].flags, TRASH_HAS_DETAILS);
    EXPECT_TRUE(same(&t[0].details, &details_before[0], sizeof(DetailRec)));
    EXPECT_TRUE(same(&t[1].card, &cards_before[2], sizeof(CardRec)));
    EXPECT_EQ(t[1].flags, 0);
    // The details left with the card; the other set's stay.
    auto d = details();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].year, 92);
    // The header record and card 9 are left.
    EXPECT_EQ(cards_of("91BTOPP.DAT").size(), 2u);
}

TEST_F(TrashTest, DeleteSetPutsItsIndexEntryItsFileAndItsDetailsInTheTrash)
{
    collection({{7, "  ", "Carl Cole"}, {8, " A", "Dee"}});
    const auto file = cards_of("91BTOPP.DAT");
    const auto details_before = details();
    cat.open_set_recno = 0;
    start("dy<Esc>");
    EXPECT_EQ(set_list(), SET_NONE);
    EXPECT_FALSE(exists("91BTOPP.DAT"));
    ASSERT_EQ(index_file().size(), 1u);

    auto t = trash();
    // One record for the set, which also carries the file's header record, and one for each of the
    // two cards.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].kind, TRASH_SET);
    EXPECT_EQ(t[0].flags, TRASH_HAD_FILE | TRASH_HEADER);
    EXPECT_TRUE(same(&t[0].set, &set, sizeof set));
    EXPECT_TRUE(same(&t[0].card, &file[0], sizeof(CardRec))) << "the header record";
    // The indexes of the trash and of the old file line up, since both begin with the header
    // record.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(t[i].kind, TRASH_SET_CARD);
        EXPECT_TRUE(same(&t[i].card, &file[i], sizeof(CardRec))) << i;
    }
    EXPECT_EQ(t[1].flags, TRASH_HAS_DETAILS);
    EXPECT_TRUE(same(&t[1].details, &details_before[0], sizeof(DetailRec)));
    EXPECT_EQ(t[2].flags, 0);
    for (const TrashRec& r : t) {
        // All the records of one delete share its number, here 1, unlike the two card deletes
        // above, which got 1 and 2.
        EXPECT_EQ(trash_seq(r), 1u);
        EXPECT_EQ(trash_time(r), kScriptTime);
        EXPECT_EQ(trash_fault(r), "");
    }
    auto d = details();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].year, 92);
}

TEST_F(TrashTest, ASetWithoutItsCardDataFileGoesAlone)
{
    collection({{7, "  ", "Carl Cole"}});
    std::remove("92BTOPP.DAT");
    // Record 1 of the index is the 92 set, whose file has just been removed.
    cat.open_set_recno = 1;
    start("dy<Esc>");
    EXPECT_EQ(set_list(), SET_NONE);
    auto t = trash();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].kind, TRASH_SET);
    // Neither TRASH_HAD_FILE nor TRASH_HEADER: there was no file to keep a header from.
    EXPECT_EQ(t[0].flags, 0);
    EXPECT_EQ(trash_fault(t[0]), "");
    // Its details had no card to go with: they leave with the set.
    auto d = details();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].year, 91);
}

TEST_F(TrashTest, WhatCannotBeBroughtBackIsNotDeleted)
{
    struct Case {
        const char* what;
        bool set_delete;
        void (*spoil)();
        const char* message;
    } cases[] = {
        {"a card data file out of key order", true,
         [] {
             // The header record, then card 9 before card 8.
             std::string f(32 + 3 * 49, '\0');
             f.replace(0, 14, std::string("\0\1\4\0\x31\0\3\0\0\0\3\0\0\0", 14));
             // The card number is stored high byte first, so the +1 reaches its low byte. Records
             // start at 32: the header record there, the first card at 81 and the second at 130,
             // so bytes 82 and 131 are set.
             f[32 + 49 + 1] = 9;
             f[32 + 98 + 1] = 8;
             write_file("91BTOPP.DAT", f);
         },
         "Cannot Delete Record In FSET."},
        {"a trash that is no record file", false, [] { write_file(TRASH_FILE, "not a trash"); },
         "Cannot Delete Record In FCARD."},
        {"a trash that is a link", false,
         [] {
             write_file("elsewhere", "");
             // Inside the lambda a failed ASSERT returns from the lambda only.
             ASSERT_EQ(symlink("elsewhere", TRASH_FILE), 0);
         },
         "Cannot Delete Record In FCARD."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db_reset();
        catalog_reset();
        // Each case starts without the last one's trash and details; for the link, remove takes
        // away the link itself and not its target.
        for (const char* f : {TRASH_FILE, DETAILS_FILE}) std::remove(f);
        collection({{7, "  ", "Carl Cole"}, {8, "  ", "Dee"}});
        // The index is closed while the files are spoiled and their bytes are noted, then opened
        // again for the screen.
        db_close(cat.FSET);
        c.spoil();
        const std::string index = read_file("DIRINDEX.DAT"), cards = read_file("91BTOPP.DAT");
        const std::string trash_bytes = exists(TRASH_FILE) ? read_file(TRASH_FILE) : "";
        cat.FSET = static_cast<int16_t>(db_open(dir_def()));
        testing::internal::CaptureStderr();
        if (c.set_delete) {
            cat.open_set_recno = 0;
            // No Esc follows, because the fatal error leaves the list before another key is read.
            start("dy");
            EXPECT_THROW(set_list(), FatalExit);
        } else {
            open_set();
            start("dy");
            EXPECT_THROW(card_list(), FatalExit);
        }
        // Ends the capture begun above; only one can run at a time, so each pass must finish its
        // own before the next starts.
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Drops the slots that the exception left open, so the files are read as a next start
        // would find them.
        db_reset();
        EXPECT_EQ(read_file("DIRINDEX.DAT"), index);
        EXPECT_EQ(read_file("91BTOPP.DAT"), cards);
        // In the first case there was no trash before; if the failed delete has made one, it must
        // be empty.
        if (exists(TRASH_FILE)) {
            EXPECT_EQ(read_file(TRASH_FILE), trash_bytes);
        }
        // The details of card 7 in both sets are still there, so the failed delete took none of
        // them.
        EXPECT_EQ(details().size(), 2u);
    }
}

TEST_F(TrashTest, IndexDiskAndTheCardFilesPassTheTrashBy)
{
    collection({{7, "  ", "Carl Cole"}});
    cat.open_set_recno = 0;
    start("dy<Esc>");
    EXPECT_EQ(set_list(), SET_NONE);
    card_file_close();
    ASSERT_TRUE(exists(TRASH_FILE));
    auto files = card_files("./");
    EXPECT_EQ(std::count(files.begin(), files.end(), std::string(TRASH_FILE)), 0);
    auto own = collection_files("./");
    // The trash is no card data file, yet it counts among the files that belong to the collection.
    EXPECT_EQ(std::count(own.begin(), own.end(), std::string(TRASH_FILE)), 1);
    // Index Disk finds the one set left, brings no deleted set back and
    // has no word to say (a message box would wait for a key the script
    // does not hold).
    start("");
    EXPECT_NO_THROW(reindex_directory());
    auto index = index_file();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].year, 92);
    EXPECT_EQ(trash().size(), 2u) << "the set and its card, still in the trash";
}

}  // namespace

// The trash from end to end: sets and cards deleted through the screens of
// the whole program, then listed, emptied and brought back by vlmtool, and
// the trash file checked.
#include "tool/support.h"
#include "dates/dates.h"
#include "model/details.h"
#include "model/history.h"
#include "model/trash.h"
#include "support/vlm_run.h"

#include <dirent.h>
#include <map>

namespace {

// The hour is fixed at ten so that listed times end in 10:00:00 and ages come out as whole days:
// from 1992-06-20 to 1992-07-01 is exactly 11.
ClockReading at(int year, int month, int day)
{
    return {year, month, day, 10, 0, 0, 0};
}

// The set list starts on the first set of the clock's year: 91 BTOPP in
// 1991, 92 FFLEE in 1992.
const char* const kDeleteSet = "<Alt-C>cdy<Esc><Alt-O>q";
// Enter goes from the set list into the set's cards, which is why one more Esc is needed here than
// in kDeleteSet before the program can be quit.
const char* const kDeleteFirstCard = "<Alt-C>c<Enter>dy<Esc><Esc><Alt-O>q";
// Down moves off the first card before d is typed, so the set needs at least two cards for this to
// delete the second.
const char* const kDeleteSecondCard = "<Alt-C>c<Enter><Down>dy<Esc><Esc><Alt-O>q";
// Change Card of 91 BTOPP's first card: a new Mint price (its history) and
// details typed in the Details form.
const char* const kChangeFirstCard = "<Alt-C>c<Enter><Enter>4.5<F2>27a<Down>Sh<U+014D>ta<F10><F10><Esc><Esc><Alt-O>q";

// Fixture that drives one folder from two sides: vlm() plays keystrokes into the whole program and
// run() calls vlmtool, each under a clock the test gives. The remaining helpers read the folder
// back, either as raw files or as records without their header, so that a test can compare the
// states before and after.
class TrashToolTest : public VlmtoolTest {
protected:
    void TearDown() override
    {
        // The clock is shared by the whole process, so it is put back before the base class tears
        // down and no fixed time reaches the next test.
        date_set_clock({});
        VlmtoolTest::TearDown();
    }
    // 91 BTOPP and 92 FFLEE, and card 1 of 91 BTOPP given a price change
    // and details through the screens.
    void collection()
    {
        sound_collection();
        // May 1991 comes before the deletions in the tests, so the history and details already
        // exist when something is thrown away.
        ASSERT_EQ(run_vlm(dir.path(), kChangeFirstCard, {}, at(1991, 5, 1)).code, 0);
        // Both files must be there, or the later comparisons of history and details would have
        // nothing to compare.
        ASSERT_TRUE(exists(dir.file(DETAILS_FILE)));
        ASSERT_TRUE(exists(dir.file(HISTORY_FILE)));
    }
    // Plays a script and expects the program to end with code 0; on failure the message shows the
    // text of the screen it stopped on. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void vlm(const std::string& script, ClockReading clock)
    {
        VlmRun r = run_vlm(dir.path(), script, {}, clock);
        ASSERT_EQ(r.code, 0) << r.screen.text();
    }
    // Adds the folder as the last argument, so it suits commands whose folder comes last; backup,
    // restore and calls without a folder use tool() directly. The arguments are taken by value, so
    // a caller's table of cases is not changed.
    ToolRun run(std::vector<std::string> args, ClockReading clock = at(1992, 7, 1))
    {
        // The age of a deletion is reckoned from this clock, so --older-than gives the same result
        // on whatever day the tests run.
        date_set_clock([clock] { return clock; });
        args.push_back(dir.path());
        ToolRun r = tool(args);
        date_set_clock({});
        return r;
    }
    // Every file of the folder, by name.
    std::map<std::string, std::string> folder()
    {
        // A map sorts by name, so two snapshots compare equal whatever order readdir returns, and
        // a file added or removed shows up as well as a changed byte.
        std::map<std::string, std::string> files;
        DIR* d = opendir(dir.path().c_str());
        // If the folder cannot be opened the loop ends at once and the map stays empty.
        while (dirent* e = d ? readdir(d) : nullptr) {
            std::string n = e->d_name;
            if (n != "." && n != "..") files[n] = read_file(dir.file(n));
        }
        if (d) closedir(d);
        return files;
    }
    // The records of a record file, as one text (its header aside).
    template <typename Rec>
    std::string records(const char* name, int16_t key)
    {
        // The records are joined as raw bytes in the order read_all gives them, so one string
        // comparison covers their number, order and contents.
        std::string s;
        for (const Rec& r : read_all<Rec>(dir.file(name), key)) s.append(reinterpret_cast<const char*>(&r), sizeof r);
        return s;
    }
    // The index has one record for each set: with 91 BTOPP deleted, only the entry of 92 FFLEE is
    // left, which is sizeof(DirEntry) bytes.
    std::string index() { return records<DirEntry>("DIRINDEX.DAT", 6); }
    // Record 0 of a card data file is the set's header record and is included here, so a set of n
    // cards gives n + 1 records.
    std::string cards(const char* file) { return records<CardRec>(file, 4); }
    std::string details() { return records<DetailRec>(DETAILS_FILE, DETAILS_KEY_LENGTH); }
};

TEST_F(TrashToolTest, ASetDeletedAndUndeletedIsAsItWasWithItsHistoryAndDetails)
{
    collection();
    // Taken after collection(), so it includes the new price, its history and the details that the
    // undelete must bring back.
    const auto before = folder();
    const std::string index_before = index(), details_before = details();
    vlm(kDeleteSet, at(1991, 7, 1));
    EXPECT_FALSE(exists(dir.file("91BTOPP.DAT")));
    EXPECT_EQ(index().size(), sizeof(DirEntry));
    EXPECT_EQ(details(), "") << "the set's details left with it";
    EXPECT_EQ(read_file(dir.file(HISTORY_FILE)), before.at(HISTORY_FILE)) << "the history is kept as it is";
    ASSERT_TRUE(exists(dir.file(TRASH_FILE)));

    ToolRun list = run({"trash"});
    EXPECT_EQ(list.code, 0) << list.err;
    // The literal is split after \xa9 because a hex escape takes in every hex digit that follows,
    // and the d of "dition" is one. The count of 2 cards leaves out the set's header record.
    EXPECT_EQ(list.out, "1991-07-01 10:00:00  set 91 BTOPP  Topps, \"Gold\" \xc3\xa9" "dition  (2 cards)\n"
                        "1 set (2 cards) and 0 cards in the trash\n");
    ToolRun r = run({"undelete", "91", "BTOPP"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "undeleted set 91 BTOPP  Topps, \"Gold\" \xc3\xa9" "dition  (2 cards), deleted 1991-07-01 10:00:00\n");
    // The card data file and the history byte for byte, the index and the
    // details record for record; the trash is gone with what it held.
    EXPECT_EQ(read_file(dir.file("91BTOPP.DAT")), before.at("91BTOPP.DAT"));
    EXPECT_EQ(read_file(dir.file(HISTORY_FILE)), before.at(HISTORY_FILE));
    EXPECT_EQ(read_file(dir.file("92FFLEE.DAT")), before.at("92FFLEE.DAT"));
    // Compared by record and not by file, since only the records have to return to what they were,
    // not the file's header.
    EXPECT_EQ(index(), index_before);
    EXPECT_EQ(details(), details_before);
    EXPECT_FALSE(exists(dir.file(TRASH_FILE)));
    ToolRun check = run({"check"});
    EXPECT_EQ(check.code, 0) << check.out;
    // The program shows it again, with its details.
    VlmRun again = run_vlm(dir.path(), "<Alt-C>c<Enter><Enter><F2><Snap><Esc><Esc><Esc><Esc><Alt-O>q", {},
                           at(1991, 8, 1));
    EXPECT_EQ(again.code, 0);
    // Fatal on purpose, as the next line indexes the snapshot; the script has one <Snap>, hence
    // one entry.
    ASSERT_EQ(again.snaps.size(), 1u);
    EXPECT_NE(again.snaps[0].text().find("Printed Number: 27a"), std::string::npos) << again.snaps[0].text();
}

TEST_F(TrashToolTest, ACardDeletedAndUndeletedIsAsItWas)
{
    collection();
    const std::string cards_before = cards("91BTOPP.DAT"), details_before = details();
    const std::string history = read_file(dir.file(HISTORY_FILE));
    vlm(kDeleteFirstCard, at(1991, 7, 1));
    // What remains is the header record and card 2.
    EXPECT_EQ(cards("91BTOPP.DAT").size(), 2 * sizeof(CardRec));
    EXPECT_EQ(details(), "");
    ToolRun list = run({"trash"});
    EXPECT_EQ(list.out, "1991-07-01 10:00:00  card 91 BTOPP 1 \"\"  Ann \"Ace\" Able\n"
                        "0 sets (0 cards) and 1 card in the trash\n");
    // The year may be given in four digits; the answer still prints it as 91.
    ToolRun r = run({"undelete", "1991", "BTOPP", "1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "undeleted card 91 BTOPP 1 \"\"  Ann \"Ace\" Able, deleted 1991-07-01 10:00:00\n");
    EXPECT_EQ(cards("91BTOPP.DAT"), cards_before);
    EXPECT_EQ(details(), details_before);
    EXPECT_EQ(read_file(dir.file(HISTORY_FILE)), history);
    EXPECT_FALSE(exists(dir.file(TRASH_FILE)));
    EXPECT_EQ(run({"check"}).code, 0);
}

TEST_F(TrashToolTest, TheTrashIsListedOldestFirstAndEmptiedByAge)
{
    sound_collection();
    vlm(kDeleteSecondCard, at(1991, 6, 1));
    // With the clock in 1992 the set list starts on 92 FFLEE, so the same keys delete another set
    // than they would in 1991.
    vlm(kDeleteSet, at(1992, 6, 20));
    const std::string listed = "1991-06-01 10:00:00  card 91 BTOPP 2 \"A\"  Bob, Baker\n"
                               "1992-06-20 10:00:00  set 92 FFLEE  Fleer  (1 card)\n"
                               "1 set (1 card) and 1 card in the trash\n";
    EXPECT_EQ(run({"trash"}).out, listed);
    // On 1992-07-01 10:00 the set is 11 days old, the card 396.
    const std::string trash = read_file(dir.file(TRASH_FILE));
    // The card's 396 days are 366 from 1991-06-01 to 1992-06-01, a span with a 29 February, and 30
    // more to 1 July. A limit of 397 is thus one day beyond the oldest deletion.
    ToolRun none = run({"trash", "--empty", "--older-than", "397"});
    EXPECT_EQ(none.code, 0) << none.err;
    EXPECT_EQ(none.out, "emptied 0 sets (0 cards) and 0 cards\n1 set (1 card) and 1 card in the trash\n");
    EXPECT_EQ(read_file(dir.file(TRASH_FILE)), trash) << "nothing that old: nothing written";
    // One day more than the set's age, so the card goes and the set stays.
    ToolRun card = run({"trash", "--empty", "--older-than", "12"});
    EXPECT_EQ(card.code, 0) << card.err;
    EXPECT_EQ(card.out, "emptied 0 sets (0 cards) and 1 card\n1 set (1 card) and 0 cards in the trash\n");
    EXPECT_EQ(run({"undelete", "91", "BTOPP", "2", "A"}).err, "vlmtool: undelete: no card 91 BTOPP 2 \"A\" in the trash\n");
    ToolRun set = run({"trash", "--empty", "--older-than", "11"});  // exactly 11 days: old enough
    EXPECT_EQ(set.out, "emptied 1 set (1 card) and 0 cards\nthe trash is empty\n");
    // Once its last deletion is gone the trash file itself is removed, not left empty.
    EXPECT_FALSE(exists(dir.file(TRASH_FILE)));
    EXPECT_EQ(run({"trash"}).out, "the trash is empty\n");
    // Emptied for good: the set cannot come back.
    ToolRun gone = run({"undelete", "92", "FFLEE"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(gone.err, "vlmtool: undelete: no set 92 FFLEE in the trash\n");
}

TEST_F(TrashToolTest, TrashEmptyWithoutAgeLetsEverythingGo)
{
    collection();
    vlm(kDeleteFirstCard, at(1991, 6, 1));
    // Card 1 is already in the trash by itself, so the set takes only card 2 with it. That is why
    // the totals below are 1 set (1 card) and 1 card.
    vlm(kDeleteSet, at(1991, 6, 2));
    ToolRun r = run({"trash", "--empty"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "emptied 1 set (1 card) and 1 card\nthe trash is empty\n");
    EXPECT_FALSE(exists(dir.file(TRASH_FILE)));
    EXPECT_EQ(details(), "") << "the emptied card's details are gone with it";
    EXPECT_EQ(run({"check"}).code, 0);
}

TEST_F(TrashToolTest, UndeleteIsRefusedWhereTheKeyIsTakenAgainAndChangesNothing)
{
    // clang-format off
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, ClockReading>> screens;  // run one after another
        std::vector<std::string> undelete;
        // The whole of the error output, compared exactly.
        std::string err;
    } cases[] = {
        {"a new set of the same key",
         {{kDeleteSet, at(1991, 6, 1)}, {"<Alt-C>ca91<Enter><Enter><Esc><Esc><Alt-O>q", at(1991, 6, 2)}},
         {"undelete", "91", "BTOPP"},
         "vlmtool: undelete: set 91 BTOPP is in the collection again; the deleted one stays in the trash until that "
         "one is deleted\n"},
        {"a new card of the same key",
         {{kDeleteFirstCard, at(1991, 6, 1)},
          {"<Alt-C>c<Enter>a1<Enter><Enter>new one<F10><Esc><Esc><Esc><Alt-O>q", at(1991, 6, 2)}},
         {"undelete", "91", "BTOPP", "1"},
         "vlmtool: undelete: card 91 BTOPP 1 \"\" is in the collection again; the deleted one stays in the trash\n"},
        {"a card whose set is in the trash",
         {{kDeleteSecondCard, at(1991, 6, 1)}, {kDeleteSet, at(1991, 6, 2)}},
         {"undelete", "91", "BTOPP", "2", "A"},
         "vlmtool: undelete: card 91 BTOPP 2 \"A\": its set 91 BTOPP is not in the collection; undelete the set "
         "first\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so what the previous one left in the trash, details, history
        // and log is removed before the collection is built again. Otherwise a deletion from an
        // earlier case could be found by a later undelete. A file that is not there is no matter,
        // as the result of remove is not looked at.
        for (const char* f : {TRASH_FILE, DETAILS_FILE, HISTORY_FILE, DB_LOG_NAME}) std::remove(dir.file(f).c_str());
        sound_collection();
        for (const auto& [script, clock] : c.screens) vlm(script, clock);
        // Taken after the screens have run, so any difference can only come from the undelete.
        const auto before = folder();
        ToolRun r = run(c.undelete);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Compared inside EXPECT_TRUE so that a mismatch does not print the bytes of every file.
        EXPECT_TRUE(folder() == before) << "a refused undelete changes no file";
    }
}

TEST_F(TrashToolTest, ACardWaitsForItsSetAndTheLatestDeletionComesBackFirst)
{
    sound_collection();
    // Card 1 deleted, added again as "New One" (the name field capitalises) and deleted again; card 2
    // deleted; then the set.
    vlm(kDeleteFirstCard, at(1991, 6, 1));
    // Gives the trash a second deletion with the same key, 91 BTOPP 1, told apart from the first
    // by its time and player name.
    vlm("<Alt-C>c<Enter>a1<Enter><Enter>new one<F10><Esc><Esc><Esc><Alt-O>q", at(1991, 6, 2));
    vlm(kDeleteFirstCard, at(1991, 6, 3));
    vlm(kDeleteFirstCard, at(1991, 6, 4));  // card 2, now the first
    vlm(kDeleteSet, at(1991, 6, 5));
    EXPECT_EQ(run({"undelete", "91", "btopp"}).code, 0) << "an abbreviation matches without regard to case";
    // Cards deleted one by one before the set are deletions of their own and do not return with
    // it.
    ASSERT_EQ(cards("91BTOPP.DAT").size(), sizeof(CardRec)) << "the set came back as it was: its header alone";
    // Two deletions of card 1 are waiting, of 1 June and 3 June; the later one is taken.
    EXPECT_EQ(run({"undelete", "91", "BTOPP", "1"}).out,
              "undeleted card 91 BTOPP 1 \"\"  New One, deleted 1991-06-03 10:00:00\n");
    // The key is now in use again, so the older deletion is refused and stays, as the final
    // listing shows.
    EXPECT_EQ(run({"undelete", "91", "BTOPP", "1"}).err,
              "vlmtool: undelete: card 91 BTOPP 1 \"\" is in the collection again; the deleted one stays in the trash\n");
    EXPECT_EQ(run({"undelete", "91", "BTOPP", "2", "A"}).code, 0);
    EXPECT_EQ(run({"trash"}).out, "1991-06-01 10:00:00  card 91 BTOPP 1 \"\"  Ann \"Ace\" Able\n"
                                  "0 sets (0 cards) and 1 card in the trash\n");
    EXPECT_EQ(run({"check"}).code, 0);
}

TEST_F(TrashToolTest, ACollectionWhoseUserNeverDeletesStaysAsItWas)
{
    sound_collection();
    // The snapshot holds names as well as contents, so even an empty new file would fail the
    // comparison below.
    const auto before = folder();
    // Sets chosen, cards looked at in every condition, then Quit; and the
    // trash listed.
    vlm("<Alt-C>c<Enter><Down>nvm<Esc><Down><Enter><Esc><Esc><Alt-O>q", at(1991, 6, 1));
    EXPECT_EQ(run({"trash"}).out, "the trash is empty\n");
    EXPECT_TRUE(folder() == before);
    // A change that deletes nothing makes no trash either; the first delete does.
    vlm(kChangeFirstCard, at(1991, 6, 1));
    // The trash functions take the folder as a prefix that ends in a slash.
    EXPECT_FALSE(trash_present(dir.path() + "/"));
    vlm(kDeleteSecondCard, at(1991, 6, 1));
    EXPECT_TRUE(trash_present(dir.path() + "/"));
}

TEST_F(TrashToolTest, UsageErrors)
{
    sound_collection();
    struct Case {
        std::vector<std::string> args;  // then the folder
        // 2 is for a command line that is wrong in itself, 1 for a well-formed request that cannot
        // be met.
        int code;
        std::string err;
    } cases[] = {
        {{"trash", "--older-than", "3"}, 2, "vlmtool: trash: --older-than goes with --empty\n"},
        {{"trash", "--empty", "--older-than", "x"}, 2,
         "vlmtool: trash: --older-than takes a number of days from 0 to 100000, not x\n"},
        {{"undelete", "91", "BTOPP", "x"}, 2, "vlmtool: undelete: the card number x is not a number from 0 to 65535\n"},
        {{"undelete", "91", "BTOPP"}, 1, "vlmtool: undelete: no set 91 BTOPP in the trash\n"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0];
        // Only as much of the output as the expected text is long is compared, since a usage error
        // may go on with a hint.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
    // Called through tool() so that no folder is added to the arguments.
    ToolRun few = tool({"undelete", "91"});
    EXPECT_EQ(few.code, 2);
    // 41 characters are the 37 of the message with its line end and the 4 of "Try ".
    EXPECT_EQ(few.err.substr(0, 41), "vlmtool: undelete: too few arguments\nTry ");
    EXPECT_FALSE(exists(dir.file(TRASH_FILE)));
}

TEST_F(TrashToolTest, BackupKeepsTheTrashAndALeftoverOfItGoes)
{
    sound_collection();
    vlm(kDeleteSet, at(1991, 6, 1));
    const std::string trash = read_file(dir.file(TRASH_FILE));
    // A second folder keeps the archive and the restored copy out of the collection being backed
    // up.
    TempDir elsewhere;
    std::string archive = elsewhere.file("all.tar");
    ASSERT_EQ(tool({"backup", dir.path(), archive}).code, 0);
    ToolRun restored = tool({"restore", archive, elsewhere.file("back")});
    ASSERT_EQ(restored.code, 0) << restored.err;
    EXPECT_EQ(read_file(elsewhere.file("back/" + std::string(TRASH_FILE))), trash);
    // A trash written beside its place by a first delete that a stop cut
    // off goes when the folder is next taken.
    write_file(dir.file(std::string(TRASH_FILE) + "-new"), "cut off");
    EXPECT_EQ(run({"trash"}).code, 0);
    EXPECT_FALSE(exists(dir.file(std::string(TRASH_FILE) + "-new")));
}

// A trash written record by record, as given: the check's faults.
class TrashCheckTest : public TrashToolTest {
protected:
    // Lets the program itself make a trash of two deletions and returns its three records: card 2
    // alone, then the set's own record, then card 1, which went with the set. The tests spoil
    // copies of these.
    std::vector<TrashRec> sound()
    {
        sound_collection();
        // Must come before the set is deleted, so that card 1 goes into the trash with details.
        vlm(kChangeFirstCard, at(1991, 5, 1));
        vlm(kDeleteSecondCard, at(1991, 6, 1));
        vlm(kDeleteSet, at(1991, 6, 2));
        std::vector<TrashRec> recs;
        // EXPECT is used because the ASSERT macros can only be used in functions that return void.
        EXPECT_EQ(trash_read(dir.path() + "/", recs), 0);
        return recs;
    }
    // Builds a record file from the given records byte by byte, opens it and returns what
    // trash_check reports, each as "record: text". Writing the bytes directly allows states such
    // as keys out of order to be set up without going through inserts.
    std::vector<std::string> faults(const std::vector<TrashRec>& recs)
    {
        // The records begin right after a header of 32 bytes.
        std::string f(32, '\0');
        // The counts follow the size of the list, so a case that erases a record still has a
        // header that agrees with the file.
        DbHeader h{0, 1, TRASH_KEY_LENGTH, 0, sizeof(TrashRec), static_cast<int32_t>(recs.size()),
                   static_cast<int32_t>(recs.size())};
        db_header_encode(h, reinterpret_cast<uint8_t*>(f.data()));
        for (const TrashRec& r : recs) f.append(reinterpret_cast<const char*>(&r), sizeof r);
        write_file(dir.file("check.trs"), f);
        DbDef def = trash_def(dir.path() + "/");
        // The definition of the real trash is kept and only the file name replaced, so the copy is
        // opened with the same layout while the folder's own trash is left as it is.
        std::snprintf(def.name, sizeof def.name, "%s", dir.file("check.trs").c_str());
        int slot = db_open(def);
        EXPECT_GE(slot, 0);
        std::vector<std::string> out;
        int n = trash_check(slot, [&](int32_t record, const std::string& what) {
            out.push_back(std::to_string(record) + ": " + what);
        });
        db_close(slot);
        // The number returned must agree with the number of faults passed to the callback.
        EXPECT_EQ(static_cast<size_t>(n), out.size());
        return out;
    }
};

TEST_F(TrashCheckTest, EachFaultIsNamedWithItsRecord)
{
    const std::vector<TrashRec> good = sound();
    ASSERT_EQ(good.size(), 3u);  // card 2 alone; the set (with its header record) and card 1, with details
    // The cases below rely on these positions: r[0] is the card deleted alone, r[1] the set, r[2]
    // the card with details.
    ASSERT_EQ(good[1].kind, TRASH_SET);
    ASSERT_EQ(good[2].flags, TRASH_HAS_DETAILS);
    // The unspoiled records give no fault, so whatever is found below comes from the spoiling.
    EXPECT_EQ(faults(good), std::vector<std::string>{});
    // clang-format off
    struct Case {
        const char* what;
        // Spoils one thing in the three records. The numbers are held high byte first, so the last
        // byte is the one to change: seq[3] = 0 turns deletion 1 into deletion 0, and seq[3] = 1
        // on r[1] moves it into the deletion of r[0]. The lambdas capture nothing, which lets them
        // convert to a plain function pointer.
        void (*spoil)(std::vector<TrashRec>&);
        std::string fault;
    } cases[] = {
        {"an unknown kind", [](auto& r) { r[0].kind = 9; }, "0: an unknown kind 9"},
        {"an unknown flag", [](auto& r) { r[0].flags = 0x80; }, "0: an unknown flag"},
        {"deletion number 0", [](auto& r) { r[0].seq[3] = 0; }, "0: deletion number 0"},
        {"the key's card", [](auto& r) { r[0].card.number[1] = 7; }, "0: the key's card is not the record's card"},
        {"the key's set", [](auto& r) { r[2].set.year = 90; }, "2: the key's set is not the record's set"},
        {"details of another card", [](auto& r) { r[2].details.number[1] = 9; }, "2: details of another card"},
        {"details without their flag", [](auto& r) { r[2].flags = 0; }, "2: details without their flag"},
        {"unsound details", [](auto& r) { r[2].details.team[0] = '\x01'; },
         "2: its details: the team is not UTF-8 text of printable characters"},
        {"a set's header that is none", [](auto& r) { r[1].card.number[1] = 1; },
         "1: the card data file's header record is not one"},
        {"a card without its set", [](auto& r) { r.erase(r.begin() + 1); },
         "1: a card deleted with its set, without the set's record"},
        {"two times in one deletion", [](auto& r) { r[2].time[0] ^= 1; }, "2: a deletion of more than one time"},
        {"a card alone beside another", [](auto& r) { r[1].seq[3] = 1; r[1].kind = TRASH_CARD; },
         "1: a card deleted alone, in another deletion"},
        {"keys out of order", [](auto& r) { std::swap(r[0], r[1]); }, "1: key out of order or repeated"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh copy for each case, so that faults do not pile up from one to the next.
        std::vector<TrashRec> recs = good;
        c.spoil(recs);
        auto got = faults(recs);
        // Looks for the expected fault among all those found, because one change can cause
        // several: with the set's record turned into a lone card, card 1 is also left without its
        // set.
        EXPECT_NE(std::find(got.begin(), got.end(), c.fault), got.end()) << c.what << ": " << testing::PrintToString(got);
    }
}

}  // namespace

// vlmtool on fixture collections built through the record store.
#include "tool/support.h"

#include <cerrno>

namespace {

TEST_F(VlmtoolTest, UsageHelpAndVersion)
{
    EXPECT_EQ(tool({}).code, TOOL_USAGE);
    EXPECT_EQ(tool({"frobnicate"}).code, TOOL_USAGE);
    EXPECT_EQ(tool({"dump"}).code, TOOL_USAGE);
    ToolRun help = tool({"--help"});
    EXPECT_EQ(help.code, TOOL_OK);
    EXPECT_NE(help.out.find("import-prices"), std::string::npos);
    EXPECT_NE(tool({"--version"}).out.find("vlmtool"), std::string::npos);
}

TEST_F(VlmtoolTest, CheckASoundCollection)
{
    sound_collection();
    ToolRun r = tool({"check", dir.path()});
    EXPECT_EQ(r.code, TOOL_OK) << r.out;
    EXPECT_EQ(r.out, "0 faults found\n");
}

TEST_F(VlmtoolTest, CheckReportsEveryFaultOnce)
{
    sound_collection();
    // A card data file of the index that is gone, and one that no index names.
    abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer"), abbrev_rec("BDONR", "Donruss")});
    DirEntry lost = set_rec(95, "BDONR", "Donruss");
    int index = db_open(dir_def());
    ASSERT_EQ(db_insert(index, &lost), 0);
    db_close(index);
    card_file(set_rec(96, "BXTRA", "Extra"), {});
    db_close_all();
    db_reset();
    // Keys out of order in 91BTOPP.DAT: swap its two cards.
    std::string f = read_file(dir.file("91BTOPP.DAT"));
    std::string one = f.substr(32 + 49, 49), two = f.substr(32 + 98, 49);
    f.replace(32 + 49, 49, two);
    f.replace(32 + 98, 49, one);
    write_file(dir.file("91BTOPP.DAT"), f);
    // A header record that names another set.
    std::string g = read_file(dir.file("92FFLEE.DAT"));
    g[32 + 4] = 93;
    write_file(dir.file("92FFLEE.DAT"), g);
    // A program killed with a change of FABRV.DAT in its redo log: harmless, a note.
    killed_after_renaming("Topps Gold Edition Series", false);
    ToolRun r = tool({"check", dir.path()});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_EQ(count_of(r.out, "FABRV.DAT: note: not up to date"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "91BTOPP.DAT: record 2: key out of order or repeated"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "92FFLEE.DAT: record 0: the header record does not match its index entry"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "DIRINDEX.DAT record 2: no card data file 95BDONR.DAT"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "96BXTRA.DAT: a card data file that is not indexed"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "4 faults found"), 1u) << r.out;

    // A header of another kind, and a count beyond the file's length.
    std::string h = read_file(dir.file("92FFLEE.DAT"));
    h[4] = 48;
    write_file(dir.file("92FFLEE.DAT"), h);
    std::string k = read_file(dir.file("DIRINDEX.DAT"));
    k[6] = 50;
    write_file(dir.file("DIRINDEX.DAT"), k);
    r = tool({"check", dir.path()});
    EXPECT_EQ(count_of(r.out, "DIRINDEX.DAT: not a record file of this kind"), 1u) << r.out;
}

TEST_F(VlmtoolTest, DumpShowsFieldsOrBytes)
{
    sound_collection();
    ToolRun r = tool({"dump", dir.file("91BTOPP.DAT")});
    EXPECT_EQ(r.code, TOOL_OK);
    EXPECT_NE(r.out.find("record length 49"), std::string::npos);
    EXPECT_NE(r.out.find("record 0: header record: set year 91 abbreviation \"BTOPP\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("record 2: number 2 type \"A\" player \"Bob, Baker\" class \"\" prices 0.25 0.20 0.10 "
                         "quantities 0 0 3"),
              std::string::npos)
        << r.out;
    write_file(dir.file("OTHER.BIN"), std::string("\0\1\2\0\3\0\1\0\0\0\1\0\0\0", 14) + std::string(18, '\0') + "xyz");
    r = tool({"dump", dir.file("OTHER.BIN")});
    EXPECT_NE(r.out.find("record 0: 78 79 7a"), std::string::npos) << r.out;
    EXPECT_EQ(tool({"dump", dir.file("NONE")}).code, TOOL_FAULTS);
}

// A killed run left a card only in the log: dump shows the file as the next
// open has it, with that card.
TEST_F(VlmtoolTest, DumpShowsWhatTheLogHoldsToo)
{
    sound_collection();
    DbDef def = card_def();
    std::snprintf(def.name, sizeof def.name, "%s", dir.file("91BTOPP.DAT").c_str());
    int s = db_open(def);
    ASSERT_GE(s, 0);
    CardRec c{};
    card_set_number(c, 77);
    ASSERT_EQ(db_insert(s, &c), 0);
    db_reset();  // killed: the card is only in the log
    ToolRun r = tool({"dump", dir.file("91BTOPP.DAT")});
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_NE(r.out.find("number 77 "), std::string::npos) << r.out;
}

TEST_F(VlmtoolTest, ExportIsCsvThatPythonReadsBack)
{
    sound_collection();
    ToolRun r = tool({"export", dir.path()});
    ASSERT_EQ(r.code, TOOL_OK) << r.err;
    write_file(dir.file("export.csv"), r.out);
    std::string script = dir.file("read.py");
    write_file(script,
               "import csv, sys\n"
               "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8', newline='')))\n"
               "print(len(rows))\n"
               "for row in rows[1:]:\n"
               "    print('|'.join([row[0], row[2], row[3], row[5], row[7], row[12]]))\n");
    std::string cmd = "python3 '" + script + "' '" + dir.file("export.csv") + "' > '" + dir.file("py.out") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "python3 is needed to read the export back";
    // The company Topps first: its name is not that of its set.
    EXPECT_EQ(read_file(dir.file("py.out")),
              "5\n"
              "|Topps||||\n"
              "91|Topps, \"Gold\" \xc3\251dition|1|Ann \"Ace\" Able|1.50|0\n"
              "91|Topps, \"Gold\" \xc3\251dition|2|Bob, Baker|0.25|3\n"
              "92|Fleer|5|Ren\xc3\xa9 Roy|2.00|1\n");
}

TEST_F(VlmtoolTest, ExportThenImportChangesNothing)
{
    sound_collection();
    write_file(dir.file("export.csv"), tool({"export", dir.path()}).out);
    std::string before = all_files();
    ToolRun r = tool({"import-prices", dir.file("export.csv"), dir.path()});
    EXPECT_EQ(r.code, TOOL_OK) << r.out << r.err;
    EXPECT_NE(r.out.find("0 cards changed, 3 unchanged, 0 not in the collection, 0 malformed rows"), std::string::npos)
        << r.out;
    EXPECT_EQ(all_files(), before);
}

TEST_F(VlmtoolTest, ImportingPrices)
{
    sound_collection();
    write_file(dir.file("prices.csv"),
               "91,BTOPP,1,\"  \",\"2.75\",,0.60\r\n"
               "91,\"BTOPP\",9,,1.00\r\n"
               "91,BTOPP,x,,1.00\r\n"
               "92,FFLEE,5,,\"3\",\"2\",\"1.5\"\r\n");
    std::string before = all_files();
    ToolRun dry = tool({"import-prices", "--dry-run", dir.file("prices.csv"), dir.path()});
    EXPECT_EQ(all_files(), before);  // no byte changed
    EXPECT_NE(dry.out.find("would change 91 BTOPP 1 \"\": Mint 1.50 -> 2.75 Very Good 0.50 -> 0.60"), std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("line 2: no card 91 BTOPP 9 \"\" in the collection"), std::string::npos) << dry.out;
    EXPECT_NE(dry.err.find("line 3: malformed row: the card number"), std::string::npos) << dry.err;

    ToolRun strict = tool({"import-prices", "--strict", dir.file("prices.csv"), dir.path()});
    EXPECT_EQ(strict.code, TOOL_FAULTS);
    EXPECT_EQ(all_files(), before);

    ToolRun r = tool({"import-prices", dir.file("prices.csv"), dir.path()});
    EXPECT_EQ(r.code, TOOL_FAULTS);  // a missing card and a malformed row were reported
    EXPECT_NE(r.out.find("2 cards changed, 0 unchanged, 1 not in the collection, 1 malformed row"), std::string::npos)
        << r.out;
    auto cards = read_all<CardRec>(dir.file("91BTOPP.DAT"), 4);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_FLOAT_EQ(card_price(cards[1], COND_MINT), 2.75f);
    EXPECT_FLOAT_EQ(card_price(cards[1], COND_NEAR_MINT), 1.0f);  // not given: kept
    EXPECT_FLOAT_EQ(card_price(cards[1], COND_VERY_GOOD), 0.6f);
    EXPECT_EQ(card_qty(cards[1], COND_MINT), 2);  // quantities never change
    auto other = read_all<CardRec>(dir.file("92FFLEE.DAT"), 4);
    EXPECT_FLOAT_EQ(card_price(other[1], COND_VERY_GOOD), 1.5f);
}

// A disk that takes no write at all (full, with no room left even in the
// log that a commit would reuse).
class FullDisk : public RealIo {
public:
    int write(int, const void*, size_t, long long) override { return full(); }
    int truncate(int, long long) override { return full(); }

private:
    static int full()
    {
        errno = ENOSPC;
        return -1;
    }
};

TEST_F(VlmtoolTest, PricesCommittedButNotBroughtUpToDateAreSaidAndKept)
{
    sound_collection();
    write_file(dir.file("p.csv"), "91,BTOPP,1,,9\n");
    // The card data file takes no write: the log takes the commit, the
    // checkpoint at the close fails.
    FullFile disk("91BTOPP.DAT", DB_OPEN_EXISTING);
    db_set_default_io(&disk);
    ToolRun r = tool({"import-prices", dir.file("p.csv"), dir.path()});
    db_set_default_io(nullptr);
    db_reset();
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(r.err.find("cannot bring " + dir.file("91BTOPP.DAT") +
                         " up to date (No space left on device); its "
                         "changes stay in VLMREDO.LOG"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("1 card changed"), std::string::npos) << r.out;
    // The next open applies the log: the price is there.
    auto cards = read_all<CardRec>(dir.file("91BTOPP.DAT"), 4);
    ASSERT_GE(cards.size(), 2u);
    EXPECT_FLOAT_EQ(card_price(cards[1], COND_MINT), 9.0f);
}

TEST_F(VlmtoolTest, PricesThatCannotBeWrittenAreAFailure)
{
    sound_collection();
    write_file(dir.file("p.csv"), "91,BTOPP,1,,9\n92,FFLEE,5,,9\n");
    std::string before = all_files();
    FullDisk disk;
    db_set_default_io(&disk);
    ToolRun r = tool({"import-prices", dir.file("p.csv"), dir.path()});
    db_set_default_io(nullptr);
    db_reset();
    EXPECT_EQ(r.code, TOOL_FAULTS);
    // Both files' changes and their history were one transaction: one failure names them all.
    EXPECT_EQ(count_of(r.err, "vlmtool: cannot write "), 1u) << r.err;
    EXPECT_NE(r.err.find("91BTOPP.DAT, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("92FFLEE.DAT, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PRICEHIS.HIS: No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("changed 9"), std::string::npos) << "a change reported that is not on disk:\n" << r.out;
    EXPECT_NE(r.out.find("0 cards changed, 0 unchanged, 0 not in the collection, 0 malformed rows\n"
                         "2 cards could not be written\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(all_files(), before);
}

TEST_F(VlmtoolTest, AFileHeldByTheProgramIsLeftAlone)
{
    sound_collection();
    int held = db_open(dir_def());  // as a running program would hold it
    ASSERT_GE(held, 0);
    write_file(dir.file("p.csv"), "92,FFLEE,5,,9\n");
    std::string before = all_files();
    // In-process the store would share its slots, so the tool runs as
    // another program does.
    std::string cmd = std::string(VLMTOOL_PATH) + " import-prices '" + dir.file("p.csv") + "' '" + dir.path() +
                      "' > '" + dir.file("out") + "' 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_NE(read_file(dir.file("out")).find("in use by another program"), std::string::npos);
    EXPECT_EQ(all_files(), before);
}

}  // namespace

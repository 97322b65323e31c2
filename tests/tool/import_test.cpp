// vlmtool import: a collection exported, imported into an empty folder and
// exported again; refused rows; cards that are there; kills of the real
// program in the middle of an import.
#include "tool/csv.h"
#include "tool/support.h"
#include "catalog/catalog.h"
#include "reports/reports.h"
#include "support/lock_holder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <sys/stat.h>

namespace {

const char* const kHeader =
    "year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,price_very_good,"
    "quantity_mint,quantity_near_mint,quantity_very_good\r\n";

// The starting collections are written through the store and not by an import, so an import is
// never judged against its own output. The tests run inside the folder of dir: "91BTOPP.DAT" and
// dir.file("91BTOPP.DAT") are the same file, and "./" is that folder with the slash the helpers
// need.
class ImportTest : public FolderTest {
protected:
    // FABRV.DAT of folder (a path ending in "/") with these companies.
    void abbrevs_in(const std::string& folder, const std::vector<AbbrevRec>& list)
    {
        // The folder goes in front of the name without a separator, which is why it has to end in
        // "/". A failed ASSERT in this helper leaves only the helper; the test that called it goes
        // on.
        DbDef def = abbrev_def();
        std::snprintf(def.name, sizeof def.name, "%sFABRV.DAT", folder.c_str());
        ASSERT_EQ(db_create(def), 0);
        int s = db_open(def);
        ASSERT_GE(s, 0);
        for (const auto& a : list) ASSERT_EQ(db_insert(s, &a), 0);
        db_close(s);
    }
    // A collection of today in folder: two sets of one maker from 1991 and
    // 2024, accented names, set cards, quantities, tildes, a card number of
    // four digits and texts that the export guards.
    void today_collection(const std::string& folder)
    {
        // The companies go in out of order. They are read back by key, so BDONR, inserted last,
        // comes first.
        abbrevs_in(folder,
                   {abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer"), abbrev_rec("BDONR", "Donruss")});
        // A year is stored as the years since 1900, so 124 is 2024. Accented letters are bytes of
        // code page 437, and \220 is E with an acute. It is written in octal because a hexadecimal
        // escape would take the "d" that follows as one more digit.
        DirEntry d89 = set_rec(89, "BDONR", "Donruss ~ Rated"), t91 = set_rec(91, "BTOPP", "Topps"),
                 f91 = set_rec(91, "FFLEE", "Fleer Ultra"), t24 = set_rec(124, "BTOPP", "Topps Chrome \220dition");
        sets({d89, t91, f91, t24}, folder);
        // The fields are number, type, player, class, three prices and three quantities;
        // quantities left out are 0. The four files hold 2 + 6 + 1 + 2 = 11 cards, the number the
        // tests look for in the import's summary.
        card_file(d89,
                  {{1, "  ", "Ken Griffey", 'R', 40, 30, 20, 1, 0, 2}, {2, "  ", "Gary ~1 Sheffield", 'R', 2.5f, 2, 1}},
                  folder);
        // Number 0 marks a set card, whose type begins with a level digit. The two set cards sort
        // before card 1, and with the header record in front card 1 is element 3 of cards_in and
        // card 2 is element 4. Tests below use these positions.
        card_file(t91,
                  {{0, "1A", "Wax Box", ' ', 25, 20, 15, 2, 0, 0},
                   {0, "3A", "Complete Set", ' ', 60, 50, 40, 1, 1, 0},
                   {1, "A ", "Jos\x82 Canseco", ' ', 1.5f, 1, 0.5f, 3, 1, 0},
                   {2, "A ", "Tom ~ Glavine", 'R', 0.25f, 0.2f, 0.1f, 0, 2, 0},
                   {3, "B ", "O'Neil, \"Pat\"", ' ', 0.75f, 0.5f, 0.25f, 1, 0, 0},
                   {1000, "  ", "=Big Number", ' ', 5, 4, 3, 0, 0, 1}},
                  folder);
        card_file(f91, {{7, "  ", "Fran\x87ois M\x81ller", ' ', 3, 2, 1, 4, 0, 1}}, folder);
        card_file(t24,
                  {{1, "  ", "Ronald Acu\244a", 'R', 12.5f, 10, 8, 2, 1, 0},
                   {2, "  ", "Shohei Ohtani", ' ', 30, 25, 20, 1, 0, 0}},
                  folder);
        // The files are closed here so that the command under test opens them itself and does not
        // work on slots left over from building the collection.
        db_close_all();
        db_reset();
    }
    // Element 0 is the set's header record and the cards follow in key order, so the size is one
    // more than the number of cards. A file with two cards gives 3.
    std::vector<CardRec> cards_in(const std::string& path) { return read_all<CardRec>(path, 4); }
};

// Whole records are compared as raw bytes, so a price that differs in its last bit or a different
// padding byte in a name counts as a difference. The header record is part of it.
std::string bytes_of(const std::vector<CardRec>& cards)
{
    return std::string(reinterpret_cast<const char*>(cards.data()), cards.size() * sizeof(CardRec));
}

// Every report of the program, run on the scripted terminal over the
// collection in a folder: what each printed, and the top ten's screens.
struct ReportCase {
    // The name heads the report's part of the collected text and stands in the failure message.
    // The keys are a script for the terminal and have to lead through the report's questions to
    // the printing and out again. They depend on the sets of today_collection, since they pick a
    // set by counting <Up>.
    const char* name;
    const char* keys;
    void (*run)();
};

// clang-format off
const ReportCase kReports[] = {
    {"set list of 2024", "<Enter>p", report_card_set},
    {"set list of 1991", "<Up><Up><Enter>p", report_card_set},
    {"rookies of 1989", "<Up><Up><Up><Enter>p", report_rookies},
    {"inventory of one set", "yn<Up><Up><Enter>p", report_inventory},
    {"inventory of every year", "nn19002099bp", report_inventory},
    {"inventory summary", "ny19002099bp", report_inventory},
    {"inventory of football", "nn19002099fp", report_inventory},
    {"player lookup", "19002099b*<Enter>p<Esc>", report_player},
    {"player lookup by name", "19002099bjos*<Enter>p<Esc>", report_player},
    {"needed cards", "<Up><Up><Enter>m<Enter>p", report_needed},
};
// clang-format on

class RoundTrip : public ImportTest {
protected:
    // Runs the reports of kReports and then the top ten over one folder and returns the lot as one
    // text. Two folders with the same cards have to give equal texts, so the folder's name must
    // not get into it.
    std::string reports_of(const std::string& folder)
    {
        std::string all;
        // The reports print to the file named by this variable. It lies in dir and not in the
        // collection's folder, so that the folder's files stay as they were.
        setenv("VLM_PRINTER", dir.file("printer.out").c_str(), 1);
        for (const ReportCase& c : kReports) {
            use(folder);
            // Without this a report that prints nothing would be read as a repeat of the one
            // before it, and the length check below would not notice.
            std::remove(dir.file("printer.out").c_str());
            start(c.keys);
            c.run();
            std::string printed = read_file(dir.file("printer.out"));
            // Two reports that both print nothing would compare equal, so each has to show that it
            // printed something. The folder is named here only, in the message of a failure.
            EXPECT_GT(printed.size(), 100u) << c.name << " printed nothing of " << folder;
            all += std::string("== ") + c.name + "\n" + printed;
        }
        use(folder);
        // Two screens are kept with <Snap>, one for each choice made in the list; a script that
        // goes astray shows in the count of screens.
        start("<Up><Up><Enter><Snap>x<Down><Down><Enter><Snap>x<Esc>");
        top_ten();
        EXPECT_EQ(term().snaps().size(), 2u);
        std::string screens;
        for (const auto& snap : term().snaps())
            for (int r = 0; r < 25; ++r) screens += snap.row(r) + "\n";
        // One player of 91 BTOPP and one of 2024 BTOPP: together they show that the two screens
        // hold cards of both years and not two empty lists.
        EXPECT_NE(screens.find("Tom ~ Glavine"), std::string::npos) << screens;
        EXPECT_NE(screens.find("Shohei Ohtani"), std::string::npos) << screens;
        all += screens;
        // The variable belongs to the whole process, so it is taken away again before another test
        // runs.
        unsetenv("VLM_PRINTER");
        db_close_all();
        return all;
    }

private:
    // Switches the program to another folder within one process. The store, the catalogue and the
    // reports are reset first, so that nothing read from the folder before answers for the new
    // one; only then is the path set and the name made from it.
    void use(const std::string& folder)
    {
        db_close_all();
        db_reset();
        catalog_reset();
        reports_reset();
        set_data_path(folder.c_str());
        dir_def_name();
    }
};

// The collection goes from a to text, from the text to b, and is compared at four levels: the
// export's text, the bytes of the records, the companies, and what the reports print. A loss that
// the export itself hides would still show in the records or in the reports.
TEST_F(RoundTrip, AnExportImportedIntoAnEmptyFolderIsTheSameCollection)
{
    std::string a = mkdir_in("a"), b = mkdir_in("b");
    today_collection(a);
    std::string first = export_of(a);
    // Years of the 1900s as they always were, 2024 in four digits; UTF-8 text.
    EXPECT_NE(first.find("\r\n91,BTOPP,Topps,0,1A,Wax Box,,25.00,20.00,15.00,2,0,0\r\n"), std::string::npos) << first;
    // In the export the same letters are UTF-8: E with an acute is c3 89 and n with a tilde is c3
    // b1. The second byte is in octal so that the letter after it is not read as a digit of it.
    EXPECT_NE(first.find("\r\n2024,BTOPP,Topps Chrome \xc3\211dition,1,,Ronald Acu\xc3\261a,R,"), std::string::npos)
        << first;
    // The order is by year and not by text: as text "2024" would come before "91". If the 1991 row
    // were missing, find would give npos, the largest value, and the check would fail.
    EXPECT_LT(first.find("\r\n91,FFLEE"), first.find("\r\n2024,BTOPP"));

    ToolRun r = import(first, b);
    EXPECT_EQ(r.code, TOOL_OK) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("added set 2024 BTOPP Topps Chrome \xc3\211dition: 2 cards added, 0 changed, 0 unchanged\n"),
              std::string::npos)
        << r.out;
    // The numbers are those of today_collection: three companies, four sets because BTOPP has two,
    // and eleven cards, the two set cards included.
    EXPECT_NE(r.out.find("added 3 abbreviations, 4 sets, 11 cards; 0 cards changed, 0 unchanged; 0 rows refused\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(export_of(b), first);
    ToolRun check = tool({"check", b});
    EXPECT_EQ(check.code, TOOL_OK) << check.out;
    EXPECT_EQ(check.out, "0 faults found\n");
    // The sets as Add New Set makes them: the index entries and the header records.
    EXPECT_EQ(read_file(b + "DIRINDEX.DAT").substr(DB_DATA_OFFSET),
              read_file(a + "DIRINDEX.DAT").substr(DB_DATA_OFFSET));
    for (const char* f : {"89BDONR.DAT", "91BTOPP.DAT", "91FFLEE.DAT", "124BTOPP.DAT"})
        EXPECT_EQ(bytes_of(cards_in(b + f)), bytes_of(cards_in(a + f))) << f;
    // The companies as they were: Donruss by its own name, not its set's.
    auto abbrevs = read_all<AbbrevRec>(b + "FABRV.DAT", 5);
    // The set of 1989 is called "Donruss ~ Rated", so a company named after its set would be
    // caught here. Byte 25 is the last of the name field and has to be the closing zero after 25
    // characters.
    ASSERT_EQ(abbrevs.size(), 3u);
    EXPECT_EQ(std::string(abbrevs[0].abbrev, 5), "BDONR");
    EXPECT_EQ(name_of(abbrevs[0].name), "Donruss");
    EXPECT_EQ(abbrevs[0].name[25], 0);
    EXPECT_EQ(read_file(b + "FABRV.DAT").substr(DB_DATA_OFFSET), read_file(a + "FABRV.DAT").substr(DB_DATA_OFFSET));

    std::string ra = reports_of(a), rb = reports_of(b);
    // The reports work on the stored bytes, so the names appear here in code page 437 and not in
    // UTF-8. Finding them first shows that the texts compared below do hold the accented players.
    EXPECT_NE(ra.find("Jos\x82 Canseco"), std::string::npos);
    EXPECT_NE(ra.find("Ronald Acu\244a"), std::string::npos);
    EXPECT_EQ(ra, rb);

    // Imported again, nothing changes.
    auto before = files_of(b);
    r = import(first, b);
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_NE(r.out.find("added 0 abbreviations, 0 sets, 0 cards; 0 cards changed, 11 unchanged; 0 rows refused\n"),
              std::string::npos)
        << r.out;
    // The redo log is taken out of both lists, since only the collection's own files have to stay
    // byte for byte as they were.
    before.erase("VLMREDO.LOG");
    auto after = files_of(b);
    after.erase("VLMREDO.LOG");
    EXPECT_EQ(after, before);
}

// One refused row among sound ones: its line and reason, and nothing of it.
// clang-format off
const RefusedCase kRefused[] = {
    {"quantity_past_32767", "91,BTOPP,Topps,9,,Ann,,1,1,1,32768,0,0", "a quantity is not a whole number from -32768 to 32767"},
    {"quantity_below_minus_32768", "91,BTOPP,Topps,9,,Ann,,1,1,1,0,-32769,0", "a quantity is not a whole number from -32768 to 32767"},
    {"quantity_with_a_plus", "91,BTOPP,Topps,9,,Ann,,1,1,1,0,+1,0", "a quantity is not a whole number"},
    {"price_past_99999_99", "91,BTOPP,Topps,9,,Ann,,150000", "a price is not a decimal number from 0 to 99999.99 (to the cent)"},
    {"price_of_a_tenth_of_a_cent", "91,BTOPP,Topps,9,,Ann,,1.505", "a price is not a decimal number from 0 to 99999.99"},
    {"company_row_with_card_fields", ",BTOPP,Topps,,,Ann", "a row without a year and a card number names a company"},
    {"price_with_a_comma", "91,BTOPP,Topps,9,,Ann,,\"1,50\",1,1", "a price is not a decimal number"},
    {"price_with_exponent", "91,BTOPP,Topps,9,,Ann,,1e3", "a price is not a decimal number"},
    {"negative_price", "91,BTOPP,Topps,9,,Ann,,,-2", "a price is not a decimal number"},
    {"abbreviation_with_a_slash", "91,B/TOP,Topps,9,,Ann", "the abbreviation holds a character that cannot stand in a file name"},
    {"abbreviation_with_a_dot", "91,B..,Topps,9,,Ann", "the abbreviation holds a character that cannot stand in a file name"},
    {"accented_abbreviation", "91,B\xc3\xa9,Topps,9,,Ann", "the abbreviation holds a character that cannot stand in a file name"},
    {"empty_abbreviation", "91,,Topps,9,,Ann", "the abbreviation is not 1 to 5 characters"},
    {"long_abbreviation", "91,BTOPPS,Topps,9,,Ann", "the abbreviation is not 1 to 5 characters"},
    {"card_zero_of_no_level", "91,BTOPP,Topps,0,,Box", "card number 0 is a set card, and its type does not begin with a level digit"},
    {"card_zero_of_level_4", "91,BTOPP,Topps,0,4A,Box", "card number 0 is a set card"},
    {"card_number_past_65535", "91,BTOPP,Topps,65536,,Ann", "the card number is not a number from 0 to 65535"},
    {"year_100", "100,BTOPP,Topps,9,,Ann", "the year is not 0 to 99 (1900-1999) or 1900 to 2099"},
    {"year_1899", "1899,BTOPP,Topps,9,,Ann", "the year is not 0 to 99"},
    {"year_2100", "2100,BTOPP,Topps,9,,Ann", "the year is not 0 to 99 (1900-1999) or 1900 to 2099"},
    {"year_2155", "2155,BTOPP,Topps,9,,Ann", "the year is not 0 to 99"},
    {"signed_year", "+91,BTOPP,Topps,9,,Ann", "the year is not 0 to 99"},
    {"long_set_name", "91,BTOPP,Topps Topps Topps Topps Topps,9,,Ann", "the set name is not up to 25 characters"},
    {"player_past_a_full_name", "91,BTOPP,Topps,9,,Ann Anderson Andrews Anton Ann Anderson Andrews Anton Ann Anderson Andrews Anton Ann Anderson Able,", "the full name is longer than 96 bytes of UTF-8"},
    {"player_with_a_tab", "91,BTOPP,Topps,9,,\"Ann\tAble\"", "the player holds a control character (a tab, a line end or the like)"},
    {"long_type", "91,BTOPP,Topps,9,ABC,Ann", "the type is longer than 2 characters"},
    {"long_class", "91,BTOPP,Topps,9,,Ann,RR", "the class is longer than 1 character"},
    {"quote_left_open", "91,BTOPP,Topps,9,,\"Ann", "a quoted field is not closed properly"},
    {"the_same_card_twice", "91,BTOPP,Topps,1,A ,Again", "the same card as line 2"},
};
// clang-format on

class Refused : public ImportTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, RowsSaysItsLineAndReason)
{
    const RefusedCase& c = GetParam();
    // The refused row last: a quote left open takes the rest of the text.
    std::string csv =
        std::string(kHeader) + "91,BTOPP,Topps,1,A ,Ann Able\r\n91,BTOPP,Topps,2,,Bob\r\n" + c.row + "\r\n";
    expect_refused_at_line_4(csv, c.reason);
    auto cards = cards_in(dir.file("91BTOPP.DAT"));
    // The header record and the two sound cards. A third card would mean that part of the refused
    // row was written.
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(card_number(cards[1]), 1);
    EXPECT_EQ(name_of(cards[1].player), "Ann Able");
    EXPECT_EQ(card_number(cards[2]), 2);
}

// The case's name becomes part of the test's name. GoogleTest takes only letters, digits and
// underscores there and wants each name once, so a new case in kRefused needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Cases, Refused, testing::ValuesIn(kRefused),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// An empty field means "leave as it is" on a card that is there and 0 on a new one. The three rows
// take the three ways a row can go: one card changed, one unchanged, one added. The same text is
// run dry first, and its counts have to be those of the real run.
TEST_F(ImportTest, CardsThatAreThereTakeTheGivenPricesAndQuantities)
{
    today_collection("./");
    auto before = cards_in("91BTOPP.DAT");
    // Card 1: a new Mint price and Near Mint quantity, the rest left empty;
    // card 2: the values it has; card 4: new; a lower-case abbreviation.
    std::string csv = std::string(kHeader) +
                      "91,BTOPP,Topps,1,A ,Someone Else,R,2.25,,,,4,\r\n"
                      "1991,BTOPP,,2,A ,,,0.25,0.20,0.10,0,2,0\r\n"
                      "91,BTOPP,,4,C ,New Card,R,,1.5,,,,7\r\n";
    ToolRun dry = import(csv, ".", {"--dry-run"});
    EXPECT_EQ(dry.code, TOOL_OK) << dry.err;
    EXPECT_EQ(dry.out,
              "would change set 91 BTOPP Topps: 1 card added, 1 changed, 1 unchanged\n"
              "would add 0 abbreviations, 0 sets, 1 card; 1 card would change, 1 unchanged; 0 rows refused\n");
    // The dry run counted a change and a new card, yet the file's records have to be the ones read
    // before it.
    EXPECT_EQ(bytes_of(cards_in("91BTOPP.DAT")), bytes_of(before));

    ToolRun r = import(csv, ".");
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_EQ(r.out,
              "set 91 BTOPP Topps: 1 card added, 1 changed, 1 unchanged\n"
              "added 0 abbreviations, 0 sets, 1 card; 1 card changed, 1 unchanged; 0 rows refused\n");
    auto cards = cards_in("91BTOPP.DAT");
    ASSERT_EQ(cards.size(), before.size() + 1);
    // Elements 0 to 2 are the header record and the set cards 1A and 3A, so card 1 is element 3.
    // The new card 4 comes after card 3 at element 6 and moves card 1000 to element 7.
    CardRec& one = cards[3];
    ASSERT_EQ(card_number(one), 1);
    EXPECT_FLOAT_EQ(card_price(one, COND_MINT), 2.25f);
    EXPECT_FLOAT_EQ(card_price(one, COND_NEAR_MINT), 1);  // empty: as it was
    EXPECT_EQ(card_qty(one, COND_MINT), 3);
    EXPECT_EQ(card_qty(one, COND_NEAR_MINT), 4);
    EXPECT_EQ(name_of(one.player), "Jos\x82 Canseco");       // the name is not the import's
    EXPECT_EQ(bytes_of({cards[4]}), bytes_of({before[4]}));  // card 2 unchanged
    CardRec& four = cards[6];
    ASSERT_EQ(card_number(four), 4);
    EXPECT_EQ(std::string(four.type, 2), "C ");
    // A name is stored as 25 characters filled up with blanks and a closing zero: 8 for "New
    // Card", 17 blanks and 1 zero make the 26 bytes compared here.
    EXPECT_EQ(std::string(four.player, 26), std::string("New Card") + std::string(17, ' ') + '\0');
    EXPECT_EQ(four.cls, 'R');
    EXPECT_FLOAT_EQ(card_price(four, COND_MINT), 0);  // not given: 0 on a new card
    EXPECT_FLOAT_EQ(card_price(four, COND_NEAR_MINT), 1.5f);
    EXPECT_EQ(card_qty(four, COND_VERY_GOOD), 7);
    EXPECT_EQ(tool({"check", "."}).out, "0 faults found\n");

    // An abbreviation that the CSV spells one way only finds its set without
    // regard to case.
    r = import(std::string(kHeader) + "91,btopp,,1,A ,,,3.5\r\n", ".");
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_EQ(r.out,
              "set 91 BTOPP Topps: 0 cards added, 1 changed, 0 unchanged\n"
              "added 0 abbreviations, 0 sets, 0 cards; 1 card changed, 0 unchanged; 0 rows refused\n");
    EXPECT_FLOAT_EQ(card_price(cards_in("91BTOPP.DAT")[3], COND_MINT), 3.5f);
}

TEST_F(ImportTest, ANewSetOfAKnownMakerAndAFileThatHoldsCards)
{
    today_collection("./");
    // A card data file that no index names, holding a card; its set is added
    // with the card kept and the header record rewritten to the new set.
    DirEntry lost = set_rec(95, "FFLEE", "Old Header");
    // Writes only the card data file. The index gets no entry for 1995, so to the import this set
    // is new although its file exists.
    card_file(lost, {{9, "  ", "Kept Card", ' ', 1, 1, 1, 1}});
    db_close_all();
    db_reset();
    std::string csv = std::string(kHeader) + "95,fflee,Fleer 95,10,,New One\r\n";
    ToolRun r = import(csv, ".");
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_EQ(r.out,
              "added set 95 FFLEE Fleer 95: 1 card added, 0 changed, 0 unchanged; the cards of its card data "
              "file are kept\n"
              "added 0 abbreviations, 1 set, 1 card; 0 cards changed, 0 unchanged; 0 rows refused\n");
    auto cards = cards_in("95FFLEE.DAT");
    ASSERT_EQ(cards.size(), 3u);
    DirEntry header;
    // The set's entry begins 4 bytes into the header record. It is copied out with memcpy, since
    // the record is declared as a card and cannot be read in place as another type.
    std::memcpy(&header, reinterpret_cast<const uint8_t*>(&cards[0]) + 4, sizeof header);
    EXPECT_EQ(name_of(header.name), "Fleer 95");
    EXPECT_EQ(name_of(cards[1].player), "Kept Card");
    // The row spells the company "fflee"; a fourth record here would mean that the import had
    // taken it for a new maker.
    EXPECT_EQ(read_all<AbbrevRec>("FABRV.DAT", 5).size(), 3u);  // FFLEE was there
    EXPECT_EQ(tool({"check", "."}).out, "0 faults found\n");
}

// FABRV.DAT and DIRINDEX.DAT that the folder lacks are made by the import's
// first transaction, with its records, or at its end when it has none.
TEST_F(ImportTest, MissingCatalogueFilesAreMadeWithTheFirstCommit)
{
    // The last two numbers are the records each catalogue file holds after the import, those that
    // were there before included. The header alone expects 0 and 0, which still asks for both
    // files to exist and be readable.
    struct Case {
        const char* what;
        bool abbrevs_there;  // FABRV.DAT with BTOPP first
        std::string rows;
        size_t abbrevs, sets;
    } cases[] = {
        {"a header alone", false, "", 0, 0},
        {"two sets of two makers", false, "91,BTOPP,Topps,1,,Ann\r\n92,FFLEE,Fleer,1,,Bob\r\n", 2, 2},
        {"a set of a maker there", true, "91,BTOPP,Topps,1,,Ann\r\n", 1, 1},
        {"a new maker beside one there", true, "92,FFLEE,Fleer,1,,Bob\r\n91,BTOPP,Topps,2,,Cy\r\n", 2, 2},
    };
    // Numbers the folders, so that each case starts in one of its own and finds no catalogue file
    // made by the case before.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = dir.file("c" + std::to_string(++n)) + "/";
        std::filesystem::create_directory(folder);
        if (c.abbrevs_there) abbrevs_in(folder, {abbrev_rec("BTOPP", "Topps")});
        db_close_all();
        db_reset();
        ToolRun r = import(std::string(kHeader) + c.rows, folder);
        EXPECT_EQ(r.code, TOOL_OK) << r.err;
        EXPECT_EQ(read_all<AbbrevRec>(folder + "FABRV.DAT", 5).size(), c.abbrevs);
        EXPECT_EQ(read_all<DirEntry>(folder + "DIRINDEX.DAT", 6).size(), c.sets);
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            // A file that is made within a transaction is written beside its final name first.
            // Such a file left behind would mean that the transaction did not finish its work.
            std::string name = e.path().filename().string();
            EXPECT_FALSE(name.ends_with("-new") || name.ends_with("-journal")) << name << " left";
        }
        EXPECT_EQ(tool({"check", folder}).out, "0 faults found\n");
    }
}

// The counterpart of the row with "btopp" above: there one spelling finds the set in any case,
// here the text holds two spellings side by side, and joining them would put Ann and Bob, both
// card 1, on the same card.
TEST_F(ImportTest, AbbreviationsThatDifferInCaseAreTwoMakersWhenTheCsvSpellsBoth)
{
    std::string csv =
        std::string(kHeader) + "91,BTOPP,Topps,1,,Ann\r\n91,Btopp,Topps Too,1,,Bob\r\n91,AB,Two Blanks,1,,Cy\r\n";
    ToolRun r = import(csv, dir.path());
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    auto sets = read_all<DirEntry>(dir.file("DIRINDEX.DAT"), 6);
    ASSERT_EQ(sets.size(), 3u);
    // The order is that of the bytes, in which capitals come before small letters: "AB___", then
    // "BTOPP", then "Btopp".
    EXPECT_EQ(std::string(sets[0].abbrev, 5), "AB___");  // blanks as Add New Abbreviation stores them
    EXPECT_EQ(std::string(sets[1].abbrev, 5), "BTOPP");
    EXPECT_EQ(std::string(sets[2].abbrev, 5), "Btopp");
    EXPECT_TRUE(exists(dir.file("91AB___.DAT")));
    EXPECT_EQ(read_all<AbbrevRec>(dir.file("FABRV.DAT"), 5).size(), 3u);
    EXPECT_EQ(tool({"check", dir.path()}).out, "0 faults found\n");
}

TEST_F(ImportTest, ADryRunIntoAnEmptyFolderMakesNoFile)
{
    ToolRun r = import(std::string(kHeader) + "2024,BTOPP,Topps,1,,Ann\r\n", dir.path(), {"--dry-run"});
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_EQ(r.out,
              "would add set 2024 BTOPP Topps: 1 card added, 0 changed, 0 unchanged\n"
              "would add 1 abbreviation, 1 set, 1 card; 0 cards would change, 0 unchanged; 0 rows refused\n");
    auto files = files_of(dir.path());
    // The test's own input is written into the same folder and is the one file allowed there.
    files.erase("in.csv");
    EXPECT_TRUE(files.empty());
}

// Without a header the fields are taken by position in the order of kHeader. The export then adds
// the header and writes the prices with two decimals, so 3 comes back as 3.00.
TEST_F(ImportTest, RowsWithoutAHeaderAreInTheExportsColumns)
{
    ToolRun r = import("2024,BTOPP,Topps,7,,Zed Zane,R,3,2,1,4,0,1\n", dir.path());
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_EQ(export_of(dir.path()), std::string(kHeader) + "2024,BTOPP,Topps,7,,Zed Zane,R,3.00,2.00,1.00,4,0,1\r\n");
    EXPECT_TRUE(exists(dir.file("124BTOPP.DAT")));
    // The first and last years the program takes.
    ASSERT_EQ(import("1900,BTOPP,Topps,1,,A\n2099,BTOPP,Topps,1,,B\n5,BTOPP,Topps,1,,C\n", dir.path()).code, TOOL_OK);
    EXPECT_TRUE(exists(dir.file("00BTOPP.DAT")));
    EXPECT_TRUE(exists(dir.file("05BTOPP.DAT")));
    EXPECT_TRUE(exists(dir.file("199BTOPP.DAT")));
    std::string out = export_of(dir.path());
    EXPECT_NE(out.find("\r\n0,BTOPP,Topps,1,,A,"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\n5,BTOPP,Topps,1,,C,"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\n2099,BTOPP,Topps,1,,B,"), std::string::npos) << out;
    ToolRun lacking = import("year,number\n91,1\n", dir.path());
    EXPECT_EQ(lacking.code, TOOL_FAULTS);
    EXPECT_NE(lacking.err.find("line 1: the header row names no abbreviation column"), std::string::npos)
        << lacking.err;
}

TEST_F(ImportTest, ImportPricesReadsYearsOfBothForms)
{
    std::string csv = std::string(kHeader) + "1991,BTOPP,Topps,1,,Ann,,1,1,1\r\n2024,BTOPP,Topps,1,,Bob,,1,1,1\r\n";
    ASSERT_EQ(import(csv, dir.path()).code, TOOL_OK);
    write_file(dir.file("p.csv"), "91,BTOPP,1,,2\n2024,BTOPP,1,,3\n1991,BTOPP,1,,4,5\n124,BTOPP,1,,6\n");
    ToolRun r = tool({"import-prices", dir.file("p.csv"), dir.path()});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(r.out.find("changed 91 BTOPP 1 \"\": Mint 1.00 -> 2.00\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("changed 2024 BTOPP 1 \"\": Mint 1.00 -> 3.00\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("changed 91 BTOPP 1 \"\": Mint 2.00 -> 4.00 Near Mint 1.00 -> 5.00\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("line 4: malformed row: the year is not 0 to 99 (1900-1999) or 1900 to 2099"),
              std::string::npos)
        << r.err;
    EXPECT_FLOAT_EQ(card_price(cards_in(dir.file("124BTOPP.DAT"))[1], COND_MINT), 3);
}

TEST_F(ImportTest, TheCommandLine)
{
    EXPECT_NE(
        tool({"--help"}).out.find("  import [--dry-run] [--strict] CSV [DIR]  add the sets and cards of CSV rows"),
        std::string::npos);
    ToolRun help = tool({"import", "--help"});
    EXPECT_EQ(help.code, TOOL_OK);
    // rfind with position 0 looks at the start of the text only, so the usage line has to come
    // first.
    EXPECT_EQ(help.out.rfind("usage: vlmtool import [--dry-run] [--strict] CSV [DIR]\n", 0), 0u) << help.out;
    ToolRun none = tool({"import"});
    EXPECT_EQ(none.code, TOOL_USAGE);
    EXPECT_EQ(none.err, "vlmtool: import: too few arguments\nTry 'vlmtool import --help'.\n");
    // A file that cannot be read is a fault of the run and not a wrong command line, so the code
    // differs from the one for missing arguments. Neither run may leave a file in the folder.
    ToolRun missing = tool({"import", dir.file("none.csv"), dir.path()});
    EXPECT_EQ(missing.code, TOOL_FAULTS);
    EXPECT_EQ(missing.err, "vlmtool: cannot read " + dir.file("none.csv") + ": No such file or directory\n");
    EXPECT_TRUE(files_of(dir.path()).empty());
}

TEST_F(ImportTest, ASetWhoseFileAnotherProgramHoldsIsLeftAlone)
{
    today_collection("./");
    std::string held_before = read_file("91BTOPP.DAT");
    std::string csv = std::string(kHeader) + "91,BTOPP,Topps,9,,Ann\r\n2024,BTOPP,,3,,Cy\r\n";
    {
        // The lock lasts as long as this block, so the card data files are read back only after
        // the holder is gone. The row for the set of 2024 comes second: a set that cannot be
        // opened must not stop the ones after it.
        LockHolder holder(dir.file("91BTOPP.DAT"));
        ToolRun r = import(csv, dir.path());
        EXPECT_EQ(r.code, TOOL_FAULTS);
        EXPECT_NE(r.err.find("cannot open " + dir.file("91BTOPP.DAT") +
                             ": in use by another program; the 1 row of set 91 BTOPP Topps not imported"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out,
                  "set 2024 BTOPP Topps Chrome \xc3\211dition: 1 card added, 0 changed, 0 unchanged\n"
                  "added 0 abbreviations, 0 sets, 1 card; 0 cards changed, 0 unchanged; 0 rows refused\n"
                  "1 row not imported: a set could not be written\n");
    }
    EXPECT_EQ(read_file("91BTOPP.DAT"), held_before);
    // The header record, the two cards that were there and the new card 3.
    EXPECT_EQ(cards_in("124BTOPP.DAT").size(), 4u);
}

// An import over more sets than the store has slots, with new sets beside,
// is one transaction: with every write to the log after its first failing,
// the one commit stands (the next open replays it) and every set has its
// changes; with the first failing as well, no set has any, and it is said.
TEST_F(ImportTest, AChecklistOverManySetsIsOneTransaction)
{
    // Twice the number of slots means that the sets cannot all be open together, so the import has
    // to close some of them before its one commit.
    const int n = 2 * DB_SLOTS;
    for (bool first_fails : {false, true}) {
        SCOPED_TRACE(first_fails ? "every write to the log failing" : "every write to the log after the first failing");
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(e.path());
        db_reset();
        std::vector<DirEntry> all = many_sets(n);
        std::string csv = kHeader;
        for (const DirEntry& e : all) {
            std::string abbrev(e.abbrev, 5);
            // For each set the first row changes only the quantity of the card that is there and
            // the second adds a card. That makes n changed cards and, with the three new sets, n +
            // 3 added ones out of 2n + 3 rows.
            csv += "91," + abbrev + ",Set,1,,Ann,,,,,5,,\r\n" + "91," + abbrev + ",Set,2,,Bo,,1.00,,,1,,\r\n";
        }
        for (int i = 0; i < 3; ++i) csv += "92,NEW" + std::to_string(i) + "X,New,1,,Cy,,,,,1,,\r\n";
        std::string before = export_of(dir.path());
        // The number is how many writes to the log succeed before the rest fail: with 0 not even
        // the commit gets through, with 1 the commit is written and what follows it is not.
        FailingWrites io(DB_LOG_NAME, first_fails ? 0 : 1);
        db_set_default_io(&io);
        ToolRun r = import(csv, dir.path());
        // The store holds a pointer to io, which ends with this turn of the loop, so the pointer
        // is taken back first. The reset and the check after it then work with real writes, as the
        // next start of the program would.
        db_set_default_io(nullptr);
        db_reset();
        ASSERT_EQ(tool({"check", dir.path()}).code, TOOL_OK) << r.out << r.err;
        if (first_fails) {
            EXPECT_EQ(r.code, TOOL_FAULTS);
            EXPECT_NE(r.err.find("cannot write the changes of set 91 S0000 Set (" + dir.file("91S0000.DAT") + "), "),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.out.find(std::to_string(2 * n + 3) + " rows not imported"), std::string::npos) << r.out;
            // The export of before the run is the measure here: one changed quantity or one new
            // set in it would mean that part of the transaction got through.
            EXPECT_EQ(export_of(dir.path()), before);
            continue;
        }
        EXPECT_NE(r.out.find("added 3 abbreviations, 3 sets, " + std::to_string(n + 3) + " cards; " +
                             std::to_string(n) + " cards changed, 0 unchanged; 0 rows refused"),
                  std::string::npos)
            << r.out << r.err;
        for (const DirEntry& e : all) {
            std::vector<CardRec> cards = cards_in(dir.file("91" + std::string(e.abbrev, 5) + ".DAT"));
            // The header record, the old card with its new quantity and the added card.
            ASSERT_EQ(cards.size(), 3u) << std::string(e.abbrev, 5);
            EXPECT_EQ(card_qty(cards[1], COND_MINT), 5);
            EXPECT_FLOAT_EQ(card_price(cards[2], COND_MINT), 1.0f);
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(cards_in(dir.file("92NEW" + std::to_string(i) + "X.DAT")).size(), 2u);
    }
}

// An import of more rows than one part holds is committed in parts of
// whole sets: all of it lands; with the second part's write failing, the
// first part stays, the set after it is not imported, and both are said.
TEST_F(ImportTest, ALargeImportIsCommittedInPartsOfWholeSets)
{
    std::string csv = kHeader;
    // 50,000 cards in one set and one card in the next. A set is not split, so the large one fills
    // the first part alone and the small one falls into the second. The card numbers stay below
    // the limit of 65535.
    for (int k = 1; k <= 50000; ++k) csv += "2001,BIGGS,Big," + std::to_string(k) + ",,P,,,,,1,,\r\n";
    csv += "2002,SMALL,Small,1,,Q,,,,,1,,\r\n";
    for (bool second_fails : {false, true}) {
        SCOPED_TRACE(second_fails ? "the second part's write failing" : "every write made");
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
        db_reset();
        many_sets(1);
        // One write to the log is enough to commit the first part, so a limit of 1 lets it through
        // and stops the second. 1 << 30 is a limit this import does not reach, so that both turns
        // run the same code.
        FailingWrites io(DB_LOG_NAME, second_fails ? 1 : 1 << 30);
        db_set_default_io(&io);
        ToolRun r = import(csv, dir.path());
        db_set_default_io(nullptr);
        db_reset();
        ASSERT_EQ(tool({"check", dir.path()}).code, TOOL_OK) << r.out << r.err;
        EXPECT_NE(r.out.find("added set 2001 BIGGS Big: 50000 cards added, 0 changed, 0 unchanged\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(cards_in(dir.file("101BIGGS.DAT")).size(), 50001u);
        // The year 2002 is stored as 102. The file of a set whose part failed must not be there at
        // all. This check and those below turn on second_fails, so one line covers both turns.
        EXPECT_EQ(exists(dir.file("102SMALL.DAT")), !second_fails);
        EXPECT_EQ(r.out.find("added set 2002 SMALL") != std::string::npos, !second_fails) << r.out;
        EXPECT_EQ(r.err.find("cannot write the changes of set 2002 SMALL Small") != std::string::npos, second_fails)
            << r.err;
        EXPECT_EQ(r.out.find("1 row not imported") != std::string::npos, second_fails) << r.out;
    }
}

// The real program killed at moments of an import of 3 000 cards: 2 600
// into six new sets, 400 into a set that is there (200 added, 200 changed).
class KilledImport : public ImportTest {
protected:
    // 2600 cards do not divide by six: 2600 / 6 is 433 with 2 left over, so the first two sets get
    // 434 cards and the other four 433.
    static constexpr int kNewSets = 6;
    std::string csv()
    {
        std::string s = kHeader;
        // The first 200 rows hit the cards of start_collection. From 201 on, 2000 is added, which
        // gives the new cards 2201 to 2400.
        for (int k = 1; k <= 400; ++k)
            s += "91,BTOPP,Topps," + std::to_string(k <= 200 ? k : 2000 + k) + ",,Player " + std::to_string(k) +
                 ",,1.25,1,0.5,1,2,3\r\n";
        for (int set = 0; set < kNewSets; ++set)
            for (int k = 1; k <= 2600 / kNewSets + (set < 2600 % kNewSets ? 1 : 0); ++k)
                s += std::to_string(2001 + set) + ",BNEW" + std::to_string(set) + ",New " + std::to_string(set) + "," +
                     std::to_string(k) + ",,New Player " + std::to_string(k) + ",R,2,1,0.5,0,1,0\r\n";
        return s;
    }
    // The starting collection: set 91 BTOPP with cards 1 to 200.
    void start_collection(const std::string& folder)
    {
        abbrevs_in(folder, {abbrev_rec("BTOPP", "Topps")});
        DirEntry t91 = set_rec(91, "BTOPP", "Topps");
        sets({t91}, folder);
        // The cards below keep pointers to these texts, so the list of names is finished before
        // the first pointer is taken. A name added later could make the vector move its strings
        // and leave the earlier pointers hanging.
        std::vector<std::string> names;
        for (int k = 1; k <= 200; ++k) names.push_back("Old " + std::to_string(k));
        std::vector<CardSpec> cards;
        // Prices and quantities are 9 throughout, and the import gives none of them a 9. So each
        // of the 200 cards really changes, and old and new records cannot be mistaken for each
        // other.
        for (int k = 1; k <= 200; ++k)
            cards.push_back({static_cast<uint16_t>(k), "  ", names[k - 1].c_str(), ' ', 9, 9, 9, 9, 9, 9});
        card_file(t91, cards, folder);
        db_close_all();
        db_reset();
    }
    // Runs the real vlmtool import on folder and kills it after delay_us
    // (< 0: lets it end).
    void killed_after(const std::string& folder, long delay_us)
    {
        ASSERT_TRUE(import_killed_after(dir.file("in.csv"), folder, delay_us));
    }
};

// The run is one transaction: the collection is as before or as after it.
TEST_F(KilledImport, TheImportIsWhollyThereOrAbsentAndTheCollectionIsSound)
{
    write_file(dir.file("in.csv"), csv());
    // The whole import, and how long it takes, once.
    std::string full = mkdir_in("full");
    start_collection(full);
    auto t0 = std::chrono::steady_clock::now();
    killed_after(full, -1);
    // The time of the full run is the upper end for the random kills, so that they fall within an
    // import however fast the machine is.
    long run_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    // An import that failed here would make a wrong "after" for all the rounds, so the test stops
    // at once: one old set and six new ones have to be in the index.
    ASSERT_EQ(read_all<DirEntry>(full + "DIRINDEX.DAT", 6).size(), 1u + kNewSets) << "the whole import did not finish";
    std::string expected = export_of(full);
    std::map<std::string, std::string> whole;  // card data file -> its records after the import
    for (const auto& [name, bytes] : files_of(full))
        if (name.ends_with(".DAT") && name != "FABRV.DAT" && name != "DIRINDEX.DAT")
            whole[name] = bytes_of(cards_in(full + name));
    std::string start_cards;
    std::string unchanged = mkdir_in("unchanged");
    start_collection(unchanged);
    std::string before = export_of(unchanged);

    // A fixed seed draws the same numbers in each run of the test; the moments still shift with
    // the measured time.
    std::mt19937 random(17);
    int cut = 0;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string folder = mkdir_in("k" + std::to_string(round));
        start_collection(folder);
        // Read in the first round only and before the kill, since afterwards the file may already
        // hold the import's cards.
        if (start_cards.empty()) start_cards = bytes_of(cards_in(folder + "91BTOPP.DAT"));
        killed_after(folder, std::uniform_int_distribution<long>(0, run_us)(random));

        // Checked as it lies: check judges what the next open will do.
        ToolRun check = tool({"check", folder});
        EXPECT_EQ(check.code, TOOL_OK) << check.out;
        // Notes (a leftover journal that is already applied) are no faults.
        EXPECT_TRUE(check.out.ends_with("0 faults found\n")) << check.out;
        // Counts lines: apart from the last one, "0 faults found", each has to be a note. With two
        // notes there are three line ends.
        EXPECT_EQ(count_of(check.out, "\n"), count_of(check.out, ": note: ") + 1) << check.out;
        db_reset();
        auto index = read_all<DirEntry>(folder + "DIRINDEX.DAT", 6);
        auto abbrevs = read_all<AbbrevRec>(folder + "FABRV.DAT", 5);
        std::map<std::string, bool> indexed;
        set_data_path("");  // card_file_name gives the name alone
        for (const DirEntry& e : index) {
            char name[DB_NAME_SIZE];
            ASSERT_EQ(card_file_name(name, sizeof name, e), 0);
            indexed[name] = true;
            // An index entry whose company is missing from FABRV.DAT would mean that the two files
            // were brought up to date separately.
            bool has_abbrev = false;
            for (const auto& a : abbrevs) has_abbrev |= std::memcmp(a.abbrev, e.abbrev, 5) == 0;
            EXPECT_TRUE(has_abbrev) << name;
        }
        // Goes by the files of the full import, not by what lies in the folder, so a new set that
        // is missing is looked at too. The old set may be as before or as after; a new one has to
        // be absent together with its index entry or be complete.
        for (const auto& [name, bytes] : whole) {
            std::string now = exists(folder + name) ? bytes_of(cards_in(folder + name)) : std::string("<none>");
            if (name == "91BTOPP.DAT") {
                EXPECT_TRUE(now == bytes || now == start_cards) << "91BTOPP.DAT is half changed";
            } else if (!indexed.count(name)) {
                EXPECT_EQ(now, "<none>") << name << " is there without its index entry";
            } else {
                EXPECT_EQ(now, bytes) << name << " is there in part";  // a new set is one transaction
            }
        }
        std::string now = export_of(folder);
        EXPECT_TRUE(now == before || now == expected) << "the import is there in part";
        // Counts the rounds in which the kill came before the import took effect. If there were
        // none, the rounds would have looked only at finished imports and shown nothing, which the
        // check after the loop refuses.
        if (now != expected) ++cut;
        // Imported again, the collection is whole.
        ToolRun again = tool({"import", dir.file("in.csv"), folder});
        EXPECT_EQ(again.code, TOOL_OK) << again.err;
        // This holds whichever side of the commit the kill fell on: after an absent import the
        // second run adds everything, after a finished one it finds nothing to change.
        EXPECT_EQ(export_of(folder), expected);
        EXPECT_EQ(tool({"check", folder}).out, "0 faults found\n");
    }
    EXPECT_GT(cut, 0) << "no kill came before the end of the import";
}

}  // namespace

namespace {

// Reading whole runs of a field at once keeps every rule of the reading.
TEST(CsvRuns, FieldsReadInRuns)
{
    std::vector<CsvRow> rows =
        csv_parse("a\rb , long plain text   \t ,\"two\nlines, \"\"q\"\"\",x y\r\n\"open\rquoted\"\r\"open");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].line, 1);
    EXPECT_EQ(rows[0].fields, std::vector<std::string>{"a"});  // a CR alone ends a line
    EXPECT_EQ(rows[1].line, 2);
    ASSERT_EQ(rows[1].fields.size(), 4u);
    EXPECT_EQ(rows[1].fields[0], "b");
    EXPECT_EQ(rows[1].fields[1], "long plain text");
    EXPECT_EQ(rows[1].fields[2], "two\nlines, \"q\"");
    EXPECT_EQ(rows[1].fields[3], "x y");
    EXPECT_TRUE(rows[1].ok);
    EXPECT_EQ(rows[2].line, 4);
    EXPECT_EQ(rows[2].fields, std::vector<std::string>{"open\rquoted"});  // inside quotes, text
    EXPECT_EQ(rows[3].line, 6);
    // A quote left open still gives the text read so far, and only ok tells that the row must not
    // be used.
    EXPECT_EQ(rows[3].fields[0], "open");
    EXPECT_FALSE(rows[3].ok);
}

}  // namespace

namespace {

// The real vlmtool on arguments (each quoted): its exit code, standard
// output and standard error.
ToolRun binary(const std::string& dir, const std::vector<std::string>& args)
{
    // Single quotes keep the shell from reading blanks or other signs in an argument; an argument
    // that holds a single quote itself would break the command. dir has to end in "/", and each
    // call writes over the out and err of the one before.
    std::string cmd = std::string("'") + VLMTOOL_PATH + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " > '" + dir + "out' 2> '" + dir + "err'";
    int status = std::system(cmd.c_str());
    // A program ended by a signal has no exit code. It is reported as -1, so that a crash is not
    // taken for one of the program's own codes.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir + "out"), read_file(dir + "err")};
}

// A collection the programs make: companies with and without sets (one
// named otherwise than its set), a set without cards, a quantity below 0
// as a split leaves it, accented names, and a price history of two dated
// guides beside the cards' first prices. Exported with its history and
// imported into empty folders, in either order, it is the same collection:
// the same export bytes, and the same value, movers and history answers.
TEST_F(ImportTest, ExportAndImportLoseNothing)
{
    // The guides, the exports and the output of the commands go to work, so the collections'
    // folders hold only what the program puts there.
    std::string a = mkdir_in("a"), work = mkdir_in("work");
    write_file(work + "cards.csv",
               std::string(kHeader) +
                   ",FFLEE,Fleer,,,,,,,,,,\r\n"          // a company without sets
                   ",BDONR,Donruss Inc,,,,,,,,,,\r\n"    // named otherwise than its set
                   "89,BDONR,Donruss,1,,Ken Griffey,R,40,30,20,1,0,2\r\n"
                   "91,BTOPP,Topps,0,3A,Complete Set,,60,50,40,-1,0,0\r\n"
                   "91,BTOPP,Topps,1,A,Jos\xc3\xa9 Canseco,,1.50,1,0.50,3,1,0\r\n"
                   "91,BTOPP,Topps,2,A,Tom Glavine,R,0.25,0.20,0.10,0,2,0\r\n"
                   "91,BTOPP,Topps,3,A,Zero Price,,0,0,0,1,0,0\r\n"
                   "2024,BTOPP,Topps Chrome,,,,,,,,,,\r\n");  // a set without cards
    ToolRun made = binary(work, {"import", "--date", "2024-01-05", work + "cards.csv", a});
    ASSERT_EQ(made.code, TOOL_OK) << made.out << made.err;
    write_file(work + "g1.csv", "91,BTOPP,1,A,2.25,1.50,0.75\r\n89,BDONR,1,,35,,\r\n");
    // Rows may end after the first price; the other two then stay as they are. Card 2 falls from
    // 0.25 to 0.10 and card 3 rises from 0, so the movers have both directions to show.
    write_file(work + "g2.csv", "91,BTOPP,1,A,3.00\r\n91,BTOPP,3,A,4.00,2,1\r\n91,BTOPP,2,A,0.10\r\n");
    ASSERT_EQ(binary(work, {"import-prices", "--date", "2024-02-01", work + "g1.csv", a}).code, TOOL_OK);
    ASSERT_EQ(binary(work, {"import-prices", "--date", "2024-03-01", work + "g2.csv", a}).code, TOOL_OK);

    std::vector<std::vector<std::string>> questions = {
        {"export"},          {"export", "--history"}, {"value"},           {"value", "--by", "set"},
        {"value", "--csv"},  {"movers"},              {"movers", "--new"}, {"movers", "--since", "2024-02-01"},
        {"history", "91", "BTOPP", "1", "A"}, {"history", "89", "BDONR", "1"}, {"history", "91", "BTOPP", "3", "A"},
    };
    // Asks one folder all the questions and joins the answers. Each question is copied before the
    // folder is added to it, so the list can be used again, and the heading leaves the folder out
    // because the texts of different folders are compared.
    auto answers = [&](const std::string& folder) {
        std::string all;
        for (auto q : questions) {
            q.push_back(folder);
            ToolRun r = binary(work, q);
            EXPECT_EQ(r.code, TOOL_OK) << q[0] << ": " << r.err;
            all += "== " + q[0] + (q.size() > 2 ? " " + q[1] : "") + "\n" + r.out;
        }
        return all;
    };
    std::string original = answers(a);
    std::string cards = binary(work, {"export", a}).out, history = binary(work, {"export", "--history", a}).out;
    EXPECT_NE(cards.find("\r\n91,BTOPP,Topps,0,3A,Complete Set,,60.00,50.00,40.00,-1,0,0\r\n"), std::string::npos)
        << cards;
    EXPECT_NE(cards.find("\r\n2024,BTOPP,Topps Chrome,,,,,,,,,,\r\n"), std::string::npos) << cards;
    EXPECT_NE(cards.find("\r\n,FFLEE,Fleer,,,,,,,,,,\r\n"), std::string::npos) << cards;
    EXPECT_NE(history.find("\r\n91,BTOPP,1,A,2024-02-01,price,2.25,1.50,0.75\r\n"), std::string::npos) << history;
    // Card 3 came in with prices of 0, so its history starts with its first change. The old prices
    // are kept as a "before" entry that bears the day of that change, and zeros are written out
    // and not left empty.
    EXPECT_NE(history.find("\r\n91,BTOPP,3,A,2024-03-01,before,0.00,0.00,0.00\r\n"), std::string::npos) << history;
    write_file(work + "c.csv", cards);
    write_file(work + "h.csv", history);
    for (bool history_first : {false, true}) {
        std::string b = mkdir_in(history_first ? "b2" : "b1");
        std::vector<std::string> order = {work + "c.csv", work + "h.csv"};
        if (history_first) std::swap(order[0], order[1]);
        for (const std::string& csv : order) {
            // No --date is given for either file. An entry dated with the day of this run would
            // show in the answers about value and history and make them differ from the
            // original's.
            ToolRun r = binary(work, {"import", csv, b});
            EXPECT_EQ(r.code, TOOL_OK) << csv << ": " << r.out << r.err;
        }
        EXPECT_EQ(answers(b), original) << (history_first ? "history first" : "cards first");
        // The answers could agree while the stored bytes do not, so the records are compared too,
        // again without the head of each file.
        for (const char* f : {"FABRV.DAT", "DIRINDEX.DAT", "89BDONR.DAT", "91BTOPP.DAT", "124BTOPP.DAT"})
            EXPECT_EQ(read_file(b + f).substr(DB_DATA_OFFSET), read_file(a + f).substr(DB_DATA_OFFSET)) << f;
        EXPECT_EQ(binary(work, {"check", b}).out, "0 faults found\n");
    }
}

// CSV as people have it: line ends of every kind; a column no import
// reads is refused with its name before anything changes; a run in which
// no row could be used says so and fails.
TEST_F(ImportTest, LineEndsUnknownColumnsAndRunsThatUseNoRow)
{
    std::string rows = std::string(kHeader) + "91,BTOPP,Topps,1,A,Ann Able,,1.50\r\n91,BTOPP,Topps,2,A,Bob,,2\r\n";
    for (const char* end : {"\r", "\n", "\r\n"}) {
        TempDir folder;
        std::string csv = rows;
        // The search goes on one character after the last hit. When the new line end is "\r\n"
        // itself, that steps past it; starting at the same place would find it again for ever.
        for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 1))
            csv.replace(at, 2, end);
        ToolRun r = import(csv, folder.path() + "/");
        EXPECT_EQ(r.code, TOOL_OK) << r.out << r.err;
        EXPECT_NE(r.out.find("added 1 abbreviation, 1 set, 2 cards;"), std::string::npos) << r.out;
        EXPECT_EQ(cards_in(folder.file("91BTOPP.DAT")).size(), 3u);
    }
    // A misspelt column: nothing changes, in either import.
    today_collection("./");
    auto before = files_of("./");
    // The input file of the import helper lies in this folder as well and is no part of the
    // collection.
    before.erase("in.csv");
    std::string misspelt = "year,abbreviation,number,type,price_mnt\r\n91,BTOPP,1,A,9.99\r\n";
    for (const char* command : {"import", "import-prices"}) {
        write_file("p.csv", misspelt);
        ToolRun r = tool({command, "p.csv", "."});
        EXPECT_EQ(r.code, TOOL_FAULTS) << command;
        EXPECT_EQ(r.err, "vlmtool: p.csv: line 1: the header row names a column that no import reads: price_mnt; "
                         "nothing imported\n")
            << command;
        // Removed before the folder is listed, so that the comparison sees only what the command
        // itself left.
        std::remove("p.csv");
        auto after = files_of("./");
        after.erase("in.csv");
        EXPECT_EQ(after, before) << command;
    }
    // A header without a year column is still a header: its line is not
    // refused as a row, and the rows are not read by the export's positions.
    for (auto [command, said] : {std::pair{"import", "line 2: row refused: the year is not"},
                                 std::pair{"import-prices", "line 1: the header row names no type column"}}) {
        write_file("p.csv", "abbreviation,number,player,price_mint\r\nBTOPP,1,Ann Able,9.99\r\n");
        ToolRun r = tool({command, "p.csv", "."});
        EXPECT_EQ(r.code, TOOL_FAULTS) << command;
        EXPECT_NE(r.err.find(said), std::string::npos) << command << ": " << r.err;
        EXPECT_EQ(r.err.find("line 1: row refused"), std::string::npos) << command << ": " << r.err;
        std::remove("p.csv");
        auto after = files_of("./");
        after.erase("in.csv");
        EXPECT_EQ(after, before) << command;
    }
    // Every row refused: said, and a failure.
    ToolRun r = import(std::string(kHeader) + "91,BTOPP,Topps,x,A,Ann\r\n", "./");
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(r.out.find("no row of " + dir.file("in.csv") + " could be used\n"), std::string::npos) << r.out;
    // The row is well formed, but there is no set of that abbreviation. A run whose rows all fail
    // in this way has to count as failed just like one whose rows cannot be read.
    write_file("p.csv", "91,NOSET,1,A,2\r\n");
    r = tool({"import-prices", "p.csv", "."});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(r.out.find("no row of p.csv could be used\n"), std::string::npos) << r.out;
}

// Letters code page 437 lacks are stored as their nearest, and each import
// says so for the row.
TEST_F(ImportTest, LettersTheCodePageLacksAreStoredAsTheirNearestAndSaid)
{
    ToolRun r = import(std::string(kHeader) + "2024,BTOPP,Topps \xc5\x8c,1,,Yordan \xc3\x81lvarez,R,1\r\n"
                                              "2024,BTOPP,Topps \xc5\x8c,2,,Jos\xc3\xa9 Ram\xc3\x8drez,,2\r\n",
                       "./");
    EXPECT_EQ(r.code, TOOL_OK) << r.out << r.err;
    EXPECT_NE(r.out.find("line 2: the player Yordan \xc3\x81lvarez is stored as Yordan Alvarez\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("line 3: the player Jos\xc3\xa9 Ram\xc3\x8drez is stored as Jos\xc3\xa9 RamIrez\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("line 2: the set name Topps \xc5\x8c is stored as Topps O\n"), std::string::npos) << r.out;
    auto cards = cards_in("124BTOPP.DAT");
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(name_of(cards[1].player), "Yordan Alvarez");
    EXPECT_EQ(name_of(cards[2].player), "Jos\x82 RamIrez");
    // A question mark would be the sign of a letter replaced instead of brought to its nearest.
    EXPECT_EQ(r.out.find('?'), std::string::npos) << r.out;
    write_file("p.csv", "2024,BT\xc3\x92PP,1,,5\r\n");
    r = tool({"import-prices", "p.csv", "."});
    EXPECT_EQ(r.code, TOOL_OK) << r.out << r.err;
    EXPECT_NE(r.out.find("line 1: the abbreviation BT\xc3\x92PP is read as BTOPP\n"), std::string::npos) << r.out;
    EXPECT_FLOAT_EQ(card_price(cards_in("124BTOPP.DAT")[1], COND_MINT), 5);
}

}  // namespace

// vlmtool import and export of a card's details: a checklist of 2024 with
// printed numbers, names in full and teams; the keys printed numbers give
// and the rows whose keys collide; details of cards that are there; an
// export that stays as it was without details; the real program killed
// while it imports details.
#include "tool/csv.h"
#include "tool/support.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>

namespace {

// The card number and type a printed number gives.
TEST(PrintedNumbers, GiveTheCardsNumberAndType)
{
    struct Case {
        const char* printed;
        int number;  // -1: refused
        const char* type;
    };
    // clang-format off
    const Case cases[] = {
        {"US1", 1, "US"}, {"27a", 27, "A "}, {"BCP-1", 1, "BC"}, {"RC-12", 12, "RC"}, {"T206-3", 3, "T "},
        {"12", 12, "  "}, {"BCP-007", 7, "BC"}, {"SP-27b", 27, "SP"}, {"0", 0, "  "}, {"65535", 65535, "  "},
        {"1-2", 2, "  "}, {"CL", -1, ""}, {"US65536", -1, ""}, {"123456789", -1, ""}, {"", -1, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        uint16_t number = 9;
        char type[2] = {'x', 'x'};
        std::string why = detail_card_of_printed(c.printed, number, type);
        if (c.number < 0) {
            EXPECT_NE(why, "") << c.printed;
            EXPECT_NE(why.find(std::string("the printed number ") + c.printed + " "), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(why, "") << c.printed;
        EXPECT_EQ(number, c.number) << c.printed;
        EXPECT_EQ(std::string(type, 2), c.type) << c.printed;
    }
}

// One table of columns: the details' names, each name once, the export's
// header with and without them.
TEST(CsvColumns, OneTableForEveryImport)
{
    std::map<std::string, int> names;
    for (int c = 0; c < CSV_COLUMN_COUNT; ++c) ++names[csv_column_name(static_cast<CsvColumn>(c))];
    EXPECT_EQ(names.size(), static_cast<size_t>(CSV_COLUMN_COUNT));
    for (int i = 0; i < DETAIL_FIELD_COUNT; ++i) {
        auto f = static_cast<DetailField>(i);
        EXPECT_STREQ(csv_column_name(csv_detail_column(f)), detail_field_name(f));
    }
    const std::string cards = "year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,"
                              "price_very_good,quantity_mint,quantity_near_mint,quantity_very_good";
    EXPECT_EQ(csv_export_header(false), cards + "\r\n");
    EXPECT_EQ(csv_export_header(true), cards + ",printed_number,full_name,team,grader,grade,certificate,"
                                               "purchase_date,purchase_price,location,note,graded_price\r\n");
    // A header row names them in any order; a row without one is in the export's.
    CsvLayout l = csv_layout(csv_parse("TEAM,Year,abbreviation\n")[0], {CsvColumn::year});
    EXPECT_TRUE(l.header);
    EXPECT_EQ(l[csv_detail_column(DetailField::team)], 0);
    EXPECT_EQ(l[CsvColumn::year], 1);
    EXPECT_FALSE(l.has(CsvColumn::number));
    EXPECT_EQ(l.refusal({CsvColumn::abbreviation, CsvColumn::number, CsvColumn::type}),
              "the header row names no number, type column");
    l = csv_layout(csv_parse("91,BTOPP\n")[0], {CsvColumn::year, CsvColumn::abbreviation});
    EXPECT_FALSE(l.header);
    EXPECT_EQ(l[CsvColumn::abbreviation], 1);
    EXPECT_EQ(l[csv_detail_column(DetailField::team)], -1);
}

class DetailsTest : public FolderTest {
protected:
    std::vector<DetailRec> details_in(const std::string& folder)
    {
        return read_all<DetailRec>(folder + DETAILS_FILE, DETAILS_KEY_LENGTH);
    }
    // A card's details as the file holds them ("" for a card without).
    std::string detail(const std::string& folder, uint8_t year, const char* abbrev, uint16_t number,
                       const char* type, DetailField f)
    {
        for (const DetailRec& d : details_in(folder)) {
            CardRec c{};
            card_set_number(c, number);
            std::memcpy(c.type, type, 2);
            if (d.year == year && std::memcmp(d.abbrev, abbrev, 5) == 0 && std::memcmp(d.number, c.number, 4) == 0)
                return detail_get(d, f);
        }
        return "";
    }
    // The files of a folder but its redo log, which every run writes.
    std::map<std::string, std::string> record_files(const std::string& folder)
    {
        auto files = files_of(folder);
        files.erase(DB_LOG_NAME);
        return files;
    }
};

std::string checklist_2024()
{
    return read_file(std::string(VLM_TEST_DATA) + "/tool/checklist_2024.csv");
}

// A checklist of 2024 as a maker prints it imports whole: every card keyed
// by its printed number, which is kept as it is printed; names the code
// page cannot spell, or that pass the record's 25 characters, kept in full.
// Exported, imported into an empty folder and exported again, it is the
// same file.
TEST_F(DetailsTest, AChecklistOf2024ImportsWholeAndComesBackAsItWas)
{
    std::string csv = checklist_2024();
    ASSERT_EQ(count_of(csv, "\r\n"), 661u) << "the fixture tests/tool/checklist_2024.csv is missing or changed";
    std::string a = mkdir_in("a"), b = mkdir_in("b");
    ToolRun r = import(csv, a);
    ASSERT_EQ(r.code, TOOL_OK) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("added set 2024 BTOPP Topps: 590 cards added, 0 changed, 0 unchanged\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("added set 2024 BBOWM Bowman Chrome: 70 cards added"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("added 2 abbreviations, 2 sets, 660 cards; 0 cards changed, 0 unchanged; 0 rows refused\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("line 2: the player Freddie Freeman / Kris Bryant is cut to Freddie Freeman / Kris Br\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(details_in(a).size(), 660u);  // every card has its printed number and team

    std::string first = export_of(a);
    EXPECT_EQ(count_of(first, "\r\n"), 661u);
    // Keys from printed numbers, the printed number as printed, names in full.
    for (const char* row : {
             "\r\n2024,BTOPP,Topps,1,,Freddie Freeman / Kris Br,,0.00,0.00,0.00,0,0,0,1,"
             "Freddie Freeman / Kris Bryant,League Leaders,,,,,,,,\r\n",
             "\r\n2024,BTOPP,Topps,3,,Shohei Ohtani / Mookie Be,,0.00,0.00,0.00,0,0,0,3,"
             "Shohei Ohtani / Mookie Betts / Freddie Freeman,League Leaders,",
             "\r\n2024,BTOPP,Topps,27,A,Bobby Carroll II,,0.00,0.00,0.00,0,0,0,27a,,Texas Rangers,",
             // A letter the code page lacks: the nearest in the record, the name in full beside it.
             "\r\n2024,BBOWM,Bowman Chrome,70,BC,Yoshinobu Dvor\xc3\xa1k,,0.00,0.00,0.00,0,0,0,BCP-70,"
             "Yoshinobu Dvo\xc5\x99\xc3\xa1k,",
             "\r\n2024,BTOPP,Topps,1,US,",
             ",US1,",
             "\r\n2024,BTOPP,Topps,12,RC,",
             ",RC-12,",
             "\r\n2024,BTOPP,Topps,3,T,",
             ",T206-3,",
             "\r\n2024,BBOWM,Bowman Chrome,1,BC,",
             ",BCP-1,",
             "Yordan \xc3\x81lvarez / Kyle Tucker,League Leaders",
         })
        EXPECT_NE(first.find(row), std::string::npos) << row;
    // Letters the code page has are stored as they are, and need no full name.
    EXPECT_NE(first.find("\r\n2024,BTOPP,Topps,14,,Ram\xc3\xb3n Witt,,0.00,0.00,0.00,0,0,0,14,,Los Angeles Dodgers,"),
              std::string::npos);

    r = import(first, b);
    EXPECT_EQ(r.code, TOOL_OK) << r.out << r.err;
    EXPECT_EQ(export_of(b), first);
    for (const std::string& folder : {a, b}) EXPECT_EQ(tool({"check", folder}).out, "0 faults found\n") << folder;
    EXPECT_EQ(read_file(b + DETAILS_FILE).substr(DB_DATA_OFFSET), read_file(a + DETAILS_FILE).substr(DB_DATA_OFFSET));

    // The checklist again, and the export again: nothing changes.
    auto before = record_files(a);
    for (const std::string& again : {csv, first}) {
        r = import(again, a);
        EXPECT_EQ(r.code, TOOL_OK) << r.err;
        EXPECT_NE(r.out.find("0 cards changed, 660 unchanged; 0 rows refused\n"), std::string::npos) << r.out;
        EXPECT_EQ(record_files(a), before);
    }
    // find reads what the import kept.
    ToolRun found = tool({"find", "imanaga", a});
    EXPECT_EQ(found.code, TOOL_OK);
    EXPECT_GT(count_of(found.out, "full name: Sh\xc5\x8dta Imanaga"), 0u) << found.out;
}

// One refused row among sound ones, in columns with details: its line and
// reason, and nothing of it.
const char* const kDetailsHeader =
    "year,abbreviation,set_name,number,type,printed_number,player,team,grader,certificate,purchase_date,"
    "purchase_price,graded_price,note\r\n";

// clang-format off
const RefusedCase kRefused[] = {
    {"printed_without_a_digit", "2024,BTOPP,Topps,,,CL,Checklist", "the printed number CL holds no card number (no digit)"},
    {"printed_past_65535", "2024,BTOPP,Topps,,,US70000,Ann", "the printed number US70000 gives a card number past 65535"},
    {"printed_not_ascii", "2024,BTOPP,Topps,,,US\xc2\xb7" "5,Ann", "the printed number holds a character other than printable ASCII"},
    {"printed_too_long", "2024,BTOPP,Topps,,,ABCDEFGHIJKLMNOP1,Ann", "the printed number is longer than 16 characters"},
    {"printed_zero_is_no_set_card", "2024,BTOPP,Topps,,,0,Ann", "card number 0 is a set card"},
    {"team_too_long", "2024,BTOPP,Topps,,,US9,Ann,Los Angeles Angels of Anaheim and of Southern California", "the team is longer than 48 bytes of UTF-8"},
    {"grader_too_long", "2024,BTOPP,Topps,,,US9,Ann,,PSA-BGS-SGC", "the grader is longer than 10 characters"},
    {"certificate_of_31", "2024,BTOPP,Topps,,,US9,Ann,,PSA,1234567890123456789012345678901", "the certificate number is longer than 30 characters"},
    {"date_not_a_date", "2024,BTOPP,Topps,,,US9,Ann,,,,2024-02-30", "the purchase date 2024-02-30 is not a date from 1900-01-01 to 2155-12-31 (YYYY-MM-DD)"},
    {"price_of_three_decimals", "2024,BTOPP,Topps,,,US9,Ann,,,,,1.505", "the purchase price 1.505 is not an amount from 0 to 99999999.99"},
    {"graded_price_below_0", "2024,BTOPP,Topps,,,US9,Ann,,,,,,-5", "the graded price -5 is not an amount"},
    {"note_with_a_tab", "2024,BTOPP,Topps,,,US9,Ann,,,,,,,\"a\tb\"", "the note is not UTF-8 text of printable characters"},
    {"printed_numbers_of_one_key", "2024,BTOPP,Topps,,,T205-1,Bob", "the printed number T205-1 gives card 1 \"T\", the card of line 3 (printed number T206-1)"},
    {"a_number_that_a_printed_one_gave", "2024,BTOPP,Topps,1,US,,Cy", "it is card 1 \"US\", the card of line 2 (printed number US1)"},
    {"the_same_printed_number_twice", "2024,BTOPP,Topps,,,US1,Cy", "the same card as line 2"},
    {"details_on_a_company_row", ",BTOPP,Topps,,,,,Chicago Cubs", "a row without a year and a card number names a company, and holds card fields"},
};
// clang-format on

class DetailsRefused : public DetailsTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(DetailsRefused, RowSaysItsLineAndReason)
{
    const RefusedCase& c = GetParam();
    std::string csv = std::string(kDetailsHeader) + "2024,BTOPP,Topps,,,US1,Ann Able,Chicago Cubs\r\n" +
                      "2024,BTOPP,Topps,,,T206-1,Bob\r\n" + c.row + "\r\n";
    expect_refused_at_line_4(csv, c.reason);
    auto details = details_in(dir.path() + "/");
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(detail_get(details[0], DetailField::printed_number), "T206-1");
    EXPECT_EQ(detail_get(details[1], DetailField::printed_number), "US1");
    EXPECT_EQ(detail_get(details[1], DetailField::team), "Chicago Cubs");
}

INSTANTIATE_TEST_SUITE_P(Cases, DetailsRefused, testing::ValuesIn(kRefused),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A printed number that gives the key of a card the collection holds with
// another printed number is refused (with --strict, before anything
// changes); the same printed number, or a card that has none, is that card.
TEST_F(DetailsTest, APrintedNumberNeverTakesTheCardOfAnother)
{
    const std::string header = "year,abbreviation,set_name,printed_number,number,type,player,team,quantity_mint\r\n";
    ToolRun r = import(header + "2024,BTOPP,Topps,T206-3,,,Ann,,1\r\n2024,BTOPP,Topps,,27,A,Bob,,1\r\n", "./");
    ASSERT_EQ(r.code, TOOL_OK) << r.err;
    auto before = record_files("./");
    before.erase("in.csv");
    std::string later = header + "2024,BTOPP,Topps,US5,,,Cy,,2\r\n2024,BTOPP,Topps,T205-3,,,Dan,,5\r\n";
    r = import(later, "./", {"--strict"});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_EQ(r.err, "vlmtool: " + dir.file("in.csv") +
                         ": line 3: row refused: the printed number T205-3 gives card 3 \"T\", which the collection "
                         "holds with the printed number T206-3\n");
    EXPECT_EQ(r.out, "nothing imported: 1 row refused (--strict)\n");
    auto after = record_files("./");
    after.erase("in.csv");
    EXPECT_EQ(after, before);
    r = import(later, "./");
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(r.out.find("set 2024 BTOPP Topps: 1 card added, 0 changed, 0 unchanged\n"), std::string::npos) << r.out;
    EXPECT_EQ(detail("./", 124, "BTOPP", 3, "T ", DetailField::printed_number), "T206-3");
    EXPECT_EQ(card_qty(cards_of("124BTOPP.DAT")[3], COND_MINT), 1);  // Ann's (1 "US" is before it)
    // Its own printed number again, and a card without one taking its printed number.
    r = import(header + "2024,BTOPP,Topps,T206-3,,,Ann,,4\r\n2024,BTOPP,Topps,27a,,,Bob,Atlanta Braves,\r\n", "./");
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_NE(r.out.find("set 2024 BTOPP Topps: 0 cards added, 2 changed, 0 unchanged\n"), std::string::npos) << r.out;
    EXPECT_EQ(detail("./", 124, "BTOPP", 27, "A ", DetailField::printed_number), "27a");
    EXPECT_EQ(detail("./", 124, "BTOPP", 27, "A ", DetailField::team), "Atlanta Braves");
}

// The details a row gives are set on a card that is there; an empty cell
// leaves a detail as it is, as it leaves a price; a change of details alone
// is a change of the card, and its card data file is not written.
TEST_F(DetailsTest, CardsThatAreThereTakeTheGivenDetails)
{
    sound_collection();
    std::string cards = read_file("91BTOPP.DAT");
    const std::string header = "year,abbreviation,number,type,team,grade,grader,purchase_price,purchase_date\r\n";
    ToolRun r = import(header + "91,BTOPP,1,,Oakland Athletics,9.5,BGS,12.50,2023-11-04\r\n", ".");
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    EXPECT_NE(r.out.find("set 91 BTOPP Topps, \"Gold\" \xc3\xa9" "dition: 0 cards added, 1 changed, 0 unchanged\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file("91BTOPP.DAT"), cards);
    r = import(header + "91,BTOPP,1,,,10,PSA,,\r\n", ".");
    EXPECT_NE(r.out.find("0 cards added, 1 changed, 0 unchanged"), std::string::npos) << r.out;
    auto details = details_in("./");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(detail_get(details[0], DetailField::team), "Oakland Athletics");
    EXPECT_EQ(detail_get(details[0], DetailField::grade), "10");
    EXPECT_EQ(detail_get(details[0], DetailField::grader), "PSA");
    EXPECT_EQ(detail_get(details[0], DetailField::purchase_price), "12.50");
    EXPECT_EQ(detail_get(details[0], DetailField::purchase_date), "2023-11-04");
    r = import(header + "91,BTOPP,1,,Oakland Athletics,10,PSA,12.5,2023-11-04\r\n", ".");
    EXPECT_NE(r.out.find("0 cards added, 0 changed, 1 unchanged"), std::string::npos) << r.out;
    // A name in full that the row gives is kept beside the record's player,
    // which is cut; a player of the card that is there is never changed.
    r = import("year,abbreviation,number,type,player,full_name\r\n"
               "91,BTOPP,7,,Guerrero Jr. / Perez / Ohtani,Vladimir Guerrero Jr. / Salvador P\xc3\xa9rez / Shohei Ohtani\r\n"
               "91,BTOPP,2,A,Bob Baker Is Longer Than The Record Holds,\r\n",
               ".");
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    auto now = cards_of("91BTOPP.DAT");
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(name_of(now[3].player), "Guerrero Jr. / Perez / Oh");
    EXPECT_EQ(detail("./", 91, "BTOPP", 7, "  ", DetailField::full_name),
              "Vladimir Guerrero Jr. / Salvador P\xc3\xa9rez / Shohei Ohtani");
    EXPECT_EQ(name_of(now[2].player), "Bob, Baker");
    EXPECT_EQ(detail("./", 91, "BTOPP", 2, "A ", DetailField::full_name), "Bob Baker Is Longer Than The Record Holds");
    // A full name the card has is not replaced by a player in full; one the row gives is.
    r = import("year,abbreviation,number,type,player,full_name\r\n"
               "91,BTOPP,2,A,Bob Baker Is Longer Than The Record Held,\r\n"
               "91,BTOPP,7,,Guerrero Jr. / Perez / Ohtani,Vladimir Guerrero Jr.\r\n",
               ".");
    EXPECT_NE(r.out.find("0 cards added, 1 changed, 1 unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(detail("./", 91, "BTOPP", 2, "A ", DetailField::full_name), "Bob Baker Is Longer Than The Record Holds");
    EXPECT_EQ(detail("./", 91, "BTOPP", 7, "  ", DetailField::full_name), "Vladimir Guerrero Jr.");
    EXPECT_EQ(tool({"check", "."}).out, "0 faults found\n");
}

// A collection without details, or whose details were all removed again,
// exports as it always did: no detail columns, and an import makes no
// details file; one with details exports them, and reads back the same.
TEST_F(DetailsTest, TheExportHasDetailColumnsOnlyWhenACardHasDetails)
{
    sound_collection();
    std::string plain = export_of(".");
    EXPECT_EQ(plain.substr(0, plain.find("\r\n") + 2), csv_export_header(false));
    DirEntry set = set_rec(91, "BTOPP", "Topps");
    ASSERT_TRUE(write_details("./", {detail_of(set, 1, "  ", {{DetailField::note, "=SUM(A1) in the shoebox"},
                                                             {DetailField::purchase_price, "0"}})}));
    std::string with = export_of(".");
    EXPECT_EQ(with.substr(0, with.find("\r\n") + 2), csv_export_header(true));
    EXPECT_NE(with.find(",\"Ann \"\"Ace\"\" Able\",R,1.50,1.00,0.50,2,1,0,,,,,,,,0.00,,'=SUM(A1) in the shoebox,\r\n"),
              std::string::npos)
        << with;
    EXPECT_NE(with.find("\r\n92,FFLEE,Fleer,5,,Ren\xc3\xa9 Roy,,2.00,1.50,1.00,1,1,1,,,,,,,,,,,\r\n"), std::string::npos)
        << with;
    TempDir copy;
    ASSERT_EQ(import(with, copy.path()).code, TOOL_OK);
    EXPECT_EQ(export_of(copy.path()), with);
    // Removed again: the file stays, empty, and the export is as before.
    ASSERT_TRUE(write_details("./", {detail_of(set, 1, "  ", {})}));
    ASSERT_TRUE(exists(DETAILS_FILE));
    EXPECT_EQ(export_of("."), plain);
    TempDir bare;
    ASSERT_EQ(import(plain, bare.path()).code, TOOL_OK);
    EXPECT_FALSE(exists(bare.file(DETAILS_FILE)));
    EXPECT_EQ(export_of(bare.path()), plain);
    // import-prices reads an export with details, and passes them by.
    write_file("p.csv", with);
    ToolRun prices = tool({"import-prices", "p.csv", "."});
    EXPECT_EQ(prices.code, TOOL_OK) << prices.err;
    EXPECT_NE(prices.out.find("0 cards changed, 3 unchanged"), std::string::npos) << prices.out;
}

// The commands that list cards read each set's details alongside its cards
// in key order; a card data file out of order (which only damage leaves)
// still has every card's details.
TEST_F(DetailsTest, EveryCardHasItsDetailsInAFileOutOfOrder)
{
    sound_collection();
    DirEntry set = set_rec(91, "BTOPP", "Topps");
    ASSERT_TRUE(write_details("./", {detail_of(set, 1, "  ", {{DetailField::note, "ace of the box"}}),
                                     detail_of(set, 2, "A ", {{DetailField::note, "box bottom"}})}));
    std::string f = read_file("91BTOPP.DAT");
    std::string first = f.substr(32 + 49, 49), second = f.substr(32 + 98, 49);
    f.replace(32 + 49, 49, second).replace(32 + 98, 49, first);  // 2 "A" before 1
    write_file("91BTOPP.DAT", f);
    ToolRun found = tool({"find", "box", "."});
    EXPECT_EQ(found.out, "91 BTOPP 2 \"A\"  Bob, Baker  note: box bottom\n"
                         "91 BTOPP 1 \"\"  Ann \"Ace\" Able  note: ace of the box\n");
    std::string out = export_of(".");
    EXPECT_NE(out.find(",,,,,,,,,ace of the box,\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(",,,,,,,,,box bottom,\r\n"), std::string::npos) << out;
}

// The real program killed at moments of an import that adds six sets with
// details and gives details to cards of a set that is there: each set's
// cards and its details are both as before or both as after.
class KilledDetailsImport : public DetailsTest {
protected:
    static constexpr int kNewSets = 6;
    std::string csv()
    {
        std::string s = "year,abbreviation,set_name,number,type,player,price_mint,quantity_mint,printed_number,"
                        "full_name,team,purchase_price\r\n";
        for (int k = 1; k <= 300; ++k)
            s += "91,BTOPP,Topps," + std::to_string(k) + ",,Player " + std::to_string(k) + ",1.25,1,," +
                 "J\xc3\xb3zef Player " + std::to_string(k) + ",Team " + std::to_string(k % 30) + ",0.50\r\n";
        for (int set = 0; set < kNewSets; ++set)
            for (int k = 1; k <= 400; ++k)
                s += std::to_string(2018 + set) + ",BNEW" + std::to_string(set) + ",New " + std::to_string(set) +
                     ",,,New Player " + std::to_string(k) + ",2,1,US" + std::to_string(k) + ",Sh\xc5\x8dta " +
                     std::to_string(k) + ",Chicago Cubs," + std::to_string(k % 50) + ".25\r\n";
        return s;
    }
    void start_collection(const std::string& folder)
    {
        write_file(dir.file("start.csv"), "year,abbreviation,set_name,number,player\r\n91,BTOPP,Topps,1,Old 1\r\n"
                                          "91,BTOPP,Topps,2,Old 2\r\n");
        ASSERT_EQ(tool({"import", dir.file("start.csv"), folder}).code, TOOL_OK);
    }
    void killed_after(const std::string& folder, long delay_us)
    {
        ASSERT_TRUE(import_killed_after(dir.file("in.csv"), folder, delay_us));
    }
    // Each set of a folder: its card records and its details' records, as
    // bytes, once the folder is taken (a file a stop left beside its place
    // put there).
    std::map<std::string, std::pair<std::string, std::string>> by_set(const std::string& folder)
    {
        db_reset();
        EXPECT_EQ(db_recover((folder + "DIRINDEX.DAT").c_str()), 0);
        std::map<std::string, std::pair<std::string, std::string>> sets;
        for (const auto& [name, bytes] : record_files(folder))
            if (name.ends_with(".DAT") && name != "FABRV.DAT" && name != "DIRINDEX.DAT") {
                auto cards = read_all<CardRec>(folder + name, 4);
                sets[name].first = std::string(reinterpret_cast<const char*>(cards.data()), cards.size() * sizeof(CardRec));
            }
        set_data_path("");  // card_file_name gives the name alone
        for (const DetailRec& d : details_in(folder)) {
            DirEntry e{};
            e.year = d.year;
            std::memcpy(e.abbrev, d.abbrev, 5);
            char name[DB_NAME_SIZE];
            card_file_name(name, sizeof name, e);
            sets[name].second.append(reinterpret_cast<const char*>(&d), sizeof d);
        }
        return sets;
    }
};

// The run is one transaction: every set's cards and details are all as
// before the import, or all as after it.
TEST_F(KilledDetailsImport, CardsAndDetailsOfEverySetAreAllBeforeOrAllAfter)
{
    write_file(dir.file("in.csv"), csv());
    std::string full = mkdir_in("full");
    start_collection(full);
    auto start = by_set(full);
    auto t0 = std::chrono::steady_clock::now();
    killed_after(full, -1);
    long run_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    auto whole = by_set(full);
    ASSERT_EQ(whole.size(), 1u + kNewSets) << "the whole import did not finish";
    ASSERT_EQ(details_in(full).size(), 300u + 400u * kNewSets);
    std::string expected = export_of(full);

    std::mt19937 random(26);
    int cut = 0;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string folder = mkdir_in("k" + std::to_string(round));
        start_collection(folder);
        killed_after(folder, std::uniform_int_distribution<long>(0, run_us)(random));
        ToolRun check = tool({"check", folder});
        EXPECT_EQ(check.code, TOOL_OK) << check.out;
        EXPECT_TRUE(check.out.ends_with("0 faults found\n")) << check.out;
        auto now = by_set(folder);
        EXPECT_TRUE(now == whole || now == start) << "the folder holds " << now.size() << " sets of " << whole.size();
        for (const auto& [name, after] : whole) {
            auto it = now.find(name);
            auto was = start.count(name) ? start.at(name) : std::pair<std::string, std::string>{};
            auto is = it == now.end() ? std::pair<std::string, std::string>{} : it->second;
            EXPECT_TRUE(is == after || is == was) << name << ": cards and details not of one moment: " << is.first.size() / sizeof(CardRec) << " cards, " << is.second.size() / sizeof(DetailRec) << " details";
        }
        if (now != whole) ++cut;
        ToolRun again = tool({"import", dir.file("in.csv"), folder});
        EXPECT_EQ(again.code, TOOL_OK) << again.err;
        EXPECT_EQ(export_of(folder), expected);
    }
    EXPECT_GT(cut, 0) << "no kill came before the end of the import";
}

}  // namespace

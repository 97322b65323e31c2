// vlmtool's CSV: reading as spreadsheets write it, numbers, the export's
// formula guard, and the import of such files end to end.
#include "tool/csv.h"
#include "tool/support.h"

#include <gtest/gtest.h>

namespace {

// Rows as text: fields joined by "|", "!" after a row that is not well formed,
// "@N" for the line on which it starts, rows separated by " / ".
std::string shown(const std::vector<CsvRow>& rows)
{
    std::string s;
    for (const auto& r : rows) {
        // The separator goes before each row but the first, so no rows at all give the empty
        // string that only_a_byte_order_mark expects.
        if (!s.empty()) s += " / ";
        s += "@" + std::to_string(r.line) + " ";
        // An empty field still gets its bar, so the three fields of "a,," show as "a||" and a lost
        // trailing field would fail the comparison.
        for (size_t i = 0; i < r.fields.size(); ++i) s += (i ? "|" : "") + r.fields[i];
        // The mark follows the last field directly: a quote left open over the line end gives "@1
        // x|open\n!", with the line end still part of the field.
        if (!r.ok) s += "!";
    }
    return s;
}

// One CSV text and the form shown() must give it. The name becomes part of the test's name, so it
// must be unique in the table and hold only letters, digits and underscores.
struct ParseCase {
    const char* name;
    const char* text;
    const char* rows;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}  // the case by its name in test output

// clang-format off
const ParseCase kParseCases[] = {
    {"plain", "a,b,c\n", "@1 a|b|c"},
    {"no_line_end_at_the_end", "x", "@1 x"},
    {"byte_order_mark", "\xEF\xBB\xBFyear,x\n", "@1 year|x"},
    {"only_a_byte_order_mark", "\xEF\xBB\xBF", ""},
    {"byte_order_mark_inside_is_text", "a,\xEF\xBB\277b\n", "@1 a|\xEF\xBB\277b"},
    {"blanks_around_dropped_on_both_sides", "  a  ,\tb\t\n", "@1 a|b"},
    {"blanks_inside_kept", "a b , c  d\n", "@1 a b|c  d"},
    {"blanks_inside_quotes_kept", "\" a \",b\n", "@1  a |b"},
    {"blanks_around_quotes_dropped", "  \"q\"  ,x\n", "@1 q|x"},
    {"doubled_quote", "\"say \"\"hi\"\"\"\n", "@1 say \"hi\""},
    {"text_after_closing_quote", "\"a\"b,c\n", "@1 a|c!"},
    {"quote_left_open", "x,\"open\n", "@1 x|open\n!"},
    {"empty_fields", "a,,\n", "@1 a||"},
    {"empty_and_blank_lines_skipped", "\n\n  \n a\n", "@4 a"},
    {"line_end_inside_quotes", "\"x\ny\",z\nnext\n", "@1 x\ny|z / @3 next"},
    {"cr_lf", "a,b\r\nc\r\n", "@1 a|b / @2 c"},
};
// clang-format on

class CsvParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CsvParse, Rows)
{
    EXPECT_EQ(shown(csv_parse(GetParam().text)), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvParse, testing::ValuesIn(kParseCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Each text as a price and as a whole number from 0 to 255; -1: refused.
TEST(CsvNumbers, AreDecimalDigitsOnly)
{
    // clang-format off
    struct {
        const char* text;
        // The value expected in the output variable, where -1 stands for a refusal. A text can
        // pass here and fail as a whole number: "256" is the price 256 but lies above the bound
        // 255.
        float price;
        long whole;
    } cases[] = {
        {"0", 0, 0},        {"2.75", 2.75f, -1}, {".5", 0.5f, -1},   {"3.", 3, -1},         {"007", 7, 7},
        {"00091", 91, 91},  {"255", 255, 255},   {"256", 256, -1},   {"1000000000", -1, -1},
        {"1000000001", -1, -1}, {"99999999999999999999", -1, -1},    {"0x10", -1, -1},      {"0X1p4", -1, -1},
        {"inf", -1, -1},    {"nan", -1, -1},     {"-1", -1, -1},     {"+1", -1, -1},        {"1e3", -1, -1},
        {"", -1, -1},       {".", -1, -1},       {"1.2.3", -1, -1},  {" 1", -1, -1},        {"1 2", -1, -1},
        {"1,5", -1, -1},    {"$2", -1, -1},      {"9.0", 9, -1},
        // Up to the price field's 99,999.99, to the cent.
        {"99999.99", 99999.99f, -1}, {"99999.991", -1, -1}, {"100000", -1, -1}, {"1.500", 1.5f, -1},
        {"1.505", -1, -1},  {"0.001", -1, -1},   {"2.7500000", 2.75f, -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Both variables start at -1, the table's mark for a refusal, so the comparisons below
        // also require that a refused text leaves its output variable untouched.
        float price = -1;
        long whole = -1;
        // The expected result is derived from the table: 0 or more means accepted, so "0" must
        // return true and only the -1 entries false.
        EXPECT_EQ(csv_price(c.text, price), c.price >= 0) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(price, c.price) << c.text;
        EXPECT_EQ(csv_whole_number(c.text, 0, 255, whole), c.whole >= 0) << '"' << c.text << '"';
        EXPECT_EQ(whole, c.whole) << c.text;
    }
}

TEST(CsvGuard, FormulaTextIsGuardedAndReadsBackTheSame)
{
    // clang-format off
    struct {
        const char* text;
        const char* cell;
    } cases[] = {
        {"=SUM(A1:A9)", "'=SUM(A1:A9)"}, {"+1", "'+1"},    {"-A", "'-A"},        {"@home", "'@home"},
        {"'quoted", "''quoted"},         {"plain", "plain"}, {"", ""},           {" lead", "\" lead\""},
        {"=a,\"b\"", "\"'=a,\"\"b\"\"\""}, {"a-b", "a-b"},  {"trail ", "\"trail \""},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The guard goes on before the quoting: =a,"b" first becomes '=a,"b" and is then wrapped,
        // with its inner quotes doubled, as "'=a,""b""". Outer blanks need quotes as well, since
        // the parser drops them from a bare cell.
        EXPECT_EQ(csv_text_cell(c.text), c.cell) << c.text;
        // The leading x keeps the line from being blank when the text is empty; csv_parse skips
        // blank lines, and there would be no row to look at.
        std::vector<CsvRow> rows = csv_parse(std::string("x,") + csv_text_cell(c.text) + "\r\n");
        ASSERT_EQ(rows.size(), 1u) << c.text;
        ASSERT_EQ(rows[0].fields.size(), 2u) << c.text;
        // Parsing leaves the guard in place and csv_unguard takes it off. Text that itself begins
        // with an apostrophe gets a second one, so 'quoted travels as ''quoted and comes back with
        // one.
        EXPECT_EQ(csv_unguard(rows[0].fields[1]), c.text);
    }
}

// Import of one CSV text into the sound collection: the exit code, a line
// expected on standard output or error, and card 91 BTOPP 1's Mint price
// afterwards (1.50 before).
struct ImportCase {
    const char* name;
    const char* csv;
    int code;
    // Searched for within the output, as err is; an empty string is found in any text, so it sets
    // no condition.
    const char* out;
    const char* err;
    // The refused cases expect 1.5 here, which shows that a malformed row left the stored price
    // alone.
    float mint;
};

void PrintTo(const ImportCase& c, std::ostream* os)
{
    *os << c.name;
}  // the case by its name in test output

// clang-format off
const ImportCase kImportCases[] = {
    {"plain_row", "91,BTOPP,1,,3\n", TOOL_OK, "changed 91 BTOPP 1 \"\": Mint 1.50 -> 3.00", "", 3},
    {"byte_order_mark_and_header", "\xEF\xBB\xBFyear,abbreviation,number,type,price_mint\r\n91,BTOPP,1,,3\r\n",
     TOOL_OK, "1 card changed, 0 unchanged, 0 not in the collection, 0 malformed rows", "", 3},
    {"header_in_capitals", "YEAR,Abbreviation,NUMBER,Type,Price_Mint\n91,BTOPP,1,,3\n", TOOL_OK,
     "changed 91 BTOPP 1", "", 3},
    {"blanks_on_both_sides", " 91 , BTOPP ,\t1\t, , 3 \n", TOOL_OK, "changed 91 BTOPP 1", "", 3},
    {"abbreviation_in_lower_case", "91,btopp,1,,3\n", TOOL_OK, "changed 91 BTOPP 1 \"\"", "", 3},
    {"abbreviation_in_mixed_case", "91,bToPp,1,,3\n", TOOL_OK, "changed 91 BTOPP 1 \"\"", "", 3},
    {"guarded_cells", "91,'BTOPP,1,',3\n", TOOL_OK, "changed 91 BTOPP 1", "", 3},
    {"hexadecimal_price", "91,BTOPP,1,,0x10\n", TOOL_FAULTS, "0 cards changed, 0 unchanged, 0 not in the collection, 1 malformed row",
     "line 1: malformed row: a price is not a decimal number", 1.5f},
    {"infinite_price", "91,BTOPP,1,,inf\n", TOOL_FAULTS, "", "malformed row: a price", 1.5f},
    {"price_not_a_number", "91,BTOPP,1,,nan\n", TOOL_FAULTS, "", "malformed row: a price", 1.5f},
    {"price_with_exponent", "91,BTOPP,1,,3e0\n", TOOL_FAULTS, "", "malformed row: a price", 1.5f},
    {"negative_price", "91,BTOPP,1,,-3\n", TOOL_FAULTS, "", "malformed row: a price", 1.5f},
    {"hexadecimal_year", "0x5B,BTOPP,1,,3\n", TOOL_FAULTS, "", "malformed row: the year", 1.5f},
    {"signed_card_number", "91,BTOPP,+1,,3\n", TOOL_FAULTS, "", "malformed row: the card number", 1.5f},
    {"header_without_type", "year,abbreviation,number,price_mint\n91,BTOPP,1,3\n", TOOL_FAULTS, "",
     "line 1: the header row names no type column", 1.5f},
};
// clang-format on

class CsvImport : public VlmtoolTest, public testing::WithParamInterface<ImportCase> {};

TEST_P(CsvImport, Row)
{
    const ImportCase& c = GetParam();
    sound_collection();
    write_file(dir.file("p.csv"), c.csv);
    ToolRun r = tool({"import-prices", dir.file("p.csv"), dir.path()});
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (*c.err) {
        // rfind with position 0 matches only at the very start, so the first thing on standard
        // error must be the program's prefix.
        EXPECT_EQ(r.err.rfind("vlmtool: ", 0), 0u) << r.err;
    }
    auto cards = read_all<CardRec>(dir.file("91BTOPP.DAT"), 4);
    // Stops the test before cards[1] is read from too short a vector, and shows that the import
    // added no record.
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_FLOAT_EQ(card_price(cards[1], COND_MINT), c.mint);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvImport, testing::ValuesIn(kImportCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Cells a spreadsheet would run as formulas, in every text column.
class CsvExportGuard : public VlmtoolTest {
protected:
    void SetUp() override
    {
        VlmtoolTest::SetUp();
        abbrevs({abbrev_rec("-ABCD", "=Minus")});
        DirEntry s = set_rec(91, "-ABCD", "@Set");
        sets({s});
        // Number, type, name and the one-character field come first, then three prices and three
        // whole numbers; three of the texts start with a formula character, so each needs its own
        // guard in the export.
        card_file(s, {{7, "+X", "=HYPERLINK(\"http://x\")", '=', 1, 2, 3, 1, 1, 1}});
        db_close_all();
        db_reset();
    }
};

TEST_F(CsvExportGuard, GuardedCellsAreWrittenAndReadBack)
{
    ToolRun r = tool({"export", dir.path()});
    ASSERT_EQ(r.code, TOOL_OK) << r.err;
    // The name cell holds quotes, so it is guarded and then quoted, while the other guarded cells
    // stay bare.
    EXPECT_NE(r.out.find("\r\n91,'-ABCD,'@Set,7,'+X,\"'=HYPERLINK(\"\"http://x\"\")\",'=,1.00,2.00,3.00,1,1,1\r\n"),
              std::string::npos)
        << r.out;
    // No cell of a data row begins with a formula character.
    EXPECT_NE(r.out.find("\r\n,'-ABCD,'=Minus,,,,,,,,,,\r\n"), std::string::npos) << r.out;  // the company
    std::vector<CsvRow> rows = csv_parse(r.out);
    // The header, the company's row and the card's row. The loop below starts at 1 to pass over
    // the header, and sees the apostrophes because csv_parse does not remove them.
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i : {1, 2})
        for (const auto& f : rows[i].fields)
            EXPECT_TRUE(f.empty() || std::string("=+-@").find(f[0]) == std::string::npos) << f;

    // Read back as it is, nothing changes; with a new price the guarded
    // abbreviation and type find their card.
    write_file(dir.file("e.csv"), r.out);
    // Only the card's row is counted: the company's row, which has no year or number, must be
    // neither malformed nor missing from the collection.
    ToolRun same = tool({"import-prices", dir.file("e.csv"), dir.path()});
    EXPECT_EQ(same.code, TOOL_OK) << same.out << same.err;
    EXPECT_NE(same.out.find("0 cards changed, 1 unchanged, 0 not in the collection"), std::string::npos) << same.out;
    std::string edited = r.out;
    // The first ",1.00," is the card's Mint price, and 6 is the length of that text with both
    // commas. Without a match, replace would throw.
    edited.replace(edited.find(",1.00,"), 6, ",4.50,");
    write_file(dir.file("e.csv"), edited);
    ToolRun changed = tool({"import-prices", dir.file("e.csv"), dir.path()});
    EXPECT_EQ(changed.code, TOOL_OK) << changed.out << changed.err;
    // The report names the card by its stored texts, -ABCD and +X, without the apostrophes of the
    // CSV.
    EXPECT_NE(changed.out.find("changed 91 -ABCD 7 \"+X\": Mint 1.00 -> 4.50"), std::string::npos) << changed.out;
}

TEST_F(VlmtoolTest, AbbreviationsThatDifferOnlyInCaseAreNotGuessed)
{
    abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("Btopp", "Topps too")});
    DirEntry a = set_rec(91, "BTOPP", "Topps"), b = set_rec(91, "Btopp", "Topps too");
    sets({a, b});
    card_file(a, {{1, "  ", "Ann", ' ', 1, 1, 1}});
    card_file(b, {{1, "  ", "Bob", ' ', 1, 1, 1}});
    db_close_all();
    db_reset();
    // The first row fits both sets when case is ignored and neither exactly, so it is refused; the
    // second matches Btopp exactly and is applied.
    write_file(dir.file("p.csv"), "91,btopp,1,,5\n91,Btopp,1,,6\n");
    ToolRun r = tool({"import-prices", dir.file("p.csv"), dir.path()});
    // One refused row is enough for the fault code, although the other row's change is still made.
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(r.out.find("line 1: 91 btopp names more than one set"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("changed 91 Btopp 1 \"\": Mint 1.00 -> 6.00"), std::string::npos) << r.out;
    // The card of BTOPP keeps its price of 1, so the ambiguous row did not fall to the first set
    // that fits.
    EXPECT_FLOAT_EQ(card_price(read_all<CardRec>(dir.file("91BTOPP.DAT"), 4)[1], COND_MINT), 1);
}

}  // namespace

// vlmtool movers: the biggest rises and falls of Mint prices on a
// collection whose changes are worked by hand, its ties, a card deleted
// after its history began, a collection without a history, bad options.
#include "tool/support.h"
#include "model/history.h"
#include "support/in_dir.h"

#include <cmath>

#include <filesystem>
#include <map>
#include <sstream>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The words of every line after the header line.
Rows rows_of(const std::string& text)
{
    Rows rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream w(line);
        rows.emplace_back();
        for (std::string s; w >> s;) rows.back().push_back(s);
    }
    return rows;
}

class MoversTest : public VlmtoolTest {
protected:
    // 91 BTOPP and 92 FFLEE; Sam never changes, Zed starts at 0, Neg's
    // negative quantity counts as none, card 256 sorts after card 3.
    void collection()
    {
        abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer")});
        DirEntry a = set_rec(91, "BTOPP", "Topps"), b = set_rec(92, "FFLEE", "Fleer");
        sets({a, b});
        card_file(a, {{1, "  ", "Ann", 'R', 2, 0.5f, 0.25f, 2, 1, 0},
                      {2, "A ", "Bob", ' ', 3, 1, 0.5f, 0, 0, 3},
                      {3, "  ", "Cy", ' ', 5, 4, 3},
                      {4, "  ", "Dee", ' ', 10, 8, 6, 1, 0, 0},
                      {5, "  ", "Eve", ' ', 0.75f, 0.5f, 0.25f},
                      {256, "  ", "Max", ' ', 5, 4, 3}});
        card_file(b, {{5, "  ", "Ren", ' ', 1, 0.75f, 0.5f, 1, 1, 1},
                      {6, "  ", "Neg", ' ', 2, 2, 2, -1, 0, 0},
                      {7, "  ", "Sam", ' ', 8, 6, 4, 1, 0, 0},
                      {8, "  ", "Ty", ' ', 5, 4, 3},
                      {9, "  ", "Zed", ' '}});
        db_close_all();
        db_reset();
    }
    void guide(const std::string& date, const std::string& rows)
    {
        write_file(dir.file("guide.csv"), rows);
        ToolRun r = tool({"import-prices", "--date", date, dir.file("guide.csv"), dir.path()});
        ASSERT_EQ(r.code, TOOL_OK) << r.err;
    }
    // The collection with two guides: 2024-01-15 and 2024-03-01.
    void with_history()
    {
        collection();
        guide("2024-01-15",
              "91,BTOPP,1,,3.00,0.75,\n91,BTOPP,2,A,2.50,,\n91,BTOPP,3,,6,,\n91,BTOPP,4,,12,,\n"
              "91,BTOPP,5,,1.50,,\n91,BTOPP,256,,6,,\n");
        guide("2024-03-01",
              "91,BTOPP,1,,4.00,,\n91,BTOPP,2,A,2.00,,0.40\n91,BTOPP,4,,10,,\n92,FFLEE,5,,3.00,,\n"
              "92,FFLEE,6,,1.00,,\n92,FFLEE,8,,6,,\n92,FFLEE,9,,0.75,,\n");
    }
    ToolRun movers(std::vector<std::string> options)
    {
        options.insert(options.begin(), "movers");
        options.push_back(dir.path());
        return tool(options);
    }
    std::map<std::string, std::string> snapshot()
    {
        std::map<std::string, std::string> s;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.is_regular_file() && e.path().extension() != ".csv") s[e.path().filename()] = read_file(e.path());
        return s;
    }
};

// Then and now, change, per cent, the owned cards' change, for every case
// worked by hand from the two guides.
TEST_F(MoversTest, RisesAndFallsWorkedByHand)
{
    with_history();
    const Rows all = {
        // Equal changes: the larger per cent first (Ren before Ann, Neg before Bob,
        // "new" before +100.0), then key order (card 3 before card 256 before 92).
        {"92", "FFLEE", "5", "\"\"", "1.00", "3.00", "+2.00", "+200.0", "+2.00", "Ren"},
        {"91", "BTOPP", "1", "\"\"", "2.00", "4.00", "+2.00", "+100.0", "+4.25", "Ann"},
        {"91", "BTOPP", "3", "\"\"", "5.00", "6.00", "+1.00", "+20.0", "0.00", "Cy"},
        {"91", "BTOPP", "256", "\"\"", "5.00", "6.00", "+1.00", "+20.0", "0.00", "Max"},
        {"92", "FFLEE", "8", "\"\"", "5.00", "6.00", "+1.00", "+20.0", "0.00", "Ty"},
        {"92", "FFLEE", "9", "\"\"", "0.00", "0.75", "+0.75", "new", "0.00", "Zed"},
        {"91", "BTOPP", "5", "\"\"", "0.75", "1.50", "+0.75", "+100.0", "0.00", "Eve"},
        {"92", "FFLEE", "6", "\"\"", "2.00", "1.00", "-1.00", "-50.0", "0.00", "Neg"},
        {"91", "BTOPP", "2", "\"A\"", "3.00", "2.00", "-1.00", "-33.3", "-0.30", "Bob"},
    };
    struct Case {
        std::vector<std::string> options;
        Rows rows;
    };
    // First pricings (Zed: from 0.00) only with --new.
    Rows priced_before = all;
    priced_before.erase(priced_before.begin() + 5);
    const std::vector<Case> cases = {
        // Dee went 10, 12, 10 and Sam never changed: neither is listed.
        {{"--new"}, all},
        {{}, priced_before},
        {{"--new", "--since", "1990-01-01"}, all},  // before the first entry: the same
        {{"--since", "1990-01-01"}, priced_before},
        {{"--top", "2"}, {all[0], all[1], all[7], all[8]}},
        {{"--top", "1"}, {all[0], all[7]}},
        // Between the dates: then is the price of 2024-01-15, or from before
        // for the cards whose first change came later.
        {{"--new", "--since", "2024-02-01"},
         {all[0],
          {"91", "BTOPP", "1", "\"\"", "3.00", "4.00", "+1.00", "+33.3", "+2.00", "Ann"},
          all[4],
          all[5],
          {"91", "BTOPP", "4", "\"\"", "12.00", "10.00", "-2.00", "-16.7", "-2.00", "Dee"},
          all[7],
          {"91", "BTOPP", "2", "\"A\"", "2.50", "2.00", "-0.50", "-20.0", "-0.30", "Bob"}}},
        {{"--since", "2024-03-01"}, {}},  // on the last date: nothing moved since
        {{"--since", "2030-06-30"}, {}},  // after it: the latest prices, the same
    };
    for (const Case& c : cases) {
        ToolRun r = movers(c.options);
        std::string shown = "options:";
        for (const std::string& o : c.options) shown += " " + o;
        EXPECT_EQ(r.code, TOOL_OK) << shown << ": " << r.err;
        EXPECT_EQ(r.err, "") << shown;
        EXPECT_EQ(rows_of(r.out), c.rows) << shown << "\n" << r.out;
    }
    // The columns as printed, and as CSV.
    ToolRun plain = movers({"--top", "1"});
    EXPECT_EQ(plain.out,
              "year abbr  number type         then          now       change per_cent   owned_change  player\n"
              "92   FFLEE      5 \"\"           1.00         3.00        +2.00   +200.0          +2.00  Ren\n"
              "92   FFLEE      6 \"\"           2.00         1.00        -1.00    -50.0           0.00  Neg\n");
    ToolRun csv = movers({"--csv", "--since", "2024-02-01", "--top", "2"});
    EXPECT_EQ(csv.out,
              "year,abbreviation,number,type,player,then,now,change,per_cent,owned_change\r\n"
              "92,FFLEE,5,,Ren,1.00,3.00,+2.00,+200.0,+2.00\r\n"
              "91,BTOPP,1,,Ann,3.00,4.00,+1.00,+33.3,+2.00\r\n"
              "91,BTOPP,4,,Dee,12.00,10.00,-2.00,-16.7,-2.00\r\n"
              "92,FFLEE,6,,Neg,2.00,1.00,-1.00,-50.0,0.00\r\n");
}

// A card deleted after its history began has no price now: it is left out,
// and the other cards are listed as before.
TEST_F(MoversTest, CardDeletedAfterItsHistoryBeganIsLeftOut)
{
    with_history();
    Rows before = rows_of(movers({"--new"}).out);
    ASSERT_EQ(before.size(), 9u);
    ASSERT_EQ(before[0].back(), "Ren");
    DbDef def = card_def();
    std::snprintf(def.name, sizeof def.name, "%s", dir.file("92FFLEE.DAT").c_str());
    int slot = db_open(def);
    ASSERT_GE(slot, 0);
    CardRec key{};
    card_set_number(key, 5);
    std::memcpy(key.type, "  ", 2);
    CardRec found;
    ASSERT_EQ(db_find(slot, &key, &found), 0);
    ASSERT_EQ(db_delete(slot), 0);
    db_close_all();
    db_reset();
    ToolRun r = movers({"--new"});
    EXPECT_EQ(r.code, TOOL_OK) << r.err;
    before.erase(before.begin());
    EXPECT_EQ(rows_of(r.out), before) << r.out;
    // Its history stays, and says so.
    ToolRun h = tool({"history", "92", "FFLEE", "5", dir.path()});
    EXPECT_NE(h.out.find("no longer in the collection"), std::string::npos) << h.out;
}

// A guide dated before a card's first change puts a dated entry ahead of
// its "before" entry in the file: then is still the "before" price without
// --since, and the entry in force on the day with it.
TEST_F(MoversTest, GuideDatedBeforeTheFirstChange)
{
    collection();
    guide("2024-06-01", "92,FFLEE,7,,9.00,,\n");  // Sam: before 8.00, then 9.00
    // A guide of a day gone by goes to the history only: 7.00 from
    // 2024-01-01, and 9.00 stays the price now.
    guide("2024-01-01", "92,FFLEE,7,,7.00,,\n");
    struct Case {
        std::vector<std::string> options;
        Rows rows;
    };
    for (const Case& c : std::vector<Case>{
             {{}, {{"92", "FFLEE", "7", "\"\"", "8.00", "9.00", "+1.00", "+12.5", "+1.00", "Sam"}}},
             {{"--since", "2023-12-31"},
              {{"92", "FFLEE", "7", "\"\"", "8.00", "9.00", "+1.00", "+12.5", "+1.00", "Sam"}}},
             {{"--since", "2024-02-01"},
              {{"92", "FFLEE", "7", "\"\"", "7.00", "9.00", "+2.00", "+28.6", "+2.00", "Sam"}}},
             {{"--since", "2024-06-01"}, {}},
         }) {
        ToolRun r = movers(c.options);
        EXPECT_EQ(r.code, TOOL_OK) << r.err;
        EXPECT_EQ(rows_of(r.out), c.rows) << r.out;
    }
}

// Without a history: only the header, and the files stay as they were, byte
// for byte; so do those of a collection with one.
TEST_F(MoversTest, ReadsWithoutChangingAnything)
{
    collection();
    auto files = snapshot();
    ASSERT_EQ(files.count(HISTORY_FILE), 0u);
    for (bool csv : {false, true}) {
        ToolRun r = movers(csv ? std::vector<std::string>{"--csv"} : std::vector<std::string>{});
        EXPECT_EQ(r.code, TOOL_OK) << r.err;
        EXPECT_EQ(count_of(r.out, "\n"), 1u) << r.out;
        EXPECT_EQ(r.out.rfind(csv ? "year,abbreviation," : "year abbr ", 0), 0u) << r.out;
        EXPECT_EQ(snapshot(), files);
    }
    guide("2024-01-15", "91,BTOPP,1,,3.00,,\n");
    files = snapshot();
    ASSERT_EQ(files.count(HISTORY_FILE), 1u);
    EXPECT_EQ(rows_of(movers({"--since", "2024-01-01"}).out).size(), 1u);
    EXPECT_EQ(snapshot(), files);
}

TEST_F(MoversTest, BadOptionsAreUsageErrors)
{
    collection();
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--top", "0"},
                                                                 {"--top", "-1"},
                                                                 {"--top", "ten"},
                                                                 {"--top", "99999999999"},
                                                                 {"--since", "2024-02-30"},
                                                                 {"--since", "24-01-01"},
                                                                 {"--since"},
                                                                 {"--by", "set"},
                                                                 {"one", "two"}}) {
        std::vector<std::string> args{"movers"};
        args.insert(args.end(), bad.begin(), bad.end());
        ToolRun r = tool(args);
        EXPECT_EQ(r.code, TOOL_USAGE) << bad[0];
        EXPECT_NE(r.err.find("Try 'vlmtool movers --help'."), std::string::npos) << bad[0] << ": " << r.err;
        EXPECT_EQ(r.out, "") << bad[0];
    }
    ToolRun help = tool({"movers", "--help"});
    EXPECT_EQ(help.code, TOOL_OK);
    EXPECT_EQ(help.out.rfind("usage: vlmtool movers [--since YYYY-MM-DD] [--top N] [--new] [--csv] [DIR]\n", 0), 0u);
}

}  // namespace

namespace {

// value and movers refuse a collection whose prices are not numbers or are
// below 0, naming the card; value --by set keeps the set list's order
// (1991 before 2025, whatever the text); history names the argument it
// took for the type.
TEST_F(VlmtoolTest, RefusedPricesSetOrderAndArgumentsNamed)
{
    abbrevs({abbrev_rec("BTOPP", "Topps")});
    DirEntry old_set = set_rec(91, "BTOPP", "Upper"), new_set = set_rec(125, "BTOPP", "Allen");
    sets({old_set, new_set});
    card_file(old_set, {{1, "  ", "Ann", ' ', 2, 0, 0, 1}});
    card_file(new_set, {{1, "  ", "Bob", ' ', 3, 0, 0, 1}});
    db_close_all();
    db_reset();
    ToolRun v = tool({"value", "--by", "set", dir.path()});
    EXPECT_EQ(v.code, TOOL_OK) << v.err;
    EXPECT_LT(v.out.find("91 BTOPP Upper"), v.out.find("2025 BTOPP Allen")) << v.out;
    write_file(dir.file("p.csv"), "91,BTOPP,1,,2.50\r\n");  // a history, for movers to read
    ASSERT_EQ(tool({"import-prices", dir.file("p.csv"), dir.path()}).code, TOOL_OK);
    for (float bad : {NAN, -1.0f, INFINITY}) {
        card_file(new_set, {{1, "  ", "Bob", ' ', 3, bad, 0, 1}});
        db_close_all();
        db_reset();
        for (const char* command : {"value", "movers"}) {
            ToolRun r = tool({command, dir.path()});
            EXPECT_EQ(r.code, TOOL_FAULTS) << command << " " << bad;
            EXPECT_NE(r.err.find("125BTOPP.DAT: card 2025 BTOPP 1 \"\": its Near Mint price"), std::string::npos)
                << r.err;
            EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
        }
    }
    TempDir elsewhere;  // not a collection: rt was meant as the folder
    InDir in(elsewhere.path());
    ToolRun h = tool({"history", "2025", "BTOPP", "1", "rt"});
    EXPECT_EQ(h.code, TOOL_FAULTS);
    EXPECT_NE(h.err.find("rt was taken as the card's TYPE"), std::string::npos) << h.err;
}

}  // namespace

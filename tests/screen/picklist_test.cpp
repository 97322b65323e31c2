// The pick list's positions and movement keys over a real record file.
#include "screen/keys.h"
#include "screen/picklist.h"
#include "screen/window.h"
#include "session.h"
#include "store/db.h"
#include "support/screen_checks.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <iterator>

namespace {

Rec* current = nullptr;
void draw_row(int)
{
    scr_printf("rec %4u", rec_key(current->data()));
}

class PickListTest : public SessionTest {
protected:
    void SetUp() override
    {
        db_reset();
        ASSERT_EQ(db_create(def.def), 0);
    }
    void TearDown() override
    {
        db_reset();
        SessionTest::TearDown();
    }

    void make_file(int records)
    {
        int s = db_open(def.def);
        for (int i = 0; i < records; ++i) ASSERT_EQ(db_insert(s, make_rec(static_cast<uint32_t>(i)).data()), 0);
        db_close(s);
    }

    // Runs the list loop on the record p until Esc; keeps the position
    // after every key but <Snap>. Behind each key the script gives the list
    // an "x", a key of its own, which the key hook answers by noting where
    // the list stands.
    std::vector<ListPos> browse(int records, int32_t p, int32_t first, const std::string& keys)
    {
        make_file(records);
        std::string script;
        for (size_t at = 0; at < keys.size();) {
            size_t end = keys[at] == '<' ? keys.find('>', at) + 1 : at + 1;
            std::string key = keys.substr(at, end - at);
            script += key == "<Snap>" ? key : key + "x";
            at = end;
        }
        start(script + "<Esc>");
        slot = db_open(def.def);
        current = &def.buffer;
        win_open(-1, -1, 40, 22, 0, 2);
        ListPos pos;
        list_start(pos, p, first);
        std::vector<ListPos> seen;
        std::vector<int> others;
        ListDesc list{slot, def.buffer.data(), draw_row, 10, nullptr, first};
        int ended = list_run(list, pos, [&](int key, ListPos& at) {
            if (key == 'x') seen.push_back(at);
            else others.push_back(key);
            return key == KEY_ESC_CODE ? ListStep::end : ListStep::stay;
        });
        EXPECT_EQ(ended, KEY_ESC_CODE);
        EXPECT_EQ(others, std::vector<int>{KEY_ESC_CODE}) << "the movement keys are the list's own";
        return seen;
    }

    // The page as drawn: the record number shown on each row, -1 for blank.
    std::vector<int> page() const
    {
        std::vector<int> shown;
        for (int i = 0; i < LIST_ROWS; ++i) {
            std::string row = row_text(scr_area().top + 3 + i, scr_area().left + 2, 8);
            shown.push_back(row.rfind("rec", 0) == 0 ? std::stoi(row.substr(4)) : -1);
        }
        return shown;
    }

    TempDir dir;
    TestDef def{dir.file("L.DAT")};
    int slot = -1;
};

struct Pos {
    int top, row;
};
void expect_at(const ListPos& p, Pos want, const char* what)
{
    EXPECT_EQ(p.top, want.top) << what;
    EXPECT_EQ(p.row, want.row) << what;
}

// A list of records 0..records-1 opened on record p, the keys, and where
// the list stands after each of them; page, when given, is the page as
// drawn at the end.
struct BrowseCase {
    const char* name;
    int records;
    int32_t p, first;
    const char* keys;
    std::vector<Pos> after;
    std::vector<int> page;
};
void PrintTo(const BrowseCase& c, std::ostream* os)
{
    *os << c.name;
}  // the case by its name in test output

class PickListBrowse : public PickListTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(PickListBrowse, StandsWhereTheKeysLeaveIt)
{
    const BrowseCase& c = GetParam();
    auto seen = browse(c.records, c.p, c.first, c.keys);
    ASSERT_EQ(seen.size(), c.after.size());
    for (size_t k = 0; k < seen.size(); ++k)
        expect_at(seen[k], c.after[k], ("after key " + std::to_string(k + 1)).c_str());
    if (!c.page.empty()) {
        EXPECT_EQ(page(), c.page);
    }
}

std::vector<int> page_of(std::vector<int> shown)
{
    shown.resize(LIST_ROWS, -1);
    return shown;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PickListBrowse,
    ::testing::Values(
        // Down on the last record changes nothing; Up on the first row scrolls.
        BrowseCase{"on_record_19_of_20",
                   20,
                   19,
                   0,
                   "<Snap><Down><Up><Up><Up><Up>",
                   {{16, 3}, {16, 2}, {16, 1}, {16, 0}, {15, 0}},
                   page_of({15, 16, 17, 18, 19})},
        // The second PgDn stops at count - 2.
        BrowseCase{"page_down_twice_near_the_end", 20, 5, 0, "<PgDn><PgDn>", {{16, 0}, {18, 0}}, page_of({18, 19})},
        BrowseCase{"one_record", 1, 0, 0, "<PgDn><Down><PgUp>", {{0, 0}, {0, 0}, {0, 0}}, {}},
        // Ctrl-End: count - 16, row 0; PgDn and PgUp keep the row.
        BrowseCase{"forty_records",
                   40,
                   3,
                   0,
                   "<Ctrl-End><Ctrl-Home><Down><Down><PgDn><PgUp>",
                   {{24, 0}, {0, 0}, {0, 1}, {0, 2}, {16, 2}, {0, 2}},
                   {}},
        // Record 0 is never shown when the first listed record is 1.
        BrowseCase{"first_listed_record_one",
                   33,
                   17,
                   1,
                   "<PgUp><Ctrl-End><Ctrl-Home><Up>",
                   {{1, 0}, {17, 0}, {1, 0}, {1, 0}},
                   {}},
        BrowseCase{"sixteen_cards_and_ctrl_end", 17, 5, 1, "<Ctrl-End>", {{1, 0}}, {}}),
    [](const ::testing::TestParamInfo<BrowseCase>& c) { return std::string(c.param.name); });

TEST_F(PickListTest, TheStartKeepsTheEntryHighlightedFromTheFirstListedRecord)
{
    ListPos p;
    list_start(p, 3, 1);
    expect_at(p, {1, 2}, "start on record 3 keeps it highlighted");
    list_start(p, 0, 1);
    expect_at(p, {1, 0}, "record 0 is never shown");
    list_start(p, 37, 0);
    expect_at(p, {32, 5}, "the page of record 37");
}

int headings = 0;
void count_heading()
{
    ++headings;
}

TEST_F(PickListTest, DeleteAsksThenDeletesTheHighlightedRecordAndRedraws)
{
    make_file(6);
    // D answered No, then D answered Yes on the row of record 3, then Esc.
    start("<Down><Down><Down>dndy<Esc>");
    slot = db_open(def.def);
    current = &def.buffer;
    win_open(-1, -1, 40, 22, 0, 2);
    ListPos pos;
    list_start(pos, 0, 0);
    headings = 0;
    ListDesc list{slot, def.buffer.data(), draw_row, 10, nullptr, 0, count_heading};
    std::vector<bool> deleted;
    list_run(list, pos, [&](int key, ListPos& at) {
        if (key != 'd') return ListStep::end;
        deleted.push_back(list_delete(list, at, "Erase? ", nullptr, "not found", "not deleted"));
        return ListStep::redraw;
    });
    EXPECT_EQ(deleted, (std::vector<bool>{false, true}));
    EXPECT_EQ(db_count(slot), 5);
    EXPECT_NE(db_find(slot, make_rec(3).data(), def.buffer.data()), 0) << "record 3 is gone";
    EXPECT_EQ(db_find(slot, make_rec(2).data(), def.buffer.data()), 0);
    EXPECT_EQ(db_find(slot, make_rec(4).data(), def.buffer.data()), 0);
    std::vector<int> want = {0, 1, 2, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(page(), want);
    EXPECT_EQ(headings, 3) << "the first page and one for each redraw";
}

TEST_F(PickListTest, ThePointerAndTheBarComeAndGo)
{
    browse(5, 2, 0, "<Snap>");
    const ScreenShot& s = term().snaps()[0];
    int left = scr_area().left, row = scr_area().top + 3 + 2;
    EXPECT_EQ(s.ch(left + 1, row), 0x10);
    EXPECT_EQ(s.attr(left + 1, row), scheme_colour(0, 3));
    EXPECT_EQ(s.attr(left + 5, row), scheme_colour(0, 3));
    EXPECT_EQ(s.attr(left + 5, row + 1), scheme_colour(0, 1));
    EXPECT_EQ(ch_at(left + 1, row), ' ');
    EXPECT_EQ(attr_at(left + 1, row), scheme_colour(0, 1));
    EXPECT_EQ(attr_at(left + 5, row), scheme_colour(0, 1));
}

// The names the search looks in, by record: accented letters of code page
// 437 among them (0xA4 is "ñ", 0xE1 "ß", 0x82 "é").
const char* const kNames[] = {"Ann Able", "Cal Baker", "Bo Mu\xa4oz", "Dee Strau\xe1", "Ed Baker", "Jos\x82 Cruz"};
std::string name_of_current()
{
    return kNames[rec_key(current->data()) % std::size(kNames)];
}

// A list at a known place (its page rows on screen rows 5-20, text from
// column 13), run on record p with the script; each "x" notes where it
// stands, every other key that reaches the list's own keys is noted too.
struct ListRun {
    std::vector<ListPos> seen;
    std::vector<int> keys;
};

class PickListMouse : public PickListTest {
protected:
    MouseEnv env{nullptr};
    static constexpr int kRow0 = 5, kCol = 13;
    ListRun run_list(int records, int32_t p, const std::string& script, bool searchable = false)
    {
        make_file(records);
        start(script + "<Esc>");
        slot = db_open(def.def);
        current = &def.buffer;
        win_open(10, 1, 40, 22, 0, 2);
        ListPos pos;
        list_start(pos, p, 0);
        ListDesc list{slot, def.buffer.data(), draw_row, 10, "lst", 0, nullptr, searchable ? name_of_current : nullptr};
        ListRun r;
        list_run(list, pos, [&](int key, ListPos& at) {
            if (key == 'x') r.seen.push_back(at);
            else r.keys.push_back(key);
            return key == KEY_ESC_CODE ? ListStep::end : ListStep::stay;
        });
        return r;
    }
    static std::string click_row(int row, int col = kCol)
    {
        return "<Click " + std::to_string(col) + " " + std::to_string(kRow0 + row) + ">";
    }
    int32_t at(const ListPos& p) { return p.top + p.row; }
    // The record highlighted at each "x".
    std::vector<int32_t> highlighted(const ListRun& r)
    {
        std::vector<int32_t> got;
        for (const auto& p : r.seen) got.push_back(at(p));
        return got;
    }
};

TEST_F(PickListMouse, AClickMovesTheHighlightAndASecondOneIsEnter)
{
    ListRun r = run_list(20, 0,
                         click_row(3) + "x" + click_row(3) + "x" + click_row(7, 11) + "x" + click_row(-1) +
                             click_row(16) + "<Click 5 8><Click 60 8>x" + click_row(7) + "<Snap>");
    // The second click is Enter, which the list hands on; the pointer's
    // column is the row's too; the heading, the row below the page and
    // clicks off the window are nothing.
    EXPECT_EQ(highlighted(r), (std::vector<int32_t>{3, 3, 7, 7}));
    EXPECT_EQ(r.keys, (std::vector<int>{KEY_ENTER_CODE, KEY_ENTER_CODE, KEY_ESC_CODE}));
}

TEST_F(PickListMouse, AClickBelowTheLastRecordIsNothing)
{
    ListRun r = run_list(5, 1, click_row(8) + "x" + click_row(4) + "x");
    EXPECT_EQ(highlighted(r), (std::vector<int32_t>{1, 4}));
}

TEST_F(PickListMouse, TheWheelMovesAsUpAndDownDoAndScrolls)
{
    ListRun r = run_list(40, 0,
                         "<WheelDown 70 2>x<WheelDown 0 0><WheelDown 0 0><WheelDown 0 0><WheelDown 0 0>x" +
                             std::string("<WheelDown 0 0>x<WheelUp 0 0>x<Snap>"));
    ASSERT_EQ(r.seen.size(), 4u);
    EXPECT_EQ(r.seen[0].row, 3);
    EXPECT_EQ(r.seen[1].top, 0);
    EXPECT_EQ(r.seen[1].row, 15);
    EXPECT_EQ(r.seen[2].top, 3) << "the page scrolled on by three";
    EXPECT_EQ(r.seen[2].row, 15);
    EXPECT_EQ(r.seen[3].row, 12);
    EXPECT_EQ(page()[0], 3) << "the scrolled page was drawn";
    EXPECT_EQ(r.keys, std::vector<int>{KEY_ESC_CODE});
}

TEST_F(PickListMouse, ClicksAreNothingWithVlmMouseZero)
{
    MouseEnv off("0");
    ListRun r = run_list(20, 0, click_row(3) + click_row(0) + "<WheelDown 1 1>x");
    EXPECT_EQ(highlighted(r), std::vector<int32_t>{0});
    EXPECT_EQ(r.keys, std::vector<int>{KEY_ESC_CODE});
}

TEST(TextFold, LettersWithoutCaseOrAccents)
{
    struct Case {
        std::string text, folded;
    } cases[] = {
        {"Ann ABLE", "ann able"},
        {"Mu\xa4oz", "munoz"},
        {"\xa5"
         "A\x80\x87",
         "nacc"},
        {"Strau\xe1", "strauss"},
        {"\x92sop \x91", "aesop ae"},
        {"\x9a\x81\x90\x82", "uuee"},
        {"O'Neil-Smith Jr.", "o'neil-smith jr."},
        {"\xc4\xb3", "\xc4\xb3"},  // line drawing is no letter
    };
    for (const auto& c : cases) EXPECT_EQ(text_fold(c.text.c_str(), c.text.size()), c.folded) << c.text;
    EXPECT_EQ(text_fold("abc\0def", 7), "abc") << "up to the first NUL";
    EXPECT_EQ(text_fold("abcdef", 2), "ab");
}

TEST_F(PickListMouse, TheSearchMovesToTheNextRecordThatHoldsTheText)
{
    // Names by record: 0 Ann Able, 1 Cal Baker, 2 Bo Muñoz, 3 Dee Strauß,
    // 4 Ed Baker, 5 José Cruz, 6 Ann Able, ...
    ListRun r = run_list(12, 0,
                         "/baker<Enter>x/<Enter>x/<Enter>x/<Enter>x/MUNOZ<Enter>x/  strauss <Enter>x/jose<Enter>x"
                         "/zzz<Enter><Snap><Enter>x/<Esc>x",
                         true);
    EXPECT_EQ(highlighted(r), (std::vector<int32_t>{1, 4, 7, 10, 2, 3, 5, 5, 5}))
        << "round from the first after the last; an empty answer looks for the last text again";
    EXPECT_EQ(r.keys, std::vector<int>{KEY_ESC_CODE}) << "the search key is the list's own";
    EXPECT_TRUE(shows(term().snaps()[0], "Not Found: zzz"));
}

TEST_F(PickListMouse, ASearchOffThePageShowsTheRecordsPage)
{
    ListRun r = run_list(40, 0, "/dee<Enter>x/<Enter>x/<Enter>x/<Enter>x", true);
    ASSERT_EQ(highlighted(r), (std::vector<int32_t>{3, 9, 15, 21}));
    EXPECT_EQ(r.seen[3].top, 16);
    EXPECT_EQ(page()[5], 21) << "the page of the record found, drawn";
}

TEST_F(PickListMouse, TheOnlyRecordThatHoldsTheTextKeepsTheHighlight)
{
    // With 3 records only record 2 holds "munoz": found from 2 itself, and from 0.
    ListRun r = run_list(3, 2, "/munoz<Enter>x<Up><Up>x/<Enter>x", true);
    EXPECT_EQ(highlighted(r), (std::vector<int32_t>{2, 0, 2}));
}

TEST_F(PickListMouse, TheSearchPromptAndItsHint)
{
    ListRun r = run_list(12, 0, "/<Snap>baker<Enter>/<Snap><Esc>/<F1><Esc>x", true);
    const ScreenShot& first = term().snaps()[0];
    EXPECT_TRUE(shows(first, "Find: ")) << first.text();
    EXPECT_TRUE(shows(first, "Type Part Of A Name, Then  ENTER ")) << first.row(24);
    EXPECT_TRUE(shows(term().snaps()[1], "ENTER  Alone Finds The Next \"baker\"")) << term().snaps()[1].row(24);
    EXPECT_EQ(highlighted(r), std::vector<int32_t>{1}) << "Esc in the prompt leaves the list where it was";
}

TEST_F(PickListMouse, WithoutASearchTheKeyIsTheLists)
{
    ListRun r = run_list(12, 0, "/x");
    EXPECT_EQ(r.keys, (std::vector<int>{'/', KEY_ESC_CODE}));
}

}  // namespace

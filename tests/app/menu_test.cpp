// The menu bar: the program's table, and the bar's keys with handlers that
// record what they were asked to run.
#include "app/commands.h"
#include "app/menu.h"
#include "screen/keys.h"
#include "help/help.h"
#include "screen/end_request.h"
#include "screen/help_hook.h"
#include "screen/status.h"
#include "support/temp_dir.h"
#include "support/vlm_run.h"
#include "../screen/session.h"

#include <cctype>
#include <cstring>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int, int>> ran;

template <int M, int I>
void record()
{
    ran.emplace_back(M, I);
}

template <int M>
constexpr MenuHandler handler_of(int i)
{
    constexpr MenuHandler h[MENU_ITEMS] = {record<M, 0>,  record<M, 1>,  record<M, 2>,  record<M, 3>,  record<M, 4>,
                                           record<M, 5>,  record<M, 6>,  record<M, 7>,  record<M, 8>,  record<M, 9>,
                                           record<M, 10>, record<M, 11>, record<M, 12>, record<M, 13>, record<M, 14>};
    return h[i];
}

// The program's table with recording handlers (Quit keeps its own).
struct RecordingMenus {
    Menu table[4];
    RecordingMenus()
    {
        std::memcpy(static_cast<void*>(table), program_menus, sizeof table);
        for (int i = 0; i < MENU_ITEMS; ++i) {
            table[0].items[i].handler = handler_of<0>(i);
            table[1].items[i].handler = handler_of<1>(i);
            table[2].items[i].handler = handler_of<2>(i);
            if (i != 0) table[3].items[i].handler = handler_of<3>(i);
        }
    }
};

class MenuTest : public SessionTest {
protected:
    void SetUp() override { ran.clear(); }

    // Runs the bar as the main loop does until the script ends; returns the
    // menu index that each Esc gave back.
    std::vector<int> run(const std::string& script)
    {
        start(script);
        help_hook_set(nullptr);
        menus = MenuState{};
        menu_init(rec.table, 4, 315, 1);
        std::vector<int> returned;
        int m = 0;
        try {
            for (;;) returned.push_back(m = menu_run(m));
        } catch (const ScriptEnd&) {
        }
        return returned;
    }

    // The menu pulled down at a snap: the column of its frame on row 1.
    static int open_menu(const ScreenShot& s)
    {
        for (int m = 0; m < 4; ++m)
            if (s.ch(program_menus[m].pull_col, 1) == 0xC9 &&
                s.attr(program_menus[m].title_col, 0) == scheme_colour(SCHEME_MENU, 6))
                return m;
        return -1;
    }
    // The highlighted item of menu m at a snap.
    static int highlighted(const ScreenShot& s, int m)
    {
        for (int i = 0; i < program_menus[m].item_count; ++i)
            if (s.attr(program_menus[m].pull_col + 2, 2 + i) == scheme_colour(SCHEME_MENU, 4)) return i;
        return -1;
    }

    RecordingMenus rec;
    MouseEnv mouse{nullptr};
};

// What the table must hold to work on the bar, which the table itself
// does not show.
TEST(ProgramMenus, TheTableFitsTheBarAndItsKeys)
{
    int last_end = 0;
    for (int m = 0; m < 4; ++m) {
        const Menu& menu = program_menus[m];
        SCOPED_TRACE(menu.title);
        // Titles stand on the bar in order, apart, each pull-down below it.
        EXPECT_EQ(menu.title_row, 0);
        EXPECT_GT(menu.title_col, last_end);
        last_end = menu.title_col + static_cast<int>(std::strlen(menu.title));
        EXPECT_EQ(menu.pull_row, 1);
        EXPECT_EQ(menu.pull_col, menu.title_col - 1);
        EXPECT_LE(menu.pull_col + menu.item_width + 2, 80) << "the pull-down fits the screen";
        EXPECT_EQ(menu.hot_key, alt_key(menu.title[0])) << "Alt and the title's first letter";
        ASSERT_GT(menu.item_count, 0);
        ASSERT_LE(menu.item_count, MENU_ITEMS);
        std::string hot;
        for (int i = 0; i < menu.item_count; ++i) {
            const MenuItem& item = menu.items[i];
            SCOPED_TRACE(item.label);
            EXPECT_EQ(static_cast<int>(std::strlen(item.label)), menu.item_width);
            EXPECT_EQ(item.label[1], std::toupper(item.hot_key)) << "the label shows its key";
            EXPECT_TRUE(std::islower(item.hot_key));
            EXPECT_EQ(hot.find(static_cast<char>(item.hot_key)), std::string::npos) << "one key, one item";
            hot += static_cast<char>(item.hot_key);
            EXPECT_TRUE(item.enabled);
            ASSERT_NE(item.help_topic, nullptr);
            EXPECT_NE(item.handler, nullptr);
            // Only Quit closes its pull-down first: it never comes back.
            EXPECT_EQ(item.close_first, item.handler == quit_program);
        }
    }
    EXPECT_LE(last_end, 59) << "the clock keeps its columns";
}

TEST_F(MenuTest, LeftAndRightWrapAndTheItemIsKept)
{
    run("<Snap><Left><Snap><Right><Snap><Alt-R><Down><Down><Down><Down><Down><Snap><Right><Snap>");
    const auto& s = term().snaps();
    EXPECT_EQ(open_menu(s[0]), 0);
    EXPECT_EQ(open_menu(s[1]), 3);
    EXPECT_EQ(open_menu(s[2]), 0);
    EXPECT_EQ(open_menu(s[3]), 2);
    EXPECT_EQ(highlighted(s[3], 2), 5);
    EXPECT_EQ(open_menu(s[4]), 3);
    EXPECT_EQ(highlighted(s[4], 3), 1);  // Change Disk, the last item
    EXPECT_TRUE(ran.empty());
}

TEST_F(MenuTest, LettersRunItemsOfTheOpenMenu)
{
    run("I<Alt-C>i<Alt-R>i<Right>x<Snap>");
    EXPECT_EQ(ran, (std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {2, 2}}));
    EXPECT_EQ(open_menu(term().snaps()[0]), 3);
}

TEST_F(MenuTest, AltHotKeysOnlyPullDown)
{
    run("<Alt-R><Snap><Alt-R><Snap><Alt-O><Alt-I><Snap>");
    const auto& s = term().snaps();
    EXPECT_EQ(open_menu(s[0]), 2);
    EXPECT_EQ(open_menu(s[1]), 2);
    EXPECT_EQ(open_menu(s[2]), 0);
    EXPECT_TRUE(ran.empty());
}

TEST_F(MenuTest, EscThenEnterRunsTheFirstItemOfTheMenuThatWasOpen)
{
    std::vector<int> returned = run("<Alt-C><Down><Down><Esc><Snap><Enter>");
    EXPECT_EQ(returned, std::vector<int>{1});
    EXPECT_EQ(highlighted(term().snaps()[0], 1), 0);
    EXPECT_EQ(ran, (std::vector<std::pair<int, int>>{{1, 0}}));
}

TEST_F(MenuTest, HandlersRunWithThePullDownOpenAndGetItBack)
{
    run("<Down><Enter><Snap>");
    EXPECT_EQ(ran, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(highlighted(term().snaps()[0], 0), 1);
    EXPECT_EQ(term().snaps()[0].row(24).substr(0, 3), " \x18 ");
}

TEST_F(MenuTest, QuitClosesThePullDownAndEndsTheProgram)
{
    start("<Alt-O>q");
    menus = MenuState{};
    menu_init(rec.table, 4, 315, 1);
    try {
        menu_run(0);
        FAIL() << "Quit returned";
    } catch (const EndRequest& e) {
        EXPECT_EQ(e.value, 1);
    }
    EXPECT_EQ(ch_at(22, 1), 0xB0);  // the pull-down was closed first
    EXPECT_EQ(attr_at(23, 0), scheme_colour(SCHEME_MENU, 5));
}

TEST_F(MenuTest, TitlesHintAndColours)
{
    run("<Snap>");
    const ScreenShot& s = term().snaps()[0];
    EXPECT_EQ(s.row(0).substr(1, 4), "INFO");
    EXPECT_EQ(s.row(0).substr(7, 5), "CARDS");
    EXPECT_EQ(s.row(0).substr(14, 7), "REPORTS");
    EXPECT_EQ(s.row(0).substr(23, 7), "OPTIONS");
    EXPECT_EQ(s.attr(1, 0), scheme_colour(SCHEME_MENU, 6));
    EXPECT_EQ(s.attr(7, 0), scheme_colour(SCHEME_MENU, 5));
    EXPECT_EQ(s.row(2).substr(1, 17), " I Instructions  ");
    EXPECT_EQ(s.attr(1, 2), scheme_colour(SCHEME_MENU, 4));
    EXPECT_EQ(s.attr(1, 3), scheme_colour(SCHEME_MENU, 1));
    std::string hint = s.row(24);
    EXPECT_EQ(hint.substr(0, 15), " \x18   \x19   \x1a   \x1b ");
    EXPECT_NE(hint.find("-Select   F1 -Help   ESC -Exit"), std::string::npos) << hint;
}

// The bar's titles at row 0: INFO 1-4, CARDS 7-11, REPORTS 14-20, OPTIONS
// 23-29; an item k of a pull-down at row 2 + k, from the column after the
// pull-down's frame.
TEST_F(MenuTest, AClickOnATitleOpensItsMenuAndOnAnItemRunsIt)
{
    run("<Click 16 0><Snap><Click 20 4><Click 8 0><Snap><Click 40 15><Click 6 1><WheelDown 40 15><Snap>"
        "<Click 30 3><Snap><Click 13 0><Snap><Click 12 0><Snap><Click 30 0><Snap>");
    const auto& s = term().snaps();
    EXPECT_EQ(open_menu(s[0]), 2) << "nothing ran";
    EXPECT_EQ(open_menu(s[1]), 1);
    EXPECT_EQ(highlighted(s[1], 1), 2) << "the item is kept, as with the keys";
    EXPECT_EQ(highlighted(s[2], 1), 0) << "the desktop and the frame are nothing; the wheel is Down";
    EXPECT_EQ(highlighted(s[3], 1), 1);
    EXPECT_EQ(ran, (std::vector<std::pair<int, int>>{{2, 2}, {1, 1}}));
    EXPECT_EQ(open_menu(s[4]), 2) << "the blank before a title is the title's";
    EXPECT_EQ(open_menu(s[5]), 1) << "and the blank after it";
    EXPECT_EQ(open_menu(s[6]), 3);
}

TEST_F(MenuTest, TheHintsKeysAreKeysToo)
{
    // " ↑   ↓   →   ← -Select   F1 -Help   ESC -Exit": ↓ at 5, → at 9, ESC 36-38.
    std::vector<int> returned = run("<Click 5 24><Click 9 24><Snap><Click 37 24><Snap>");
    const auto& s = term().snaps();
    EXPECT_EQ(open_menu(s[0]), 1);
    EXPECT_EQ(highlighted(s[0], 1), 1);
    EXPECT_EQ(returned, std::vector<int>{1}) << "ESC left the bar";
    EXPECT_TRUE(ran.empty());
}

TEST_F(MenuTest, WithVlmMouseZeroClicksAreNothing)
{
    MouseEnv off("0");
    run("<Click 16 0><Click 2 3><Click 37 24><WheelDown 1 1><Snap>");
    EXPECT_EQ(open_menu(term().snaps()[0]), 0);
    EXPECT_EQ(highlighted(term().snaps()[0], 0), 0);
    EXPECT_TRUE(ran.empty());
}

// F1 through the whole program, with the help file of the source tree.
TEST(MenuHelp, F1ShowsTheTopicOfTheHighlightedItem)
{
    TempDir dir;
    VlmRun r = run_vlm(dir.path(), "<Alt-R><Up><Up><F1><Snap><Esc><Up><F1><Snap><Esc><Alt-O>q");
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(r.snaps.size(), 2u);
    EXPECT_NE(r.snaps[0].text().find("The CARDS menu"), std::string::npos);    // Top Ten: cardmenu
    EXPECT_NE(r.snaps[1].text().find("The REPORTS menu"), std::string::npos);  // Find Player: rptmenu
    EXPECT_TRUE(r.restored);
}

// The whole program by the mouse alone: CARDS, Card Inventory, YES to
// building the index, ESC on the bottom line of Add New Set, then Quit;
// with VLM_MOUSE=0 the same clicks do nothing.
TEST(MenuMouse, TheWholeProgramByClicks)
{
    // "Would You Like To Attemp To Create One": YES in columns 40-42; the
    // form's hint " F10  Finished    ESC  Exit ...": ESC in 18-20.
    const std::string clicks = "<Click 8 0><Click 12 2><Snap><Click 41 24><Snap><Click 19 24><Click 24 0><Click 26 2>";
    struct Case {
        const char* mouse;
        int code;
        bool index;
    } cases[] = {{nullptr, 0, true}, {"0", -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mouse ? c.mouse : "unset");
        MouseEnv env(c.mouse);
        TempDir dir;
        VlmRun r = run_vlm(dir.path(), clicks);
        EXPECT_EQ(r.code, c.code);
        ASSERT_EQ(r.snaps.size(), 2u);
        EXPECT_EQ(r.snaps[0].text().find("Attemp To Create One") != std::string::npos, c.index);
        EXPECT_EQ(r.snaps[1].text().find("Add New Set") != std::string::npos, c.index);
        EXPECT_EQ(access((dir.path() + "/DIRINDEX.DAT").c_str(), F_OK) == 0, c.index);
    }
}

TEST(MenuHelp, EscInTheBarNeverEndsTheProgram)
{
    TempDir dir;
    VlmRun r = run_vlm(dir.path(), "<Esc><Esc><Esc><Snap>");
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.snaps[0].ch(0, 1), 0xC9);  // INFO is pulled down again
}

}  // namespace

// The help file: loading its index, the viewer's pages, and the file that
// ships with the program.
#include "help/help.h"
#include "help/topics.h"
#include "screen/dialogs.h"
#include "screen/status.h"
#include "screen/window.h"
#include "../screen/session.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

namespace {

class HelpTest : public SessionTest {
protected:
    void SetUp() override { help_reset(); }

    // Writes the help file and loads it.
    int load(const std::string& text)
    {
        write_file(dir.file("vlm.hlp"), text);
        return help_load(dir.file("vlm.hlp").c_str());
    }

    // The page rows of the help window as shown at snap k (text columns only).
    std::vector<std::string> page(int k) const
    {
        std::vector<std::string> rows;
        for (int r = 0; r < 10; ++r) {
            std::string row = term_ref().snaps()[k].row(11 + r).substr(1, 46);
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
        return rows;
    }
    const ScriptTerminal& term_ref() const { return const_cast<HelpTest*>(this)->term(); }

    TempDir dir;
};

std::string numbered(int n, const char* eol = "\n")
{
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + eol;
    return s;
}

std::vector<std::string> lines_from(int first, int count)
{
    std::vector<std::string> v;
    for (int i = 0; i < 10; ++i) v.push_back(i < count ? "line " + std::to_string(first + i) : "");
    return v;
}

TEST_F(HelpTest, IndexNamesMatchWithoutCaseAndTheFirstWins)
{
    ASSERT_EQ(
        load("intro text\n[InfoMenu] extra words\nfirst\n@\n[infomenu]\nsecond\n@\n[averyveryverylongname]\nx\n@\n"),
        0);
    EXPECT_EQ(help.count, 3);
    EXPECT_STREQ(help.names[2], "averyveryverylo");
    start("<Snap><Esc>");
    help_set_window(0, 9, 50, 14, 1);
    help_show("infomenu");
    EXPECT_EQ(page(0)[0], "first");
}

TEST_F(HelpTest, TheTwentyFiveLinePages)
{
    ASSERT_EQ(load("[t]\n" + numbered(25) + "@\n"), 0);
    start("<Snap><PgDn><Snap><PgDn><Snap><PgDn><Snap><PgUp><Snap><PgUp><Snap><Up><Snap><Down><Snap><Esc>");
    status_show("before");
    std::vector<Cell> before(vid_cells(), vid_cells() + SCREEN_CELLS);
    help_show("t");
    EXPECT_EQ(page(0), lines_from(1, 10));
    EXPECT_EQ(page(1), lines_from(11, 10));
    EXPECT_EQ(page(2), lines_from(16, 10));  // the last page is filled to the end
    EXPECT_EQ(page(3), lines_from(16, 10));  // PgDn at the end does nothing
    EXPECT_EQ(page(4), lines_from(6, 10));
    EXPECT_EQ(page(5), lines_from(1, 10));
    EXPECT_EQ(page(6), lines_from(1, 10));  // Up at the top does nothing
    EXPECT_EQ(page(7), lines_from(2, 10));
    const ScreenShot& s = term().snaps()[0];
    EXPECT_EQ(s.row(9).substr(21, 8), "> Help <");
    EXPECT_EQ(s.row(10).substr(1, 10), std::string(10, ' '));  // the interior's first row stays blank
    EXPECT_EQ(s.attr(1, 11), scheme_colour(SCHEME_HELP, 1));
    EXPECT_EQ(s.row(24).substr(0, 7), " \x18 / \x19 ");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), vid_cells()));
}

TEST_F(HelpTest, ShortEmptyAndBracketedTopics)
{
    ASSERT_EQ(load("[short]\r\n" + numbered(3, "\r\n") +
                   "@\r\n[empty]\n@\n[brackets]\nsee [short] here\n@ end\n"
                   "skip [next]\nnext text\n@"),
              0);
    EXPECT_EQ(help.count, 4);
    EXPECT_STREQ(help.names[3], "next");
    start("<Snap><PgDn><Down><Snap><Esc><Snap><Esc><Snap><Esc>");
    help_show("short");
    EXPECT_EQ(page(0), lines_from(1, 3));
    EXPECT_EQ(page(1), lines_from(1, 3));
    help_show("empty");
    EXPECT_EQ(page(2), std::vector<std::string>(10, ""));
    help_show("brackets");
    EXPECT_EQ(page(3)[0], "see [short] here");
    EXPECT_EQ(page(3)[1], "");
}

TEST_F(HelpTest, MissingFileMissingTopicAndNoTopicsGiveTheErrorBox)
{
    EXPECT_EQ(help_load(dir.file("none.hlp").c_str()), -1);
    start("<Snap><Enter><Snap><Enter>");
    help_show("infomenu");
    const ScreenShot& s = term().snaps()[0];
    EXPECT_NE(s.row(11).find("Error In Help File...  No Help Available..."), std::string::npos);
    EXPECT_EQ(load("no topics here\n"), -1);
    help_show("x");
    EXPECT_NE(term().snaps()[1].row(11).find("Error In Help File..."), std::string::npos);
    help_show(nullptr);  // does nothing
    EXPECT_EQ(term().keys_left(), 0u);
}

TEST_F(HelpTest, CtrlZEndsTheFileAndLimitsHold)
{
    std::string big;
    for (int i = 0; i < 120; ++i) big += "[t" + std::to_string(i) + "]\nx\n@\n";
    EXPECT_EQ(load(big), 0);
    EXPECT_EQ(help.count, HELP_TOPICS);
    EXPECT_EQ(load("[a]\nx\n@\n\x1a[b]\ny\n@\n"), 0);
    EXPECT_EQ(help.count, 1);
    // A topic without its "@" line, and lines too long: kept what fits.
    ASSERT_EQ(load("[long]\n" + std::string(600, 'w') + "\n" + numbered(500)), 0);
    start("<Snap><Esc>");
    help_show("long");
    EXPECT_EQ(page(0)[0], std::string(46, 'w'));
    EXPECT_EQ(term().snaps()[0].ch(49, 11), 0xBA);  // the frame is not written over
}

TEST_F(HelpTest, RandomBytesNeverCrash)
{
    std::mt19937 rng(7);
    start(std::string(200, '\x1b'));
    for (int round = 0; round < 40; ++round) {
        std::string bytes(2000 + round * 50, '\0');
        for (auto& b : bytes) b = static_cast<char>(rng() % 8 == 0 ? "[]@\n~"[rng() % 5] : rng());
        load(bytes);
        for (int i = 0; i < help.count && i < 3; ++i) help_show(help.names[i]);
    }
    EXPECT_EQ(windows.depth, 1);  // every window was closed again
}

// The help file that ships with the program has every topic the program
// asks for, and every line fits the help window.
TEST(ShippedHelp, HasEveryTopicAndFitsTheWindow)
{
    help_reset();
    std::string path = std::string(VLM_TEST_DATA) + "/../data/vlm.hlp";
    ASSERT_EQ(help_load(path.c_str()), 0);
    for (const char* topic : HELP_TOPICS_USED) {
        bool found = false;
        for (int i = 0; i < help.count; ++i) found = found || std::string(help.names[i]) == topic;
        EXPECT_TRUE(found) << topic;
    }
    std::ifstream in(path);
    std::string line;
    bool in_topic = false;
    while (std::getline(in, line)) {
        if (!in_topic && line.rfind('[', 0) == 0) {
            in_topic = true;
            continue;
        }
        if (in_topic && line.rfind('@', 0) == 0) {
            in_topic = false;
        } else if (in_topic) {
            EXPECT_LE(scr_textlen(line.c_str()), 46) << line;
        }
    }
}

// Topics reach the viewer only through the names in help/topics.h, so the
// test above covers every topic the code asks for.
TEST(ShippedHelp, TheCodeNamesTopicsOnlyThroughTheList)
{
    std::regex literal(R"((help_show|screen_help)\s*\(\s*")");
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(VLM_TEST_DATA) + "/../src")) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(std::regex_search(text, literal)) << e.path();
    }
}

}  // namespace

// The document viewer and the built-in text viewer.
#include "help/viewer.h"
#include "screen/window.h"
#include "support/screen_checks.h"
#include "support/temp_dir.h"
#include "../screen/session.h"

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Drives the document viewer and the built-in text viewer with scripted keys and compares the
// lines seen at each snap. A document is a file whose first line is skipped and whose text runs to
// an end line; a built-in text is a table of shifted bytes that must match its sum before it is
// shown. Tests load the script with start, let the viewer use it up, and then look at the snaps,
// the help topics asked for and the window depth.
class ViewerTest : public SessionTest {
protected:
    HelpTopicRecorder asked;
    // The first line shown on a snap's page, "" for a blank row.
    std::string first_line(size_t snap, int row = 0) const
    {
        std::string r = const_cast<ViewerTest*>(this)->term().snaps()[snap].row(3 + row).substr(1, 75);
        // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
        // is empty.
        return r.substr(0, r.find_last_not_of(' ') + 1);
    }
    std::string doc(const std::string& body)
    {
        // Every call writes the same path, so a document must be viewed before the next one is
        // made.
        std::string path = dir.file("DOC.shr");
        write_file(path, "title line, never shown\n" + body);
        return path;
    }
    TempDir dir;
};

std::string numbered(int n)
{
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
}

// Pages hold 20 lines and the last one is kept full: from 21 a PgDn would reach 41 but stops at 45
// - 20 + 1 = 26. PgUp goes from 26 to 6 and then stops at 1.
TEST_F(ViewerTest, FortyFiveLines)
{
    std::string path = doc(numbered(45) + "  @ end\nnot shown\n");
    start("<Snap><PgDn><Snap><PgDn><Snap><PgDn><Snap><PgUp><Snap><PgUp><Snap><F1><Esc>");
    doc_view(path.c_str());
    EXPECT_EQ(first_line(0), "line 1");
    EXPECT_EQ(first_line(0, 19), "line 20");
    EXPECT_EQ(first_line(1), "line 21");
    EXPECT_EQ(first_line(2), "line 26");
    EXPECT_EQ(first_line(2, 19), "line 45");
    EXPECT_EQ(first_line(3), "line 26");
    EXPECT_EQ(first_line(4), "line 6");
    EXPECT_EQ(first_line(5), "line 1");
    EXPECT_EQ(asked.topics(), std::vector<std::string>{"viewtxt"});
    EXPECT_EQ(windows.depth, 1);
    EXPECT_NE(term().snaps()[0].row(1).find("> INFORMATION <"), std::string::npos);
}

// The end mark counts behind two blanks; with one blank or none the line is plain text.
TEST_F(ViewerTest, EndLines)
{
    std::string empty = doc("  @\nline\n");
    start("<Down><PgDn><Snap><Esc>");
    doc_view(empty.c_str());
    EXPECT_EQ(first_line(0), "");
    std::string at = doc("@\nsecond\n @ not yet\n  @\n");
    start("<Snap><Esc>");
    doc_view(at.c_str());
    EXPECT_EQ(first_line(0), "@");
    EXPECT_EQ(first_line(0, 2), " @ not yet");
    EXPECT_EQ(first_line(0, 3), "");
}

TEST_F(ViewerTest, MissingAndRandomDocuments)
{
    start("<Snap><Enter>");
    doc_view(dir.file("NONE.shr").c_str());
    EXPECT_NE(term().snaps()[0].row(11).find("Document File Missing.."), std::string::npos);
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(3000, '\0');
        // About one byte in six comes from a short list with newline and @ in it, so line breaks
        // turn up far more often than in even noise.
        for (auto& b : bytes) b = static_cast<char>(rng() % 6 == 0 ? "\n~@ \x1a"[rng() % 5] : rng());
        write_file(dir.file("R.shr"), bytes);
        start("<PgDn><Down><PgUp><Esc>");
        doc_view(dir.file("R.shr").c_str());
        EXPECT_EQ(windows.depth, 1);
    }
}

// "One Moment!" is up while the document is read: the document is a FIFO
// whose writer looks at the screen once the viewer has opened it, before
// it gives the viewer any text.
TEST_F(ViewerTest, TheWaitingBoxIsUpWhileTheDocumentIsRead)
{
    std::string fifo = dir.file("SLOW.shr");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    start("<Snap><Esc>");
    std::string seen;
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);  // returns once the viewer opened it
        if (fd < 0) return;
        // The viewer is waiting for text that has not been written yet, so the screen stands still
        // while this thread reads it.
        seen = term().screen().text();
        std::string body = "title line\nfirst line\n  @\n";
        ssize_t n = write(fd, body.data(), body.size());
        (void)n;
        close(fd);
    });
    doc_view(fifo.c_str());
    writer.join();
    EXPECT_NE(seen.find("One Moment!"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Please Wait.."), std::string::npos);
    EXPECT_EQ(first_line(0), "first line");
    EXPECT_EQ(windows.depth, 1);
}

// A document that can be opened but not read: the box goes, the message
// comes, and nothing is left open.
TEST_F(ViewerTest, ADocumentThatCannotBeReadIsMissing)
{
    std::string folder = dir.file("FOLDER.shr");
    // A folder gives a path that opens for reading but fails at the first read.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    start("<Snap><Enter>");
    doc_view(folder.c_str());
    ASSERT_EQ(term().snaps().size(), 1u);
    std::string shown = term().snaps()[0].text();
    EXPECT_NE(shown.find("Document File Missing.."), std::string::npos);
    EXPECT_EQ(shown.find("One Moment!"), std::string::npos);
    EXPECT_EQ(windows.depth, 1);
}

const unsigned char l0[] = {'A' - 2, 'B' - 2, 0};  // a first byte of "@" would end the text
const unsigned char l1[] = {0};
const unsigned char end_entry[] = {'@', 0};

TEST_F(ViewerTest, BuiltInTextNeedsItsSum)
{
    const unsigned char* lines[] = {l0, l1, end_entry};
    // Three entries counting the end entry, a shift of 2 that is added back on display, and the
    // sum 63 + 64 = 127 of the stored bytes. The end entry is neither shifted nor summed.
    BuiltInText good{lines, 3, 2, static_cast<uint32_t>('A' - 2 + 'B' - 2)};
    start("<Snap><Down><PgDn><Snap><F1><Esc>");
    text_view_of(good);
    EXPECT_EQ(asked.topics(), std::vector<std::string>{"viewtxt"});
    ASSERT_EQ(term().snaps().size(), 2u);
    EXPECT_EQ(first_line(0), "AB");
    EXPECT_EQ(first_line(1), "AB");  // the last page: Down and PgDn do nothing
    EXPECT_NE(term().snaps()[0].row(1).find("> SIMPLE GOSPEL <"), std::string::npos);

    BuiltInText bad = good;
    bad.sum += 1;
    start("x");
    text_view_of(bad);
    EXPECT_EQ(term().presents(), 0);
    EXPECT_EQ(term().keys_left(), 1u);
}

TEST_F(ViewerTest, TheBuiltInTextPagesBySeventeen)
{
    static std::vector<std::vector<unsigned char>> store;
    store.clear();
    std::vector<const unsigned char*> lines;
    uint32_t sum = 0;
    for (int i = 1; i <= 40; ++i) {
        std::string t = "text " + std::to_string(i);
        std::vector<unsigned char> coded;
        for (char c : t) {
            coded.push_back(static_cast<unsigned char>(c - 5));
            sum += static_cast<unsigned char>(c - 5);
        }
        coded.push_back(0);
        store.push_back(coded);
    }
    // The table holds bare pointers into store, so store must stay untouched until text_view_of is
    // done.
    for (auto& s : store) lines.push_back(s.data());
    lines.push_back(end_entry);
    // The count is 40 lines plus the end entry. PgDn moves by 17, from 1 to 18 to 35, and unlike a
    // document's, the last page is not filled up: it shows 35 to 40 and then blank rows.
    BuiltInText t{lines.data(), 41, 5, sum};
    start("<PgDn><Snap><PgDn><Snap><Down><Snap><PgUp><Snap><Esc>");
    text_view_of(t);
    EXPECT_EQ(first_line(0), "text 18");  // the last line of a page begins the next
    EXPECT_EQ(first_line(1), "text 35");
    EXPECT_EQ(first_line(1, 5), "text 40");
    EXPECT_EQ(first_line(1, 6), "");
    EXPECT_EQ(first_line(2), "text 35");
    EXPECT_EQ(first_line(3), "text 18");
}

TEST_F(ViewerTest, TheProgramsOwnTextShows)
{
    start("<Snap><Esc>");
    text_view();
    // Stops here if no snap was taken, since first_line would index one that is not there.
    ASSERT_EQ(term().snaps().size(), 1u);
    EXPECT_EQ(first_line(0), "The Simple Gospel");
}

}  // namespace

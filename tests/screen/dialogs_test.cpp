// The status row and the standard dialogs.
#include "screen/dialogs.h"
#include "screen/end_request.h"
#include "screen/status.h"
#include "screen/window.h"
#include "session.h"
#include "support/screen_checks.h"

#include <algorithm>
#include <vector>

namespace {

class DialogTest : public SessionTest {
protected:
    // Notes the topic of each help request, so a test can tell whether F1 asked for help and with
    // which topic.
    HelpTopicRecorder asked;
    // Every cell of the screen, to compare before and after a dialog.
    static std::vector<Cell> cells() { return std::vector<Cell>(vid_cells(), vid_cells() + SCREEN_CELLS); }
};

const char* const kErase = "WARNING: This Will Erase This Entry, Continue? ";

TEST_F(DialogTest, ConfirmLineGeometryAndAnswers)
{
    // The keys serve three calls: the first answers with Right and Enter, the second with n, and
    // the third with y after Esc, x, Left and F1.
    ScriptTerminal& t = start("<Snap><Right><Snap><Enter>n<Esc>x<Left><F1>y");
    status_show("hint");
    auto before = cells();
    EXPECT_EQ(confirm_line(kErase, "erase"), 'n');
    ASSERT_EQ(t.snaps().size(), 2u);
    const ScreenShot& s = t.snaps()[0];
    EXPECT_EQ(s.row(24).substr(0, 47), kErase);
    EXPECT_EQ(s.row(24).substr(49, 3), "YES");
    EXPECT_EQ(s.row(24).substr(55, 2), "NO");
    // The pointer stands one column before its word. The prompt fills columns 0 to 46, which puts
    // the pointer in 48 for YES and, after Right, in 54 for NO.
    EXPECT_EQ(s.ch(48, 24), 0x10);
    EXPECT_EQ(s.attr(48, 24), scheme_colour(SCHEME_STATUS, 3));
    EXPECT_EQ(s.attr(50, 24), scheme_colour(SCHEME_STATUS, 2));
    EXPECT_EQ(s.attr(10, 24), scheme_colour(SCHEME_STATUS, 1));
    EXPECT_EQ(t.snaps()[1].ch(54, 24), 0x10);
    EXPECT_EQ(t.snaps()[1].ch(48, 24), ' ');
    EXPECT_EQ(cells(), before);  // the status row is back

    // 'n' answers at once; Esc and other keys are ignored; 'y' answers yes
    // whichever word is pointed at.
    EXPECT_EQ(confirm_line(kErase, "erase"), 'n');
    EXPECT_EQ(confirm_line(kErase, "erase"), 'y');
    // F1 asked for help once, in the third call, and the question went on waiting afterwards.
    EXPECT_EQ(asked.topics(), std::vector<std::string>{"erase"});
    EXPECT_EQ(t.keys_left(), 0u);
}

TEST_F(DialogTest, MessageBoxClosesOnlyOnEnter)
{
    ScriptTerminal& t = start("<Snap><Esc>x<F1><Enter>");
    auto before = cells();
    msg_box("Abbreviation Already Exists!", nullptr);
    EXPECT_EQ(t.keys_left(), 0u);
    const ScreenShot& s = t.snaps()[0];
    EXPECT_EQ(s.ch(23, 9), 0xDA);  // single-line frame, columns 23-56, rows 9-13
    EXPECT_EQ(s.ch(56, 9), 0xBF);
    EXPECT_EQ(s.ch(23, 13), 0xC0);
    EXPECT_EQ(s.ch(56, 13), 0xD9);
    // The box is six columns wider than its text: 28 characters make it 34 wide, and the text
    // starts three columns inside the frame.
    EXPECT_EQ(s.row(11).substr(26, 28), "Abbreviation Already Exists!");
    EXPECT_EQ(s.row(24).substr(0, 36), "Press  ENTER  - To Continue         ");
    EXPECT_TRUE(asked.topics().empty());  // no topic, no help
    EXPECT_EQ(cells(), before);
}

TEST_F(DialogTest, BusyBoxIsPresentedBeforeTheWork)
{
    ScriptTerminal& t = start("");
    int presented = t.presents();
    busy_box("Working", "OneMoment..", 1);
    // One call presents the screen exactly once. The box has to be visible before the work starts,
    // since nothing waits for a key here.
    EXPECT_EQ(t.presents(), presented + 1);
    EXPECT_EQ(t.screen().row(11).substr(centre_pos(0, 79, 13) + 3, 7), "Working");
    EXPECT_EQ(t.screen().row(24).substr(0, 11), "OneMoment..");
    busy_box("", "", 0);
    // With 0 as its last argument busy_box removes the box, and the background pattern is back
    // where it stood.
    EXPECT_EQ(ch_at(40, 11), 0xB0);
}

TEST_F(DialogTest, AskYesNo)
{
    ScriptTerminal& t = start("<Snap><Enter><Snap><Enter>");
    // An empty question gives -1 at once and takes no key, so the whole script is left for the two
    // calls that follow.
    EXPECT_EQ(ask_yes_no("", "Sure? ", 'y', ""), -1);
    EXPECT_EQ(t.presents(), 0);  // nothing drawn
    // The default may be given in upper case; Enter takes it, and the answer comes back in lower
    // case.
    EXPECT_EQ(ask_yes_no("Create the index?", "Go on? ", 'N', ""), 'n');
    EXPECT_EQ(ask_yes_no("Create the index?", "Go on? ", 'y', ""), 'y');
    const ScreenShot& s = t.snaps()[0];
    EXPECT_EQ(s.ch(centre_pos(0, 79, 23), 7), 0xDA);  // rows 7-11
    EXPECT_EQ(s.row(9).substr(centre_pos(0, 79, 23) + 3, 17), "Create the index?");
    EXPECT_EQ(s.row(24).substr(0, 7), "Go on? ");
    EXPECT_EQ(s.ch(6 + 8, 24), 0x10);  // NO by default: L + 8
    EXPECT_EQ(t.snaps()[1].ch(6 + 2, 24), 0x10);
}

// A tilde and a digit change the colour and take no column, so the first item is shown as
// P-Printer. The empty string ends the list.
const char* const kOutput[] = {"~3P~2-~1Printer", "~3S~2-~1Screen", ""};

TEST_F(DialogTest, ChoiceBox)
{
    ScriptTerminal& t = start("<Snap>P<Esc><Up><Snap><Esc>");
    status_show("hint");
    auto with_hint = cells();
    EXPECT_EQ(choice_box(2, 2, kOutput, "Output", nullptr), 1);
    const ScreenShot& s = t.snaps()[0];
    // The longest item has 9 characters, which makes the box 15 wide. With 2 as the first argument
    // the items are two rows apart and the box is 7 high; the last call passes 1, which puts them
    // in adjacent rows of a box 6 high.
    int col = centre_pos(0, 80, 15), row = centre_pos(0, 24, 7);
    EXPECT_EQ(s.ch(col, row), 0xD5);  // 15 x 7, frame style 2
    EXPECT_EQ(s.ch(col + 14, row + 6), 0xBE);
    EXPECT_EQ(s.row(row).substr(col + 2, 10), "> Output <");
    EXPECT_EQ(s.ch(col + 2, row + 4), 0x10);  // the pointer on "Screen"
    EXPECT_EQ(s.row(row + 4).substr(col + 3, 8), "S-Screen");
    EXPECT_EQ(s.attr(col + 3, row + 4), scheme_colour(SCHEME_FORM, 3));
    EXPECT_EQ(s.row(24).substr(0, 8), " \x18   \x19 -");
    // A first letter chooses at once and marks the line; the box stays
    // until it is closed.
    EXPECT_EQ(attr_at(col + 2, row + 2), scheme_colour(SCHEME_FORM, 2));
    choice_box_close();
    EXPECT_EQ(cells(), with_hint);

    // After Esc the box is removed by choice_box itself; the close call belongs to an answer that
    // chose an item.
    EXPECT_EQ(choice_box(2, 2, kOutput, "Output", nullptr), -1);  // Esc
    EXPECT_EQ(cells(), with_hint);
    // Up on the first item selects the last.
    EXPECT_EQ(choice_box(1, 1, kOutput, "Output", nullptr), -1);
    EXPECT_EQ(t.snaps()[1].ch(col + 2, centre_pos(0, 24, 6) + 3), 0x10);
}

TEST_F(DialogTest, AltMInAChoiceBoxEndsTheProgram)
{
    start("<Alt-M>");
    status_show("hint");
    auto with_hint = cells();
    try {
        // The end request is an exception, so the call must not return, and the box has to be
        // taken down while the exception passes through.
        choice_box(2, 1, kOutput, "Output", nullptr);
        FAIL() << "no end request";
    } catch (const EndRequest& e) {
        EXPECT_EQ(e.value, 100);
        EXPECT_EQ(e.signal, 0);
    }
    EXPECT_EQ(cells(), with_hint);
}

TEST_F(DialogTest, StatusStackHoldsThirty)
{
    start("");
    // One push more than the stack can hold: the last one must leave top at 29, the index of the
    // thirtieth entry.
    for (int i = 0; i < 31; ++i) {
        status_show(std::to_string(i).c_str());
        status_push();
    }
    EXPECT_EQ(status_stack.top, 29);
    status_show("top");
    // The pop beyond the last entry has to do nothing; top stays at -1 and the row keeps the text
    // of the first push.
    for (int i = 0; i < 31; ++i) status_pop();
    EXPECT_EQ(row_text(24, 0, 2), "0 ");  // the first push's row is back
    EXPECT_EQ(status_stack.top, -1);
}

TEST_F(DialogTest, StatusShowKeepsTheWriterAndBlanksTheRow)
{
    start("");
    status_show("a very long hint that fills the row up to its end, and more than that: it goes on");
    // A position and a colour that status_show does not use itself, so the checks below show that
    // it puts both back.
    scr_goto(5, 5);
    scr_set_attr(0x4E);
    status_show("~O F1 ~o Help");
    EXPECT_EQ(row_text(24, 0, 10), " F1  Help ");
    // The long hint had filled these columns, so the short one must clear the rest of the row.
    EXPECT_EQ(row_text(24, 70, 10), std::string(10, ' '));
    EXPECT_EQ(attr_at(1, 24), scheme_colour(SCHEME_STATUS, 6));
    EXPECT_EQ(scr_col(), 5);
    EXPECT_EQ(scr_attr(), 0x4E);
    EXPECT_EQ(ch_at(0, 0), 0xB0);  // nothing wrapped onto row 0
}

TEST_F(DialogTest, FatalFileErrorGivesTheScreenBackAndEndsWithSeven)
{
    ScriptTerminal& t = start("k");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The error text is taken from errno, so it is set directly before the call. ENOSPC is 28 on
    // Linux, the number expected below.
    errno = ENOSPC;
    try {
        fatal_file_error("Cannot Add Abrv!");
        FAIL() << "returned";
    } catch (const FatalExit& f) {
        // The end of the program arrives here as an exception that carries the exit code, which
        // lets the test go on and check the output.
        EXPECT_EQ(f.code, 7);
    }
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // errors never go to standard output
    EXPECT_NE(out.find("\n\nFile Error: Cannot Add Abrv!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nError Number: 28\nNo space left on device\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nPress Any Key To Continue.."), std::string::npos);
    EXPECT_TRUE(t.stopped());
    EXPECT_EQ(t.keys_left(), 0u);  // the key was waited for
}

}  // namespace

// The mouse in the key waits: the key names of the status row that a click
// presses, the wheel, VLM_MOUSE=0, and the dialogs' targets. (Its reports
// and key script names: keys_test.)
#include "screen/dialogs.h"
#include "screen/keyboard.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/window.h"
#include "session.h"
#include "support/screen_checks.h"

#include <vector>

namespace {

// Drives the mouse through scripted clicks and wheel turns and checks what the key waits and
// dialogs make of them. start() sets up the scripted terminal, and status_show then draws the row
// whose key names become targets. A click on such a name comes back as that key from get_key and
// get_event alike; other clicks reach only callers of get_event. The wheel, the yes/no questions,
// the message box and the choice box are tried on top of that.
int click(int col, int row)
{
    return mouse_key(MouseKind::press, col, row);
}

class MouseTest : public SessionTest {
protected:
    HelpTopicRecorder asked;
    MouseEnv env{nullptr};
};

// The names between ~O and ~o are the ones that can become click targets; the words after them are
// plain text.
const char* const kListHint =
    "~O \x18 ~o ~O \x19 ~o ~O PgDn ~o ~O PgUp ~o-Select ~O A ~o-Add ~O D ~o-Delete ~O ESC ~o-Exit ~O F1 ~o-Help";

TEST_F(MouseTest, TheKeyNamesOfTheStatusRowAreNotedWithTheirCells)
{
    start("");
    status_show(kListHint);
    // " ↑   ↓   PgDn   PgUp -Select  A -Add  D -Delete  ESC -Exit  F1 -Help"
    std::string row = row_text(24);
    struct Case {
        // The blanks around " A " and " D " are part of the search: a bare "D" would be found in
        // "PgDn" first. They are trimmed again below, so that only the name's own cells are
        // checked.
        const char* label;
        int key;
    } cases[] = {{"\x18", KEY_UP_CODE}, {"\x19", KEY_DOWN_CODE}, {"PgDn", KEY_PGDN}, {"PgUp", KEY_PGUP}, {" A ", 'A'},
                 {" D ", 'D'},          {"ESC", KEY_ESC_CODE},   {"F1", KEY_F1}};
    for (const auto& c : cases) {
        size_t at = row.find(c.label);
        ASSERT_NE(at, std::string::npos) << c.label;
        std::string label = c.label;
        size_t from = at + label.find_first_not_of(' '), to = at + label.find_last_not_of(' ');
        for (size_t col = from; col <= to; ++col) EXPECT_EQ(status_key_at(static_cast<int>(col)), c.key) << c.label;
        // The blank straight after a name still lies inside its ~O ~o pair, so the check looks two
        // columns past the last letter.
        EXPECT_EQ(status_key_at(static_cast<int>(to) + 2), 0) << "beside " << c.label;
    }
    EXPECT_EQ(status_key_at(static_cast<int>(row.find("Select"))), 0) << "a word that is no key";
    EXPECT_TRUE(status_shows_key(KEY_UP_CODE));
    EXPECT_FALSE(status_shows_key(KEY_F10));

    // Pushed and popped with the row; a name overwritten is no key.
    status_push();
    status_show("~O F10 ~o Finished  ~O First Letter ~o~2-~1Perform");
    EXPECT_EQ(status_key_at(2), KEY_F10);
    EXPECT_EQ(status_key_at(static_cast<int>(row_text(24).find("First"))), 0) << "no key of that name";
    EXPECT_FALSE(status_shows_key(KEY_UP_CODE));
    status_pop();
    EXPECT_EQ(status_key_at(1), KEY_UP_CODE);
    vid_goto(1, 24);
    // The 'x' replaces the arrow in column 1 without going through status_show, so the noted key
    // must be given up once its cell shows something else.
    vid_put('x', 0x07);
    EXPECT_EQ(status_key_at(1), 0);
    EXPECT_FALSE(status_shows_key(KEY_UP_CODE));
}

TEST_F(MouseTest, KeyNamesAndTheKeysTheyStandFor)
{
    struct Case {
        // In a label, 0x1a and 0x1b are the arrow glyphs of the code page, so "\x1b" is the left
        // arrow and not Esc, which is spelt "ESC". A label has to match whole: "F1x" and "F11" are
        // no keys, while "F" is the letter.
        std::string label;
        int key;
    } cases[] = {{"F1", KEY_F1},
                 {"F10", KEY_F10},
                 {"F11", 0},
                 {"F", 'F'},
                 {"ENTER", KEY_ENTER_CODE},
                 {"ESC", 27},
                 {"PgDn", KEY_PGDN},
                 {"\x1a", KEY_RIGHT_CODE},
                 {"\x1b", KEY_LEFT_CODE},
                 {"+", '+'},
                 {"M", 'M'},
                 {"First Letter", 0},
                 {"", 0},
                 {"F1x", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(status_key_of(reinterpret_cast<const uint8_t*>(c.label.data()), static_cast<int>(c.label.size())),
                  c.key)
            << c.label;
}

TEST_F(MouseTest, AClickOnAKeyNameIsThatKeyAndOtherClicksAreNothingToAKeyWait)
{
    // The status row: " ESC  Exit   F1  Help" (ESC in columns 1-3, F1 in 13-14).
    ScriptTerminal& t = start("<Click 2 24><Click 40 10><Click 8 24><Click 12 24><Click 13 24>k");
    status_show("~O ESC ~o Exit  ~O F1 ~o Help");
    EXPECT_TRUE(t.mouse_asked());
    EXPECT_EQ(get_key(1), KEY_ESC_CODE);
    EXPECT_EQ(get_key(1), KEY_F1) << "the click on the screen and on a word were nothing";
    EXPECT_EQ(get_key(1), 'k');
}

TEST_F(MouseTest, ScreensThatTakeTheMouseGetItsEvents)
{
    start("<Click 40 10><Click 2 24><WheelUp 5 5><Click 8 24>");
    status_show("~O ESC ~o Exit");
    // Unlike get_key, get_event hands on what hits no key name: the click on the screen, the wheel
    // turn, and at the end the click on the word "Exit".
    EXPECT_EQ(get_event(1), click(40, 10));
    EXPECT_EQ(get_event(1), KEY_ESC_CODE) << "the status row's keys first";
    EXPECT_EQ(get_event(1), mouse_key(MouseKind::wheel_up, 5, 5));
    EXPECT_EQ(get_event(1), click(8, 24));
}

TEST_F(MouseTest, TheWheelPressesUpAndDownWhereTheStatusRowShowsThem)
{
    start("<WheelDown 10 10><WheelUp 70 3>x<WheelDown 10 10>y");
    status_show(kListHint);
    std::vector<int> keys;
    // One turn of the wheel counts as three key presses, so the two turns and the 'x' make 3 + 3 +
    // 1 = 7 keys.
    for (int i = 0; i < 7; ++i) keys.push_back(get_key(1));
    EXPECT_EQ(keys, (std::vector<int>{KEY_DOWN_CODE, KEY_DOWN_CODE, KEY_DOWN_CODE, KEY_UP_CODE, KEY_UP_CODE,
                                      KEY_UP_CODE, 'x'}));
    // The second WheelDown is still unread in the script, so it meets this new row, which has no
    // arrows.
    status_show("~O F10 ~o Finished  ~O ESC ~o Exit");
    EXPECT_EQ(get_key(1), 'y') << "a form shows no arrows: the wheel is nothing there";
}

TEST_F(MouseTest, VlmMouseZeroTurnsTheMouseOff)
{
    // Has to stand before start(), because whether the terminal is asked for the mouse is settled
    // by the time start() returns.
    MouseEnv off("0");
    ScriptTerminal& t = start("<Click 2 24><WheelDown 10 10><Click 40 10>k<Click 2 24>");
    EXPECT_FALSE(t.mouse_asked()) << "the terminal is not asked for the mouse";
    status_show("~O ESC ~o Exit  ~O \x18 ~o ~O \x19 ~o");
    EXPECT_EQ(get_event(1), 'k');
    // One click on ESC is still in the script here, and it must not come out as a key.
    EXPECT_EQ(get_key(0), 0) << "a report that comes anyway is nothing";
}

TEST_F(MouseTest, OtherValuesOfVlmMouseLeaveItOn)
{
    MouseEnv on("1");
    ScriptTerminal& t = start("<Click 2 24>");
    EXPECT_TRUE(t.mouse_asked());
    status_show("~O ESC ~o Exit");
    EXPECT_EQ(get_key(1), KEY_ESC_CODE);
}

// The question is 47 characters long. YES begins two columns after it, at 49, and NO eight columns
// after it, at 55; the seven characters of "Go on? " give 9 and 15 in the same way.
const char* const kErase = "WARNING: This Will Erase This Entry, Continue? ";

// confirm_line: "YES" in columns 49-51 and "NO" in 55-56 of row 24.
TEST_F(MouseTest, AClickOnYesOrNoAnswers)
{
    // The first question takes the click at 55, the second Right and the click at 50. The third
    // passes over 52 and 30 and ends at 56, which leaves the click at 10 for the boxed question.
    ScriptTerminal& t = start("<Click 55 24><Right><Click 50 24><Click 52 24><Click 30 24><Click 56 24><Click 10 24>");
    status_show("~O ESC ~o Exit");
    EXPECT_EQ(confirm_line(kErase, "erase"), 'n');
    EXPECT_EQ(confirm_line(kErase, "erase"), 'y') << "YES answers whichever word is pointed at";
    EXPECT_EQ(confirm_line(kErase, "erase"), 'n') << "beside YES and on the question nothing";
    EXPECT_EQ(status_key_at(2), KEY_ESC_CODE) << "the hint's keys are back with the row";
    // The boxed question: "Go on? " from column 0, YES at 9-11, NO at 15-16.
    EXPECT_EQ(ask_yes_no("Create the index?", "Go on? ", 'n', ""), 'y');
    EXPECT_EQ(t.keys_left(), 0u);
}

TEST_F(MouseTest, AClickOnEnterClosesTheMessageBox)
{
    // "Press  ENTER  - To Continue": ENTER in columns 7-11.
    ScriptTerminal& t = start("<Click 40 11><Click 3 24><Snap><Click 9 24>");
    msg_box("Abbreviation Already Exists!", nullptr);
    EXPECT_EQ(t.keys_left(), 0u);
    EXPECT_TRUE(shows(t.snaps()[0], "Abbreviation Already Exists!")) << "the other clicks left it standing";
}

const char* const kOutput[] = {"~3P~2-~1Printer", "~3S~2-~1Screen", ""};

TEST_F(MouseTest, AClickOnAChoiceChoosesItAndTheWheelMoves)
{
    // 15 x 7 at (32, 8): Printer on row 10, Screen on row 12, columns 33-45.
    int col = centre_pos(0, 80, 15), row = centre_pos(0, 24, 7);
    // The first box takes the click on Printer, the second the wheel up, the snapshot and Enter.
    // The third gets a click on row 11, between the two choices, one in the corner, then the wheel
    // down and Enter.
    ScriptTerminal& t = start("<Click " + std::to_string(col + 5) + " " + std::to_string(row + 2) +
                              "><WheelUp 1 1><Snap><Enter>" + "<Click " + std::to_string(col + 5) + " " +
                              std::to_string(row + 3) + "><Click 0 0><WheelDown 1 1><Enter>");
    // The second argument is the choice the box opens on. It is Screen here, so the answer 1 can
    // only come from the click on Printer.
    EXPECT_EQ(choice_box(2, 2, kOutput, "Output", nullptr), 1);
    choice_box_close();
    EXPECT_EQ(choice_box(2, 2, kOutput, "Output", nullptr), 1) << "the wheel moved up from Screen";
    // The pointer glyph 0x10 stands on Printer's row when the snapshot is taken, so the wheel had
    // moved the highlight before Enter was pressed.
    EXPECT_EQ(t.snaps()[0].ch(col + 2, row + 2), 0x10);
    choice_box_close();
    EXPECT_EQ(choice_box(2, 1, kOutput, "Output", nullptr), 2) << "between the rows and off the box nothing";
    choice_box_close();
}

}  // namespace

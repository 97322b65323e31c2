// The standard dialogs.
#include "screen/dialogs.h"

#include "screen/end_request.h"
#include "screen/help_hook.h"
#include "screen/keyboard.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/video.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts questions, messages and choices on the screen and holds control until a key settles them,
// except for busy_box, which returns at once. The text boxes open a window through open_text_box,
// and the two yes/no questions share yes_no_row, which draws the row, and yes_no_keys, which loops
// on get_key. choice_box saves the cells it covers in dialogs.choice, reads get_event so that it
// sees the mouse, and leaves its box up after a choice until choice_box_close. Status row pushes
// are paired with pops, for busy_box and choice_box across two calls.
constexpr uint8_t kPointer = 0x10;

// The choice box: not on the window stack, one at a time.
struct ChoiceArea {
    int col = 0, row = 0, width = 0, height = 0;
    WriterContext writer;  // given back when the box closes
    std::vector<Cell> cells;
    bool open = false;
};

// What must outlive a call: busy_box and choice_box can return with their box still up, and the
// closing call finds it here.
struct DialogState {
    ChoiceArea choice;
    int busy_handle = 0;
};

DialogState dialogs;

// Kept outside DialogState, so dialogs_reset does not remove the installed viewer.
HelpFn help_fn = nullptr;

void put_cell(int col, int row, uint8_t ch, uint8_t attr)
{
    vid_goto(col, row);
    vid_put(ch, attr);
}

// Row 24 blank in the current colour, the question from column 0 and
// "YES" and "NO" behind it; returns L, the column of its last character.
int yes_no_row(const char* question)
{
    scr_goto(0, STATUS_ROW);
    vid_goto(0, STATUS_ROW);
    vid_put_run(' ', static_cast<uint8_t>(scr_attr()), SCREEN_COLS);
    scr_puts(question);
    // The writer stands one past the question, so last is the question's final column. For "Quit?"
    // it stands at 5 and last is 4: YES fills columns 7 to 9, NO fills 13 and 14, and the pointer
    // goes to 6 or 12.
    int last = scr_col() - 1;
    scr_puts("~2  YES   NO ");
    // A click on YES or NO answers as Y or N.
    status_keys_clear();
    status_key_add(last + 3, 3, 'y');
    status_key_add(last + 9, 2, 'n');
    return last;
}

// The pointer before YES (column L + 2) or NO (L + 8) until an answer.
int yes_no_keys(int last, bool yes, const char* help)
{
    for (;;) {
        int col = last + (yes ? 2 : 8);
        put_cell(col, STATUS_ROW, kPointer, scheme_colour(SCHEME_STATUS, 3));
        int key = get_key(1);
        // Wiped after every key, whatever it was, so that Left or Right leaves no second pointer
        // behind when the loop draws it at the other word.
        put_cell(col, STATUS_ROW, ' ', scheme_colour(SCHEME_STATUS, 2));
        switch (key) {
        case KEY_ENTER_CODE: return yes ? 'y' : 'n';
        case 'y':
        case 'Y': return 'y';
        case 'n':
        case 'N': return 'n';
        case KEY_F1:
            // An empty topic counts as none here, as ask_yes_no passes its help on unchecked.
            if (help && *help) screen_help(help);
            break;
        case KEY_LEFT_CODE:
        case KEY_RIGHT_CODE: yes = !yes; break;
        default: break;
        }
    }
}

// Steps shared by the message, busy and yes/no boxes: the box and its text.
int open_text_box(const char* text, int row)
{
    // The byte length plus 6, so an 11-character text gives a box 17 wide. The caller owns the
    // returned handle and must close it.
    int width = static_cast<int>(std::strlen(text)) + 6;
    int handle = win_open(centre_pos(0, 79, width), row, width, 5, SCHEME_FORM, 0);
    scr_puts("~1~c~n  ");
    scr_puts(text);
    return handle;
}

// A mouse event in the choice box as the key it stands for: a click on an
// item's row is that item's choice (sel set, Enter), the wheel Up or Down;
// 0 for anything else.
int choice_mouse_key(int key, int n, int spacing, int width, int& sel)
{
    MouseEvent e = mouse_event(key);
    if (e.kind == MouseKind::wheel_up) return KEY_UP_CODE;
    if (e.kind == MouseKind::wheel_down) return KEY_DOWN_CODE;
    int left = scr_area().left, top = scr_area().top;
    // Clicks count across the width - 2 columns from left. With spacing 2 the rows between items
    // match nothing, give 0 and leave sel as it was.
    if (e.col < left || e.col >= left + width - 2) return 0;
    for (int i = 0; i < n; ++i) {
        if (e.row == top + 1 + i * spacing) {
            sel = i;
            return KEY_ENTER_CODE;
        }
    }
    return 0;
}

// The first letter of a choice item as stored: markup codes not skipped.
int first_letter(const char* item)
{
    for (const char* p = item; *p; ++p)
        if (std::isalpha(static_cast<unsigned char>(*p))) return std::tolower(static_cast<unsigned char>(*p));
    return 0;
}

}  // namespace

void help_hook_set(HelpFn fn)
{
    help_fn = fn;
}

void screen_help(const char* topic)
{
    if (topic && help_fn) help_fn(topic);
}

void dialogs_reset()
{
    dialogs = DialogState{};
}

int confirm_line(const char* question, const char* help)
{
    status_push();
    int answer;
    {
        // The inner block ends the life of saved before status_pop runs.
        WriterSave saved;
        scr_set_scheme(SCHEME_STATUS);
        scr_puts("~1");
        int last = yes_no_row(question);
        answer = yes_no_keys(last, true, help);
    }
    status_pop();
    return answer;
}

void msg_box(const char* text, const char* help)
{
    int handle = open_text_box(text, 9);
    status_push();
    status_show(help ? "Press ~O ENTER ~o ~2-~1 To Continue Or ~O F1 ~o~2 - ~1Help"
                     : "Press ~O ENTER ~o ~2-~1 To Continue");
    for (;;) {
        int key = get_key(1);
        if (key == KEY_ENTER_CODE) break;
        if (key == KEY_F1 && help) screen_help(help);
    }
    win_close(handle);
    status_pop();
}

void busy_box(const char* text, const char* status, int show)
{
    if (show) {
        // One handle is kept, so an opened box must be closed before the next one opens.
        dialogs.busy_handle = open_text_box(text, 9);
        status_push();
        status_show(status);
        // No key wait follows that would present the screen, so it is done here.
        vid_present();  // shown before the work starts
    } else {
        win_close(dialogs.busy_handle);
        status_pop();
    }
}

int ask_yes_no(const char* text, const char* question, int default_answer, const char* help)
{
    int def = std::tolower(default_answer);
    // Tested before anything is pushed or opened, so this return has nothing to undo.
    if (!text || !*text) return -1;
    status_push();
    int handle = open_text_box(text, 7);
    int answer;
    {
        WriterSave saved;
        scr_puts("~1");
        int last = yes_no_row(question);
        // Only 'y' or 'Y' as the default starts the pointer on YES; any other value starts it on
        // NO.
        answer = yes_no_keys(last, def == 'y', help);
    }
    win_close(handle);
    status_pop();
    return answer;
}

int choice_box(int spacing, int initial, const char* const* items, const char* title, const char* help)
{
    int n = 0, w = 0;
    // The list ends at a null pointer or an empty text, and w becomes the widest item's text
    // length.
    for (; items[n] && items[n][0]; ++n) w = std::max(w, scr_textlen(items[n]));
    int width = w + 6;
    // Three items take 7 rows with spacing 1 and 9 with spacing 2.
    int height = spacing == 2 ? n * spacing + 3 : n * spacing + 4;
    ChoiceArea& c = dialogs.choice;
    c.col = centre_pos(0, 80, width);
    c.row = centre_pos(0, 24, height);
    c.width = width + 2;
    c.height = height + 1;
    // Taken before the scheme and the frame change the writer, so that closing gives the caller's
    // settings back.
    c.writer = writer_context();
    // The saved area is two columns wider and one row taller than the frame: a widest item of 10
    // gives a frame of 16 and 18 saved columns.
    c.cells.assign(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), 0);
    vid_save(c.col, c.row, c.width, c.height, c.cells.data());
    c.open = true;

    scr_set_scheme(SCHEME_FORM);
    win_frame(c.col, c.row, width, height, 0, 1, 2);
    char buf[160];
    std::snprintf(buf, sizeof buf, "~0>~2 %s ~0<", title);
    win_title(buf, 0, 0);
    scr_puts("~1~c");
    // initial counts from 1, so 3 starts at index 2; a value out of range starts at the first
    // item.
    int sel = initial >= 1 && initial <= n ? initial - 1 : 0;
    status_push();
    status_show(help ? "~O \x18 ~o ~O \x19 ~o~2-~1Select  ~O ENTER ~o Or ~O First Letter ~o~2-~1Perform  ~O ESC "
                       "~o~2-~1Exit  ~O F1 ~o~2-~1Help"
                     : "~O \x18 ~o ~O \x19 ~o~2-~1Select  ~O ENTER ~o Or ~O First Letter ~o~2-~1Perform  ~O ESC "
                       "~o~2-~1Exit");
    scr_puts("~1~h");
    int left = scr_area().left, top = scr_area().top;
    for (int i = 0; i < n; ++i) {
        scr_goto(left, top + 1 + i * spacing);
        scr_puts("  ");
        scr_puts(items[i]);
    }
    for (;;) {
        int r = top + 1 + sel * spacing;
        scr_goto(left + 1, r);
        scr_puts("~3\x10");
        attr_bar(left + 2, r, static_cast<uint8_t>(scr_attr()), w, 0);
        int key = get_event(1);
        // The mark is taken off at the old row before the key is acted on, because sel may change
        // below.
        scr_goto(left + 1, r);
        scr_puts("~0 ");
        attr_bar(left + 2, r, static_cast<uint8_t>(scr_attr()), w, 1);
        // Translated before the letter test, so a click goes on as Enter with sel already set, and
        // a click elsewhere becomes 0 and just redraws.
        if (is_mouse_key(key)) key = choice_mouse_key(key, n, spacing, width, sel);
        if (key >= 33 && key <= 126) {
            int letter = std::tolower(key);
            int found = -1;
            // The first match from the top wins, so of two items with the same first letter the
            // later one needs the arrows or a click. Digits and punctuation match nothing.
            for (int i = 0; i < n && found < 0; ++i)
                if (first_letter(items[i]) == letter) found = i;
            if (found < 0) continue;
            sel = found;
            key = KEY_ENTER_CODE;
        }
        switch (key) {
        case KEY_UP_CODE: sel = sel == 0 ? n - 1 : sel - 1; break;
        case KEY_DOWN_CODE: sel = sel == n - 1 ? 0 : sel + 1; break;
        case KEY_F1:
            if (help) screen_help(help);
            break;
        case KEY_ALT_M:  // ends the program from any choice box
            // Closed first because end_request throws and does not come back; control never runs
            // on into the Esc case.
            choice_box_close();
            end_request(END_ALT_M);
        case KEY_ESC_CODE: choice_box_close(); return -1;
        case KEY_ENTER_CODE:
            // Worked out again, since a letter or a click may have moved sel after r was set.
            r = top + 1 + sel * spacing;
            scr_goto(left + 1, r);
            scr_puts("~2");
            attr_bar(left + 1, r, static_cast<uint8_t>(scr_attr()), w, 0);
            // The box, its saved cells and the pushed status row stay; the caller must call
            // choice_box_close.
            return sel + 1;
        default: break;
        }
    }
}

void choice_box_close()
{
    ChoiceArea& c = dialogs.choice;
    // Makes a second call harmless, such as one after Esc has already closed the box, and keeps
    // status_pop matched to the one push.
    if (!c.open) return;
    vid_restore(c.col, c.row, c.width, c.height, c.cells.data());
    writer_set_context(c.writer);
    c.open = false;
    status_pop();
}

void fatal_file_error(const char* text)
{
    // Read before screen_restore, whose terminal calls may change errno. A nonzero db_errno takes
    // precedence.
    int err = db_errno() ? db_errno() : errno;
    // Kept because screen_restore sets keyboard.term to null and the key wait below still needs
    // the terminal.
    Terminal* term = keyboard.term;
    screen_restore();
    // An error report: on standard error, with the reason in words.
    std::fprintf(stderr, "\n\nFile Error: %s\n", text);
    std::fprintf(stderr, "\nError Number: %d", err);
    if (err) std::fprintf(stderr, "\n%s", std::strerror(err));
    std::fprintf(stderr, "\nPress Any Key To Continue..");
    std::fflush(stderr);
    if (term) term->wait_key_after_stop();
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    throw FatalExit{EXIT_FAILED};
}

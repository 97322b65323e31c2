// The form driver.
#include "forms/form.h"

#include "screen/keys.h"

// Runs a table of fields as one form. form_edit builds the list of keys that end a field's edit,
// calls field_edit on the current field and turns the key it returns into a move or a result. The
// current index is shared through forms.form_field: it is set before each edit and read back
// after, so a field handler can jump to another field.
FormState forms;

namespace {

// These keys end a field's edit in every form; the caller's exit keys are added behind them.
constexpr int kNavigation[] = {KEY_ESC_CODE,  KEY_ENTER_CODE, KEY_UP_CODE,    KEY_DOWN_CODE,     KEY_TAB_CODE,
                               KEY_SHIFT_TAB, KEY_LEFT_CODE,  KEY_RIGHT_CODE, KEY_BACKSPACE_CODE};

}  // namespace

void forms_reset()
{
    forms = FormState{};
}

void form_show(const FormField* table, int count)
{
    for (int i = 0; i < count; ++i) field_show(table[i]);
}

int form_edit(const FormField* table, int start, int count, const int* exit_keys)
{
    int keys[sizeof kNavigation / sizeof kNavigation[0] + FORM_EXIT_KEYS + 1];
    int n = 0;
    for (int k : kNavigation) keys[n++] = k;
    // A null exit_keys adds nothing, and keys past FORM_EXIT_KEYS are ignored, which keeps the 0
    // within the array.
    for (int i = 0; exit_keys && exit_keys[i] && i < FORM_EXIT_KEYS; ++i) keys[n++] = exit_keys[i];
    keys[n] = 0;

    // Put back on every return, so a form run from inside a field handler leaves the outer form on
    // its own field.
    int16_t outer = forms.form_field;
    int cur = start >= 0 && start < count ? start : 0;
    form_show(table, count);
    auto done = [&](int result) {
        forms.form_field = outer;
        return result;
    };
    for (;;) {
        forms.form_field = static_cast<int16_t>(cur);
        int key = field_edit(table[cur], keys);
        cur = forms.form_field;
        // A handler may have set an index outside the table.
        if (cur < 0 || cur >= count) cur = 0;
        if (key == KEY_ENTER_CODE) {
            if (count == 1) return done(13);
            key = KEY_DOWN_CODE;
        }
        switch (key) {
        case KEY_TAB_CODE:
        case KEY_RIGHT_CODE:
        case KEY_DOWN_CODE: {
            // A one-field form does not finish here: (0 + 1) % 1 is 0, so the same field is edited
            // again.
            if (count >= 2 && cur == count - 1) return done(13);
            int next = -1;
            // Tab and Right prefer a later field on the same row; Down takes the next table entry.
            if (key != KEY_DOWN_CODE)
                for (int i = cur + 1; i < count && next < 0; ++i)
                    if (table[i].row == table[cur].row) next = i;
            cur = next >= 0 ? next : (cur + 1) % count;
            break;
        }
        case KEY_UP_CODE:
        case KEY_SHIFT_TAB:
        case KEY_LEFT_CODE:
        case KEY_BACKSPACE_CODE: {
            if (count < 2) break;
            int prev = -1;
            if (key != KEY_UP_CODE)
                for (int i = cur - 1; i >= 0 && prev < 0; --i)
                    if (table[i].row == table[cur].row) prev = i;
            // Wraps at the top: from field 0 of 5, Up goes to field 4.
            cur = prev >= 0 ? prev : (cur == 0 ? count - 1 : cur - 1);
            break;
        }
        case KEY_ESC_CODE: return done(-1);
        default: return done(key);
        }
    }
}

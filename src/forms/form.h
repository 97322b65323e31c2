// Forms: a field table and its exit keys; form_edit moves from field to
// field until a key ends the form.
#pragma once

#include "forms/field.h"

inline constexpr int FORM_EXIT_KEYS = 12;

struct FormState {
    int16_t form_field = 0;  // the field being edited; handlers may change it
};

extern FormState forms;

void form_show(const FormField* fields, int count);
// 13 when the form was finished (Enter, Tab, Right or Down on the last
// field; Enter in a one-field form), -1 for Esc, or the exit key or handler
// key that ended it. exit_keys ends with 0.
int form_edit(const FormField* fields, int start, int count, const int* exit_keys);

// The same on a whole table, its count taken from the table.
template <int N>
void form_show(const FormField (&table)[N])
{
    form_show(table, N);
}
template <int N>
int form_edit(const FormField (&table)[N], int start, const int* exit_keys)
{
    return form_edit(table, start, N, exit_keys);
}

void forms_reset();

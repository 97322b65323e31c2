// The Abbreviation List over FABRV.DAT, the field handler of the set
// form's abbreviation and name fields, and the Add New Abbreviation form.
#pragma once

#include "forms/field.h"

// Esc (27) when nothing was chosen; otherwise cur_set holds the chosen
// abbreviation and name, and the result is F10 (324) for Enter, or Left or
// Right when the list was left with them.
int abbrev_list(const FormField& field, const int* keys);
// 1 when an abbreviation was added, 0 when not.
int abbrev_add();
// The abbreviation field of Add New Abbreviation: only characters that can
// stand in a file name are taken (a blank becomes "_" when stored).
int abbrev_code_field(const FormField& field, const int* keys);

// The field tables of the catalogue forms, as constant data: each field
// points straight into the working records of catalog/catalog.h.
#pragma once

#include "forms/form.h"

// Add New Abbreviation: the abbreviation and the company name.
extern const FormField abbrev_form[2];
// Add New Card: number, type, player, class, three prices, three quantities.
extern const FormField card_add_form[10];
// Change Card: number and type shown only, then the eight edited fields.
extern const FormField card_change_shown[2];
extern const FormField card_change_form[8];
// Goto Card: the card number.
extern const FormField card_goto_form[1];

// Exit keys: Enter, Esc, F10 for the entry forms; Enter, F10 for Goto Card.
extern const int entry_form_keys[4];
extern const int goto_form_keys[3];

inline constexpr const char* ENTRY_FORM_HINT = "~O F10 ~o Finished   ~O ESC ~o Exit Without Adding ~O F1 ~o Help";
inline constexpr const char* SHORT_FORM_HINT = "~O F10 ~o Finished  ~O F1 ~o Help";

// Opens the centred window of a form (41 x 7 unless told) with its title,
// its labels and the hint; status_push first. Returns the window handle.
int open_entry_form(const char* title, const char* labels, int width = 41, int height = 7,
                    const char* hint = ENTRY_FORM_HINT);

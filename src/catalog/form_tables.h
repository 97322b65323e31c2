// The field tables of the catalogue forms, as constant data: each field
// points straight into the working records of catalog/catalog.h.
#pragma once

#include "forms/form.h"
#include "screen/keys.h"

// Add New Abbreviation: the abbreviation and the company name.
extern const FormField abbrev_form[2];
// Add New Card: number, type, player, class, three prices, three quantities.
extern const FormField card_add_form[10];
// Change Card: number and type shown only, then the eight edited fields.
extern const FormField card_change_shown[2];
extern const FormField card_change_form[8];
// Goto Card: the card number.
extern const FormField card_goto_form[1];
// Card Details: number, type and player shown only, then the ten details.
extern const FormField details_shown[3];
extern const FormField details_form[11];
// The fields of details_form that hold the purchase date and the two prices.
inline constexpr int DETAILS_DAY_FIELD = 6;
inline constexpr int DETAILS_PAID_FIELD = 7;
inline constexpr int DETAILS_GRADED_FIELD = 8;

// Exit keys: Enter, Esc, F10 for the entry forms; Enter, F10 for Goto Card;
// the entry form keys and F2 (the Details form) for the card forms.
extern const int entry_form_keys[4];
extern const int goto_form_keys[3];
extern const int card_form_keys[5];
inline constexpr int KEY_DETAILS = KEY_F1 + 1;  // F2

inline constexpr const char* ENTRY_FORM_HINT = "~O F10 ~o Finished   ~O ESC ~o Exit Without Adding ~O F1 ~o Help";
inline constexpr const char* CARD_FORM_HINT =
    "~O F10 ~o Finished   ~O ESC ~o Exit Without Adding ~O F2 ~o Details ~O F1 ~o Help";
inline constexpr const char* DETAILS_FORM_HINT = "~O F10 ~o Finished   ~O ESC ~o Exit Without Changing ~O F1 ~o Help";
inline constexpr const char* SHORT_FORM_HINT = "~O F10 ~o Finished  ~O F1 ~o Help";

// Opens the centred window of a form (41 x 7 unless told) with its title,
// its labels and the hint; status_push first. Returns the window handle.
int open_entry_form(const char* title, const char* labels, int width = 41, int height = 7,
                    const char* hint = ENTRY_FORM_HINT);

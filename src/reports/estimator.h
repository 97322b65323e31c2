// CARDS / Estimates: the book value of a chosen handful of cards.
#pragma once

#include "forms/field.h"

#include <cstddef>

inline constexpr size_t ESTIMATE_ENTRIES = 200;
// The set field: year, a blank and the 25 characters of the name; 30 so
// that a four-digit year leaves the whole name.
inline constexpr size_t ESTIMATE_SET_TEXT = 30;

// The form's condition letter and set text, kept for the run.
struct EstimatorState {
    char condition[2] = {'M', 0};
    char set_text[ESTIMATE_SET_TEXT + 1] = {};
};

extern EstimatorState estimator;
extern const FormField estimate_form[4];

void card_estimator();
// The set field's handler: the set list; Enter with the set chosen, Esc when not.
int estimate_pick_set(const FormField& field, const int* keys);

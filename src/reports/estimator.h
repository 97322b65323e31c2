// CARDS / Estimates: the book value of a chosen handful of cards.
#pragma once

#include "forms/field.h"

#include <cstddef>

inline constexpr size_t ESTIMATE_ENTRIES = 200;

// The form's condition letter and set text, kept for the run.
struct EstimatorState {
    char condition[2] = {'M', 0};
    char set_text[29] = {};
};

extern EstimatorState estimator;
extern const FormField estimate_form[4];

void card_estimator();
// The set field's handler: the set list; Enter with the set chosen, Esc when not.
int estimate_pick_set(const FormField& field, const int* keys);

// The reports of the REPORTS menu: set list and rookies, the inventory in
// its four variants, the player lookup, the needed cards, and the top ten.
#pragma once

#include <cstdint>

void report_card_set();
void report_rookies();
void report_inventory();
void report_player();
void report_needed();
void top_ten();

// 0 when a player name (25 characters) matches the pattern.
int name_match(const char* pattern, const char* name, int n);

// The inventory totals block.
void inv_totals(int32_t q_mint, int32_t q_near, int32_t q_good, double v_mint, double v_near, double v_good);

// The forms' values, kept from one use to the next during a run.
// Years are year bytes (year - 1900); a blank sport letter means every sport.
struct ReportForms {
    bool inv_used = false;  // the range form was set on its first use
    uint8_t inv_start = 0;
    uint8_t inv_end = 0;
    char inv_sport = 0;
    bool pl_used = false;
    uint8_t pl_start = 0;
    uint8_t pl_end = 0;
    char pl_sport = 0;
    char pl_pattern[26] = {};
};

extern ReportForms report_forms;

void reports_reset();

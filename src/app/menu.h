// The pull-down menu bar on row 0 and the loop that runs it.
#pragma once

#include <cstdint>

using MenuHandler = void (*)();

struct MenuItem {
    int16_t hot_key;    // lower-case letter that runs the item
    const char* label;  // with the blanks that make the bar span the window
    bool close_first;   // close the pull-down before the handler runs
    bool enabled;
    const char* help_topic;  // may be null
    MenuHandler handler;
};

inline constexpr int MENU_ITEMS = 15;

struct Menu {
    int16_t title_col, title_row;
    int16_t pull_col, pull_row;
    int16_t item_width;
    int16_t item_count;
    int16_t hot_key;  // the Alt key that pulls this menu down
    const char* title;
    MenuItem items[MENU_ITEMS];
};

struct MenuState {
    const Menu* table = nullptr;
    int count = 0;
    int help_key = 0;
    int style = 1;
};

extern MenuState menus;

// Stores the table and writes every title on the bar in the title colour.
void menu_init(const Menu* table, int count, int help_key, int style);
// Runs the bar with menu m pulled down until Esc; returns the open menu.
int menu_run(int m);

// The program's four menus.
extern const Menu program_menus[4];

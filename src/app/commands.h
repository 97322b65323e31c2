// The commands of the menu items. Each opens its own screens and leaves the
// screen, status row and writer as it found them.
#pragma once

// OPTIONS / Quit Program: raises the end request END_QUIT.
[[noreturn]] void quit_program();

void cmd_instructions();
void cmd_update_info();
void cmd_simple_gospel();
void cmd_card_inventory();
void cmd_estimates();
void cmd_index_disk();
void cmd_print_card_set();
void cmd_print_rookies();
void cmd_inventory_list();
void cmd_needed_cards();
void cmd_top_ten();
void cmd_find_player();
void cmd_change_disk();

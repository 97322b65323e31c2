// The program's menu table: four menus, every item enabled.
#include "app/commands.h"
#include "app/menu.h"
#include "help/topics.h"
#include "screen/keys.h"

const Menu program_menus[4] = {
    {1, 0, 0, 1, 17, 3, alt_key('I'), "INFO",
     {
         {'i', " I Instructions  ", false, true, TOPIC_INFOMENU, cmd_instructions},
         {'u', " U Update Info   ", false, true, TOPIC_INFOMENU, cmd_update_info},
         {'g', " G Simple Gospel ", false, true, TOPIC_INFOMENU, cmd_simple_gospel},
     }},
    {7, 0, 6, 1, 24, 3, alt_key('C'), "CARDS",
     {
         {'c', " C Card Inventory       ", false, true, TOPIC_CARDMENU, cmd_card_inventory},
         {'e', " E Estimates            ", false, true, TOPIC_CARDMENU, cmd_estimates},
         {'i', " I Index Disk           ", false, true, TOPIC_CARDMENU, cmd_index_disk},
     }},
    {14, 0, 13, 1, 22, 6, alt_key('R'), "REPORTS",
     {
         {'p', " P Print A Card Set   ", false, true, TOPIC_RPTMENU, cmd_print_card_set},
         {'r', " R Print Rookie Cards ", false, true, TOPIC_RPTMENU, cmd_print_rookies},
         {'i', " I Inventory List     ", false, true, TOPIC_RPTMENU, cmd_inventory_list},
         {'n', " N Needed Cards       ", false, true, TOPIC_RPTMENU, cmd_needed_cards},
         {'t', " T Top Ten            ", false, true, TOPIC_CARDMENU, cmd_top_ten},
         {'f', " F Find Player Report ", false, true, TOPIC_RPTMENU, cmd_find_player},
     }},
    {23, 0, 22, 1, 17, 2, alt_key('O'), "OPTIONS",
     {
         {'q', " Q Quit Program  ", true, true, TOPIC_OPTIONS, quit_program},
         {'c', " C Change Disk   ", false, true, TOPIC_OPTIONS, cmd_change_disk},
     }},
};

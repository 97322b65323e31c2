// The program's menu table: four menus, every item enabled, each item
// naming the screen it runs.
#include "app/commands.h"
#include "app/menu.h"
#include "catalog/price_dir.h"
#include "catalog/set_list.h"
#include "help/topics.h"
#include "help/viewer.h"
#include "reports/estimator.h"
#include "reports/reports.h"
#include "screen/keys.h"

// clang-format off
const Menu program_menus[4] = {
    {1, 0, 0, 1, 17, 3, alt_key('I'), "INFO",
     {
         {'i', " I Instructions  ", false, true, TOPIC_INFOMENU, [] { doc_view("INSTRUCT.shr"); }},
         {'u', " U Update Info   ", false, true, TOPIC_INFOMENU, [] { doc_view("UPGRADE.shr"); }},
         {'g', " G Simple Gospel ", false, true, TOPIC_INFOMENU, text_view},
     }},
    {7, 0, 6, 1, 24, 3, alt_key('C'), "CARDS",
     {
         {'c', " C Card Inventory       ", false, true, TOPIC_CARDMENU, card_inventory},
         {'e', " E Estimates            ", false, true, TOPIC_CARDMENU, card_estimator},
         {'i', " I Index Disk           ", false, true, TOPIC_CARDMENU, reindex_directory},
     }},
    {14, 0, 13, 1, 22, 6, alt_key('R'), "REPORTS",
     {
         {'p', " P Print A Card Set   ", false, true, TOPIC_RPTMENU, report_card_set},
         {'r', " R Print Rookie Cards ", false, true, TOPIC_RPTMENU, report_rookies},
         {'i', " I Inventory List     ", false, true, TOPIC_RPTMENU, report_inventory},
         {'n', " N Needed Cards       ", false, true, TOPIC_RPTMENU, report_needed},
         {'t', " T Top Ten            ", false, true, TOPIC_CARDMENU, top_ten},
         {'f', " F Find Player Report ", false, true, TOPIC_RPTMENU, report_player},
     }},
    {23, 0, 22, 1, 17, 2, alt_key('O'), "OPTIONS",
     {
         {'q', " Q Quit Program  ", true, true, TOPIC_OPTIONS, quit_program},
         {'c', " C Change Disk   ", false, true, TOPIC_OPTIONS, [] { change_disk(); }},
     }},
};
// clang-format on

// The menu commands.
#include "app/commands.h"

#include "catalog/price_dir.h"
#include "catalog/set_list.h"
#include "help/viewer.h"
#include "reports/estimator.h"
#include "reports/reports.h"
#include "screen/end_request.h"

void quit_program()
{
    end_request(END_QUIT);
}

void cmd_instructions()
{
    doc_view("INSTRUCT.shr");
}

void cmd_update_info()
{
    doc_view("UPGRADE.shr");
}

void cmd_simple_gospel()
{
    text_view();
}
// The catalogue screens.
void cmd_card_inventory()
{
    card_inventory();
}

void cmd_index_disk()
{
    reindex_directory();
}

void cmd_change_disk()
{
    change_disk();
}
void cmd_estimates()
{
    card_estimator();
}
void cmd_print_card_set()
{
    report_card_set();
}

void cmd_print_rookies()
{
    report_rookies();
}

void cmd_inventory_list()
{
    report_inventory();
}

void cmd_needed_cards()
{
    report_needed();
}

void cmd_top_ten()
{
    top_ten();
}

void cmd_find_player()
{
    report_player();
}

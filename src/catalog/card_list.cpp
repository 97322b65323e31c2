// The card list.
#include "catalog/card_list.h"

void card_list()
{
}

// vlmtool: the pieces of the price commands that are not a command of
// their own: the prices a reading refuses, and the import of a history.
#pragma once

#include "tool/csv.h"
#include "tool/internal.h"
#include "model/history.h"

// Whether a card's three prices are numbers of 0 or more; otherwise the
// card is named on err and false returned: value and movers refuse it.
bool tool_prices_sound(VlmTool& t, const IndexedSet& set, const CardRec& card);
// The same for an entry of the price history (one that is not a number is
// left out by history_scan already, and counted).
bool tool_history_prices_sound(VlmTool& t, const HistoryRec& rec);

// import of a price history CSV (its first row the header that names date
// and kind, as export --history writes it).
int tool_import_history(VlmTool& t, const std::string& csv_path, const std::vector<CsvRow>& csv,
                        const CsvFlags& flags);

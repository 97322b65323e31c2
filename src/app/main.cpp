// Velmora: entry point. The screens arrive with the screen toolkit; for now
// the program refuses arguments as the finished one does and opens (or
// creates) the abbreviation file of the current directory.
#include "catalog/records.h"
#include "forms/dates.h"
#include "store/db.h"

#include <cerrno>
#include <cstdio>

int main(int argc, char**)
{
    if (argc > 1) {
        std::printf("\n USAGE: VLM \n\n");
        return 7;
    }
    db_reset();
    dates_reset();
    catalog_reset();
    cat.FABRV = static_cast<int16_t>(db_open(cat.AbbrevDef));
    if (cat.FABRV < 0 && db_errno() == ENOENT && db_create(cat.AbbrevDef) == 0) cat.FABRV = static_cast<int16_t>(db_open(cat.AbbrevDef));
    if (cat.FABRV < 0) {
        std::printf("Velmora V2: cannot open FABRV.DAT\n");
        return 7;
    }
    std::printf("Velmora V2: %d company abbreviations in FABRV.DAT\n", db_count(cat.FABRV));
    db_close_all();
    return 0;
}

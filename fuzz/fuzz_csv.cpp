// Fuzz target: the CSV reader and the cell readers on arbitrary text, and
// every field read written back and read again unchanged.
#include "tool/csv.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<CsvRow> rows = csv_parse(text);
    if (!rows.empty()) {
        CsvHeader h = csv_header(rows[0]);
        h.col("year");
        CsvLayout l = csv_layout(rows[0], {CsvColumn::year, CsvColumn::abbreviation, CsvColumn::number});
        l.refusal({CsvColumn::year, CsvColumn::abbreviation, CsvColumn::number});
        for (const CsvRow& row : rows) csv_cell(row, l[CsvColumn::number]);
    }
    for (const CsvRow& row : rows) {
        if (row.fields.empty()) __builtin_trap();
        for (const std::string& f : row.fields) {
            float price;
            uint8_t year;
            long n;
            csv_price(f, price);
            if (csv_year(f, year) && csv_year_text(year).empty()) __builtin_trap();
            csv_whole_number(f, -32768, 32767, n);
            // A field written as the export writes it reads back as itself.
            if (!row.ok || f.empty()) continue;
            std::string cell = csv_text_cell(f);
            std::vector<CsvRow> again = csv_parse(cell + "\n");
            if (f.starts_with("\xEF\xBB\xBF")) continue;  // a byte order mark at the start is not text
            if (again.size() != 1 || again[0].fields.size() != 1 || !again[0].ok ||
                csv_unguard(again[0].fields[0]) != f)
                __builtin_trap();
        }
    }
    return 0;
}

// Text fields of records as screens show them.
#include "model/text.h"

#include <cstdio>

std::string field_text(const char* field, size_t n)
{
    std::string out;
    size_t i = 0;
    for (; i < n && field[i]; ++i) {
        out += field[i];
        if (field[i] == '~') out += '~';
    }
    out.append(n - i, ' ');
    return out;
}

bool year_is_wide(uint8_t year)
{
    return year >= 100;
}

std::string year_text(uint8_t year)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%2d", year_is_wide(year) ? 1900 + year : year);
    return buf;
}

std::string year_cell(uint8_t year)
{
    char buf[8];
    if (year_is_wide(year)) std::snprintf(buf, sizeof buf, "%d ", 1900 + year);
    else std::snprintf(buf, sizeof buf, "% 2d  ", year);
    return buf;
}

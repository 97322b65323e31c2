// Text fields of records as screens show them.
#include "catalog/text.h"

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

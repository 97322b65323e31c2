// vlmtool: record fields in code page 437 as UTF-8 text and back.
#include "tool/internal.h"

#include "dates/cp437.h"

#include <cstring>

std::string utf8_of_field(const char* field, size_t n)
{
    std::string out;
    size_t len = strnlen(field, n);
    while (len > 0 && field[len - 1] == ' ') --len;
    for (size_t i = 0; i < len; ++i) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(field[i])));
    return out;
}

std::string cp437_of_utf8(const std::string& s)
{
    return cp437_from_utf8(s);
}

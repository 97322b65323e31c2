// Fuzz target: name_match of two 25-character fields.
#include "reports/reports.h"

#include <cstdint>
#include <cstring>

// Splits the input into two blank-padded fields: bytes 0 to 24 are the pattern, 25 to 49 the name,
// and the rest is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char pattern[25], name[25];
    std::memset(pattern, ' ', 25);
    std::memset(name, ' ', 25);
    std::memcpy(pattern, data, size < 25 ? size : 25);
    if (size > 25) std::memcpy(name, data + 25, size - 25 < 25 ? size - 25 : 25);
    name_match(pattern, name, 25);
    return 0;
}

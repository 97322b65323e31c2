// Fuzz target: the terminal key decoder fed arbitrary bytes, with escape
// delays between them, over the default sequences and some of its own.
#include "screen/keydecode.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeyDecoder d;
    d.add_defaults();
    size_t i = 0;
    // The first bytes may add sequences of their own: a length, the bytes, a code.
    if (size > 0 && data[0] < 8) {
        int extra = data[i++];
        for (int k = 0; k < extra && i < size; ++k) {
            size_t len = 1 + data[i++] % 7;
            if (i + len + 1 > size) break;
            d.add(std::string(reinterpret_cast<const char*>(data + i), len), 256 + data[i + len]);
            i += len + 1;
        }
    }
    size_t keys = 0;
    for (; i < size; ++i) {
        // 0xFF stands for an escape delay that passed.
        if (data[i] == 0xFF) d.flush();
        else d.feed(data[i]);
        for (int k; (k = d.next()) != 0;)
            if (++keys > 2 * size + 2) __builtin_trap();  // never more keys than bytes can make
    }
    d.flush();
    while (d.next() != 0) {
    }
    if (d.pending()) __builtin_trap();  // a flush leaves nothing waiting
    return 0;
}

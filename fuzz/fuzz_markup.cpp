// Fuzz target: scr_puts of arbitrary bytes inside a window, and its length.
#include "fuzz_screens.h"
#include "screen/window.h"
#include "screen/writer.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    FuzzSession s("");
    int h = win_open(-1, -1, 40, 10, 1, 2);
    scr_puts(text.c_str());
    scr_textlen(text.c_str());
    win_title(text.c_str(), 0, 0);
    win_close(h);
    return 0;
}

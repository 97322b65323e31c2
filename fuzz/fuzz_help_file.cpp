// Fuzz target: loading a help file of arbitrary bytes and showing topics.
#include "fuzz_screens.h"
#include "help/help.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

// Loads the input as a help file and shows up to three of the topics it names, then asks for a
// fixed name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = "/tmp/vlm-fuzz-help-" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Inputs run one after another in one process, so topics from the previous one must not carry
    // over.
    help_reset();
    std::string keys;
    for (int i = 0; i < 4; ++i) keys += "<PgDn><Down><PgDn><PgUp><Up><Esc><Enter>";
    FuzzSession s(keys);
    try {
        help_load(path.c_str());
        for (int i = 0; i < help.count && i < 3; ++i) help_show(help.names[i]);
        help_show("no such topic");
    } catch (const ScriptEnd&) {
    }
    return 0;
}

// Fuzz target: showing a document file of arbitrary bytes.
#include "fuzz_screens.h"
#include "help/viewer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

// Writes the input to a file named after the process id, so fuzzers running side by side keep
// separate files, and pages through it until Esc or ScriptEnd ends the viewing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = "/tmp/vlm-fuzz-doc-" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    FuzzSession s("<PgDn><Down><PgDn><PgUp><Up><Down><Esc>");
    try {
        doc_view(path.c_str());
    } catch (const ScriptEnd&) {
    }
    return 0;
}

// One report printed by the whole program as one process: vlm_main on the
// scripted terminal, in the collection folder DIR, with the keys of SCRIPT;
// VLM_PRINTER says where the report goes. For timing beside other programs
// that write the same text.
#include "app/startup.h"
#include "screen/term_script.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: print_report DIR SCRIPT\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    ScriptTerminal term(argv[2]);
    char arg0[] = "vlm";
    char* args[] = {arg0, nullptr};
    // The script runs out at the menu after the report: -1.
    return vlm_main(1, args, term) == -1 ? 0 : 1;
}

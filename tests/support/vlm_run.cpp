#include "support/vlm_run.h"

#include "app/startup.h"
#include "screen/keyboard.h"
#include "support/in_dir.h"

#include <stdexcept>
#include <unistd.h>

VlmRun run_vlm(const std::string& dir, const std::string& script, const std::vector<std::string>& args,
               ClockReading clock, int palette)
{
    ScriptTerminal term(script, clock, palette);
    std::vector<std::string> argv_s = {"vlm"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    VlmRun r;
    {
        InDir in(dir);
        try {
            r.code = vlm_main(static_cast<int>(argv_s.size()), argv.data(), term);
        } catch (...) {
            // A simulated power loss leaves the run in the middle: the screen
            // module lets go of this terminal before it goes.
            screen_restore();
            throw;
        }
    }
    r.screen = term.screen();
    r.snaps = term.snaps();
    r.restored = term.stopped();
    r.restored_drawing = term.stopped_drawing();
    r.keys_left = term.keys_left();
    return r;
}

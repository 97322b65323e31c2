// A scripted screen session for the fuzz targets.
#pragma once

#include "screen/keyboard.h"
#include "screen/term_script.h"

#include <string>

struct FuzzSession {
    ScriptTerminal term;
    explicit FuzzSession(const std::string& script) : term(script)
    {
        std::string err;
        screen_init(&term, err);
    }
    ~FuzzSession() { screen_restore(); }
};

// What the screen tests share: finding text on a screen shot, and the help
// topics that screens ask for on F1.
#pragma once

#include "screen/help_hook.h"
#include "screen/term_script.h"

#include <string>
#include <vector>

// Whether the text stands on one of the shot's rows.
inline bool shows(const ScreenShot& s, const std::string& text)
{
    for (int r = 0; r < 25; ++r)
        if (s.row(r).find(text) != std::string::npos) return true;
    return false;
}

// While it lives, the dialogs' help hook notes each topic asked for instead
// of showing it.
class HelpTopicRecorder {
public:
    HelpTopicRecorder()
    {
        asked().clear();
        help_hook_set(record);
    }
    ~HelpTopicRecorder() { help_hook_set(nullptr); }
    HelpTopicRecorder(const HelpTopicRecorder&) = delete;
    HelpTopicRecorder& operator=(const HelpTopicRecorder&) = delete;

    const std::vector<std::string>& topics() const { return asked(); }

private:
    static std::vector<std::string>& asked()
    {
        static std::vector<std::string> topics;
        return topics;
    }
    static void record(const char* topic) { asked().push_back(topic); }
};

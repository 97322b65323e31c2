// F1 from the screen layer: dialogs and lists of this layer ask for help by
// topic, and the help viewer (a higher layer) answers through this hook.
#pragma once

using HelpFn = void (*)(const char* topic);

// Installed by the help module; nullptr: F1 does nothing.
void help_hook_set(HelpFn fn);
// Shows the topic through the installed viewer; a null topic does nothing.
void screen_help(const char* topic);

// The one command of the menu table that is the program's own; every other
// item names the screen it runs (menu_table.cpp).
#pragma once

// OPTIONS / Quit Program: raises the end request END_QUIT.
[[noreturn]] void quit_program();

// Velmora: the program on the user's terminal.
#include "app/startup.h"
#include "screen/term_ncurses.h"

int main(int argc, char** argv)
{
    NcursesTerminal term;
    return vlm_main(argc, argv, term);
}

// The menu commands.
#include "app/commands.h"

#include "screen/end_request.h"

void quit_program()
{
    end_request(END_QUIT);
}

// vlmtool: the collection from the command line.
#include "tool/vlmtool.h"

int main(int argc, char** argv)
{
    return vlmtool_main(argc, argv, stdout, stderr);
}

// vlmtool: the collection from the command line.
#include "tool/vlmtool.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // A command runs once and ends: the memory it frees stays in its heap
    // for its next allocations rather than going back to the system (and
    // being faulted in afresh), and blocks up to 32 MiB come from the heap.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    return vlmtool_main(argc, argv, stdout, stderr);
}

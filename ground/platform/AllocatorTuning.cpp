#include "ground/platform/AllocatorTuning.h"

#include <cstdlib> // tells which C library this is (__GLIBC__)

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void AllocatorTuning::mergeFreedBlocksAtOnce()
{
#if defined(__GLIBC__)
    mallopt (M_MXFAST, 0); // merges whatever the fast bins hold now, then keeps them empty
#endif
}

void AllocatorTuning::returnFreedPages()
{
#if defined(__GLIBC__)
    malloc_trim (0);
#endif
}

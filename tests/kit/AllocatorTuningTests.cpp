#include "ground/platform/AllocatorTuning.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
/** The bytes that freed small blocks keep in the allocator's fast bins, unmerged, after many
    small blocks are freed: more than the thread's own cache of freed blocks takes. */
size_t unmergedBytesAfterFreeingSmallBlocks()
{
    std::vector<void*> blocks;
    blocks.reserve (500);

    for (int i = 0; i < 500; ++i)
        blocks.push_back (std::malloc (48));

    for (auto* block : blocks)
        std::free (block);

    return mallinfo2().fsmblks;
}

TEST (AllocatorTuning, FreedSmallBlocksNoLongerWaitUnmerged)
{
    ASSERT_GT (unmergedBytesAfterFreeingSmallBlocks(), 0u) << "the allocator's default, which this test relies on";

    AllocatorTuning::mergeFreedBlocksAtOnce();

    EXPECT_EQ (mallinfo2().fsmblks, 0u) << "what waited is merged";
    EXPECT_EQ (unmergedBytesAfterFreeingSmallBlocks(), 0u);
}
#else
TEST (AllocatorTuning, FreedSmallBlocksNoLongerWaitUnmerged)
{
    GTEST_SKIP() << "another allocator than glibc's";
}
#endif
} // namespace

#include "ground/platform/AllocatorTuning.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <unistd.h>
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

long residentPages()
{
    long total = 0, resident = 0;

    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &total, &resident) != 2)
            resident = -1;

        std::fclose (statm);
    }

    return resident;
}

// Blocks freed between blocks still in use are not handed back by free() itself: only the top
// of an area shrinks by itself.
TEST (AllocatorTuning, FreedPagesBetweenBlocksInUseAreHandedBack)
{
    constexpr int blocks = 64 * 1024;
    constexpr size_t blockBytes = 1024;
    const auto pageBytes = (long) sysconf (_SC_PAGESIZE);

    std::vector<char*> all;
    all.reserve (blocks);

    for (int i = 0; i < blocks; ++i)
    {
        auto* block = static_cast<char*> (std::malloc (blockBytes));
        std::memset (block, 1, blockBytes);
        all.push_back (block);
    }

    // Every 64th block stays, so no page of freed memory lies at an area's top.
    for (int i = 0; i < blocks; ++i)
        if (i % 64 != 63)
            std::free (std::exchange (all[(size_t) i], nullptr));

    const auto freedPages = (long) (blocks * blockBytes) / pageBytes;
    const auto before = residentPages();
    AllocatorTuning::returnFreedPages();
    const auto after = residentPages();

    EXPECT_GT (before - after, freedPages / 2) << "resident pages before " << before << ", after " << after;

    for (auto* block : all)
        std::free (block);
}
#else
TEST (AllocatorTuning, FreedSmallBlocksNoLongerWaitUnmerged)
{
    GTEST_SKIP() << "another allocator than glibc's";
}
#endif
} // namespace

#pragma once

/** The memory allocator's settings for a process that builds and tears down tens of thousands
    of views.

    glibc's allocator keeps freed small blocks apart in its "fast bins", unmerged, and merges
    all of them in one go as soon as a larger free block forms. Tearing down a long products
    list frees hundreds of thousands of small blocks over many turns of the message loop, and
    one free in a later turn then merged them all and held the loop for tens of milliseconds.
    Without fast bins every free merges its own block at once, a little at a time.

    Called once, early in the process, on the message thread. Does nothing with another
    allocator (macOS).
*/
namespace AllocatorTuning
{
/** Turns glibc's fast bins off. */
void mergeFreedBlocksAtOnce();

/** Hands the free pages the allocator keeps back to the system, from every one of its areas.

    glibc gives each thread that allocates an area of its own and reuses a freed block only
    in the area it came from. A catalogue built on one worker and let go on the message thread
    leaves its memory free in that worker's area, while the next refresh, on another worker,
    takes as much again from its own: without this, every refresh of a long catalogue left the
    resident memory higher, although no more was in use. Costs a walk over the free blocks;
    call it when a large amount has just been let go, not in every turn. Any thread.
*/
void returnFreedPages();
} // namespace AllocatorTuning

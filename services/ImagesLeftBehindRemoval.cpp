#include "services/ImagesLeftBehindRemoval.h"

#include "services/DownloadAndInstallThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
std::mutex runningLock;
std::condition_variable removalEnded; // notified under runningLock when a removal ends
int removalsRunning = 0;              // guarded by runningLock

void countRemovalEnded()
{
    const std::lock_guard<std::mutex> guard (runningLock);
    --removalsRunning;
    removalEnded.notify_all();
}
} // namespace

ImagesLeftBehindRemoval::ImagesLeftBehindRemoval()
    : juce::Thread ("Images left behind removal")
{
}

ImagesLeftBehindRemoval::~ImagesLeftBehindRemoval()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void ImagesLeftBehindRemoval::start()
{
    {
        // Counted before the thread starts: a job that begins right after this call waits.
        const std::lock_guard<std::mutex> guard (runningLock);
        ++removalsRunning;
    }

    if (! startThread())
        countRemovalEnded();
}

void ImagesLeftBehindRemoval::run()
{
    DownloadAndInstallThread::removeImagesLeftBehind ([this] { return threadShouldExit(); });
    countRemovalEnded();
}

bool ImagesLeftBehindRemoval::waitUntilNoneRuns (const std::function<bool()>& shouldStop)
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> guard (runningLock);

            if (removalEnded.wait_for (guard, std::chrono::milliseconds (100), [] { return removalsRunning == 0; }))
                return true;
        }

        // Asked outside the lock: the stop takes locks of its own.
        if (shouldStop != nullptr && shouldStop())
            return false;
    }
}

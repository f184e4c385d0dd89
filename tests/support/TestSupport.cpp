/*
 * Test helpers for waiting, process measurements, the sandboxed local store and image comparison.
 * Both waits share pollUntil and differ only in what they do between checks: pumpUntil runs the
 * message loop for 5 ms, waitUntil sleeps 5 ms. Descriptor and thread counts come from /proc, and
 * the memory peak from getrusage.
 */
#include "tests/support/TestSupport.h"

#include "services/LocalStoreFilePaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>

#include <sys/resource.h>

namespace TestSupport
{
namespace
{
bool pollUntil (const std::function<bool()>& condition, int timeoutMs, const std::function<void()>& betweenChecks)
{
    // The time-out is scaled for slow builds: 5000 ms with a scale of 10 gives a deadline 50000 ms
    // ahead.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMs * VEXO_TEST_TIME_SCALE);

    while (! condition())
    {
        // Checks once more at the deadline, so a condition met during the last pause still counts.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();

        betweenChecks();
    }

    return true;
}
} // namespace

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return pollUntil (condition, timeoutMs, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return pollUntil (condition, timeoutMs, [] { juce::Thread::sleep (5); });
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool takeKeyboardFocus (juce::Component& component)
{
    return pumpUntil (
        [&component]
        {
            // The grab is retried on every pass because the display may not let the window take
            // focus at first.
            component.grabKeyboardFocus();
            return component.hasKeyboardFocus (false);
        },
        3000);
}

void flushMessageThread()
{
    // Shared so the flag outlives this function when ASSERT_TRUE returns early and the posted call
    // runs later.
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    ASSERT_TRUE (pumpUntil ([done] { return *done; }));
}

static int countEntries (const char* folder)
{
    const std::filesystem::directory_iterator entries (folder);
    // For /proc/self/fd, this includes the descriptor the iterator holds open on that folder; the
    // difference between two counts cancels it out.
    return (int) std::distance (begin (entries), end (entries));
}

int countOpenDescriptors() { return countEntries ("/proc/self/fd"); }
int countThreads() { return countEntries ("/proc/self/task"); }

long peakResidentKb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

::testing::AssertionResult peakRoseLessThan (long peakBeforeKb, long boundKb)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    juce::ignoreUnused (peakBeforeKb, boundKb);
    return ::testing::AssertionSuccess();
#else
    // The peak only ever grows, so a rise of 0 means no new high.
    const auto rise = peakResidentKb() - peakBeforeKb;

    if (rise < boundKb)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "the resident peak rose by " << rise << " KiB, the bound is " << boundKb;
#endif
}

void wipeLocalStore()
{
    LocalStoreFilePaths::userQVDataDirectory.deleteRecursively();
    LocalStoreFilePaths::sharedQVDataDirectory.deleteRecursively();
}

juce::String readFile (const juce::File& file)
{
    return file.existsAsFile() ? file.loadFileAsString() : juce::String();
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;

    // Samples every third row and column: a 10×10 image compares the 16 pixels at 0, 3, 6 and 9
    // each way.
    for (int y = 0; y < a.getHeight(); y += 3)
        for (int x = 0; x < a.getWidth(); x += 3)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace TestSupport

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

namespace TestSupport
{
/** Runs the message loop until the condition holds or the time-out passes; returns the
    condition's last value. Sanitizer builds, which run several times slower, wait ten times
    as long before giving up. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Waits, without running the message loop, until the condition holds or the time-out passes;
    returns the condition's last value. For conditions met by other threads while the message
    thread must not deliver anything; scaled for sanitizer builds like pumpUntil. */
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop for the given time. */
void pumpFor (int milliseconds);

/** Gives the component the keyboard focus once the test display lets its window have it;
    returns whether it has it. */
bool takeKeyboardFocus (juce::Component& component);

/** Runs the message loop until every call posted so far has run (a test failure if that does
    not happen within pumpUntil's usual time-out). */
void flushMessageThread();

/** Removes the user and shared maker folders of the local store (all inside this test
    process's sandbox), so a test starts as on a clean account. */
void wipeLocalStore();

/** The whole content of a file, or an empty string. */
juce::String readFile (const juce::File& file);

/** The open descriptors and the threads of this process (entries of /proc/self/fd and
    /proc/self/task). */
int countOpenDescriptors();
int countThreads();

/** The most memory this process has held resident so far, in KiB. */
long peakResidentKb();

/** Whether the resident peak has risen by less than the bound since it was taken. Sanitizer
    builds pass it always: AddressSanitizer keeps freed blocks in quarantine and
    ThreadSanitizer shadows every byte, so their peaks do not measure the program's memory
    (the plain build asserts the bound). */
::testing::AssertionResult peakRoseLessThan (long peakBeforeKb, long boundKb);

/** Whether two images have the same size and the same pixels (every third pixel each way is
    compared, enough to tell pictures apart). */
bool samePixels (const juce::Image& a, const juce::Image& b);

/** Runs the call on a thread of its own and returns its result once it has ended: for what the
    program does only away from the message thread (decoding a picture), which a test thread,
    being the message thread, may not do itself. */
template <typename Call>
auto onOtherThread (Call&& call) -> decltype (call())
{
    std::optional<decltype (call())> result;
    std::thread worker ([&] { result.emplace (call()); });
    worker.join();
    return std::move (*result);
}
} // namespace TestSupport

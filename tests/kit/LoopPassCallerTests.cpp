#include "ground/platform/LoopPassCaller.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#if JUCE_LINUX || JUCE_BSD
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#endif

namespace
{
#if JUCE_LINUX || JUCE_BSD
/** A pipe watched by the event loop, as the window's connection is: what is written into it
    is read by the loop, and the count of calls made by then is noted. */
struct WatchedInput
{
    explicit WatchedInput (const int& callsToNote)
        : calls (callsToNote)
    {
        [[maybe_unused]] const auto made = pipe2 (ends, O_NONBLOCK | O_CLOEXEC);
        juce::LinuxEventLoop::registerFdCallback (ends[0],
                                                  [this] (int fd)
                                                  {
                                                      char byte = 0;

                                                      while (read (fd, &byte, 1) == 1)
                                                          if (callsWhenRead < 0)
                                                              callsWhenRead = calls;
                                                  });
    }

    ~WatchedInput()
    {
        juce::LinuxEventLoop::unregisterFdCallback (ends[0]);
        close (ends[0]);
        close (ends[1]);
    }

    void arrive() { [[maybe_unused]] const auto written = write (ends[1], "x", 1); }

    const int& calls;
    int ends[2] = { -1, -1 };
    int callsWhenRead = -1;
};

TEST (LoopPassCaller, TheWindowsInputIsReadBetweenTwoCallsHoweverLongTheWorkPostedBetweenThem)
{
    int calls = 0;
    WatchedInput input (calls);
    std::unique_ptr<LoopPassCaller> caller;

    caller = std::make_unique<LoopPassCaller> (
        [&]
        {
            ++calls;

            // Work for the loop between two calls that outlasts any pause, as slow painting does.
            juce::MessageManager::callAsync ([] { juce::Thread::sleep (30); });

            if (calls == 1)
                input.arrive();

            if (calls == 10)
                caller->stop();
        });

    caller->start();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return calls == 10 && input.callsWhenRead >= 0; }, 20000));

    EXPECT_GE (input.callsWhenRead, 1);
    EXPECT_LE (input.callsWhenRead, 2) << "read in the next pass, not after the calls have ended";
    TestSupport::flushMessageThread();
    EXPECT_EQ (calls, 10) << "no call after stop()";
}

TEST (LoopPassCaller, ACallerDestroyedEarlierInAPassIsNotCalledLaterInIt)
{
    int firstCalls = 0, secondCalls = 0;
    std::unique_ptr<LoopPassCaller> second;
    LoopPassCaller first (
        [&]
        {
            ++firstCalls;
            second.reset();
            first.stop();
        });
    second = std::make_unique<LoopPassCaller> ([&] { ++secondCalls; });

    first.start();
    second->start(); // both are ready in the next pass, the first one (made first) called first

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return firstCalls == 1; }, 20000));
    TestSupport::flushMessageThread();

    EXPECT_EQ (firstCalls, 1);
    EXPECT_EQ (secondCalls, 0);
}

/** Takes every descriptor the process may still open, under a lowered limit, until it goes:
    the state of a program that has run out of them. */
struct DescriptorsUsedUp
{
    DescriptorsUsedUp()
    {
        getrlimit (RLIMIT_NOFILE, &original);
        auto lowered = original;
        lowered.rlim_cur = std::min<rlim_t> (original.rlim_cur, 1024);
        setrlimit (RLIMIT_NOFILE, &lowered);

        for (auto fd = eventfd (0, EFD_CLOEXEC); fd >= 0; fd = eventfd (0, EFD_CLOEXEC))
            taken.push_back (fd);
    }

    ~DescriptorsUsedUp()
    {
        for (auto fd : taken)
            close (fd);

        setrlimit (RLIMIT_NOFILE, &original);
    }

    rlimit original {};
    std::vector<int> taken;
};

/** The descriptors of the process that are eventfds. */
int countEventDescriptors()
{
    int count = 0;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
    {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink (entry.path(), unreadable).string();
        count += target.find ("eventfd") != std::string::npos ? 1 : 0;
    }

    return count;
}

/** Keeps what is written to the log while it exists. */
struct LogRecorder final : public juce::Logger
{
    LogRecorder() { juce::Logger::setCurrentLogger (this); }
    ~LogRecorder() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override { lines.add (message); }

    juce::StringArray lines;
};

// A caller started while the process has no descriptor left still brings its calls until its
// work is done (here: five calls, then stop), and says why it works without one; with
// descriptors free again, its next start takes one.
TEST (LoopPassCaller, ACallerStartedWithoutAFreeDescriptorStillCallsUntilItsWorkEnds)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "with every descriptor used up, this build's sanitizer for undefined behaviour stops the "
                    "program, unable to open its suppression file; the plain build runs this test";
#endif

    LogRecorder log;
    int calls = 0;
    std::unique_ptr<LoopPassCaller> caller;
    caller = std::make_unique<LoopPassCaller> (
        [&]
        {
            if (++calls % 5 == 0)
                caller->stop();
        });

    {
        const DescriptorsUsedUp usedUp;
        ASSERT_FALSE (usedUp.taken.empty());
        caller->start();
    }

    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return calls == 5; }, 20000)) << "the work ends";
    TestSupport::flushMessageThread();
    EXPECT_EQ (calls, 5) << "no call after stop()";
    EXPECT_FALSE (caller->isRunning());
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("no descriptor")) << log.lines.joinIntoString ("\n");

    const auto eventDescriptors = countEventDescriptors();
    caller->start();
    EXPECT_EQ (countEventDescriptors(), eventDescriptors + 1) << "the next start takes a descriptor";
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return calls == 10; }, 20000));
    TestSupport::flushMessageThread();
    EXPECT_EQ (calls, 10);
}
#endif

TEST (LoopPassCaller, ASliceRunsAtLeastOneStepAndEndsWhenTheWorkOrItsTimeIsOver)
{
    int steps = 0;
    EXPECT_FALSE (LoopPassCaller::runSlice (1000.0, [&] { return ++steps < 3; })) << "no work left";
    EXPECT_EQ (steps, 3);

    steps = 0;
    EXPECT_TRUE (LoopPassCaller::runSlice (0.0, [&] { return ++steps < 3; })) << "work left when the time is over";
    EXPECT_EQ (steps, 1);
}
} // namespace

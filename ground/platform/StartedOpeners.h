#pragma once

#include <juce_events/juce_events.h>

#include <sys/types.h>

#include <mutex>
#include <thread>
#include <vector>

#if ! JUCE_MAC
/** The "xdg-open" processes that PlatformOpener starts on Linux, each reaped as soon as it
    ends, so that none stays behind as a defunct child while the application runs.

    One thread of its own waits for any of them to end and collects exactly that one, by its
    process id: children that other parts of the application start are theirs to collect, so
    nothing here waits for any child. Nothing waits on the thread that starts an opener either.
    The thread starts with the first opener and ends when JUCE shuts down; openers still
    running then are left to the system.

    Threads: start() from any thread; the destructor at shutdown, on the message thread. The
    list of running openers and `stopping` are guarded by `lock`.
*/
class StartedOpeners final : private juce::DeletedAtShutdown
{
public:
    StartedOpeners();
    ~StartedOpeners() override;

    /** Starts "xdg-open" with the target as its only argument, with its output going
        nowhere; false when it could not be started. */
    bool start (const juce::String& target);

    JUCE_DECLARE_SINGLETON (StartedOpeners, false)

private:
    struct Opener
    {
        pid_t processId;
        int endWatch; ///< Readable once the process has ended; -1 where the system offers none.
    };

    void startReaperUnlessRunning();
    void wakeReaper();
    void run();
    bool waitForAnEnd();
    void reapEnded();

    std::mutex lock;
    std::vector<Opener> running; // guarded by lock
    bool stopping = false;       // guarded by lock
    const int wakeUp;            // an eventfd, written to when the list changes and at the end; -1 if refused
    std::thread reaper;

    JUCE_DECLARE_NON_COPYABLE (StartedOpeners)
};
#endif

#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

/** A thread of its own that runs the jobs posted to it one after another, in the order they
    were posted, so that work which waits for the network never runs on the thread that asks
    for it. The thread starts with the first job and then waits for the next one.

    A job that may wait long must be made to return by its owner (its request cancelled)
    before stop() or the destructor, which wait for the running job to return.

    Threads: post() and isBusy() from any thread; stop() and the destructor on the owner's
    thread, never from a job.
*/
class SerialWorker final : private juce::Thread
{
public:
    explicit SerialWorker (const juce::String& threadName);

    /** Drops the jobs still waiting and waits for the running one to return. */
    ~SerialWorker() override;

    /** Queues the job; false (and the job dropped) once stop() has been called. */
    bool post (std::function<void()> job);

    /** True from post() until the last queued job has returned. */
    bool isBusy() const;

    /** Drops the waiting jobs, waits for the running one to return and ends the thread;
        later jobs are refused. */
    void stop();

private:
    void run() override;
    bool takeNextJob (std::function<void()>& job);

    mutable std::mutex lock;
    std::condition_variable jobPosted;
    std::deque<std::function<void()>> jobs; // guarded by lock
    bool runningJob = false;                // guarded by lock
    bool stopping = false;                  // guarded by lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SerialWorker)
};

#include "ground/SerialWorker.h"

SerialWorker::SerialWorker (const juce::String& threadName)
    : juce::Thread (threadName)
{
}

SerialWorker::~SerialWorker()
{
    stop();
}

bool SerialWorker::post (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopping)
            return false;

        jobs.push_back (std::move (job));

        // Started under the lock, so that stop() either sees the thread running or refuses
        // the job before it could start one.
        if (! isThreadRunning())
            startThread();
    }

    jobPosted.notify_one();
    return true;
}

bool SerialWorker::isBusy() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return runningJob || ! jobs.empty();
}

void SerialWorker::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        jobs.clear();
    }

    jobPosted.notify_one();
    stopThread (-1);
}

void SerialWorker::run()
{
    std::function<void()> job;

    while (takeNextJob (job))
    {
        job();
        job = nullptr; // what the job holds goes on this thread, before it counts as done

        const std::lock_guard<std::mutex> guard (lock);
        runningJob = false;
    }
}

bool SerialWorker::takeNextJob (std::function<void()>& job)
{
    std::unique_lock<std::mutex> guard (lock);
    jobPosted.wait (guard, [this] { return stopping || ! jobs.empty(); });

    if (stopping)
        return false;

    job = std::move (jobs.front());
    jobs.pop_front();
    runningJob = true;
    return true;
}

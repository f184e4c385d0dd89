#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

/** Holds back work that calls waitFor() on another thread (a reply of the development
    backend, a listener's reaction) until the test lets it go: all at once, or that of one key.
    Held work goes on anyway after the longest hold, so a failing test still ends. */
class ReplyGate final
{
public:
    explicit ReplyGate (std::chrono::seconds longestHoldToUse = std::chrono::seconds (20))
        : longestHold (longestHoldToUse)
    {
    }

    /** Blocks the calling thread until its key, or every key, is released. */
    void waitFor (const std::string& key = {})
    {
        std::unique_lock<std::mutex> guard (lock);
        ++waiting;
        changed.wait_for (guard, longestHold, [&] { return open || released.count (key) > 0; });
        --waiting;
    }

    void release (const std::string& key)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            released.insert (key);
        }

        changed.notify_all();
    }

    void releaseAll()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            open = true;
        }

        changed.notify_all();
    }

    /** How many threads are held back right now. */
    int getWaiting() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return waiting;
    }

private:
    const std::chrono::seconds longestHold;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::set<std::string> released;
    bool open = false;
    int waiting = 0;
};

#include "app/ServerStatusGate.h"

#include <algorithm>

ServerStatusGate::~ServerStatusGate()
{
    closeGate();
}

void ServerStatusGate::serverStatusNotify (ApiManager::ServerStatus status, int httpStatusCode,
                                           ApiManager::AnswerNumber answerNumber)
{
    const juce::MessageManager::Lock messageManagerLock;

    if (! enterUnlessClosed (messageManagerLock))
        return;

    // The gate may have closed while the lock was granted; the message thread is held now, so
    // it cannot close in the middle of the report.
    if (! isClosed() && answerNumber > newestPassedOn)
    {
        newestPassedOn = answerNumber;
        handleServerStatus (status, httpStatusCode);
    }

    messageManagerLock.exit();
}

void ServerStatusGate::closeGate()
{
    const std::lock_guard<std::mutex> guard (lock);
    closed = true;

    for (const auto* waitingLock : waiting)
        waitingLock->abort();
}

bool ServerStatusGate::enterUnlessClosed (const juce::MessageManager::Lock& messageManagerLock)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (closed)
            return false;

        waiting.push_back (&messageManagerLock);
    }

    // Gives up when closeGate() aborts it, also when that happened before the wait began, and
    // when the message loop has stopped (the lock's request can no longer be posted then).
    const auto entered = messageManagerLock.tryEnter();

    const std::lock_guard<std::mutex> guard (lock);
    waiting.erase (std::find (waiting.begin(), waiting.end(), &messageManagerLock));
    return entered;
}

bool ServerStatusGate::isClosed()
{
    const std::lock_guard<std::mutex> guard (lock);
    return closed;
}

#pragma once

#include "services/ApiManager.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <vector>

/** Passes the backend's status reports on to its subclass under the message-manager lock,
    from whatever thread made the request, until it is closed, newest reply last.

    Reports from workers wait for the message-manager lock while a probe on the message thread
    is reported at once, so a report may arrive after one whose reply was read later. Such an
    older report is dropped: the subclass only ever sees replies in the order they were read,
    and an online state read before an offline one never replaces it.

    A report waits for the message-manager lock without a time limit while the gate is open.
    closeGate() (message thread, first thing in the owner's destructor) makes every report
    that is waiting give up its wait and every later one return at once, so a worker that is
    still reporting and a destructor that waits for that worker (the Manager's) can never wait
    for each other, and no report reaches a component that is being destroyed.

    As a base class the gate outlives its subclass's members. That matters because ApiManager
    may still deliver a report that had begun before the owner left its listeners, up to the
    moment the Manager has joined its threads: such a report finds the gate closed.

    Threads: serverStatusNotify() on any thread; closeGate() on the message thread. `closed`
    and the list of waiting locks are guarded by `lock`; `newestPassedOn` is read and written
    only while the message-manager lock is held.
*/
class ServerStatusGate : public ApiManager::Listener
{
public:
    ServerStatusGate() = default;
    ~ServerStatusGate() override;

    /** Takes the message-manager lock (unless the gate is closed or closes meanwhile) and
        calls handleServerStatus() while holding it, unless a report of a reply read later
        has been passed on already. */
    void serverStatusNotify (ApiManager::ServerStatus status, int httpStatusCode,
                             ApiManager::AnswerNumber answerNumber) final;

protected:
    /** One report, under the message-manager lock, while the gate is open. */
    virtual void handleServerStatus (ApiManager::ServerStatus status, int httpStatusCode) = 0;

    /** Drops every report from now on and ends the wait of those waiting for the lock. */
    void closeGate();

private:
    bool enterUnlessClosed (const juce::MessageManager::Lock& messageManagerLock);
    bool isClosed();

    std::mutex lock;
    bool closed = false;
    std::vector<const juce::MessageManager::Lock*> waiting;
    ApiManager::AnswerNumber newestPassedOn = 0;

    JUCE_DECLARE_NON_COPYABLE (ServerStatusGate)
};

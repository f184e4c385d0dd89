#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** How a second start of the application reaches the copy that has the window (Linux; on
    macOS JUCE's own mechanism tells the running copy through anotherInstanceStarted).

    The copy that holds the window lock (SingleInstanceLock) listens on a Unix socket in the
    user's runtime folder, from a thread of its own. A new start connects, says "front" and
    reads the answer "ok": the running copy then brings its window to the front through the
    function given to listen(), which the listening thread posts to the message thread, and the
    new start may end. Only a copy that holds the window lock listens, and it stops before it
    lets go of that lock, so the socket's file left by a crash is replaced by the next holder.
    A connection's request is read no further than its first 16 bytes and for at most a
    second; anything but "front" is answered with nothing.

    listen() and stop() on the message thread; askToComeForward() from anywhere.
*/
class SingleInstanceChannel final
{
public:
    explicit SingleInstanceChannel (const juce::String& applicationName);

    /** Stops listening. */
    ~SingleInstanceChannel();

    /** Listens until stop(), calling the function on the message thread whenever a new start
        asks. False when the socket could not be made (a second start then shows a window of
        its own and waits). */
    bool listen (std::function<void()> onFrontRequest);

    /** Closes the socket and removes its file; no new start is answered from here on. */
    void stop();

    /** Asks the copy that listens to bring its window to the front; true once it answered,
        within the time-out. False when none listens or it did not answer. */
    bool askToComeForward (int timeoutMs) const;

    /** The socket's file. */
    juce::File getSocketFile() const { return socketFile; }

private:
    class Listener;

    juce::File socketFile;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceChannel)
};

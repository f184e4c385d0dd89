#pragma once

#include <juce_core/juce_core.h>

/** Keeps a second copy of the application from running in the same user session, and lets a
    start that comes while an earlier copy finishes (its window gone, an installer script still
    running) open its window once that copy has ended.

    macOS: JUCE's own mechanism does the work (the application object allows one instance),
    so the lock always succeeds there. JUCE's lock is held until the process ends, so a start
    while a copy finishes hands its command line to that copy, which no longer listens, and
    quits: that start is lost there. Linux: JUCE's lock file lies in
    /var/tmp, shared by every user of the machine, and the running instance is never told;
    instead two advisory locks (flock) are taken on files in the user's runtime folder
    ($XDG_RUNTIME_DIR, else the user application-data folder):
    - the window lock, held from the start until the copy's window has gone: a start that
      cannot take it at once quits, so no two windows are ever open;
    - the finishing lock, held from the start until the process ends: a start that holds the
      window lock waits for it, so an earlier copy that finishes ends before the new window
      opens.
    The window lock is always taken first, so of two copies the second never waits while the
    first holds only one. The kernel releases both when the process ends, however it ends, so
    a crash never leaves a stale lock behind.

    Message thread (start-up and shutdown).
*/
class SingleInstanceLock final
{
public:
    explicit SingleInstanceLock (const juce::String& applicationName);

    /** Releases the locks that are held. */
    ~SingleInstanceLock();

    /** True when this process may open its window: it holds the window lock (taken here, or
        already held) and the finishing lock, for which it waits while an earlier copy that
        has closed its window finishes, without limit. False, at once, when another process
        holds the window lock. */
    bool acquire();

    /** The window has gone: a new start may take the window lock and wait for this process's
        end. The finishing lock stays held until the process ends. */
    void releaseWindowLock();

    /** The file of the window lock (Linux). */
    juce::File getLockFile() const { return lockFile; }

private:
    juce::File lockFile, finishingLockFile;
    int descriptor = -1, finishingDescriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};

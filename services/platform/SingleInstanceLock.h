#pragma once

#include <juce_core/juce_core.h>

/** Keeps a second copy of the application from opening a window in the same user session, and
    tells a start that comes while another copy runs what it has to wait for, without waiting.

    macOS: JUCE's own mechanism does the work (the application object allows one instance and
    the running copy hears anotherInstanceStarted), so the lock always succeeds there. Linux:
    JUCE's lock file lies in /var/tmp, shared by every user of the machine, and the running
    instance is never told; instead two advisory locks (flock) are taken on files in the user's
    runtime folder ($XDG_RUNTIME_DIR, else the user application-data folder):
    - the window lock, held from the start until the copy's window has gone: no two windows are
      ever open, and its holder is the copy that a new start asks to come to the front
      (SingleInstanceChannel);
    - the finishing lock, held from the start until the process ends: a copy that holds the
      window lock opens its window fully only once no earlier copy still ends, so two copies
      never use the settings and the installed products at once.
    The window lock is always taken first, so of two copies the second never waits while the
    first holds only one. The kernel releases both when the process ends, however it ends, so
    a crash never leaves a stale lock behind; the finishing lock is released by nothing else,
    not even this object's going, since the process still works after the application object
    has gone.

    Message thread (start-up and shutdown).
*/
class SingleInstanceLock final
{
public:
    explicit SingleInstanceLock (const juce::String& applicationName);

    /** Releases the window lock when it is held; the finishing lock stays held until the
        process ends. */
    ~SingleInstanceLock();

    /** What a start may do now. */
    enum class Standing
    {
        mayOpen,             ///< both locks are held: the window may open fully
        anotherWindowOpen,   ///< another copy holds the window lock: it has a window, or will
        earlierCopyFinishing ///< the window lock is held here, but an earlier copy still ends
    };

    /** Takes whichever lock is not held yet, without waiting; call it again to go on from
        earlierCopyFinishing or anotherWindowOpen. A folder or file that cannot be written
        never keeps the application from starting: it counts as a lock taken. */
    Standing tryAcquire();

    /** Whether the window lock is held here. */
    bool holdsWindowLock() const noexcept;

    /** The window has gone: a new start may take the window lock and wait for this process's
        end. The finishing lock stays held until the process ends. */
    void releaseWindowLock();

    /** The file of the window lock (Linux). */
    juce::File getLockFile() const { return lockFile; }

private:
    juce::File lockFile, finishingLockFile;
    int descriptor = -1, finishingDescriptor = -1;
    bool windowLockHeld = false, finishingLockHeld = false;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};

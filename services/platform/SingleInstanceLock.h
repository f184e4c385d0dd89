#pragma once

#include <juce_core/juce_core.h>

/** Keeps a second copy of the application from running in the same user session.

    macOS: JUCE's own mechanism does the work (the application object allows one instance),
    so the lock always succeeds there. Linux: JUCE's lock file lies in /var/tmp, shared by
    every user of the machine, and the running instance is never told; instead an advisory
    lock (flock) is taken on a file in the user's runtime folder ($XDG_RUNTIME_DIR, else the
    user application-data folder). The kernel releases it when the process ends, however it
    ends, so a crash never leaves a stale lock behind.

    Message thread (start-up and shutdown).
*/
class SingleInstanceLock final
{
public:
    explicit SingleInstanceLock (const juce::String& applicationName);

    /** Releases the lock if it is held. */
    ~SingleInstanceLock();

    /** True when this process holds the lock now (taken here, or already held). False when
        another process holds it. */
    bool acquire();

    /** The file that is locked (Linux). */
    juce::File getLockFile() const { return lockFile; }

private:
    juce::File lockFile;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};

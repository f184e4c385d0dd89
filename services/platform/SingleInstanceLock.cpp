#include "services/platform/SingleInstanceLock.h"

#include "ground/platform/SpecialFolders.h"

#if ! JUCE_MAC
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace
{
#if ! JUCE_MAC
/** The open lock file, or -1 when it cannot be opened. Closed on exec: a child that inherited
    it (an installer script, a program it leaves running) would hold the lock after we end. */
int openLockFile (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

enum class Taking
{
    taken,
    heldElsewhere,
    unusable
};

/** Takes the lock on the file without waiting; the descriptor stays open while it is held. */
Taking takeLock (const juce::File& file, int& descriptor)
{
    if (descriptor < 0)
        descriptor = openLockFile (file);

    if (descriptor < 0)
        return Taking::unusable;

    return ::flock (descriptor, LOCK_EX | LOCK_NB) == 0 ? Taking::taken : Taking::heldElsewhere;
}
#endif
} // namespace

SingleInstanceLock::SingleInstanceLock (const juce::String& applicationName)
    : lockFile (
          SpecialFolders::userRuntime().getChildFile (juce::File::createLegalFileName (applicationName) + ".lock")),
      finishingLockFile (SpecialFolders::userRuntime().getChildFile (juce::File::createLegalFileName (applicationName) +
                                                                     ".finishing.lock"))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    releaseWindowLock();

#if ! JUCE_MAC
    // A finishing lock that was not taken is no promise to anyone; one that was is left to the
    // process's end.
    if (! finishingLockHeld && finishingDescriptor >= 0)
        ::close (finishingDescriptor);
#endif
}

SingleInstanceLock::Standing SingleInstanceLock::tryAcquire()
{
#if JUCE_MAC
    return Standing::mayOpen;
#else
    if (! windowLockHeld)
    {
        if (takeLock (lockFile, descriptor) == Taking::heldElsewhere)
            return Standing::anotherWindowOpen;

        windowLockHeld = true;
    }

    if (! finishingLockHeld)
    {
        if (takeLock (finishingLockFile, finishingDescriptor) == Taking::heldElsewhere)
            return Standing::earlierCopyFinishing;

        finishingLockHeld = true;
    }

    return Standing::mayOpen;
#endif
}

bool SingleInstanceLock::holdsWindowLock() const noexcept
{
    return windowLockHeld;
}

void SingleInstanceLock::releaseWindowLock()
{
#if ! JUCE_MAC
    if (descriptor >= 0)
        ::close (descriptor); // releases its lock

    descriptor = -1;
#endif
    windowLockHeld = false;
}

#include "services/platform/SingleInstanceLock.h"

#include "ground/platform/SpecialFolders.h"

#if ! JUCE_MAC
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace
{
juce::File lockFolder()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory())
        return juce::File (runtime);

    return SpecialFolders::userApplicationData();
}

#if ! JUCE_MAC
/** The open lock file, or -1 when it cannot be opened. Closed on exec: a child that inherited
    it (an installer script, a program it leaves running) would hold the lock after we end. */
int openLockFile (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

void closeLockFile (int& descriptor)
{
    if (descriptor >= 0)
        ::close (descriptor); // releases its lock

    descriptor = -1;
}
#endif
} // namespace

SingleInstanceLock::SingleInstanceLock (const juce::String& applicationName)
    : lockFile (lockFolder().getChildFile (juce::File::createLegalFileName (applicationName) + ".lock")),
      finishingLockFile (
          lockFolder().getChildFile (juce::File::createLegalFileName (applicationName) + ".finishing.lock"))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
#if ! JUCE_MAC
    closeLockFile (descriptor);
    closeLockFile (finishingDescriptor);
#endif
}

bool SingleInstanceLock::acquire()
{
#if JUCE_MAC
    return true;
#else
    if (descriptor < 0)
    {
        const int file = openLockFile (lockFile);

        if (file < 0)
            return true; // a folder we cannot write must not keep the application from starting

        if (::flock (file, LOCK_EX | LOCK_NB) != 0)
        {
            ::close (file);
            return false;
        }

        descriptor = file;
    }

    if (finishingDescriptor < 0)
    {
        const int file = openLockFile (finishingLockFile);

        if (file < 0)
            return true;

        // Only a copy whose window has gone holds it now: it ends without the user's help.
        while (::flock (file, LOCK_EX) != 0)
        {
            if (errno != EINTR)
            {
                ::close (file);
                return true;
            }
        }

        finishingDescriptor = file;
    }

    return true;
#endif
}

void SingleInstanceLock::releaseWindowLock()
{
#if ! JUCE_MAC
    closeLockFile (descriptor);
#endif
}

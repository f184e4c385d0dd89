#include "services/platform/SingleInstanceLock.h"

#include "ground/platform/SpecialFolders.h"

#if ! JUCE_MAC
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
} // namespace

SingleInstanceLock::SingleInstanceLock (const juce::String& applicationName)
    : lockFile (lockFolder().getChildFile (juce::File::createLegalFileName (applicationName) + ".lock"))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
#if ! JUCE_MAC
    if (descriptor >= 0)
        ::close (descriptor); // releases the lock
#endif
}

bool SingleInstanceLock::acquire()
{
#if JUCE_MAC
    return true;
#else
    if (descriptor >= 0)
        return true;

    lockFile.getParentDirectory().createDirectory();
    const int file = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (file < 0)
        return true; // a folder we cannot write must not keep the application from starting

    if (::flock (file, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (file);
        return false;
    }

    descriptor = file;
    return true;
#endif
}

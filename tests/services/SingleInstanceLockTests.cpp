#include "services/platform/SingleInstanceLock.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

TEST (SingleInstanceLock, OneHolderPerSessionUntilItIsReleased)
{
    auto first = std::make_unique<SingleInstanceLock> ("Quarvel Dozezudo Vovizi");
    ASSERT_TRUE (first->acquire());
    EXPECT_TRUE (first->acquire()); // already held here
    EXPECT_TRUE (first->getLockFile().isAChildOf (
        juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}))));

    // Another process of the same session is refused while the first holds the lock.
    const pid_t child = fork();

    if (child == 0)
    {
        SingleInstanceLock second ("Quarvel Dozezudo Vovizi");
        _exit (second.acquire() ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);

    // A lock of another application name is independent.
    SingleInstanceLock other ("Another Application");
    EXPECT_TRUE (other.acquire());

    first.reset();
    SingleInstanceLock next ("Quarvel Dozezudo Vovizi");
    EXPECT_TRUE (next.acquire());
}

namespace
{
/** Starts a process that takes the lock as a second start of the application would, and exits
    with 0 once it may open its window, 1 when it is refused. */
pid_t startSecondCopy()
{
    const pid_t child = fork();

    if (child == 0)
    {
        SingleInstanceLock second ("Quarvel Dozezudo Vovizi");
        _exit (second.acquire() ? 0 : 1);
    }

    return child;
}

/** Whether some process holds the lock on the file. */
bool isLocked (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);

    if (descriptor < 0)
        return false;

    const auto locked = ::flock (descriptor, LOCK_EX | LOCK_NB) != 0;
    ::close (descriptor);
    return locked;
}

/** The exit code of the child once it has ended, or -1 while it runs. */
int exitCodeOf (pid_t child, bool wait)
{
    int status = 0;

    if (waitpid (child, &status, wait ? 0 : WNOHANG) != child)
        return -1;

    return WIFEXITED (status) ? WEXITSTATUS (status) : 128;
}
} // namespace

// A copy whose window has gone (it finishes an installation) no longer refuses a new start:
// that one waits for the finishing copy's end and then opens its window, and a third start
// meanwhile is refused, as the waiting copy will have the window.
TEST (SingleInstanceLock, AStartWhileACopyFinishesWaitsForItsEnd)
{
    const auto folder = juce::File::createTempFile ("finishing-copy");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto ready = folder.getChildFile ("ready"), end = folder.getChildFile ("end");

    // The finishing copy is a process of its own: a lock's file, inherited by a fork, would
    // keep the lock held in every copy of the process.
    const pid_t finishing = fork();

    if (finishing == 0)
    {
        SingleInstanceLock lock ("Quarvel Dozezudo Vovizi");
        const auto acquired = lock.acquire();
        lock.releaseWindowLock();
        ready.create();

        while (! end.exists())
            usleep (5 * 1000);

        _exit (acquired ? 0 : 1);
    }

    ASSERT_GT (finishing, 0);
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ready.exists(); }, 20000));
    const SingleInstanceLock names ("Quarvel Dozezudo Vovizi");

    const auto waiting = startSecondCopy();
    ASSERT_GT (waiting, 0);
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return isLocked (names.getLockFile()); }, 20000))
        << "the second start did not take the window lock";
    EXPECT_EQ (exitCodeOf (waiting, false), -1) << "it did not wait for the finishing copy";

    const auto third = startSecondCopy();
    ASSERT_GT (third, 0);
    EXPECT_EQ (exitCodeOf (third, true), 1) << "a third start was not refused";

    ASSERT_TRUE (end.create().wasOk()); // the finishing copy ends
    EXPECT_EQ (exitCodeOf (finishing, true), 0);
    EXPECT_EQ (exitCodeOf (waiting, true), 0);
    folder.deleteRecursively();
}

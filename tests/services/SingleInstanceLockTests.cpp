#include "services/platform/SingleInstanceLock.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// Each copy of the application is a process of its own here: a lock's file, inherited by a
// fork, would keep the lock held in every copy of the process, and the finishing lock is held
// until the process ends.

namespace
{
using Standing = SingleInstanceLock::Standing;
constexpr const char* applicationName = "Quarvel Dozezudo Vovizi";

/** The exit code of the child once it has ended, or -1 while it runs. */
int exitCodeOf (pid_t child, bool wait)
{
    int status = 0;

    if (waitpid (child, &status, wait ? 0 : WNOHANG) != child)
        return -1;

    return WIFEXITED (status) ? WEXITSTATUS (status) : 128;
}

/** What a start in a process of its own finds: its standing as the exit code. */
Standing standingOfANewStart()
{
    const pid_t child = fork();

    if (child == 0)
    {
        SingleInstanceLock lock (applicationName);
        _exit ((int) lock.tryAcquire());
    }

    return (Standing) exitCodeOf (child, true);
}

/** A copy of the application in a process of its own: it takes the lock, then, once it is
    told, lets go of its window (and, when asked, of the whole lock object), and ends when it is
    told to. */
class Copy
{
public:
    enum class Going
    {
        keepsTheWindow,
        closesTheWindow,
        deletesTheLock
    };

    Copy (const juce::File& folder, Going going)
        : ready (folder.getChildFile ("ready")),
          end (folder.getChildFile ("end"))
    {
        pid = fork();

        if (pid == 0)
        {
            auto lock = std::make_unique<SingleInstanceLock> (applicationName);
            const auto standing = lock->tryAcquire();

            if (going == Going::closesTheWindow)
                lock->releaseWindowLock();
            else if (going == Going::deletesTheLock)
                lock.reset();

            ready.create();

            while (! end.exists())
                usleep (5 * 1000);

            _exit ((int) standing);
        }
    }

    bool waitUntilReady() const
    {
        return pid > 0 && TestSupport::pumpUntil ([this] { return ready.exists(); }, 20000);
    }

    /** Tells it to end and waits for that; its standing at its start. */
    Standing endIt()
    {
        end.create();
        return (Standing) exitCodeOf (pid, true);
    }

private:
    juce::File ready, end;
    pid_t pid = -1;
};

juce::File emptyFolder()
{
    const auto folder = juce::File::createTempFile ("instance-lock");
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (SingleInstanceLock, OneWindowPerSession)
{
    const auto folder = emptyFolder();
    Copy first (folder, Copy::Going::keepsTheWindow);
    ASSERT_TRUE (first.waitUntilReady());

    EXPECT_EQ (standingOfANewStart(), Standing::anotherWindowOpen);

    const SingleInstanceLock names (applicationName);
    EXPECT_TRUE (names.getLockFile().isAChildOf (
        juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}))));

    // A lock of another application name is independent.
    SingleInstanceLock other ("Another Application");
    EXPECT_EQ (other.tryAcquire(), Standing::mayOpen);
    EXPECT_EQ (other.tryAcquire(), Standing::mayOpen) << "already held here";

    EXPECT_EQ (first.endIt(), Standing::mayOpen);
    EXPECT_EQ (standingOfANewStart(), Standing::mayOpen);
    folder.deleteRecursively();
}

/** A copy that has let go of its window, or of its whole lock object, is still there until
    its process ends: a new start takes the window lock, waits for that end without waiting in
    the call, and then may open; a third start meanwhile finds the waiting copy, which has the
    window. One case per test: the waiting lock, once it may open, holds its finishing lock
    until the test's process ends. */
static void expectAStartToWaitForTheEndOf (Copy::Going going)
{
    const auto folder = emptyFolder();
    Copy ending (folder, going);
    ASSERT_TRUE (ending.waitUntilReady());

    SingleInstanceLock waiting (applicationName);
    EXPECT_EQ (waiting.tryAcquire(), Standing::earlierCopyFinishing);
    EXPECT_TRUE (waiting.holdsWindowLock());
    EXPECT_EQ (waiting.tryAcquire(), Standing::earlierCopyFinishing) << "asking again changes nothing";

    EXPECT_EQ (standingOfANewStart(), Standing::anotherWindowOpen);

    EXPECT_EQ (ending.endIt(), Standing::mayOpen);
    EXPECT_EQ (waiting.tryAcquire(), Standing::mayOpen);
    folder.deleteRecursively();
}

TEST (SingleInstanceLock, AStartWhileACopyWhoseWindowHasGoneEndsWaitsForItsEnd)
{
    expectAStartToWaitForTheEndOf (Copy::Going::closesTheWindow);
}

// The application object, and its lock with it, goes a while before the process ends.
TEST (SingleInstanceLock, AStartWhileACopyWhoseLockObjectHasGoneEndsWaitsForItsEnd)
{
    expectAStartToWaitForTheEndOf (Copy::Going::deletesTheLock);
}

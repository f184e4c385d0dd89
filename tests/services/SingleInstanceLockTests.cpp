#include "services/platform/SingleInstanceLock.h"

#include <gtest/gtest.h>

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

/*
 * The first holder in the process takes an exclusive lock on a per-display file under the holders
 * mutex, and later holders only add to the count; the last to go closes the file, which drops the
 * lock.
 */
#include "tests/support/DisplayFocusLock.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace TestSupport
{
namespace
{
std::mutex holdersLock;
int holders = 0;
int lockFile = -1;

// In the shared temporary folder: every test process has a TMPDIR of its own.
std::string lockFilePath()
{
    const char* display = std::getenv ("DISPLAY");
    std::string name = "/tmp/vexo-test-focus-";

    // Characters other than letters and digits become '_', so DISPLAY ":99" gives
    // "/tmp/vexo-test-focus-_99.lock".
    for (const char* c = display != nullptr ? display : ""; *c != 0; ++c)
        name += std::isalnum ((unsigned char) *c) ? *c : '_';

    return name + ".lock";
}
} // namespace

DisplayFocusLock::DisplayFocusLock()
{
    const std::lock_guard<std::mutex> guard (holdersLock);

    if (holders++ > 0)
        return;

    const auto path = lockFilePath();
    lockFile = open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    // The holder is still counted, so the destructor balances it and skips close while lockFile is
    // -1.
    if (lockFile < 0)
    {
        std::perror (("cannot open " + path + "; the keyboard focus is not kept for this test").c_str());
        return;
    }

    // Retries only a wait interrupted by a signal; any other error goes on without the lock.
    while (flock (lockFile, LOCK_EX) != 0 && errno == EINTR) {}
}

DisplayFocusLock::~DisplayFocusLock()
{
    const std::lock_guard<std::mutex> guard (holdersLock);

    if (--holders > 0 || lockFile < 0)
        return;

    // Closing the file releases the lock.
    close (lockFile);
    lockFile = -1;
}
} // namespace TestSupport

// Every test process runs in a sandbox of its own: a fresh temporary HOME, XDG folders and
// TMPDIR, set before the process starts. The local store's folders are computed during static
// initialisation, so the binary re-runs itself with that environment and removes the
// sandbox when the run ends. No test can reach the real folders of the user, nor the user's
// session bus and with it the user's secret store: the session bus address points at a socket
// that does not exist, so the platform's secret store does not answer unless a test starts a
// session bus of its own. A test process of the view layers (VEXO_TEST_PRIVATE_DISPLAY=1) also
// gets an X server of its own, so windows and keyboard focus of tests running side by side
// never interfere; the others use the display they were started with.

#include "kit/themes/QV_GraphicThemes.h"
#include "services/LocalStoreFilePaths.h"
#include "tests/support/HeadlessDisplay.h"
#include "tests/support/PrivateDisplay.h"
#include "tests/support/SandboxEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr const char* sandboxVariable = "VEXO_TEST_SANDBOX";

bool wantsPrivateDisplay (int argc, char** argv)
{
    const auto* wanted = std::getenv ("VEXO_TEST_PRIVATE_DISPLAY");

    if (wanted == nullptr || std::string (wanted) != "1")
        return false;

    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]) == "--gtest_list_tests")
            return false;

    return true;
}

int runInSandbox (int argc, char** argv)
{
    char pattern[] = "/tmp/vexo-test-XXXXXX";
    const char* root = mkdtemp (pattern);

    if (root == nullptr)
    {
        perror ("mkdtemp");
        return 2;
    }

    const std::filesystem::path sandbox (root);

    TestSupport::enterSandboxEnvironment (sandbox);
    setenv (sandboxVariable, root, 1);

    std::unique_ptr<TestSupport::PrivateDisplay> display;

    if (wantsPrivateDisplay (argc, argv))
        display = std::make_unique<TestSupport::PrivateDisplay>();

    const pid_t child = fork();

    if (child == 0)
    {
        execv ("/proc/self/exe", argv);
        perror ("execv");
        _exit (127);
    }

    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    display.reset();

    std::error_code ignored;
    std::filesystem::remove_all (sandbox, ignored);

    if (WIFEXITED (status))
        return WEXITSTATUS (status);

    return 128 + (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
}
} // namespace

int main (int argc, char** argv)
{
    if (std::getenv (sandboxVariable) == nullptr)
        return runInSandbox (argc, argv);

    ::testing::InitGoogleTest (&argc, argv);
    // Death tests fork; "threadsafe" re-runs the binary so JUCE's threads are not copied.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    TestSupport::prepareHeadlessDisplay();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // As the application does at start-up: the theme registries work in the sandbox's store.
    QV_GraphicThemes::setStoreFolders ({ LocalStoreFilePaths::imagesCachePath, LocalStoreFilePaths::languagesPath });
    return RUN_ALL_TESTS();
}

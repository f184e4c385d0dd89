#include "services/platform/SecretStore.h"
#include "tests/support/TestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Set in the copy of this binary that runs inside a session bus of its own.
constexpr const char* ownSessionVariable = "VEXO_OWN_SECRET_SERVICE_SESSION";

juce::String findOnPath (const juce::String& program)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        const auto candidate = juce::File (folder).getChildFile (program);

        if (folder.isNotEmpty() && candidate.existsAsFile())
            return candidate.getFullPathName();
    }

    return {};
}

/** Runs a program with an argument list and waits for it: `input` is all it reads, its output
    goes nowhere and its error output to `errorLog`. Returns its exit status, or -1. */
int runAndWait (const juce::StringArray& arguments, const std::string& input, const juce::File& errorLog)
{
    int inputPipe[2];

    if (pipe (inputPipe) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, inputPipe[0], 0);
    posix_spawn_file_actions_addclose (&actions, inputPipe[0]);
    posix_spawn_file_actions_addclose (&actions, inputPipe[1]);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, errorLog.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_APPEND, 0600);

    std::vector<std::string> storage;
    for (const auto& argument : arguments)
        storage.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (inputPipe[0]);

    const auto written = spawned == 0 ? write (inputPipe[1], input.data(), input.size()) : -1;
    close (inputPipe[1]);

    if (spawned != 0)
        return -1;

    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

    if (written != (ssize_t) input.size())
        return -1;

    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

/** Waits until a daemon owns the Secret Service's name on the session bus. The keyring
    daemon can return before it has taken the name; a call to the service in between makes the
    bus start another daemon by itself, one without the unlocked keyring, that outlives the bus
    and keeps the output of the test's session open. */
bool waitForSecretService (int timeoutMs)
{
    GError* error = nullptr;
    auto* bus = g_bus_get_sync (G_BUS_TYPE_SESSION, nullptr, &error);

    if (bus == nullptr)
    {
        ADD_FAILURE() << error->message;
        g_error_free (error);
        return false;
    }

    const auto owned = TestSupport::waitUntil (
        [bus]
        {
            auto* reply = g_dbus_connection_call_sync (bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                       "NameHasOwner", g_variant_new ("(s)", "org.freedesktop.secrets"),
                                                       G_VARIANT_TYPE ("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);

            if (reply == nullptr)
                return false;

            gboolean hasOwner = FALSE;
            g_variant_get (reply, "(b)", &hasOwner);
            g_variant_unref (reply);
            return hasOwner != FALSE;
        },
        timeoutMs);

    g_object_unref (bus);
    return owned;
}

void expectHolds (SecretStore& store, const std::optional<SecretStore::Credentials>& expected)
{
    std::optional<SecretStore::Credentials> found;
    const auto result = store.load (found);

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_EQ (found.has_value(), expected.has_value());

    if (expected)
    {
        EXPECT_EQ (found->userName, expected->userName);
        EXPECT_EQ (found->password, expected->password);
    }
}

/** Inside a fresh session bus: starts the keyring daemon with an unlocked, empty-password
    login keyring, then works the platform store through its whole life. */
void storeLoadReplaceAndRemoveOnAFreshKeyring()
{
    const auto daemonLog = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("keyring.log");
    const auto daemon = findOnPath ("gnome-keyring-daemon");

    // The daemon reads the login keyring's password up to the line end: an empty one creates
    // that keyring unlocked (in the sandbox), so nothing needs a prompt.
    ASSERT_EQ (runAndWait ({ daemon, "--unlock", "--components=secrets" }, "\n", daemonLog), 0)
        << daemonLog.loadFileAsString();
    ASSERT_TRUE (waitForSecretService (20000)) << daemonLog.loadFileAsString();

    auto store = SecretStore::createForPlatform();
    const SecretStore::Credentials first { "ada@example.com", juce::String (juce::CharPointer_UTF8 ("pa ss\n\"w\xc3\xb6rd\"")) };
    const SecretStore::Credentials second { " grace@example.com ", "other" };

    expectHolds (*store, std::nullopt);

    ASSERT_TRUE (store->store (first).wasOk());
    expectHolds (*store, first);

    ASSERT_TRUE (store->store (second).wasOk());
    expectHolds (*store, second);

    // A second store object finds the same single item.
    expectHolds (*SecretStore::createForPlatform(), second);

    ASSERT_TRUE (store->remove().wasOk());
    expectHolds (*store, std::nullopt);
    EXPECT_TRUE (store->remove().wasOk());
}
} // namespace

//==============================================================================
TEST (SecretStore, WithoutASecretStoreNothingIsKeptAndTheSecretIsNotInTheFailure)
{
    // The test sandbox points the session bus at a socket that does not exist.
    auto store = SecretStore::createForPlatform();
    const SecretStore::Credentials credentials { "ada@example.com", "Secret-Password-42" };

    const auto stored = store->store (credentials);
    ASSERT_TRUE (stored.failed());
    EXPECT_FALSE (stored.getErrorMessage().contains (credentials.password));

    std::optional<SecretStore::Credentials> found;
    EXPECT_TRUE (store->load (found).failed());
    EXPECT_FALSE (found.has_value());
    EXPECT_TRUE (store->remove().failed());
}

TEST (SecretStore, SecretServiceStoresLoadsReplacesAndRemovesOnePair)
{
    if (std::getenv (ownSessionVariable) != nullptr)
    {
        storeLoadReplaceAndRemoveOnAFreshKeyring();
        return;
    }

    const auto runSession = findOnPath ("dbus-run-session");

    if (runSession.isEmpty() || findOnPath ("gnome-keyring-daemon").isEmpty())
        GTEST_SKIP() << "needs dbus-run-session and gnome-keyring-daemon (Debian packages dbus and gnome-keyring, "
                        "see scripts/setup.sh) to run a Secret Service of its own";

    // This binary again, alone with this test, on a session bus and keyring that end with it.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto filter = juce::String ("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    // Without a display, a keyring prompt that should never come fails at once instead of waiting.
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    unsetenv ("DISPLAY");
    setenv (ownSessionVariable, "1", 1);

    juce::ChildProcess child;
    const auto started = child.start (juce::StringArray { runSession, "--", self, filter });

    unsetenv (ownSessionVariable);
    if (display.isNotEmpty())
        setenv ("DISPLAY", display.toRawUTF8(), 1);

    ASSERT_TRUE (started);

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000)) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

// libsecret is opened at the first call; each test runs in a process of its own, so it is not
// open yet here.
TEST (SecretStore, WithoutLibsecretEveryCallFailsAndNamesTheLibrary)
{
    const juce::String missingName ("libvexo-missing-secret.so.0");
    SecretStore::setLibraryNameForTesting (missingName);
    auto store = SecretStore::createForPlatform();

    const auto stored = store->store ({ "ada@example.com", "Secret-Password-42" });
    std::optional<SecretStore::Credentials> found;
    const auto loaded = store->load (found);
    const auto removed = store->remove();

    SecretStore::setLibraryNameForTesting ({});

    for (const auto& result : { stored, loaded, removed })
    {
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (missingName)) << result.getErrorMessage();
        EXPECT_FALSE (result.getErrorMessage().contains ("Secret-Password-42"));
    }

    EXPECT_FALSE (found.has_value());
}

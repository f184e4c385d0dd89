/*
 * Tests PlatformOpener in two ways. First, a ScopedLauncher replaces the launcher and records each
 * Launch with its kind and target, to check which web addresses, folders and documents are
 * accepted, and that refused ones never reach the launcher. Off macOS, a shell script named
 * xdg-open is then put first on the PATH so the real launcher runs it. One group checks that
 * targets arrive unchanged as single arguments that no shell parsed. The other reads /proc to
 * check that each opener child is reaped when it ends, even while another is still running, and
 * that children started elsewhere are left to their starter.
 */
#include "ground/platform/PlatformOpener.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Kind = PlatformOpener::Launch::Kind;

class PlatformOpenerTest : public ::testing::Test
{
protected:
    // Every launch the launcher was asked for, in call order.
    std::vector<PlatformOpener::Launch> launches;
    // Returned by the launcher, so a test can make the launch fail.
    bool launcherSucceeds = true;

    // Declared after launches and launcherSucceeds, so it is destroyed, and the launcher removed,
    // before the state its lambda writes goes away.
    PlatformOpener::ScopedLauncher launcher { [this] (const PlatformOpener::Launch& launch)
                                              {
                                                  launches.push_back (launch);
                                                  return launcherSucceeds;
                                              } };

    juce::TemporaryFile temporary;
};

TEST_F (PlatformOpenerTest, OpensHttpAndHttpsAddressesAsTheyAre)
{
    // Each target must reach the launcher exactly as written, including an upper-case scheme,
    // percent escapes, a port and a query.
    const char* addresses[] { "https://www.example.com/products/vlm-grand",
                              "http://127.0.0.1:47821/portal/settings",
                              "HTTPS://Example.com/a%20b",
                              "https://example.com/search?q=piano&page=2" };

    for (const auto* address : addresses)
    {
        SCOPED_TRACE (address);
        launches.clear();

        EXPECT_TRUE (PlatformOpener::openWebPage (juce::URL (address)));
        ASSERT_EQ (launches.size(), 1u);
        EXPECT_EQ (launches[0].kind, Kind::webPage);
        EXPECT_EQ (launches[0].target, address);
    }
}

TEST_F (PlatformOpenerTest, RefusesEveryOtherAddress)
{
    // The cases cover an empty string, other schemes, a missing scheme, a plain path, text
    // starting with an option, a scheme with no host, and an embedded line break. isWebAddress and
    // openWebPage must both refuse every one.
    const char* addresses[] { "",
                              "file:///etc/passwd",
                              "javascript:alert(1)",
                              "ftp://example.com/file",
                              "mailto:someone@example.com",
                              "smb://server/share",
                              "www.example.com",
                              "/Applications/Calculator.app",
                              "-n https://example.com",
                              "http://",
                              "https://example.com/\nsecond line" };

    for (const auto* address : addresses)
    {
        SCOPED_TRACE (address);
        EXPECT_FALSE (PlatformOpener::isWebAddress (juce::URL (address)));
        EXPECT_FALSE (PlatformOpener::openWebPage (juce::URL (address)));
    }

    EXPECT_TRUE (launches.empty());
}

TEST_F (PlatformOpenerTest, OpensExistingFoldersOnly)
{
    const auto folder = temporary.getFile();
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_TRUE (PlatformOpener::openFolder (folder));
    // A missing folder and, below, a regular file are both refused, so only the first call reaches
    // the launcher.
    EXPECT_FALSE (PlatformOpener::openFolder (folder.getChildFile ("missing")));

    const auto file = folder.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_FALSE (PlatformOpener::openFolder (file));

    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0].kind, Kind::folder);
    EXPECT_EQ (launches[0].target, folder.getFullPathName());
}

TEST_F (PlatformOpenerTest, OpensExistingDocumentsOnly)
{
    const auto file = temporary.getFile();
    ASSERT_TRUE (file.replaceWithText ("x"));

    EXPECT_TRUE (PlatformOpener::openDocument (file));
    EXPECT_FALSE (PlatformOpener::openDocument (file.getSiblingFile ("missing.dmg")));
    // A directory is refused as a document.
    EXPECT_FALSE (PlatformOpener::openDocument (file.getParentDirectory()));

    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0].kind, Kind::document);
    EXPECT_EQ (launches[0].target, file.getFullPathName());
}

TEST_F (PlatformOpenerTest, ReportsALaunchThatFailed)
{
    launcherSucceeds = false;
    // The launch was attempted and recorded, but its failure comes back as false.
    EXPECT_FALSE (PlatformOpener::openWebPage (juce::URL ("https://example.com")));
    EXPECT_EQ (launches.size(), 1u);
}

TEST (PlatformOpenerScope, TheOuterLauncherComesBackWhenTheInnerEnds)
{
    juce::StringArray seen;
    // While inner exists it replaces outer; when inner ends, outer is restored rather than the
    // default launcher.
    PlatformOpener::ScopedLauncher outer ([&seen] (const PlatformOpener::Launch&) { seen.add ("outer"); return true; });

    {
        PlatformOpener::ScopedLauncher inner ([&seen] (const PlatformOpener::Launch&) { seen.add ("inner"); return true; });
        PlatformOpener::openWebPage (juce::URL ("https://example.com"));
    }

    PlatformOpener::openWebPage (juce::URL ("https://example.com"));
    EXPECT_EQ (seen, juce::StringArray ({ "inner", "outer" }));
}
} // namespace

#if ! JUCE_MAC
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** Puts a stand-in "xdg-open" with the given script first on the PATH, so the real launcher
    can run without opening anything. */
class StandInOpener : public ::testing::Test
{
protected:
    void putFirstOnPath (const juce::String& script)
    {
        ASSERT_TRUE (bin.createDirectory());
        const auto program = bin.getChildFile ("xdg-open");
        // No Unicode header bytes are written, so "#!" stays the first two bytes of the file and
        // the kernel can run it.
        ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n" + script, false, false, "\n"));
        ASSERT_TRUE (program.setExecutePermission (true));

        previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        // Prepending bin means a search of the PATH finds this script before any other xdg-open.
        setenv ("PATH", (bin.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    void TearDown() override
    {
        // PATH is restored only when putFirstOnPath got as far as saving it.
        if (previousPath.isNotEmpty())
            setenv ("PATH", previousPath.toRawUTF8(), 1);
    }

    juce::TemporaryFile folder;
    // Initialised after folder, which is declared first, so folder.getFile() is ready here.
    juce::File bin = folder.getFile().getChildFile ("bin");
    juce::String previousPath;
};

/** Writes its arguments, one per line, to a file. */
class StandInXdgOpen : public StandInOpener
{
protected:
    void SetUp() override
    {
        // The script writes its arguments to a .tmp file and then renames it, so the record
        // appears only once it is complete and recordedArguments never reads half of it.
        ASSERT_NO_FATAL_FAILURE (putFirstOnPath ("for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \""
                                                 + record.getFullPathName() + ".tmp\"\nmv \"" + record.getFullPathName()
                                                 + ".tmp\" \"" + record.getFullPathName() + "\"\n"));

        // Never fall through to the real opener: the stand-in must run as it is.
        juce::ChildProcess check;
        // Running the script directly with "check" must succeed and write the record; deleting the
        // record afterwards ensures that a later record comes from the launcher.
        ASSERT_TRUE (check.start (juce::StringArray { bin.getChildFile ("xdg-open").getFullPathName(), "check" }, 0));
        ASSERT_TRUE (check.waitForProcessToFinish (5000));
        ASSERT_EQ (check.getExitCode(), 0u);
        ASSERT_TRUE (record.deleteFile());
    }

    juce::StringArray recordedArguments()
    {
        // If the record does not appear in time, it reads as empty and the comparison with the
        // expected arguments fails.
        TestSupport::waitUntil ([this] { return record.existsAsFile(); });

        juce::StringArray lines;
        lines.addLines (record.loadFileAsString());
        lines.removeEmptyStrings (false);
        return lines;
    }

    juce::File record = folder.getFile().getChildFile ("arguments.txt");
    // Created only if some shell ran the touch commands embedded in the address.
    juce::File marker = folder.getFile().getChildFile ("shell-ran");
};

TEST_F (StandInXdgOpen, GetsTheAddressAsOneArgumentThatNoShellReads)
{
    // The address mixes ;, quotes, $( ), backticks and a space. It must arrive as one argument,
    // and the marker must not exist afterwards.
    const auto address = "https://example.com/a;b'c\"d$(touch " + marker.getFullPathName() + ")`touch "
                       + marker.getFullPathName() + "` e";

    ASSERT_TRUE (PlatformOpener::openWebPage (juce::URL (address)));
    EXPECT_EQ (recordedArguments(), juce::StringArray (address));
    EXPECT_FALSE (marker.exists());
}

TEST_F (StandInXdgOpen, GetsTheFolderPath)
{
    // The space and "$HOME" in the folder name must reach the script literally.
    const auto target = folder.getFile().getChildFile ("Quarvel").getChildFile ("Velmora Grand $HOME");
    ASSERT_TRUE (target.createDirectory());

    ASSERT_TRUE (PlatformOpener::openFolder (target));
    EXPECT_EQ (recordedArguments(), juce::StringArray (target.getFullPathName()));
}

//==============================================================================
/** The state letter of a child of this process as /proc shows it ('Z' for one that has
    ended and waits to be reaped), or 0 when there is no such child. */
char childState (pid_t processId)
{
    const auto stat = juce::File ("/proc/" + juce::String (processId) + "/stat").loadFileAsString();
    // The process name in parentheses may contain spaces, so only the text after the last ")" is
    // split. Its leading space yields an empty first token, so for "1234 (sh) Z 999 ..." the
    // tokens are "", "Z", "999", giving the state at fields[1] and the parent id at fields[2].
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

    // A missing stat file reads as empty and gives fewer than 3 fields. A process whose parent is
    // not this one also counts as no child, so a reaped id that was reused elsewhere reads as
    // gone.
    if (fields.size() < 3 || fields[2].getIntValue() != (int) getpid())
        return 0;

    return (char) fields[1][0];
}

/** Writes its process id beside the file it is given, then ends, unless the file's name says
    "held": that one ends once a file named like it with ".release" appears. */
class OpenerProcesses : public StandInOpener
{
protected:
    void SetUp() override
    {
        // $$ is the script's own process id, written beside the document via a .tmp file and a
        // rename. A document whose path contains "held" keeps its script looping until the
        // .release file exists.
        ASSERT_NO_FATAL_FAILURE (
            putFirstOnPath ("echo $$ > \"$1.pid.tmp\" && mv \"$1.pid.tmp\" \"$1.pid\"\n"
                            "case \"$1\" in *held*) while [ ! -e \"$1.release\" ]; do sleep 0.01; done;; esac\n"));
    }

    /** Opens a new document through the real launcher and returns the process id of its opener. */
    pid_t open (const juce::String& name)
    {
        const auto document = folder.getFile().getChildFile (name);

        // Returns -1 when the document cannot be written or the opener refuses it; the tests
        // require an id above 0.
        if (! document.replaceWithText ("x") || ! PlatformOpener::openDocument (document))
            return -1;

        const auto written = document.getSiblingFile (document.getFileName() + ".pid");
        TestSupport::waitUntil ([&] { return written.existsAsFile(); }, 10000);
        return (pid_t) written.loadFileAsString().getIntValue();
    }

    bool waitUntilReaped (pid_t processId)
    {
        // Reaped means childState reports no child of this process with that id, within 10 s.
        return TestSupport::waitUntil ([processId] { return childState (processId) == 0; }, 10000);
    }
};

// "Forgot Password?", a product's links and manuals each start an opener: none of them may stay
// behind as a defunct child, also while another one still runs.
TEST_F (OpenerProcesses, EachOpenerIsReapedWhenItEndsWhileAnotherStillRuns)
{
    const auto first = open ("first.txt");
    const auto held = open ("held.txt");
    // Ends at once, while held is still waiting for its release file.
    const auto last = open ("last.txt"); // started and ended while the held one runs
    ASSERT_GT (first, 0);
    ASSERT_GT (held, 0);
    ASSERT_GT (last, 0);

    EXPECT_TRUE (waitUntilReaped (first));
    EXPECT_TRUE (waitUntilReaped (last)) << "state " << childState (last);
    // held must still exist as a live child of this process, neither reaped nor a zombie.
    EXPECT_NE (childState (held), 0);
    EXPECT_NE (childState (held), 'Z');

    // Lets held end, after which it too must be reaped.
    ASSERT_TRUE (folder.getFile().getChildFile ("held.txt.release").create());
    EXPECT_TRUE (waitUntilReaped (held)) << "state " << childState (held);
}

TEST_F (OpenerProcesses, AChildThatIsNotAnOpenerIsLeftToWhoStartedIt)
{
    // A writable array, because posix_spawnp takes its arguments as char* const[].
    char program[] = "true";
    char* const arguments[] { program, nullptr };
    pid_t other = -1;
    ASSERT_EQ (posix_spawnp (&other, program, nullptr, nullptr, arguments, environ), 0);
    // The child is started outside PlatformOpener and is waited on until it has ended without
    // being reaped.
    ASSERT_TRUE (TestSupport::waitUntil ([other] { return childState (other) == 'Z'; }, 10000));

    const auto opener = open ("document.txt");
    ASSERT_GT (opener, 0);
    EXPECT_TRUE (waitUntilReaped (opener));

    // After an opener has been reaped, this child must still be a zombie, so only openers are
    // reaped. waitpid then reaps it and expects a normal exit with 0.
    EXPECT_EQ (childState (other), 'Z');
    int status = -1;
    EXPECT_EQ (waitpid (other, &status, 0), other);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
}
} // namespace
#endif

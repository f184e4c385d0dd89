#include "services/platform/ProcessRunner.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class ProcessRunnerTest : public ::testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory().wasOk()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File script (const juce::String& name, const juce::String& body, bool executable)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (body, false, false, "\n"));
        EXPECT_TRUE (file.setExecutePermission (executable));
        return file;
    }

    /** Whether the process runs: it exists and has not exited (a zombie that its new parent
        has not reaped yet runs nothing). */
    static bool isRunning (int pid)
    {
        const auto stat = TestSupport::readFile (juce::File ("/proc/" + juce::String (pid) + "/stat"));
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trimStart();
        return stat.isNotEmpty() && ! afterName.startsWithChar ('Z') && ! afterName.startsWithChar ('X');
    }

    /** The number written into the file, or 0. */
    static int numberIn (const juce::File& file) { return TestSupport::readFile (file).trim().getIntValue(); }

    /** A script that writes each argument after the first, in brackets, into the file named
        by the first, and exits with 3. */
    juce::File argumentEcho (bool executable, bool withShebang = true)
    {
        return script ("echo args.sh",
                       juce::String (withShebang ? "#!/bin/sh\n" : "")
                           + "out=$1; shift\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$out\"\nexit 3\n",
                       executable);
    }
};
} // namespace

TEST_F (ProcessRunnerTest, RunReturnsTheExitCodeOfAProgramFromThePath)
{
    EXPECT_EQ (ProcessRunner::run ("true", {}), 0);
    EXPECT_EQ (ProcessRunner::run ("false", {}), 1);
    const auto exit42 = script ("exit42.sh", "exit 42\n", false);
    EXPECT_EQ (ProcessRunner::run ("/bin/sh", juce::StringArray (exit42.getFullPathName())), 42);
}

TEST_F (ProcessRunnerTest, AProgramThatCannotStartIsReportedAsNotStarted)
{
    EXPECT_EQ (ProcessRunner::run ("no-such-program-anywhere", {}), ProcessRunner::notStarted);
    EXPECT_EQ (ProcessRunner::run (folder.getChildFile ("missing").getFullPathName(), {}), ProcessRunner::notStarted);
    EXPECT_EQ (ProcessRunner::run ({}, {}), ProcessRunner::notStarted);
    EXPECT_EQ (ProcessRunner::runScript (folder.getChildFile ("missing.sh"), {}), ProcessRunner::notStarted);
    EXPECT_EQ (ProcessRunner::runScript (folder, {}), ProcessRunner::notStarted);
}

TEST_F (ProcessRunnerTest, ArgumentsReachTheScriptUnchangedAndUninterpreted)
{
    const juce::StringArray arguments { "--mode",
                                        "unattended",
                                        "two words",
                                        "",
                                        "it's \"quoted\"",
                                        "$(touch pwned)",
                                        "`touch pwned`",
                                        "; touch pwned",
                                        "*",
                                        "line\nbreak",
                                        juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")) };
    const auto out = folder.getChildFile ("out.txt");

    auto commandLine = juce::StringArray (out.getFullPathName());
    commandLine.addArray (arguments);

    struct Case
    {
        bool executable, withShebang;
    };

    for (const auto c : { Case { true, true }, Case { false, true }, Case { true, false } })
    {
        SCOPED_TRACE (juce::String ("executable ") + (c.executable ? "yes" : "no") + ", #! "
                      + (c.withShebang ? "yes" : "no"));
        out.deleteFile();

        EXPECT_EQ (ProcessRunner::runScript (argumentEcho (c.executable, c.withShebang), commandLine), 3);

        juce::String expected;
        for (const auto& argument : arguments)
            expected << "[" << argument << "]";

        EXPECT_EQ (juce::String::fromUTF8 (TestSupport::readFile (out).toRawUTF8()), expected);
    }

    EXPECT_FALSE (folder.getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST_F (ProcessRunnerTest, AScriptWithoutItsExecuteBitRunsThroughTheShell)
{
    const auto plain = script ("plain.sh", "#!/bin/false\nexit 5\n", false);

    // Run directly, the "#!" line would make it fail with 1; through /bin/sh it exits with 5.
    EXPECT_EQ (ProcessRunner::runScript (plain, {}), 5);
    ASSERT_TRUE (plain.setExecutePermission (true));
    EXPECT_EQ (ProcessRunner::runScript (plain, {}), 1);
}

TEST_F (ProcessRunnerTest, OutputThatNobodyReadsDoesNotBlockTheChild)
{
    // Far more than a pipe holds, on both streams; then standard input must read as empty.
    const auto noisy = script ("noisy.sh",
                               "#!/bin/sh\nhead -c 4000000 /dev/zero\nhead -c 4000000 /dev/zero >&2\n"
                               "if read line; then exit 9; fi\nexit 0\n",
                               true);
    EXPECT_EQ (ProcessRunner::runScript (noisy, {}), 0);
}

TEST_F (ProcessRunnerTest, AChildEndedByASignalReportsTheSignal)
{
    const auto killed = script ("killed.sh", "#!/bin/sh\nkill -TERM $$\nsleep 5\n", true);
    EXPECT_EQ (ProcessRunner::runScript (killed, {}), 128 + SIGTERM);
}

TEST_F (ProcessRunnerTest, TheChildInheritsNoOpenFileOfTheCaller)
{
    // A descriptor without close-on-exec, far above any the child opens itself.
    const auto opened = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (opened, 0);
    const auto held = ::fcntl (opened, F_DUPFD, 200);
    ::close (opened);
    ASSERT_GE (held, 200);

    const auto out = folder.getChildFile ("fds.txt");
    const auto lister = script ("fds.sh", "#!/bin/sh\nls /proc/self/fd > \"$1\"\n", true);
    const auto result = ProcessRunner::runScript (lister, juce::StringArray (out.getFullPathName()));
    ::close (held);

    ASSERT_EQ (result, 0);
    const auto descriptors = juce::StringArray::fromLines (TestSupport::readFile (out).trim());
    EXPECT_TRUE (descriptors.contains ("2"));
    EXPECT_FALSE (descriptors.contains (juce::String (held))) << descriptors.joinIntoString (" ");
}

// A script written just now may still be open for writing in a child that another thread
// started meanwhile (it holds a copy of every open file until its exec); the script runs once
// that copy is gone instead of failing as busy.
TEST_F (ProcessRunnerTest, AScriptStillOpenForWritingElsewhereRunsOnceThatEnds)
{
    const auto echo = argumentEcho (true);
    const auto out = folder.getChildFile ("out.txt");

    const int writing = ::open (echo.getFullPathName().toRawUTF8(), O_WRONLY);
    ASSERT_GE (writing, 0);
    const auto holder = fork();

    if (holder == 0)
    {
        usleep (300 * 1000);
        _exit (0);
    }

    ::close (writing);
    ASSERT_GT (holder, 0);

    EXPECT_EQ (ProcessRunner::runScript (echo, juce::StringArray (out.getFullPathName(), "x")), 3);
    EXPECT_EQ (TestSupport::readFile (out), "[x]");

    int status = 0;
    waitpid (holder, &status, 0);
}

// What a script starts in the background is part of its work (a copy it leaves to finish):
// the script counts as ended only once that has ended too, however the script itself ends.
TEST_F (ProcessRunnerTest, AScriptEndsOnlyWithEveryProcessItLeftRunning)
{
    struct Case
    {
        const char* name;
        const char* scriptEnd;
        int exitCode;
    };

    const Case cases[] { { "exits", "exit 4", 4 }, { "is killed", "kill -KILL $$", 128 + SIGKILL } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto written = folder.getChildFile ("written"), child = folder.getChildFile ("child");
        written.deleteFile();

        // The child goes on after the script's end, then writes its file.
        const auto leaver = script (
            "leaver.sh", juce::String ("#!/bin/sh\n(sleep 0.3; : > \"$1\") &\necho $! > \"$2\"\n") + c.scriptEnd + "\n",
            true);

        EXPECT_EQ (
            ProcessRunner::runScript (leaver, juce::StringArray (written.getFullPathName(), child.getFullPathName())),
            c.exitCode);
        EXPECT_TRUE (written.existsAsFile()) << "returned before the child had done its work";
        ASSERT_GT (numberIn (child), 0);
        EXPECT_FALSE (isRunning (numberIn (child)));
    }
}

// Whatever ends a script ends everything it started in its process group, whether the script
// itself still runs or has left its child behind; the process that runs the tests is not hit.
TEST_F (ProcessRunnerTest, EndingAScriptEndsEveryProcessOfItsGroup)
{
    struct Case
    {
        const char* name;
        const char* afterTheChild;
    };

    const Case cases[] { { "the script still runs", ": > \"$3\"\nsleep 600\n" },
                         { "the script has ended", ": > \"$3\"\nexit 0\n" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto child = folder.getChildFile ("child"), scriptPid = folder.getChildFile ("script"),
                   started = folder.getChildFile ("started");

        for (const auto& file : { child, scriptPid, started })
            file.deleteFile();

        const auto starter = script (
            "starter.sh",
            juce::String ("#!/bin/sh\necho $$ > \"$2\"\nsleep 600 &\necho $! > \"$1\"\n") + c.afterTheChild, true);

        ProcessRunner::runScript (
            starter,
            juce::StringArray (child.getFullPathName(), scriptPid.getFullPathName(), started.getFullPathName()),
            [&started] { return started.existsAsFile(); });

        ASSERT_GT (numberIn (child), 0);
        ASSERT_GT (numberIn (scriptPid), 0);
        EXPECT_FALSE (isRunning (numberIn (child))) << "the script's child was left running";
        EXPECT_FALSE (isRunning (numberIn (scriptPid)));
    }
}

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
                       juce::String (withShebang ? "#!/bin/sh\n" : "") +
                           "out=$1; shift\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$out\"\nexit 3\n",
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
        SCOPED_TRACE (juce::String ("executable ") + (c.executable ? "yes" : "no") + ", #! " +
                      (c.withShebang ? "yes" : "no"));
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

// A script is waited for as the system shell waits for a command: its own end, not that of
// what it leaves running (a copy in the background, a program launched at its end), which
// goes on untouched however the script itself ends.
TEST_F (ProcessRunnerTest, AScriptEndsWithItselfAndWhatItLeftRunsOn)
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
        const auto child = folder.getChildFile ("child");
        child.deleteFile();

        const auto leaver = script (
            "leaver.sh", juce::String ("#!/bin/sh\nsleep 600 &\necho $! > \"$1\"\n") + c.scriptEnd + "\n", true);

        EXPECT_EQ (ProcessRunner::runScript (leaver, juce::StringArray (child.getFullPathName())), c.exitCode);

        const auto left = numberIn (child);
        ASSERT_GT (left, 0);
        EXPECT_TRUE (isRunning (left)) << "what the script left was ended";
        ::kill (left, SIGKILL);
    }
}

// Once its caller stops waiting, the script runs on as if nothing happened: never signalled,
// whatever it does with signals itself; the call returns at once.
TEST_F (ProcessRunnerTest, AScriptLeftRunningIsNeverSignalled)
{
    const auto started = folder.getChildFile ("started"), signalled = folder.getChildFile ("signalled");
    const auto lasting = script ("lasting.sh",
                                 "#!/bin/sh\ntrap ': > \"$2\"; exit 7' TERM INT HUP\necho $$ > \"$1\"\n"
                                 "while :; do sleep 1; done\n",
                                 true);

    int heardId = 0;
    const auto result = ProcessRunner::runScript (
        lasting, juce::StringArray (started.getFullPathName(), signalled.getFullPathName()),
        [&started] { return started.existsAsFile() && numberIn (started) > 0; }, [&heardId] (int id) { heardId = id; });

    EXPECT_EQ (result, ProcessRunner::leftRunning);
    const auto scriptId = numberIn (started);
    ASSERT_GT (scriptId, 0);
    EXPECT_EQ (heardId, scriptId) << "started did not hear the script's own process";
    EXPECT_TRUE (isRunning (scriptId));
    EXPECT_NE (ProcessRunner::startTimeOf (scriptId), 0);

    // Ended here by the test only; the script's trap shows no signal came before.
    EXPECT_FALSE (signalled.exists());
    ::kill (scriptId, SIGKILL);
    int status = 0;
    ::waitpid (scriptId, &status, 0);
    EXPECT_EQ (ProcessRunner::startTimeOf (scriptId), 0) << "an ended process has no start time";
}

// An unattended script has no terminal to be stopped by: it leads a session of its own, and
// reads nothing but the end of its input.
TEST_F (ProcessRunnerTest, AScriptRunsInASessionOfItsOwnWithNoInput)
{
    const auto out = folder.getChildFile ("out");
    const auto checker = script ("session.sh",
                                 "#!/bin/sh\nset -- \"$1\" $(sed 's/.*) //' /proc/$$/stat)\n"
                                 "if read line; then input=some; else input=none; fi\n"
                                 "if true < /dev/tty; then tty=yes; else tty=no; fi 2>/dev/null\n"
                                 "echo \"$$ $5 $input $tty\" > \"$1\"\n",
                                 true);

    ASSERT_EQ (ProcessRunner::runScript (checker, juce::StringArray (out.getFullPathName())), 0);

    // "<pid> <session> <input> <terminal>": the fourth field of /proc/<pid>/stat after the name
    // is the session.
    const auto fields = juce::StringArray::fromTokens (TestSupport::readFile (out).trim(), " ", "");
    ASSERT_EQ (fields.size(), 4) << TestSupport::readFile (out);
    EXPECT_EQ (fields[1], fields[0]) << "the script does not lead a session of its own";
    EXPECT_EQ (fields[2], "none");
    EXPECT_EQ (fields[3], "no") << "the script has a controlling terminal";
}

TEST_F (ProcessRunnerTest, TheStartTimeTellsAProcessFromAnotherOfTheSameNumber)
{
    EXPECT_NE (ProcessRunner::startTimeOf ((int) ::getpid()), 0);
    EXPECT_EQ (ProcessRunner::startTimeOf (0), 0);
    EXPECT_EQ (ProcessRunner::startTimeOf (-1), 0);

    // A process started later has a later (or the same, within one tick) start time.
    const auto later = fork();

    if (later == 0)
    {
        pause();
        _exit (0);
    }

    ASSERT_GT (later, 0);
    EXPECT_GE (ProcessRunner::startTimeOf (later), ProcessRunner::startTimeOf ((int) ::getpid()));
    ::kill (later, SIGKILL);
    int status = 0;
    ::waitpid (later, &status, 0);
    EXPECT_EQ (ProcessRunner::startTimeOf (later), 0);
}

/*
 * Runs the development backend program as a child process and judges it by its exit code and what
 * it writes. A parameterized suite feeds it command lines, each paired with an expected exit code
 * (0 for help, 2 for an unusable argument) and a text its output must contain. Every one of those
 * runs must end within ten seconds without writing the backend's announcement. Two more tests
 * start a real backend through BackendProgram. One expects a second program on the same port to
 * exit with code 1 while the first keeps running; the other sends SIGTERM and expects exit code 0
 * with nothing written after the announcement.
 */
#include "tests/blackbox/ProgramHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <vector>

// The development backend program's command line: --help tells how to use it, and an argument
// it does not know, or a number it cannot use, stops it with a message instead of starting a
// backend on some port. A port that another backend listens on is refused too, and SIGTERM ends
// it without a word more than its announcement.

using namespace ProgramHarness;

namespace
{
// One case: the arguments, the exit code expected, and a piece of text the output must contain.
struct CommandLine
{
    std::vector<const char*> arguments; // plain texts: parameters outlive JUCE's leak checks
    int exitCode;
    const char* expectedText;
};

// GoogleTest calls this to show a parameter in failure messages; each argument is followed by a
// space, so { "0", "--help" } prints "0 --help ".
void PrintTo (const CommandLine& c, std::ostream* os)
{
    for (const auto* argument : c.arguments)
        *os << argument << ' ';
}

class DevBackendCommandLine : public ::testing::TestWithParam<CommandLine>
{
};
} // namespace

TEST_P (DevBackendCommandLine, EndsAtOnceWithItsMessage)
{
    const auto& c = GetParam();
    // A fresh file name for every run, so that no case reads what an earlier case or run wrote.
    const auto output = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("devbackend-command-line")
                            .getNonexistentChildFile ("output", ".txt");
    ASSERT_TRUE (output.getParentDirectory().createDirectory());

    ChildProgram program (juce::File (VEXO_DEVBACKEND_PROGRAM),
                          juce::StringArray (c.arguments.data(), (int) c.arguments.size()), {}, output);
    ASSERT_TRUE (program.started());
    // A program still running after ten seconds is taken to be serving as a backend, so the output
    // so far goes into the message.
    ASSERT_TRUE (program.waitForExit (10000)) << "still running, as a backend: " << output.loadFileAsString();

    const auto text = output.loadFileAsString();
    EXPECT_EQ (program.getExitCode(), c.exitCode) << text;
    EXPECT_TRUE (text.contains (c.expectedText)) << text;
    // Even with the right code and message, an announcement would mean it had already bound a port
    // before ending.
    EXPECT_FALSE (text.contains ("Development backend at")) << text;
}

// Test names come from the index ("Case0", "Case1", ...) because GoogleTest takes only letters,
// digits and underscores in them, and the arguments hold dashes and quotes.
INSTANTIATE_TEST_SUITE_P (
    Arguments, DevBackendCommandLine,
    ::testing::Values (
        CommandLine { { "--help" }, 0, "Usage: vexo-devbackend [port] [--request-log <file>]" },
        CommandLine { { "0", "--help" }, 0, "--rate-limit <MiB/s>" },
        CommandLine { { "--bogus" }, 2, "unknown argument \"--bogus\"" },
        CommandLine { { "0", "--request-log" }, 2, "\"--request-log\"" },
        CommandLine { { "port47" }, 2, "unknown argument \"port47\"" },
        CommandLine { { "65536" }, 2, "the port is a number from 0 to 65535, not \"65536\"" },
        CommandLine { { "99999" }, 2, "the port is a number from 0 to 65535, not \"99999\"" },
        CommandLine { { "4294967297" }, 2, "the port is a number from 0 to 65535" },
        CommandLine {
            { "0", "--products", "abc" }, 2, "--products takes a whole number from 0 to 1000000, not \"abc\"" },
        CommandLine { { "0", "--products", "-5" }, 2, "--products takes a whole number" },
        CommandLine { { "0", "--products", "12x" }, 2, "--products takes a whole number" },
        CommandLine { { "0", "--large-file", "many" },
                      2,
                      "--large-file takes a whole number of MiB from 1 to 4096, not \"many\"" },
        CommandLine { { "0", "--large-file", "5000" }, 2, "--large-file takes a whole number" },
        CommandLine { { "0", "--large-images", "big" },
                      2,
                      "--large-images takes a whole number of MiB from 1 to 4095, not \"big\"" },
        CommandLine { { "0", "--large-images", "0" }, 2, "--large-images takes a whole number" },
        CommandLine { { "0", "--help" }, 0, "--large-images <MiB>" },
        CommandLine {
            { "0", "--rate-limit", "fast" }, 2, "--rate-limit takes a number of MiB per second above 0, not \"fast\"" },
        CommandLine { { "0", "--rate-limit", "0" }, 2, "--rate-limit takes a number" },
        CommandLine { { "0", "--reply-delay-ms", "soon" },
                      2,
                      "--reply-delay-ms takes a whole number of milliseconds from 0 to 600000, not \"soon\"" },
        CommandLine { { "0", "--reply-delay-ms", "600001" }, 2, "--reply-delay-ms takes a whole number" },
        CommandLine { { "0", "--reply-delay-ms" }, 2, "\"--reply-delay-ms\"" },
        CommandLine { { "0", "--installer-delay-ms", "later" },
                      2,
                      "--installer-delay-ms takes a whole number of milliseconds from 0 to 600000, not \"later\"" },
        CommandLine { { "0", "--installer-delay-ms", "600001" }, 2, "--installer-delay-ms takes a whole number" },
        CommandLine { { "0", "--help" }, 0, "--installer-delay-ms <ms>" }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

namespace
{
juce::String announcementOf (int port)
{
    return "Development backend at http://127.0.0.1:" + juce::String (port) + "/api/\n";
}
} // namespace

TEST (DevBackendProgram, RefusesAPortAnotherBackendListensOn)
{
    const auto folder = emptyTemporaryFolder ("devbackend-port-taken");
    BackendProgram first (folder);
    ASSERT_TRUE (first.isServing());

    const auto output = folder.getChildFile ("second.txt");
    // The second program is given the first's port as its only argument.
    ChildProgram second (juce::File (VEXO_DEVBACKEND_PROGRAM), { juce::String (first.getPort()) }, {}, output);
    ASSERT_TRUE (second.started());
    ASSERT_TRUE (second.waitForExit (10000)) << "listens beside the first: " << output.loadFileAsString();

    const auto text = output.loadFileAsString();
    EXPECT_EQ (second.getExitCode(), 1) << text;
    EXPECT_TRUE (text.contains ("Cannot listen on 127.0.0.1:" + juce::String (first.getPort()))) << text;
    EXPECT_FALSE (text.contains ("Development backend at")) << text;
    // Being refused must leave the backend already on that port untouched.
    EXPECT_TRUE (first.getProgram().isRunning());
}

TEST (DevBackendProgram, EndsOnSigtermWithNothingButItsAnnouncementWritten)
{
    const auto folder = emptyTemporaryFolder ("devbackend-sigterm");
    BackendProgram backend (folder);
    ASSERT_TRUE (backend.isServing());

    // Pictures and an installer image are drawn and packed with the framework's classes.
    const auto base = "http://127.0.0.1:" + juce::String (backend.getPort());

    // These two requests make the backend draw a picture and serve a generated image, so that
    // those paths have run before it is ended.
    for (const auto* path : { "/avatar/0123456789abcdef0123456789abcdef?s=64", "/images/demo/card.png" })
    {
        juce::MemoryBlock body;
        EXPECT_TRUE (juce::URL (base + path).readEntireBinaryStream (body)) << path;
        EXPECT_GT (body.getSize(), 0u) << path;
    }

    auto& program = backend.getProgram();
    // kill returns 0 once the signal is delivered; SIGTERM goes to this one process only.
    ASSERT_EQ (::kill (program.getPid(), SIGTERM), 0);
    ASSERT_TRUE (program.waitForExit (10000));
    EXPECT_EQ (program.getExitCode(), 0);

    // A debug build of the framework names its version before the announcement.
    const auto text = folder.getChildFile ("backend-output.txt").loadFileAsString();
    const auto announcement = announcementOf (backend.getPort());
    EXPECT_TRUE (text.contains (announcement)) << text;
    // With includeSubString false, fromFirstOccurrenceOf returns only the text after the
    // announcement, so it must be empty. It also returns an empty string when the announcement is
    // absent, which is why the line above checks that the announcement is there.
    EXPECT_EQ (text.fromFirstOccurrenceOf (announcement, false, false), juce::String()) << text;
}

#include "tests/blackbox/ProgramHarness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// The development backend program's command line: --help tells how to use it, and an argument
// it does not know stops it with a message instead of starting a backend on some port.

using namespace ProgramHarness;

namespace
{
struct CommandLine
{
    std::vector<const char*> arguments; // plain texts: parameters outlive JUCE's leak checks
    int exitCode;
    const char* expectedText;
};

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
    const auto output = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("devbackend-command-line")
                            .getNonexistentChildFile ("output", ".txt");
    ASSERT_TRUE (output.getParentDirectory().createDirectory());

    ChildProgram program (juce::File (VEXO_DEVBACKEND_PROGRAM),
                          juce::StringArray (c.arguments.data(), (int) c.arguments.size()), {}, output);
    ASSERT_TRUE (program.started());
    ASSERT_TRUE (program.waitForExit (10000)) << "still running, as a backend: " << output.loadFileAsString();

    const auto text = output.loadFileAsString();
    EXPECT_EQ (program.getExitCode(), c.exitCode) << text;
    EXPECT_TRUE (text.contains (c.expectedText)) << text;
    EXPECT_FALSE (text.contains ("Development backend at")) << text;
}

INSTANTIATE_TEST_SUITE_P (
    Arguments, DevBackendCommandLine,
    ::testing::Values (CommandLine { { "--help" }, 0, "Usage: vexo-devbackend [port] [--request-log <file>]" },
                       CommandLine { { "0", "--help" }, 0, "--rate-limit <MiB/s>" },
                       CommandLine { { "--bogus" }, 2, "unknown argument \"--bogus\"" },
                       CommandLine { { "0", "--request-log" }, 2, "\"--request-log\"" },
                       CommandLine { { "port47" }, 2, "unknown argument \"port47\"" }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

#include "tests/blackbox/FromOutsideFixture.h"

#include "tests/support/PrivateDisplay.h"
#include "tools/devbackend/DemoAccounts.h"

#include <gtest/gtest.h>

// The console of a Debug build, as the developer who runs the application meets it: JUCE
// reports there every X error a request of its windowing raised ("ERROR: X returned ..."). On
// an X server that runs no window manager, the properties only a window manager sets are
// missing, and so are their atoms when no client has made them yet: the application must ask
// the server for nothing it refuses, whether it is the server's first client or the atoms
// exist already (the test process made the window manager's on its own server).

using namespace ProgramHarness;

namespace
{
struct ServerCase
{
    const char* name;
    bool applicationIsTheFirstClient;
};

void PrintTo (const ServerCase& serverCase, std::ostream* stream)
{
    *stream << serverCase.name;
}

const ServerCase serverCases[] {
    { "TheWindowManagersAtomsExist", false },
    { "TheApplicationIsTheFirstClient", true },
};

class QuietConsoleFromOutside : public FromOutsideFixture, public ::testing::WithParamInterface<ServerCase>
{
protected:
    QuietConsoleFromOutside()
        : FromOutsideFixture ("quiet-console")
    {
    }

    void SetUp() override
    {
        if (GetParam().applicationIsTheFirstClient)
        {
            // This process's own windowing stays with the test process's server; the new one
            // is stopped only after the fixture has ended the programs on it.
            ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
            firstClientDisplay = std::make_unique<TestSupport::PrivateDisplay>();
            ASSERT_TRUE (firstClientDisplay->isRunning());
        }

        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        saveSettingsWithTheWelcomePageDone();
    }

    /** The lines of the application's output in which JUCE reports an X error. */
    juce::StringArray reportedXErrors() const
    {
        juce::StringArray lines, errors;
        lines.addLines (appOutput());

        for (const auto& line : lines)
            if (line.contains ("X returned"))
                errors.add (line);

        return errors;
    }

    std::unique_ptr<TestSupport::PrivateDisplay> firstClientDisplay;
};
} // namespace

TEST_P (QuietConsoleFromOutside, SigningInAndClosingRaisesNoXError)
{
#if ! JUCE_DEBUG
    GTEST_SKIP() << "only a Debug build reports X errors on its console";
#endif

    ASSERT_TRUE (startTheBackend());
    ASSERT_TRUE (startTheApplication (*backend));
    const auto window = waitForTheLoginPage();
    ASSERT_NE (window, 0u) << appOutput();
    ASSERT_TRUE (signInFromTheLoginPage (window, DemoAccounts::all().front()));

    // The products page with its cards and pictures, until nothing moves any more.
    const auto page = Windows::stillScreenshot (window, 60000, 500);
    ASSERT_TRUE (page.isValid());

    closeAndExpectTheProgramEnded (window);

    const auto errors = reportedXErrors();
    EXPECT_EQ (errors.size(), 0) << errors.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (Servers, QuietConsoleFromOutside, ::testing::ValuesIn (serverCases),
                          [] (const ::testing::TestParamInfo<ServerCase>& info)
                          { return std::string (info.param.name); });

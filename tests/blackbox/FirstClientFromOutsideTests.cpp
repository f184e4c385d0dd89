#include "tests/blackbox/FromOutsideFixture.h"

#include "tests/support/PrivateDisplay.h"

#include <gtest/gtest.h>

// The application as the first client of an X server that runs no window manager: nothing
// has made the atoms of the window manager's protocols yet when the application connects.
// The close request's sender makes them only when it sends the request.

using namespace ProgramHarness;

namespace
{
class FirstClientFromOutside : public FromOutsideFixture
{
protected:
    FirstClientFromOutside()
        : FromOutsideFixture ("first-client")
    {
    }

    void SetUp() override
    {
        // This process's own windowing connects at its first use, to the server DISPLAY names
        // then: made now, so that it stays with the test process's server and stopping the
        // new one cannot end this process.
        ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);

        // A server of its own, started before any program of the test connects, and stopped
        // only after the fixture has ended them.
        unusedDisplay = std::make_unique<TestSupport::PrivateDisplay>();
        ASSERT_TRUE (unusedDisplay->isRunning());
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
    }

    std::unique_ptr<TestSupport::PrivateDisplay> unusedDisplay;
};
} // namespace

TEST_F (FirstClientFromOutside, TheWindowClosesOnTheFirstCloseRequest)
{
    ASSERT_TRUE (startTheBackend());
    ASSERT_TRUE (startTheApplication (*backend));

    const auto window = waitForTheLoginPage();
    ASSERT_NE (window, 0u) << appOutput();

    closeAndExpectTheProgramEnded (window);
}

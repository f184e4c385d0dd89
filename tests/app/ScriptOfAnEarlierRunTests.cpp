// A product whose installer an earlier run of the program started and left running (the program
// was killed, or quit leaving it) as the products page meets it at the next start.

#include "tests/app/ProductsPageFixture.h"

#include "services/ScriptRecord.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class ScriptOfAnEarlierRunTest : public ProductsPageTest
{
protected:
    void TearDown() override
    {
        endScript();
        ProductsPageTest::TearDown();
    }

    /** A process of the test's own standing in for the earlier run's installer. */
    void startScript()
    {
        script = fork();

        if (script == 0)
        {
            execl ("/bin/sleep", "sleep", "600", (char*) nullptr);
            _exit (127);
        }
    }

    void endScript()
    {
        if (script <= 0)
            return;

        ::kill (script, SIGKILL);
        int status = 0;
        ::waitpid (script, &status, 0);
        script = 0;
    }

    static const DemoProduct& grand()
    {
        for (const auto& demo : DemoCatalogue::products())
            if (demo.code == "VLM-GRAND")
                return demo;

        return DemoCatalogue::products().front();
    }

    pid_t script = 0;
};

// The card shows the installation and offers no INSTALL until the script ends; then it shows
// what the version file the script wrote says.
TEST_F (ScriptOfAnEarlierRunTest, TheCardShowsTheInstallationUntilTheScriptEnds)
{
    destroyPage();
    destroyManager();

    startScript();
    ASSERT_GT (script, 0);
    ASSERT_TRUE (ScriptRecord::write (grand().id, grand().name, ScriptRecord::Kind::install, script).existsAsFile());

    createManager();
    manager->settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);
    createPage();
    signInAndList();

    auto* listed = card ("VLM-GRAND");
    ASSERT_NE (listed, nullptr);
    EXPECT_TRUE (listed->isInstalling());
    EXPECT_EQ (listed->getStatusText(), "Installing...");
    EXPECT_NE (listed->downloadButton.getParentComponent(), listed) << "INSTALL offered while the installer runs";

    // What the installer leaves before its end.
    writeVersionFile ("VLM-GRAND",
                      juce::String ("Velmora Grand\n") + grand().version + "-" + juce::String (grand().build));
    endScript();

    ASSERT_TRUE (TestSupport::pumpUntil (
        [this] { return ! card ("VLM-GRAND")->isBusy() && card ("VLM-GRAND")->getStatusText() == "Up To Date"; },
        20000));
    EXPECT_EQ (product ("VLM-GRAND")->status, ProductStatus::upToDate);
}
} // namespace

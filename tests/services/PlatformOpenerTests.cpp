#include "ground/platform/PlatformOpener.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Kind = PlatformOpener::Launch::Kind;

class PlatformOpenerTest : public ::testing::Test
{
protected:
    std::vector<PlatformOpener::Launch> launches;
    bool launcherSucceeds = true;

    PlatformOpener::ScopedLauncher launcher { [this] (const PlatformOpener::Launch& launch)
                                              {
                                                  launches.push_back (launch);
                                                  return launcherSucceeds;
                                              } };

    juce::TemporaryFile temporary;
};

TEST_F (PlatformOpenerTest, OpensHttpAndHttpsAddressesAsTheyAre)
{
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
    EXPECT_FALSE (PlatformOpener::openDocument (file.getParentDirectory()));

    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0].kind, Kind::document);
    EXPECT_EQ (launches[0].target, file.getFullPathName());
}

TEST_F (PlatformOpenerTest, ReportsALaunchThatFailed)
{
    launcherSucceeds = false;
    EXPECT_FALSE (PlatformOpener::openWebPage (juce::URL ("https://example.com")));
    EXPECT_EQ (launches.size(), 1u);
}

TEST (PlatformOpenerScope, TheOuterLauncherComesBackWhenTheInnerEnds)
{
    juce::StringArray seen;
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
namespace
{
/** Puts a stand-in "xdg-open" first on the PATH that writes its arguments, one per line, to a
    file, so the real launcher can run without opening anything. */
class StandInXdgOpen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bin.createDirectory());
        const auto script = bin.getChildFile ("xdg-open");
        ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \""
                                             + record.getFullPathName() + ".tmp\"\nmv \"" + record.getFullPathName()
                                             + ".tmp\" \"" + record.getFullPathName() + "\"\n",
                                             false, false, "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));

        // Never fall through to the real opener: the stand-in must run as it is.
        juce::ChildProcess check;
        ASSERT_TRUE (check.start (juce::StringArray { script.getFullPathName(), "check" }, 0));
        ASSERT_TRUE (check.waitForProcessToFinish (5000));
        ASSERT_EQ (check.getExitCode(), 0u);
        ASSERT_TRUE (record.deleteFile());

        previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", (bin.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    void TearDown() override { setenv ("PATH", previousPath.toRawUTF8(), 1); }

    juce::StringArray recordedArguments()
    {
        TestSupport::waitUntil ([this] { return record.existsAsFile(); });

        juce::StringArray lines;
        lines.addLines (record.loadFileAsString());
        lines.removeEmptyStrings (false);
        return lines;
    }

    juce::TemporaryFile folder;
    juce::File bin = folder.getFile().getChildFile ("bin");
    juce::File record = folder.getFile().getChildFile ("arguments.txt");
    juce::File marker = folder.getFile().getChildFile ("shell-ran");
    juce::String previousPath;
};

TEST_F (StandInXdgOpen, GetsTheAddressAsOneArgumentThatNoShellReads)
{
    const auto address = "https://example.com/a;b'c\"d$(touch " + marker.getFullPathName() + ")`touch "
                       + marker.getFullPathName() + "` e";

    ASSERT_TRUE (PlatformOpener::openWebPage (juce::URL (address)));
    EXPECT_EQ (recordedArguments(), juce::StringArray (address));
    EXPECT_FALSE (marker.exists());
}

TEST_F (StandInXdgOpen, GetsTheFolderPath)
{
    const auto target = folder.getFile().getChildFile ("Quarvel").getChildFile ("Velmora Grand $HOME");
    ASSERT_TRUE (target.createDirectory());

    ASSERT_TRUE (PlatformOpener::openFolder (target));
    EXPECT_EQ (recordedArguments(), juce::StringArray (target.getFullPathName()));
}
} // namespace
#endif

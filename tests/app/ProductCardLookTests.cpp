// What a product card shows, decided without a component: the status table over every status,
// idle and with a job, and the job state that the installation queue's events leave.

#include "app/pages/VEXO_ProductCardLook.h"
#include "services/ProductStatus.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Event = VEXO_ProductCardJob::Event;
using Look = VEXO_ProductCardLook;

// Folds the events in order through VEXO_ProductCardJob::after, starting from a default Snapshot;
// an empty list gives that default, which serves as the idle state.
VEXO_ProductCardJob::Snapshot afterEvents (std::initializer_list<Event> events)
{
    VEXO_ProductCardJob::Snapshot state;

    for (const auto event : events)
        state = VEXO_ProductCardJob::after (state, event);

    return state;
}

const auto idle = afterEvents ({});
const auto queued = afterEvents ({ Event::addedToQueue });
// Includes downloadRunning after downloadStarted; the table below expects this to stay busy with
// the caption "Updating...".
const auto downloading = afterEvents ({ Event::addedToQueue, Event::downloadStarted, Event::downloadRunning });
// Goes from downloadStarted straight to installationStarted, without downloadRunning.
const auto installing = afterEvents ({ Event::addedToQueue, Event::downloadStarted, Event::installationStarted });
// Starts without addedToQueue, so this job is never queued.
const auto uninstalling = afterEvents ({ Event::uninstallationStarted });

// One expected card look: the inputs to Look::decide, then the status line and each flag it should
// produce.
struct LookRow
{
    const char* name;
    int status;
    bool upgraded;
    VEXO_ProductCardJob::Snapshot job;
    const char* line; // nullptr: the line stays as it was
    // Raw colour value compared through juce::Colour; rows with no line give 0, and that value is
    // never checked.
    juce::uint32 colour;
    bool options, spinner, upgrade, download, cancel, discontinuedBadge;
    const char* caption;
};

void expectLook (const LookRow& row)
{
    SCOPED_TRACE (row.name);
    // The same status, upgraded flag and job snapshot that a card would pass in.
    const auto look = Look::decide (row.status, row.upgraded, row.job);

    if (row.line == nullptr)
    {
        // A null expected line means decide leaves the status line empty, so there is no colour to
        // compare.
        EXPECT_FALSE (look.statusLine.has_value());
    }
    else
    {
        ASSERT_TRUE (look.statusLine.has_value());
        EXPECT_EQ (look.statusLine->text, row.line);
        EXPECT_EQ (look.statusLine->colour, juce::Colour (row.colour));
    }

    EXPECT_EQ (look.optionsButton, row.options);
    EXPECT_EQ (look.spinner, row.spinner);
    EXPECT_EQ (look.upgradeButton, row.upgrade);
    EXPECT_EQ (look.downloadButton, row.download);
    EXPECT_EQ (look.cancelButton, row.cancel);
    EXPECT_EQ (look.discontinuedBadge, row.discontinuedBadge);
    EXPECT_EQ (look.downloadCaption, row.caption);
    // Not a table column: the download button is expected to be enabled exactly when the job is
    // not busy.
    EXPECT_EQ (look.downloadEnabled, ! row.job.busy);
}
} // namespace

//==============================================================================
TEST (ProductCardLook, AnIdleCardFollowsItsStatus)
{
    // Discontinued rows show the badge and hide the download button; the upgraded flag turns the
    // line into "Upgraded" in the up-to-date colour; status 7 gives no line, a shown options
    // button and the caption "UPDATE".
    const std::vector<LookRow> rows {
        // name, status, upgraded, job, line, colour, options, spinner, upgrade, download, cancel, badge, caption
        { "up to date", ProductStatus::upToDate, false, idle, "Up To Date", Look::upToDateColour, true, false, false,
          false, false, false, "" },
        { "update available", ProductStatus::updateAvailable, false, idle, "Update Available",
          Look::updateAvailableColour, true, false, false, true, false, false, "UPDATE" },
        { "not installed", ProductStatus::notInstalled, false, idle, "Ready To Install", Look::readyToInstallColour,
          true, false, false, true, false, false, "INSTALL" },
        { "beta", ProductStatus::betaInstalled, false, idle, "Beta", Look::betaColour, true, false, false, true, false,
          false, "OFFICIAL\nRELEASE" },
        { "discontinued", ProductStatus::discontinued, false, idle, "Upgrade Available!", Look::upgradeAvailableColour,
          true, false, true, false, false, true, "UPDATE" },
        { "discontinued and upgraded", ProductStatus::discontinued, true, idle, "Upgraded", Look::upToDateColour, true,
          false, false, false, false, true, "UPDATE" },
        { "upgraded but not discontinued", ProductStatus::notInstalled, true, idle, "Upgraded", Look::upToDateColour,
          true, false, false, true, false, false, "INSTALL" },
        { "a status outside the table", 7, false, idle, nullptr, 0, true, false, false, false, false, false, "UPDATE" },
    };

    for (const auto& row : rows)
        expectLook (row);
}

TEST (ProductCardLook, ARunningJobShowsTheCaptionOfTheEventThatStartedItUnlessUpgradedOrDiscontinued)
{
    // Busy rows hide options and show the spinner; cancel appears only while queued or
    // downloading, and the download caption still follows the status rather than the job.
    const std::vector<LookRow> rows {
        { "queued", ProductStatus::notInstalled, false, queued, "Waiting...", Look::busyColour, false, true, false,
          false, true, false, "INSTALL" },
        { "downloading", ProductStatus::updateAvailable, false, downloading, "Updating...", Look::busyColour, false,
          true, false, false, true, false, "UPDATE" },
        { "installing", ProductStatus::notInstalled, false, installing, "Installing...", Look::busyColour, false, true,
          false, false, false, false, "INSTALL" },
        { "uninstalling", ProductStatus::upToDate, false, uninstalling, "Uninstalling...", Look::busyColour, false,
          true, false, false, false, false, "" },
        { "a status outside the table", 7, false, queued, "Waiting...", Look::busyColour, false, true, false, false,
          true, false, "UPDATE" },
        { "discontinued, uninstalling", ProductStatus::discontinued, false, uninstalling, "Upgrade Available!",
          Look::upgradeAvailableColour, false, true, true, false, false, true, "UPDATE" },
        { "upgraded, queued", ProductStatus::discontinued, true, queued, "Upgraded", Look::upToDateColour, false, true,
          false, false, true, true, "UPDATE" },
    };

    for (const auto& row : rows)
        expectLook (row);
}

TEST (ProductCardLook, EventsMoveTheJobThroughItsStates)
{
    struct Row
    {
        const char* name;
        VEXO_ProductCardJob::Snapshot state;
        bool busy, queued, installing;
        const char* caption;
    };

    // "installer ended" and "cancelled while waiting" end up not busy but keep the caption of
    // their last running step; the uninstaller also sets installing.
    const std::vector<Row> rows {
        { "nothing yet", idle, false, false, false, "" },
        { "added to the queue", queued, true, true, false, "Waiting..." },
        { "download started", afterEvents ({ Event::addedToQueue, Event::downloadStarted }), true, false, false,
          "Updating..." },
        { "download finished, installer not started", downloading, true, false, false, "Updating..." },
        { "installer running", installing, true, false, true, "Installing..." },
        { "installer ended", afterEvents ({ Event::installationStarted, Event::installerEnded }), false, false, false,
          "Installing..." },
        { "cancelled while waiting", afterEvents ({ Event::addedToQueue, Event::downloadEnded }), false, false, false,
          "Waiting..." },
        { "uninstaller running", uninstalling, true, false, true, "Uninstalling..." },
        { "uninstaller ended", afterEvents ({ Event::uninstallationStarted, Event::installerEnded }), false, false,
          false, "Uninstalling..." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.state.busy, row.busy);
        EXPECT_EQ (row.state.queued, row.queued);
        EXPECT_EQ (row.state.installing, row.installing);
        EXPECT_EQ (row.state.caption, row.caption);
    }

    // An ended job's caption is kept but not shown: the idle card follows its status.
    const auto ended = afterEvents ({ Event::addedToQueue, Event::downloadEnded });
    // The kept "Waiting..." caption gives way to the not-installed line once the job has ended.
    EXPECT_EQ (Look::decide (ProductStatus::notInstalled, false, ended).statusLine->text, "Ready To Install");
}

TEST (ProductCardLook, TheJobStateRecordsEventsAndProgressAndGivesWhatWasBefore)
{
    VEXO_ProductCardJob job;

    // The returned snapshot already reflects the event: it is busy after downloadStarted.
    const auto started = job.record (Event::downloadStarted);
    EXPECT_TRUE (started.busy);
    EXPECT_EQ (job.snapshot().caption, "Updating...");

    // Each progress setter returns the progress it replaced, so the first call gives the untouched
    // default and the second gives 0.25.
    EXPECT_FALSE (job.setDownloadProgress (false, true, 0.25f).updating);
    const auto before = job.setDownloadProgress (false, true, 0.5f);
    EXPECT_TRUE (before.updating);
    EXPECT_FLOAT_EQ (before.updatingFraction, 0.25f);
    EXPECT_FLOAT_EQ (job.snapshot().progress.updatingFraction, 0.5f);

    // The installer's previous progress had not started; -1 is stored as given, as the check below
    // shows.
    EXPECT_FALSE (job.setInstallerProgress (true, -1.0f).installing);
    EXPECT_TRUE (job.snapshot().progress.installing);
    EXPECT_TRUE (job.snapshot().progress.updating) << "the installer's part leaves the download's alone";
    EXPECT_FLOAT_EQ (job.snapshot().progress.installingFraction, -1.0f);

    // installerEnded leaves the job no longer busy, even straight after a download.
    EXPECT_FALSE (job.record (Event::installerEnded).busy);
}

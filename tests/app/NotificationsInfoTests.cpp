/*
 * Tests the notifications callout over a NotificationManager. The manager delivers its listener
 * events later on the message thread, so the fixture's add and read wait for the counted event
 * before a test goes on. Each callout is created and handed to the presenter as the header
 * controller does. The tests cover the empty text against the list, unseen-first ordering and
 * drawing, and opening a row, which marks it seen, runs its action and closes the callout. They
 * also cover rows whose notification has been deleted, accessibility descriptions through
 * translations, and the date label.
 */
#include "app/pages/VEXO_Header.h"
#include "kit/dialogs/QV_CalloutPresenter.h"
#include "tests/app/HeaderTestSupport.h"

#include <memory>

using namespace HeaderTestSupport;

namespace
{
/** Counts the manager's events as they arrive. */
struct EventCounter final : public NotificationManager::Listener
{
    void notificationAdded (NotificationManager*, NotificationManager::Notification*) override { ++added; }
    void notificationSeen (NotificationManager*, NotificationManager::Notification*) override { ++seen; }
    void notificationManagerChanged (NotificationManager*) override { ++changed; }

    int added = 0, seen = 0, changed = 0;
};

/** A notifications manager, a presenter over a plain host and a way to show the callout. */
class NotificationsInfoTest : public ::testing::Test
{
protected:
    NotificationsInfoTest()
    {
        host.setSize (1024, 768);
        manager.addListener (&events);
    }

    ~NotificationsInfoTest() override { manager.removeListener (&events); }

    /** Adds a notification and waits until its event has been delivered. */
    NotificationManager::Notification* add (const juce::String& identifier, std::function<void()> action = {})
    {
        // The counter is read before adding, so the wait ends on this notification's event and not
        // an earlier one. The first record with the identifier is returned, or null if none has
        // it.
        const auto before = events.added;
        manager.addNotification (identifier, "Title " + identifier, "Message " + identifier, std::move (action));
        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return events.added > before; }));

        for (auto* notification : manager.notifications)
            if (notification->identifier == identifier)
                return notification;

        return nullptr;
    }

    void read (NotificationManager::Notification* notification)
    {
        const auto before = events.seen;
        manager.readNotification (notification);
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return events.seen > before; }));
    }

    /** Shows a new callout as the header controller does; the presenter owns it. */
    VEXO_NotificationsInfo& show()
    {
        // The callout is created with new because the presenter takes ownership of it.
        auto* callout = new VEXO_NotificationsInfo (context.themes, presenter, manager);
        callout->setSize (370, 300);
        presenter.showCallout (callout, nullptr, true, false);
        return *callout;
    }

    // An item whose content is not a notification row gives a null entry, which rowTitles shows as
    // "?".
    static juce::Array<VEXO_NotificationsInfo::NotificationComponent*> rows (VEXO_NotificationsInfo& callout)
    {
        juce::Array<VEXO_NotificationsInfo::NotificationComponent*> result;

        for (auto* item : callout.notificationList.getItemsToDisplay())
            result.add (dynamic_cast<VEXO_NotificationsInfo::NotificationComponent*> (item->content));

        return result;
    }

    static juce::StringArray rowTitles (VEXO_NotificationsInfo& callout)
    {
        juce::StringArray titles;

        for (auto* row : rows (callout))
            titles.add (row != nullptr ? row->titleLabel.getText() : "?");

        return titles;
    }

    /** Opens a row as a click on its list item does. */
    static void open (VEXO_NotificationsInfo& callout, int index)
    {
        // juce::Array's [] gives null for an index out of range, which the assertion catches.
        auto* item = callout.notificationList.getItemsToDisplay()[index];
        ASSERT_NE (item, nullptr);
        callout.notificationList.onItemClicked (callout.notificationList, *item);
    }

    ThemedContext context;
    NotificationManager manager;
    EventCounter events;
    juce::Component host;
    QV_CalloutPresenter presenter { host };
};

const juce::Colour unseenBackground { 0xfff5f5f5 };
} // namespace

// With nothing to list, the empty text fills the 250 pixels under the 50-pixel title and the list
// is not added.
TEST_F (NotificationsInfoTest, WithoutNotificationsItShowsTheEmptyText)
{
    auto& callout = show();

    EXPECT_EQ (callout.titleLabel.getBounds(), juce::Rectangle<int> (0, 0, 370, 50));
    EXPECT_EQ (callout.emptyLabel.getParentComponent(), &callout);
    EXPECT_EQ (callout.emptyLabel.getBounds(), juce::Rectangle<int> (0, 50, 370, 250));
    EXPECT_EQ (callout.emptyLabel.getText(), "There are no notifications");
    EXPECT_EQ (callout.notificationList.getParentComponent(), nullptr);
}

// Unseen rows come first in the order they were added, and the read row comes last. Labels start
// at 60 and are 290 wide in a 360 row; the title is at y 2 and the description at y 30, each 28
// high. Unseen rows get a fill and a filled dot, while read rows are transparent with only a dot
// outline.
TEST_F (NotificationsInfoTest, ListsUnseenRowsFirstAndDrawsThemApart)
{
    auto* first = add ("a");
    add ("b");
    add ("c");
    read (first);

    auto& callout = show();
    ASSERT_EQ (rowTitles (callout), juce::StringArray ({ "Title b", "Title c", "Title a" }));
    EXPECT_EQ (callout.emptyLabel.getParentComponent(), nullptr);
    EXPECT_EQ (callout.notificationList.getBounds(), juce::Rectangle<int> (0, 50, 370, 250));

    for (auto* item : callout.notificationList.getItemsToDisplay())
        EXPECT_EQ (item->getHeight(), 60);

    auto* unseenRow = rows (callout)[0];
    auto* seenRow = rows (callout)[2];
    unseenRow->setSize (360, 60);
    seenRow->setSize (360, 60);
    EXPECT_EQ (unseenRow->titleLabel.getBounds(), juce::Rectangle<int> (60, 2, 290, 28));
    EXPECT_EQ (unseenRow->descriptionLabel.getBounds(), juce::Rectangle<int> (60, 30, 290, 28));
    EXPECT_EQ (unseenRow->descriptionLabel.getText(), "Message b");

    const auto unseenImage = KitTestHelpers::render (*unseenRow);
    const auto seenImage = KitTestHelpers::render (*seenRow);

    EXPECT_EQ (unseenImage.getPixelAt (5, 5), unseenBackground);
    EXPECT_EQ (unseenImage.getPixelAt (30, 30), juce::Colours::black); // filled dot
    EXPECT_EQ (seenImage.getPixelAt (5, 5).getAlpha(), 0);             // the callout's background shows
    EXPECT_EQ (seenImage.getPixelAt (30, 30).getAlpha(), 0);           // hollow dot ...
    EXPECT_GT (seenImage.getPixelAt (25, 30).getAlpha(), 100);         // ... with its outline
}

// The action runs while the callout is still shown, and the callout closes after it. The record is
// marked seen at once, but the rows are rebuilt only when the posted notificationSeen arrives.
TEST_F (NotificationsInfoTest, OpeningAnUnseenRowReadsItRunsItsActionThenCloses)
{
    juce::StringArray log;
    add ("a", [&] { log.add (presenter.hasCurrentCallout() ? "action, callout open" : "action, callout closed"); });
    add ("b");

    auto& callout = show();
    open (callout, 0);

    EXPECT_EQ (log, juce::StringArray ("action, callout open"));
    EXPECT_FALSE (presenter.hasCurrentCallout());
    EXPECT_TRUE (manager.notifications.getLast()->seen);

    // The posted notificationSeen rebuilds the rows of the hidden callout, read ones last.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return events.seen == 1; }));
    EXPECT_EQ (rowTitles (callout), juce::StringArray ({ "Title b", "Title a" }));
}

// The count stays at 1, from the earlier read, because opening a row that is already seen posts no
// event. Pumping for 50 ms gives any posted event time to arrive.
TEST_F (NotificationsInfoTest, OpeningASeenRowStillRunsItsActionButPostsNothing)
{
    int runs = 0;
    read (add ("a", [&] { ++runs; }));

    auto& callout = show();
    open (callout, 0);
    TestSupport::pumpFor (50);

    EXPECT_EQ (runs, 1);
    EXPECT_EQ (events.seen, 1);
    EXPECT_FALSE (presenter.hasCurrentCallout());
}

TEST_F (NotificationsInfoTest, ANotificationWithoutActionIsMarkedSeenAndTheCalloutCloses)
{
    add ("a");

    auto& callout = show();
    open (callout, 0);

    EXPECT_TRUE (manager.notifications.getFirst()->seen);
    EXPECT_FALSE (presenter.hasCurrentCallout());
}

// The record is deleted at once, but the change event comes only from the manager's periodic
// check. Until then the orphan row finds no record: it draws as read, runs nothing and marks
// nothing, yet opening it still closes the callout. The wait allows two check intervals plus a
// second.
TEST_F (NotificationsInfoTest, ARowOfADeletedNotificationNeitherDrawsFromItNorActsOnItUntilTheRebuild)
{
    int runs = 0;
    add ("a", [&] { ++runs; });
    add ("b");

    auto& callout = show();
    ASSERT_EQ (rowTitles (callout), juce::StringArray ({ "Title a", "Title b" }));
    auto* orphan = rows (callout)[0];
    orphan->setSize (360, 60);

    manager.removeNotification ("a"); // deletes the record now; the change check reports it later
    ASSERT_EQ (manager.notifications.size(), 1);
    ASSERT_EQ (events.changed, 0);

    EXPECT_EQ (orphan->findNotification(), nullptr);
    EXPECT_EQ (KitTestHelpers::render (*orphan).getPixelAt (5, 5).getAlpha(), 0); // drawn as read

    open (callout, 0);
    EXPECT_EQ (runs, 0);
    EXPECT_FALSE (manager.notifications.getFirst()->seen);
    EXPECT_FALSE (presenter.hasCurrentCallout());

    // The manager's periodic check reports the removal and the rows are rebuilt without it.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return events.changed > 0; },
                                         2 * NotificationManager::changeCheckIntervalMs + 1000));
    EXPECT_EQ (rowTitles (callout), juce::StringArray ("Title b"));
}

// Descriptions pass through the translations. The title has an entry and changes, while the
// message has none and stays as written; the callout's caption text is not translated.
TEST_F (NotificationsInfoTest, DescribesRowsForAccessibilityThroughTheTranslations)
{
    add ("a");
    EXPECT_EQ (rows (show())[0]->getDescription(), "Title a\nMessage a");

    context.themes.translations = std::make_unique<juce::LocalisedStrings> (
        "language: Test\n\"Title a\" = \"Titel a\"\n\"Notifications\" = \"Meldungen\"\n", false);
    auto& translated = show();
    EXPECT_EQ (rows (translated)[0]->getDescription(), "Titel a\nMessage a");
    EXPECT_EQ (translated.titleLabel.getDescription(), "Meldungen");
    EXPECT_EQ (translated.titleLabel.getText(), "Notifications"); // captions stay as written
}

// The time label stays a child with empty bounds, and its text comes from dateText. juce::Time
// counts months from zero. A theme change moves no bounds and leaves the labels black.
TEST_F (NotificationsInfoTest, KeepsTheDateLabelWithoutAnAreaAndIgnoresThemeChanges)
{
    add ("a");
    auto& callout = show();
    auto* row = rows (callout)[0];
    row->setSize (360, 60);

    EXPECT_EQ (row->timeLabel.getParentComponent(), row);
    EXPECT_TRUE (row->timeLabel.getBounds().isEmpty());
    EXPECT_EQ (row->timeLabel.getText(), VEXO_NotificationsInfo::dateText (manager.notifications[0]->creationTime));

    const auto seventhOfMarch = juce::Time (2024, 2, 7, 15, 30).toMilliseconds();
    EXPECT_EQ (VEXO_NotificationsInfo::dateText (seventhOfMarch), "7 Mar 2024");

    const auto titleBounds = row->titleLabel.getBounds();
    context.themes.setCurrentColourTheme (QV_ColourThemeIds::dark);
    EXPECT_EQ (row->titleLabel.getBounds(), titleBounds);
    EXPECT_EQ (row->titleLabel.findColour (juce::Label::textColourId), juce::Colours::black);
    EXPECT_EQ (callout.titleLabel.findColour (juce::Label::textColourId), juce::Colours::black);
}

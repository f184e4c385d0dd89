/*
 * Tests NotificationManager through a listener that records each callback it receives, which
 * manager sent it, and whether every callback so far ran on the message thread. The fixture
 * registers that listener in SetUp and removes it in TearDown unless the test destroyed the
 * manager. It reads the manager's public list directly to check order and seen flags. Additions
 * and readings arrive as posted callbacks, so tests pump the message loop with settle() before
 * checking them. Removals and clearings are reported only as one change by the change check, which
 * runChangeCheck() triggers instead of waiting for the timer. Later tests call in from worker
 * threads and destroy the manager while calls are still posted.
 */
#include "services/NotificationManager.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <thread>

namespace
{
using Notification = NotificationManager::Notification;

// Keeps each added or seen notification pointer in arrival order and counts change reports, so a
// test can check both what arrived and in what order.
struct RecordingListener final : public NotificationManager::Listener
{
    void notificationAdded (NotificationManager* manager, Notification* notification) override
    {
        record (manager);
        added.push_back (notification);
    }

    void notificationSeen (NotificationManager* manager, Notification* notification) override
    {
        record (manager);
        seen.push_back (notification);
    }

    void notificationManagerChanged (NotificationManager* manager) override
    {
        record (manager);
        ++changes;
    }

    void record (NotificationManager* manager)
    {
        from = manager;
        // The flag is sticky: once any callback arrives off the message thread it stays false, so
        // one check at the end covers every callback received so far.
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    // These pointers are only compared against entries of manager->notifications or find(), never
    // dereferenced.
    std::vector<Notification*> added, seen;
    int changes = 0;
    NotificationManager* from = nullptr;
    // Starts true so that the AND in record() can only clear it.
    bool onMessageThread = true;
};

class NotificationManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { manager->addListener (&listener); }
    void TearDown() override
    {
        // The manager is null only after a test has reset it, and then there is nothing to remove
        // the listener from.
        if (manager != nullptr)
            manager->removeListener (&listener);
    }

    // Title and message are built from the identifier, so add ("a") gives "Title a" and "Message
    // a". The action defaults to empty, which later tests expect to be stored as null.
    void add (const juce::String& identifier, std::function<void()> action = {})
    {
        manager->addNotification (identifier, "Title " + identifier, "Message " + identifier, std::move (action));
    }

    // Appends "*" to seen identifiers so that one StringArray comparison checks both order and
    // seen flags; for example, unseen b followed by seen a gives {"b", "a*"}.
    juce::StringArray order() const
    {
        juce::StringArray identifiers;
        for (const auto* notification : manager->notifications)
            identifiers.add (notification->identifier + (notification->seen ? "*" : ""));
        return identifiers;
    }

    // Matches the identifier exactly, including letter case, and returns nullptr when it is
    // absent; readNotification is shown to ignore that nullptr.
    Notification* find (const juce::String& identifier) const
    {
        for (auto* notification : manager->notifications)
            if (notification->identifier == identifier)
                return notification;
        return nullptr;
    }

    /** Runs the message loop long enough for every posted call to arrive. */
    static void settle() { TestSupport::pumpFor (30); }

    /** The change check, as the 2000 ms timer runs it, and the update it triggers. */
    void runChangeCheck()
    {
        // Runs the check at once on this thread; settle() then delivers the change callback it
        // posts.
        manager->runChangeCheckNow();
        settle();
    }

    // Built by the default member initialiser, so the manager exists before SetUp registers the
    // listener.
    std::unique_ptr<NotificationManager> manager = std::make_unique<NotificationManager>();
    RecordingListener listener;
};

//==============================================================================
TEST_F (NotificationManagerTest, AddsAnUnseenRecordAndPostsItsAddition)
{
    const auto before = juce::Time::currentTimeMillis();
    // A non-empty lambda, so the stored action must be non-null.
    add ("update_VLM", [] {});

    ASSERT_EQ (manager->notifications.size(), 1);
    const auto* record = manager->notifications[0];
    EXPECT_EQ (record->identifier, "update_VLM");
    EXPECT_EQ (record->title, "Title update_VLM");
    EXPECT_EQ (record->message, "Message update_VLM");
    EXPECT_FALSE (record->seen);
    EXPECT_GE (record->creationTime, before);
    EXPECT_LE (record->creationTime, juce::Time::currentTimeMillis());
    EXPECT_TRUE (record->action != nullptr);

    EXPECT_TRUE (listener.added.empty()) << "the addition is posted, not called at once";
    settle();
    ASSERT_EQ (listener.added.size(), 1u);
    EXPECT_EQ (listener.added[0], record);
    EXPECT_EQ (listener.from, manager.get());
    EXPECT_TRUE (listener.onMessageThread);
}

TEST_F (NotificationManagerTest, KeepsTheFirstOfIdentifiersThatDifferOnlyInLetterCase)
{
    bool secondActionRan = false;
    add ("update_ABC");
    // Differs from the first identifier only in letter case and carries an action. It must be
    // refused whole: the record keeps the first call's null action, and this lambda never runs.
    manager->addNotification ("Update_abc", "Other", "Other", [&secondActionRan] { secondActionRan = true; });
    settle();

    ASSERT_EQ (manager->notifications.size(), 1);
    EXPECT_EQ (manager->notifications[0]->identifier, "update_ABC");
    EXPECT_EQ (manager->notifications[0]->title, "Title update_ABC");
    EXPECT_EQ (manager->notifications[0]->action, nullptr);
    EXPECT_EQ (listener.added.size(), 1u);
    EXPECT_FALSE (secondActionRan);
}

TEST_F (NotificationManagerTest, ListsUnseenBeforeSeenThenOlderBeforeNewer)
{
    for (const auto* identifier : { "a", "b", "c", "d" })
    {
        add (identifier);
        // Gives each record its own creationTime, so the order among unseen records is decided by
        // time rather than by a tie.
        juce::Thread::sleep (2); // distinct creation times
    }

    EXPECT_EQ (order(), juce::StringArray ({ "a", "b", "c", "d" }));

    // Reading a moves it behind every unseen record. When c is read later, it goes after a because
    // a is older.
    manager->readNotification (find ("a"));
    EXPECT_EQ (order(), juce::StringArray ({ "b", "c", "d", "a*" }));

    manager->readNotification (find ("c"));
    EXPECT_EQ (order(), juce::StringArray ({ "b", "d", "a*", "c*" }));

    add ("e");
    // e is the newest unseen record, so it lands after d but before the seen ones; the unseen
    // records are b, d and e, making 3.
    EXPECT_EQ (order(), juce::StringArray ({ "b", "d", "e", "a*", "c*" }));
    EXPECT_EQ (manager->getNumUnseen(), 3);
}

TEST_F (NotificationManagerTest, ReadingPostsOnlyTheFirstTime)
{
    add ("a");
    add ("b");
    add ("c");
    settle();

    auto* first = find ("a");
    manager->readNotification (first);
    EXPECT_TRUE (first->seen);
    EXPECT_TRUE (listener.seen.empty()) << "the reading is posted, not called at once";
    settle();
    ASSERT_EQ (listener.seen.size(), 1u);
    EXPECT_EQ (listener.seen[0], first);

    // The record is already seen, so this second reading posts nothing.
    manager->readNotification (first);
    settle();
    EXPECT_EQ (listener.seen.size(), 1u);
}

TEST_F (NotificationManagerTest, ReadingARecordOutsideTheListChangesNothing)
{
    add ("a");
    // Never added to the manager, so reading it must leave its seen flag alone; nullptr is ignored
    // the same way.
    Notification stranger;
    manager->readNotification (&stranger);
    manager->readNotification (nullptr);
    settle();

    EXPECT_FALSE (stranger.seen);
    EXPECT_TRUE (listener.seen.empty());
    EXPECT_EQ (order(), juce::StringArray ({ "a" }));
}

TEST_F (NotificationManagerTest, ANotificationWithoutActionStaysAndCanBeRead)
{
    add ("a");
    manager->readNotification (find ("a"));

    ASSERT_EQ (manager->notifications.size(), 1);
    EXPECT_TRUE (manager->notifications[0]->seen);
}

//==============================================================================
TEST_F (NotificationManagerTest, RemovalsAreReportedTogetherByTheChangeCheck)
{
    add ("update_A");
    add ("update_B");
    add ("update_C");
    // The manager clears its list when it is constructed, and that counts as a pending change.
    // This check consumes it so that the counts below start from zero.
    runChangeCheck(); // the clearing at construction
    listener.changes = 0;
    listener.added.clear();

    // Removal ignores letter case: "UPDATE_a" removes update_A.
    manager->removeNotification ("UPDATE_a");
    manager->removeNotification ("update_B");

    EXPECT_EQ (order(), juce::StringArray ({ "update_C" }));
    settle();
    EXPECT_EQ (listener.changes, 0) << "removals wait for the check";
    EXPECT_TRUE (listener.added.empty());
    EXPECT_TRUE (listener.seen.empty());

    runChangeCheck();
    EXPECT_EQ (listener.changes, 1);

    // No removal happened since the previous check, so nothing is reported.
    runChangeCheck();
    EXPECT_EQ (listener.changes, 1) << "nothing changed since the last check";
}

TEST_F (NotificationManagerTest, RemovingByIdentifierKeepsTheOrderOfTheRestAndPostsOnlyTheChange)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> removed;
        juce::StringArray left;
    };

    // The list before each case: update_A, update_B, update_C and update_D added in this order
    // (update_b and UPDATE_A were refused as the same identifiers), then update_A read.
    const Case cases[] = {
        { "the identifier as written", { "update_C" }, { "update_B", "update_D", "update_A*" } },
        { "the identifier in other letter cases", { "UPDATE_b", "Update_A" }, { "update_C", "update_D" } },
        { "a missing identifier", { "update_E" }, { "update_B", "update_C", "update_D", "update_A*" } },
        { "a prefix or an extension of an identifier", { "update_", "update_AB" },
          { "update_B", "update_C", "update_D", "update_A*" } },
        { "the same identifier twice", { "update_d", "UPDATE_D" }, { "update_B", "update_C", "update_A*" } },
        { "every identifier", { "update_D", "update_a", "update_C", "update_B" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh list for each case; the change from this clearing is consumed by the
        // runChangeCheck below, before the counters are reset.
        manager->clearNotifications();

        for (const auto* identifier : { "update_A", "update_B", "update_b", "update_C", "UPDATE_A", "update_D" })
        {
            add (identifier);
            juce::Thread::sleep (2); // distinct creation times
        }

        manager->readNotification (find ("update_A"));
        ASSERT_EQ (order(), juce::StringArray ({ "update_B", "update_C", "update_D", "update_A*" }));
        runChangeCheck();
        listener.added.clear();
        listener.seen.clear();
        listener.changes = 0;

        for (const auto* identifier : c.removed)
            manager->removeNotification (identifier);

        EXPECT_EQ (order(), c.left);
        // The unseen count is the number of records left, minus one if the read update_A* remains;
        // in the first case that is 3 - 1 = 2.
        EXPECT_EQ (manager->getNumUnseen(), c.left.size() - (c.left.contains ("update_A*") ? 1 : 0));
        settle();
        EXPECT_TRUE (listener.added.empty());
        EXPECT_TRUE (listener.seen.empty());
        EXPECT_EQ (listener.changes, 0) << "removals wait for the check";

        // However many identifiers a case removed, one check reports exactly one change.
        runChangeCheck();
        EXPECT_EQ (listener.changes, 1);
    }
}

TEST_F (NotificationManagerTest, ARemovedIdentifierCanBeAddedAgainInAnyLetterCase)
{
    add ("update_A");
    manager->removeNotification ("UPDATE_A");
    // Once removed, an identifier can be added again in other letter case and keeps that spelling;
    // the next add matches it and is refused.
    add ("Update_a");
    add ("update_A"); // the same identifier as the one just added

    EXPECT_EQ (order(), juce::StringArray ({ "Update_a" }));
    manager->removeNotification ("update_a");
    EXPECT_TRUE (manager->notifications.isEmpty());
}

// Identifiers are compared as juce::String::equalsIgnoreCase compares them, also for letters
// whose upper and lower cases do not map back onto each other. The C locale knows letter case
// in ASCII only, so the comparison is looked at under a Unicode one.
TEST_F (NotificationManagerTest, IdentifiersMatchExactlyWhenEqualsIgnoreCaseSaysSo)
{
    // Copied into a std::string because the string setlocale returns may be overwritten by the
    // next setlocale call.
    const std::string previousLocale = std::setlocale (LC_CTYPE, nullptr);

    // When the call fails, the locale is unchanged, so skipping without restoring it leaves
    // nothing altered.
    if (std::setlocale (LC_CTYPE, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no C.UTF-8 locale";

    const struct
    {
        const char* name;
        juce::String present, other;
    } cases[] = {
        { "long s, whose upper case is S", juce::CharPointer_UTF8 ("update_\xc5\xbf"), "update_S" },
        { "dotless i, whose upper case is I", juce::CharPointer_UTF8 ("update_\xc4\xb1"), "update_i" },
        { "Kelvin sign, whose lower case is k", juce::CharPointer_UTF8 ("update_\xe2\x84\xaa"), "update_k" },
        { "e acute in both cases", juce::CharPointer_UTF8 ("update_\xc3\xa9"), juce::CharPointer_UTF8 ("UPDATE_\xc3\x89") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The expectation comes from equalsIgnoreCase itself, so the test checks that the manager
        // agrees with it, whatever it answers for each pair.
        const auto same = c.present.equalsIgnoreCase (c.other);

        manager->clearNotifications();
        add (c.present);
        add (c.other);
        EXPECT_EQ (manager->notifications.size(), same ? 1 : 2);

        manager->removeNotification (c.other);
        // If the two identifiers match, removing other also removes present and the list is empty;
        // otherwise only other goes and present remains.
        EXPECT_EQ (order(), same ? juce::StringArray() : juce::StringArray (c.present));
    }

    // The loop uses only EXPECT macros, so this restore is reached whenever the locale was
    // switched.
    std::setlocale (LC_CTYPE, previousLocale.c_str());
}

TEST_F (NotificationManagerTest, RemovingAMissingIdentifierOrClearingAnEmptyListStillCountsAsAChange)
{
    runChangeCheck();
    listener.changes = 0;

    // Removing an identifier that is not in the list, and clearing an empty list, each still count
    // as one change.
    manager->removeNotification ("update_missing");
    runChangeCheck();
    EXPECT_EQ (listener.changes, 1);

    manager->clearNotifications();
    runChangeCheck();
    EXPECT_EQ (listener.changes, 2);
    EXPECT_TRUE (manager->notifications.isEmpty());
}

TEST_F (NotificationManagerTest, AdditionsAndReadingsAloneAreNoChange)
{
    runChangeCheck();
    listener.changes = 0;

    add ("a");
    manager->readNotification (find ("a"));
    // Additions and readings only post their own callbacks; they never make the check report a
    // change.
    runChangeCheck();

    EXPECT_EQ (listener.changes, 0);
}

TEST_F (NotificationManagerTest, TheTimerRunsTheFirstCheckAfter2000Milliseconds)
{
    // A new manager has cleared its list; its first tick reports that once.
    const auto start = juce::Time::getMillisecondCounter();

    // start is read after the fixture built the manager and its timer, so the 100 ms slack below
    // covers that gap. The 5000 ms limit leaves room for a slow first tick.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return listener.changes > 0; }, 5000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, (juce::uint32) NotificationManager::changeCheckIntervalMs - 100);
    EXPECT_EQ (listener.changes, 1);
    EXPECT_TRUE (manager->notifications.isEmpty());
    EXPECT_TRUE (listener.onMessageThread);
}

//==============================================================================
TEST_F (NotificationManagerTest, ChangesFromOtherThreadsReachTheListThroughTheMessageThread)
{
    // In call order: update_A is added, update_B is added, UPDATE_a is refused as update_A, and
    // update_B is removed. None of this touches the list until the message loop runs.
    std::thread worker ([this]
    {
        add ("update_A");
        add ("update_B");
        add ("UPDATE_a");
        manager->removeNotification ("update_B");
    });
    worker.join();

    EXPECT_TRUE (manager->notifications.isEmpty()) << "the list is changed on the message thread only";
    settle();

    EXPECT_EQ (order(), juce::StringArray ({ "update_A" }));
    ASSERT_EQ (listener.added.size(), 1u) << "update_B was removed before its addition was announced";
    EXPECT_EQ (listener.added[0], find ("update_A"));
    EXPECT_TRUE (listener.onMessageThread);

    runChangeCheck();
    // The removal of update_B is reported as one change.
    EXPECT_EQ (listener.changes, 1);
}

TEST_F (NotificationManagerTest, ARecordRemovedBeforeItsAdditionArrivesIsNotAnnounced)
{
    add ("a");
    add ("b");
    // Runs before the posted addition of a is delivered, so the listener hears only of b.
    manager->removeNotification ("a");
    settle();

    ASSERT_EQ (listener.added.size(), 1u);
    EXPECT_EQ (listener.added[0], find ("b"));
}

TEST_F (NotificationManagerTest, DestructionDropsWhatIsStillPosted)
{
    add ("a");
    manager->readNotification (find ("a"));
    std::thread worker ([this] { add ("b"); });
    worker.join();

    manager->removeListener (&listener);
    manager->addListener (&listener); // still registered when the manager goes
    // Destroying the manager with these calls still posted (the reading of a and the additions of
    // a and b) must drop them all. settle() then proves that no callback reached the listener
    // afterwards.
    manager.reset();
    settle();

    EXPECT_TRUE (listener.added.empty());
    EXPECT_TRUE (listener.seen.empty());
    EXPECT_EQ (listener.changes, 0);
}

TEST (NotificationSorter, PutsUnseenFirstThenOlderFirst)
{
    Notification olderUnseen, newerUnseen, olderSeen;
    olderUnseen.creationTime = 100;
    newerUnseen.creationTime = 200;
    olderSeen.creationTime = 50;
    olderSeen.seen = true;

    using Sorter = NotificationManager::NotificationSorter;
    // Seen status outweighs time: olderSeen has the smallest creationTime, 50, yet sorts after the
    // newer unseen record. Among unseen records, the older one (100 before 200) comes first. A
    // record compared with itself gives 0.
    EXPECT_LT (Sorter::compareElements (&newerUnseen, &olderSeen), 0);
    EXPECT_GT (Sorter::compareElements (&olderSeen, &newerUnseen), 0);
    EXPECT_LT (Sorter::compareElements (&olderUnseen, &newerUnseen), 0);
    EXPECT_GT (Sorter::compareElements (&newerUnseen, &olderUnseen), 0);
    EXPECT_EQ (Sorter::compareElements (&olderUnseen, &olderUnseen), 0);
}
} // namespace

// Removing a file, a link or a folder with everything inside it, without following links.

#include "services/platform/TreeRemoval.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Every test starts with root removed and outside/keep.txt holding "keep". TearDown removes root
// again, so the fixed temp path is reused.
class TreeRemovalTest : public ::testing::Test
{
protected:
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tree-removal");
    juce::File outside = root.getChildFile ("outside");
    juce::File target = root.getChildFile ("target");

    void SetUp() override
    {
        // This clears anything an earlier run left at root, including read-only folders.
        TreeRemoval::remove (root);
        ASSERT_TRUE (outside.getChildFile ("keep.txt").create().wasOk());
        ASSERT_TRUE (outside.getChildFile ("keep.txt").replaceWithText ("keep"));
    }

    void TearDown() override { TreeRemoval::remove (root); }
};
} // namespace

TEST_F (TreeRemovalTest, RemovesWhateverIsThereAndNothingALinkPointsTo)
{
    struct Case
    {
        const char* what;
        std::function<void()> make;
    };

    // The cases share one target path, each relying on the previous removal having left nothing
    // there.
    const Case cases[] {
        { "nothing", [] {} },
        { "a file", [this] { ASSERT_TRUE (target.replaceWithText ("x")); } },
        { "a link to a folder outside", [this] { ASSERT_TRUE (outside.createSymbolicLink (target, false)); } },
        { "a dangling link",
          [this] { ASSERT_TRUE (outside.getChildFile ("gone").createSymbolicLink (target, false)); } },
        { "an empty folder", [this] { ASSERT_TRUE (target.createDirectory().wasOk()); } },
        { "a folder of read-only folders with links out",
          [this]
          {
              // create makes the missing parent folders a and a/b as well.
              ASSERT_TRUE (target.getChildFile ("a/b/file").create().wasOk());
              // A link inside the tree to the outside folder must go without anything outside
              // going with it.
              ASSERT_TRUE (outside.createSymbolicLink (target.getChildFile ("a/out"), false));
              ASSERT_TRUE (
                  outside.getChildFile ("keep.txt").createSymbolicLink (target.getChildFile ("a/b/keep"), false));
              // With a and a/b read-only, their entries can't simply be unlinked, yet the test
              // expects the removal to succeed.
              ASSERT_TRUE (target.getChildFile ("a/b").setReadOnly (true, false));
              ASSERT_TRUE (target.getChildFile ("a").setReadOnly (true, false));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.make();

        EXPECT_TRUE (TreeRemoval::remove (target));
        // exists alone could miss a link whose target is gone, so isSymbolicLink is checked as
        // well.
        EXPECT_FALSE (target.exists() || target.isSymbolicLink());
        // This runs after every case and shows that no link was followed into outside.
        EXPECT_EQ (TestSupport::readFile (outside.getChildFile ("keep.txt")), "keep");
    }
}

// A removal asked to stop ends at the next folder, and says that something is left.
TEST_F (TreeRemovalTest, AStopAskedBeforeTheFirstFolderLeavesTheTreeAndSaysSo)
{
    ASSERT_TRUE (target.getChildFile ("a/b/file").create().wasOk());

    // The stop callback returns true at once, so the removal reports false and the file stays.
    EXPECT_FALSE (TreeRemoval::remove (target, [] { return true; }));
    EXPECT_TRUE (target.getChildFile ("a/b/file").existsAsFile());

    // A callback that never asks to stop lets the same tree be removed fully.
    EXPECT_TRUE (TreeRemoval::remove (target, [] { return false; }));
    EXPECT_FALSE (target.exists());
}

/*
 * Compares each icon outline file with the path data embedded in the program, and checks that
 * IconOutline::convert refuses malformed outlines. Each outline is converted and the result is
 * compared byte for byte with the VexoBinaryData resource named after the file.
 */
#include "tools/iconpaths/IconOutline.h"

#include <VexoBinaryData.h>
#include <gtest/gtest.h>

// The embedded icon data is made from the outlines in resources/icons by the
// update-icon-paths target; an outline changed without running it must not go unnoticed.
TEST (IconData, EveryEmbeddedIconMatchesItsOutline)
{
    // Only top-level .txt files count; the search does not go into subfolders.
    const auto outlines = juce::File (VEXO_SOURCE_DIR).getChildFile ("resources/icons")
                              .findChildFiles (juce::File::findFiles, false, "*.txt");
    // The count is pinned at nine, the number of icons in the stored-icon table, so adding or
    // removing an outline fails here.
    ASSERT_EQ (outlines.size(), 9);

    for (const auto& outline : outlines)
    {
        SCOPED_TRACE (outline.getFileName().toStdString());

        juce::String error;
        const auto expected = IconOutline::convert (outline.loadFileAsString(), error);
        ASSERT_TRUE (error.isEmpty()) << error;

        // For example, "cog.txt" is looked up as the resource "cogIcon_path".
        const auto resourceName = outline.getFileNameWithoutExtension() + "Icon_path";
        int size = 0;
        const auto* embedded = VexoBinaryData::getNamedResource (resourceName.toRawUTF8(), size);

        ASSERT_NE (embedded, nullptr);
        EXPECT_EQ (juce::MemoryBlock (embedded, (size_t) size), expected);
    }
}

TEST (IconData, RefusesOutlinesWhoseProportionsDoNotMatchTheirExtent)
{
    const struct
    {
        const char* text;
        const char* reason;
    } cases[] = {
        { "extent 10 10\nM 0 0 L 20 0 L 20 10 Z", "proportions" },
        { "M 0 0 L 10 10", "no extent" },
        { "extent 10 10\nfill sideways\nM 0 0 L 10 10", "bad fill" },
        { "extent 10 10\n", "draws nothing" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        // A refused outline gives an empty block, and an error whose text holds the reason word.
        // The first case declares a 10 x 10 extent but draws 20 x 10.
        EXPECT_TRUE (IconOutline::convert (c.text, error).isEmpty()) << c.text;
        EXPECT_TRUE (error.contains (c.reason)) << error;
    }
}

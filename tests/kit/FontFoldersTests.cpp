#include "kit/themes/QV_Fonts.h"

#include <VexoBinaryData.h>

#include <gtest/gtest.h>

#include <cstdlib>

// The framework's font list on Linux reads the font folders at the first lookup of a face by
// name, not when a typeface is made from memory: the kit's embedded faces cost no scan of the
// system's font files at start-up, while a face looked up by name is still found. The list
// reads JUCE_FONT_PATH, when set, instead of the system's folders; a face put into that folder
// after the embedded faces were made is found only if making them left the folder unscanned.

TEST (FontFolders, AreReadAtTheFirstLookupByNameNotWhenAFaceIsMadeFromMemory)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("font-folder");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (setenv ("JUCE_FONT_PATH", folder.getFullPathName().toRawUTF8(), 1), 0);

    for (const auto style : { QV_Fonts::regular, QV_Fonts::bold, QV_Fonts::light })
    {
        const auto embedded = QV_Fonts::getCustomFont (20.0f, style).getTypefacePtr();
        ASSERT_NE (embedded, nullptr);
        EXPECT_EQ (embedded->getName(), "Roboto");
    }

    ASSERT_TRUE (
        folder.getChildFile ("Roboto-Regular.ttf")
            .replaceWithData (VexoBinaryData::RobotoRegular_ttf, (size_t) VexoBinaryData::RobotoRegular_ttfSize));

    EXPECT_EQ (juce::Font::findAllTypefaceNames(), juce::StringArray ("Roboto"));

    const auto byName = juce::Typeface::createSystemTypefaceFor (juce::Font ("Roboto", "Regular", 20.0f));
    ASSERT_NE (byName, nullptr);
    EXPECT_EQ (byName->getName(), "Roboto");
    EXPECT_EQ (byName->getStyle(), "Regular");
}

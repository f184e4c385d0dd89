#pragma once

#include "app/VEXO_Logos.h"
#include "kit/lists/QV_NavigationInstructions.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "kit/themes/QV_GraphicThemes.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "tests/support/DialogTestSupport.h"
#include "tests/support/KitTestHelpers.h"
#include "tests/support/ListPanelTestSupport.h"
#include "tests/support/NavigationRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ThemedContext.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace HeaderTestSupport
{
/** The embedded logo. */
inline juce::Image embeddedLogo (bool dark)
{
    return dark ? VEXO_Logos::dark() : VEXO_Logos::bright();
}

/** A small PNG of one colour. */
inline juce::MemoryBlock pngOfColour (juce::Colour colour, int side)
{
    juce::Image image (juce::Image::ARGB, side, side, true);
    image.clear (image.getBounds(), colour);

    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return stream.getMemoryBlock();
}

/** Puts a picture of one colour into the image cache's folder under the name, as a download
    would, and has the cache list its folder again (as at a sign-in) so that it finds it. */
inline void cachePicture (QV_GraphicThemes& themes, const juce::String& name, juce::Colour colour, int side = 16)
{
    const auto file = themes.imagesCacher.getFileForImage (name, "png");
    ASSERT_TRUE (file.replaceWithData (pngOfColour (colour, side).getData(), pngOfColour (colour, side).getSize()));
    themes.imagesCacher.forgetListing();
}

using DialogTestSupport::childNames;
} // namespace HeaderTestSupport

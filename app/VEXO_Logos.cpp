#include "app/VEXO_Logos.h"

#include "kit/themes/QV_ColourThemeIds.h"

#include "VexoBinaryData.h"

namespace
{
// Several pages and the window's icon show the same logo, and a decode costs a few
// milliseconds of the start-up each time. The cache keeps one decoded copy while any of them
// holds it (and briefly after); nothing draws into a logo, so sharing its pixels is safe.
juce::Image decodedOnce (const void* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

juce::Image VEXO_Logos::bright()
{
    return decodedOnce (VexoBinaryData::logoBright_png, VexoBinaryData::logoBright_pngSize);
}

juce::Image VEXO_Logos::dark()
{
    return decodedOnce (VexoBinaryData::logoDark_png, VexoBinaryData::logoDark_pngSize);
}

juce::Image VEXO_Logos::forCurrentTheme (const QV_GraphicThemes& themes)
{
    const auto* theme = themes.currentColourTheme;
    const auto isDark = theme != nullptr && theme->name.equalsIgnoreCase (QV_ColourThemeIds::dark);
    return isDark ? dark() : bright();
}

juce::Image VEXO_Logos::icon()
{
    // A copy, so the icon does not keep the whole logo's pixels alive.
    return bright().getClippedImage (tileArea).createCopy();
}

#include "app/VEXO_Logos.h"

#include "kit/QV_ColourThemeIds.h"

#include "VexoBinaryData.h"

juce::Image VEXO_Logos::bright()
{
    return juce::ImageFileFormat::loadFrom (VexoBinaryData::logoBright_png,
                                            (size_t) VexoBinaryData::logoBright_pngSize);
}

juce::Image VEXO_Logos::dark()
{
    return juce::ImageFileFormat::loadFrom (VexoBinaryData::logoDark_png, (size_t) VexoBinaryData::logoDark_pngSize);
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

/*
 * Checks that QV_Label's three style factories and its constructor carry the colour,
 * justification, font height and face they are given into the style and the label. The first test
 * runs every factory in a table against three faces, so a new factory needs only a table row with
 * its expected height. The second builds one label and reads each property back, including the
 * border of one on every side.
 */
#include "kit/text/QV_Label.h"

#include <gtest/gtest.h>

namespace
{
// A style factory under test, the font height its styles must have, and the name printed when a
// check fails.
struct LabelFactory
{
    const char* name;
    QV_Label::Style (*make) (juce::Colour, juce::Justification, QV_Fonts::Style);
    float height;
};

const LabelFactory labelFactories[] = {
    { "largeText", QV_Label::largeText, 23.0f },
    { "standardText", QV_Label::standardText, 20.0f },
    { "smallText", QV_Label::smallText, 14.0f },
};

const juce::Colour someColour { 0xff336699 };
} // namespace

TEST (QV_Label, StyleFactoriesUseTheirHeightInTheFaceAskedForWithTheGivenColourAndJustification)
{
    for (const auto& factory : labelFactories)
    {
        for (const auto face : { QV_Fonts::regular, QV_Fonts::boldItalic, QV_Fonts::thin })
        {
            const auto style = factory.make (someColour, juce::Justification::bottomRight, face);

            EXPECT_EQ (style.colour, someColour) << factory.name;
            EXPECT_EQ (style.justification, juce::Justification::bottomRight) << factory.name;
            EXPECT_FLOAT_EQ (style.font.getHeight(), factory.height) << factory.name;
            // The reference font is made at height 1, since only its typeface pointer is compared.
            EXPECT_EQ (style.font.getTypefacePtr(), QV_Fonts::getCustomFont (1.0f, face).getTypefacePtr())
                << factory.name << " face " << (int) face;
        }
    }
}

TEST (QV_Label, TakesItsStyleAndABorderOfOneOnEverySide)
{
    const QV_Label label ("Plugins, Formats & Path",
                          QV_Label::standardText (someColour, juce::Justification::centredTop, QV_Fonts::medium),
                          "Section Title");

    EXPECT_EQ (label.getText(), "Plugins, Formats & Path");
    EXPECT_EQ (label.getName(), "Section Title");
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centredTop);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), someColour);
    EXPECT_EQ (label.getBorderSize(), juce::BorderSize<int> (1, 1, 1, 1));

    const auto font = label.getFont();
    EXPECT_FLOAT_EQ (font.getHeight(), 20.0f);
    EXPECT_EQ (font.getTypefaceStyle(), "Medium");
    EXPECT_EQ (font.getTypefacePtr(), QV_Fonts::getCustomFont (20.0f, QV_Fonts::medium).getTypefacePtr());
}

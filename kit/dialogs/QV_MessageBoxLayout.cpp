#include "kit/dialogs/QV_MessageBoxLayout.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_ColourIds.h"

namespace QV_MessageBoxLayout
{
namespace
{
    constexpr int margin = 16;
    constexpr int titleHeight = 25;
    constexpr int gapBelowTitle = 16;
    constexpr int gapBelowMessage = 16;
    constexpr int bottomRowHeight = 40;
} // namespace

Areas compute (int boxWidth, int boxHeight)
{
    auto remaining = juce::Rectangle<int> (margin,
                                           margin,
                                           juce::jmax (0, boxWidth - 2 * margin),
                                           juce::jmax (0, boxHeight - 2 * margin));
    Areas areas;
    areas.title = remaining.removeFromTop (titleHeight);
    remaining.removeFromTop (gapBelowTitle);
    areas.bottomRow = remaining.removeFromBottom (bottomRowHeight);
    areas.message = remaining.withHeight (juce::jmax (0, remaining.getHeight() - gapBelowMessage));
    return areas;
}

juce::Rectangle<int> centredControl (juce::Rectangle<int> cell)
{
    return { cell.getX() + (cell.getWidth() - controlWidth) / 2,
             cell.getY() + (cell.getHeight() - controlHeight) / 2,
             controlWidth,
             controlHeight };
}

QV_Label::Style titleStyle()
{
    return QV_Label::largeText (juce::Colours::black, juce::Justification::centred, QV_Fonts::bold);
}

void setUpTexts (QV_Label& titleLabel,
                 QV_FormattedText& messageText,
                 const juce::String& title,
                 const juce::String& message,
                 QV_GraphicThemes& themes)
{
    QV_AccessibilityHelpers::makeComponentAccessible (titleLabel, true, title);
    QV_AccessibilityHelpers::makeComponentAccessible (messageText, true, message);

    const auto textColour = themes.getColourById (QV_ColourIds::labelMainColour);
    titleLabel.setColour (juce::Label::textColourId, textColour);

    messageText.setText ({ QV_FormattedText::standardText (message, textColour, QV_Fonts::regular) });
    messageText.setJustification (juce::Justification::centred);
    messageText.updateVisualState();
}
} // namespace QV_MessageBoxLayout

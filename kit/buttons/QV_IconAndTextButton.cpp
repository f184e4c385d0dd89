#include "kit/buttons/QV_IconAndTextButton.h"

#include "kit/buttons/QV_ButtonDrawing.h"

QV_IconAndTextButton::QV_IconAndTextButton (juce::String text,
                                            QV_SharedIcon iconToShow,
                                            float scale,
                                            juce::String componentName)
    : QV_IconButton (std::move (iconToShow), scale, componentName), font (QV_Fonts::getCustomFont (20.0f, QV_Fonts::regular))
{
    setButtonText (text);
    setOutline (false);
    setCircular (true);
}

QV_IconAndTextButton::~QV_IconAndTextButton() = default;

void QV_IconAndTextButton::setIconPosition (int newPosition)
{
    iconPosition = newPosition;
    repaint();
}

void QV_IconAndTextButton::setInvertedColours (bool shouldBeInverted)
{
    invertedColours = shouldBeInverted;
    repaint();
}

//==============================================================================
juce::Rectangle<int> QV_IconAndTextButton::getIconArea() const
{
    const auto area = QV_ButtonDrawing::getDrawingArea (getWidth(), getHeight(), getMargin()).area;
    const auto side = juce::jmin (area.getWidth(), area.getHeight());

    return iconPosition == 0 ? area.withWidth (side) : area.withLeft (area.getRight() - side);
}

juce::Rectangle<int> QV_IconAndTextButton::getCaptionArea() const
{
    const auto area = QV_ButtonDrawing::getDrawingArea (getWidth(), getHeight(), getMargin()).area;
    const auto side = juce::jmin (area.getWidth(), area.getHeight());

    return iconPosition == 0 ? area.withTrimmedLeft (side) : area.withTrimmedRight (side);
}

void QV_IconAndTextButton::paintButton (juce::Graphics& g,
                                        bool shouldDrawButtonAsHighlighted,
                                        bool shouldDrawButtonAsDown)
{
    auto* lookAndFeel = QV_ButtonDrawing::getKitLookAndFeel (*this);

    if (lookAndFeel == nullptr)
    {
        QV_ButtonDrawing::drawFrameworkBackground (g, *this, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto geometry = QV_ButtonDrawing::getDrawingArea (getWidth(), getHeight(), getMargin());
    paintIcon (g, getIcon(), getIconArea().toFloat());

    const auto cornerSize = isCircular() ? juce::jmin ((float) geometry.area.getHeight() / 3.0f, 6.0f) : 0.0f;
    const auto colours = QV_ButtonDrawing::getToggleColours (*lookAndFeel, *this);
    auto background = colours.background;
    auto caption = colours.caption;

    if (! isEnabled())
    {
        background = QV_ButtonDrawing::fadedForDisabled (background);
        caption = QV_ButtonDrawing::fadedForDisabled (caption);
    }

    if (invertedColours)
        std::swap (background, caption);

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (background);
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (QV_ButtonDrawing::getOverlay (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (caption);
    g.setFont (QV_ButtonDrawing::zoomed (font, *lookAndFeel));
    g.drawText (getButtonText(), getCaptionArea(), juce::Justification::centred, true);

    if (hasOutline())
    {
        // The caption colour, as the caption itself is drawn (swapped when inverted).
        g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
    }
}

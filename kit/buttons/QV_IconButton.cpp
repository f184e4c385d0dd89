/*
 * Paints an icon-only button: a background shape and hover or press overlay taken from the kit's
 * look-and-feel, an optional outline, then the icon through QV_IconDrawing. paintIcon is public so
 * that subclasses such as QV_IconAndTextButton can place the icon in their own area. It colours
 * the icon through getIconColour, which resolves the text colour of the toggle state. The setters
 * only store and repaint; all geometry is worked out again from the size and margin on each paint.
 */
#include "kit/buttons/QV_IconButton.h"

#include "kit/buttons/QV_ButtonDrawing.h"
#include "kit/images/QV_IconDrawing.h"

QV_IconButton::QV_IconButton (QV_SharedIcon iconToShow, float scale, juce::String componentName)
    : juce::Button (componentName), iconScale (scale), icon (std::move (iconToShow))
{
}

QV_IconButton::~QV_IconButton() = default;

//==============================================================================
void QV_IconButton::setCircular (bool shouldBeCircular)
{
    circular = shouldBeCircular;
    repaint();
}

void QV_IconButton::setOutline (bool shouldHaveOutline)
{
    outline = shouldHaveOutline;
    repaint();
}

void QV_IconButton::setMargin (float newMargin)
{
    margin = newMargin;
    repaint();
}

//==============================================================================
void QV_IconButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto* lookAndFeel = QV_ButtonDrawing::getKitLookAndFeel (*this);

    if (lookAndFeel == nullptr)
    {
        QV_ButtonDrawing::drawFrameworkBackground (g, *this, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        // Under another look-and-feel the icon is still drawn, over the full bounds, on top of the
        // framework background.
        paintIcon (g, icon.get(), getLocalBounds().toFloat());
        return;
    }

    const auto geometry = QV_ButtonDrawing::getDrawingArea (getWidth(), getHeight(), margin);
    auto background = QV_ButtonDrawing::getToggleColours (*lookAndFeel, *this).background;

    if (! isEnabled())
        background = QV_ButtonDrawing::fadedForDisabled (background);

    const auto circle = geometry.circle.toFloat();
    const auto area = geometry.area.toFloat();

    // Two passes over the same shape: first the state background, then the hover or press overlay
    // on top of it.
    for (const auto colour :
         { background, QV_ButtonDrawing::getOverlay (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown) })
    {
        g.setColour (colour);

        if (circular)
            g.fillEllipse (circle);
        else
            g.fillRect (area);
    }

    if (outline)
    {
        // The table's colour only: a colour set on the button is not consulted here.
        const auto outlineId = QV_LookAndFeel::toggleButtonOutlineColourId;
        // When the look-and-feel's table has no outline colour, the stroke is transparent and no
        // outline shows.
        g.setColour (lookAndFeel->isColourSpecified (outlineId) ? lookAndFeel->findColour (outlineId)
                                                                : juce::Colours::transparentBlack);

        if (circular)
            g.drawEllipse (circle, 1.0f);
        else
            g.drawRect (area, 1.0f);
    }

    // The icon spans the whole bounds, not the drawing area, so the margin shrinks the background
    // but not the icon.
    paintIcon (g, icon.get(), getLocalBounds().toFloat());
}

//==============================================================================
juce::Colour QV_IconButton::getIconColour()
{
    return QV_ButtonDrawing::getStateColour (
        *this,
        juce::TextButton::textColourOffId,
        juce::TextButton::textColourOnId,
        [this] (QV_LookAndFeel& lookAndFeel, int stateColourId)
        {
            // The lambda asks the look-and-feel first for the kit's toggle text colour of the
            // current state, then for the framework id it is handed.
            const auto kitId = getToggleState() ? QV_LookAndFeel::toggleButtonOnTextColourId
                                                : QV_LookAndFeel::toggleButtonOffTextColourId;
            return lookAndFeel.checkAndReturnColour (this, { kitId, stateColourId });
        });
}

void QV_IconButton::paintIcon (juce::Graphics& g, const QV_Icon* iconToDraw, juce::Rectangle<float> area)
{
    if (iconToDraw == nullptr)
        return;

    // A single fitting transform places the icon in the area, centred and scaled by iconScale.
    // Both the drawable and the path are drawn with it.
    const auto fitting = QV_IconDrawing::getFitting (*iconToDraw, area, iconScale);

    // The drawable is drawn at full opacity in its own colours. Only the path below takes the icon
    // colour and the disabled fade.
    if (iconToDraw->drawable != nullptr)
        iconToDraw->drawable->drawWithin (g,
                                          area.transformedBy (fitting),
                                          juce::RectanglePlacement::fillDestination,
                                          1.0f);

    auto colour = getIconColour();

    if (! isEnabled())
        colour = QV_ButtonDrawing::fadedForDisabled (colour);

    QV_IconDrawing::drawPath (g, *iconToDraw, fitting, colour);
}

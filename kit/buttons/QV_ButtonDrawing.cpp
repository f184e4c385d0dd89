/*
 * Holds the stateless helpers that kit buttons call while painting: choosing colours by toggle
 * state and look-and-feel, fading and overlaying, scaling the caption font and placing the drawing
 * inside a margin.
 */
#include "kit/buttons/QV_ButtonDrawing.h"

namespace QV_ButtonDrawing
{
QV_LookAndFeel* getKitLookAndFeel (juce::Component& component)
{
    return dynamic_cast<QV_LookAndFeel*> (&component.getLookAndFeel());
}

juce::Colour getOverlay (bool isHighlighted, bool isDown)
{
    if (isDown)
        return juce::Colours::black.withAlpha ((juce::uint8) 0x1a);

    if (isHighlighted)
        return juce::Colours::black.withAlpha ((juce::uint8) 0x08);

    return juce::Colours::transparentBlack;
}

juce::Colour fadedForDisabled (juce::Colour colour)
{
    // In whole numbers, so that 255 gives 76 (76.5 halved to even) on every compiler.
    const auto tenfold = colour.getAlpha() * 3;
    // Example: alpha 85 gives 255, so 25 with remainder 5; 25 is odd, so the result rounds up to
    // 26.
    auto alpha = tenfold / 10;
    const auto remainder = tenfold % 10;

    if (remainder > 5 || (remainder == 5 && alpha % 2 == 1))
        ++alpha;

    return colour.withAlpha ((juce::uint8) juce::jmin (alpha, 255));
}

ToggleColours getToggleColours (QV_LookAndFeel& lookAndFeel, juce::Button& button)
{
    using L = QV_LookAndFeel;
    using T = juce::TextButton;

    const auto resolve = [&] (std::initializer_list<int> ids)
    { return lookAndFeel.checkAndReturnColour (&button, ids); };

    // The outline uses the kit id alone in both states; background and caption fall back to the
    // matching juce::TextButton ids.
    if (button.getToggleState())
        return { resolve ({ L::toggleButtonOnBackgroundColourId, T::buttonOnColourId }),
                 resolve ({ L::toggleButtonOnTextColourId, T::textColourOnId }),
                 resolve ({ L::toggleButtonOutlineColourId }) };

    return { resolve ({ L::toggleButtonOffBackgroundColourId, T::buttonColourId }),
             resolve ({ L::toggleButtonOffTextColourId, T::textColourOffId }),
             resolve ({ L::toggleButtonOutlineColourId }) };
}

void drawFrameworkBackground (juce::Graphics& g, juce::Button& button, bool isHighlighted, bool isDown)
{
    // The framework background takes buttonColourId whatever the toggle state.
    button.getLookAndFeel().drawButtonBackground (g,
                                                  button,
                                                  button.findColour (juce::TextButton::buttonColourId),
                                                  isHighlighted,
                                                  isDown);
}

juce::Colour getStateColour (juce::Button& button,
                             int offColourId,
                             int onColourId,
                             const std::function<juce::Colour (QV_LookAndFeel&, int stateColourId)>& kitColour)
{
    const auto stateColourId = button.getToggleState() ? onColourId : offColourId;

    // A colour set for either id makes the button's own lookup decide both states, so the kit's
    // colours are skipped even for the state that has none set.
    if (button.isColourSpecified (offColourId) || button.isColourSpecified (onColourId))
        return button.findColour (stateColourId);

    if (auto* lookAndFeel = getKitLookAndFeel (button))
        return kitColour (*lookAndFeel, stateColourId);

    return button.findColour (stateColourId);
}

juce::Font zoomed (const juce::Font& font, const QV_LookAndFeel& lookAndFeel)
{
    // Example: a 16 pixel font at zoom 1.5 becomes 24 pixels high.
    return font.withHeight (font.getHeight() * lookAndFeel.zoom);
}

DrawingArea getDrawingArea (int width, int height, float margin)
{
    // Example: 100 by 60 with margin 0.1 gives margins of 10 and 6, an 80 by 48 area and a 48
    // pixel square at x 26, y 6.
    const auto marginX = (int) ((float) width * margin);
    const auto marginY = (int) ((float) height * margin);
    // Margins above half the size leave an empty area rather than a negative one.
    const auto innerWidth = juce::jmax (0, width - 2 * marginX);
    const auto innerHeight = juce::jmax (0, height - 2 * marginY);
    const auto side = juce::jmin (innerWidth, innerHeight);

    return { { marginX, marginY, innerWidth, innerHeight },
             { marginX + (innerWidth - side) / 2, marginY + (innerHeight - side) / 2, side, side } };
}
} // namespace QV_ButtonDrawing

#pragma once

#include "kit/base/QV_Component.h"
#include "kit/images/QV_Icon.h"

#include <atomic>
#include <memory>

/** Draws one icon fitted into its bounds, in one colour, optionally spinning as a busy
    indicator. It shares its icon, follows the colour theme (the theme's labelMainColour), and
    lets mouse clicks through to whatever lies below it.

    Message thread only, except startSpinning and stopSpinning, which any thread may call
    while the component exists.
*/
class QV_IconComponent final : public QV_Component,
                               private juce::Timer,
                               private juce::AsyncUpdater
{
public:
    /** Shows the icon, which may be null. The scale is the share of the component that the
        icon fills, about its centre (1.0 fills it). */
    QV_IconComponent (QV_SharedIcon icon, float scale, juce::Colour colour, QV_GraphicThemes& themes);
    ~QV_IconComponent() override;

    /** Draws the icon in this colour from now on, until the next theme change. */
    void setIconColour (juce::Colour colour);

    /** Turns the icon a fiftieth of a turn at every tick of 41 ms, starting upright.
        Called on another thread, it takes effect on the message thread shortly after. */
    void startSpinning();

    /** Stops turning and puts the icon back upright. Called on another thread, it takes
        effect on the message thread shortly after. */
    void stopSpinning();

    /** The icon shown (shared with whoever else shows it); may be null. */
    const QV_Icon* getIcon() const noexcept { return icon.get(); }

    /** The current rotation, in radians, from 0 to below 2 pi. */
    double getAngle() const noexcept { return angle; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

private:
    enum class SpinRequest
    {
        none,
        start,
        stop
    };

    void requestSpinning (SpinRequest request);
    void applySpinRequest (SpinRequest request);
    void turnOneStep();

    void timerCallback() override;
    void handleAsyncUpdate() override;

    float scale;
    juce::Colour iconColour;
    QV_SharedIcon icon;
    double angle = 0.0;

    // Written by any thread, read and cleared on the message thread.
    std::atomic<SpinRequest> pendingRequest { SpinRequest::none };
    bool turnPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_IconComponent)
};

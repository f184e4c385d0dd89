#pragma once

#include "kit/images/QV_IconComponent.h"
#include "kit/text/QV_FormattedText.h"

#include <memory>
#include <vector>

/** The kit's waiting page: an optional logo, a title and a spinning refresh icon, stacked in
    one centred column on the theme's window background. The title is always drawn in the
    current theme's labelMainColour. The spinner turns for the whole life of the view.

    Hidden from accessibility clients, with all its parts. Message thread only.
*/
class QV_SplashScreenView final : public QV_Component
{
public:
    explicit QV_SplashScreenView (QV_GraphicThemes& themes);
    ~QV_SplashScreenView() override;

    /** Replaces the title's runs. */
    void setTitle (std::vector<QV_FormattedText::TextInfo> runs);

    /** Replaces the logo with a new one showing the image, shrunk to fit when larger than its
        place and centred there. */
    void setLogo (juce::Image image);

    //==============================================================================
    void resized() override;
    void updateVisualState() override;
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* theme) override;

    static constexpr float maxColumnWidth = 400.0f;
    static constexpr float logoHeight = 75.0f;
    static constexpr float titleHeight = 50.0f;
    static constexpr float spinnerHeight = 50.0f;

private:
    std::unique_ptr<juce::ImageComponent> logo;
    QV_FormattedText title;
    QV_IconComponent spinner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_SplashScreenView)
};

#pragma once

#include "kit/base/QV_Component.h"
#include "kit/buttons/QV_TextButton.h"
#include "kit/text/QV_FormattedText.h"

#include <memory>

/** The page that covers the window while the backend cannot be reached: the logo, the
    message "Cannot contact server.\nPlease check your Internet connection." and the "Retry"
    button, in one centred column.

    It has no logic beyond its look: the composition root shows and hides it and gives
    retryButton its action. Every theme change gives the message its colour and the logo the
    current theme's image. Message thread only.
*/
class VEXO_OfflinePage final : public QV_Component
{
public:
    explicit VEXO_OfflinePage (QV_GraphicThemes& themes);
    ~VEXO_OfflinePage() override;

    //==============================================================================
    /** One column over the whole page, each element min(half the width, 400) wide and
        centred; the free height is shared 2 : 1 : 1 : 2 around logo, message and button
        (1 : 1 : 2 without a logo). */
    void resized() override;

    /** Adds the children, lays out, sets the message's justification and re-applies the
        current theme. */
    void updateVisualState() override;

    /** Gives the message the theme's labelMainColour (transparent black when the theme has
        none) and the logo the current theme's image (VEXO_Logos::forCurrentTheme); a null
        theme changes nothing. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* theme) override;

    //==============================================================================
    QV_TextButton retryButton;
    std::unique_ptr<juce::ImageComponent> logo;
    QV_FormattedText message;

    static constexpr const char* messageText = "Cannot contact server.\nPlease check your Internet connection.";
    static constexpr float maxColumnWidth = 400.0f;
    static constexpr float logoHeight = 75.0f;
    static constexpr float messageHeight = 50.0f;
    static constexpr float buttonHeight = 50.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_OfflinePage)
};

#pragma once

#include "kit/base/QV_Component.h"
#include "kit/buttons/QV_HyperLinkButton.h"
#include "kit/buttons/QV_ImageButton.h"
#include "kit/buttons/QV_SwitchToggle.h"
#include "kit/buttons/QV_TextButton.h"
#include "kit/images/QV_RectangleComponent.h"
#include "kit/text/QV_Label.h"

/** The main menu's General page: the signed-in account (picture, user name, full name,
    e-mail address), the link to the account's page of the customer portal, "Logout", and the
    switches for leaving free products out of "Install All" and for OpenGL rendering.

    The controller fills the account block (the picture and the link's address too), wires
    "Logout" and binds the switches; the page keeps no reference to the services. Message
    thread only.
*/
class VEXO_MainMenuGeneral final : public QV_Component
{
public:
    /** Starts without a picture and with a link to no address, until the controller gives them. */
    explicit VEXO_MainMenuGeneral (QV_GraphicThemes& themes);
    ~VEXO_MainMenuGeneral() override;

    //==============================================================================
    void resized() override;
    void updateVisualState() override;
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* theme) override;

    //==============================================================================
    QV_ImageButton accountImage;
    QV_Label userNameLabel;
    QV_Label nameLabel;
    QV_Label emailLabel;
    QV_HyperLinkButton accountLink;
    QV_RectangleComponent firstSeparator { juce::Colours::black };
    QV_RectangleComponent secondSeparator { juce::Colours::black };
    QV_TextButton logoutButton;
    QV_Label settingsTitle;
    QV_SwitchToggle excludeFreeSwitch;
    QV_Label excludeFreeLabel;
    QV_SwitchToggle openGLSwitch;
    QV_Label openGLLabel;

    static const juce::String excludeFreeText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MainMenuGeneral)
};

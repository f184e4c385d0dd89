#pragma once

#include "kit/base/QV_Component.h"
#include "kit/buttons/QV_HyperLinkButton.h"
#include "kit/buttons/QV_TextButton.h"
#include "kit/images/QV_IconComponent.h"
#include "kit/text/QV_FormattedText.h"
#include "kit/text/QV_TextEditor.h"

#include <memory>

/** The kit's sign-in form: an optional logo, a title, the e-mail and password fields, a
    "Forgot Password?" link, a slot for the error line or the waiting indicator, the login
    button and a "Don't have an account? Create new!" link, in one centred column.

    It holds no sign-in logic. Its controller gives the title its text, the links their
    addresses and the button its action, and sets showError and showWaiting before calling
    updateVisualState(). The view itself turns Return in either field into a click of the
    login button (after the current event) and any typing into a hidden error line.

    The captions of the button and the links and the hints of the fields are shown as
    written; the accessibility descriptions pass through the translations.
*/
class QV_LoginView final : public QV_Component
{
public:
    explicit QV_LoginView (QV_GraphicThemes& themes);
    ~QV_LoginView() override;

    //==============================================================================
    /** Shows the message as the error line, in the theme's labelErrorColour (red while no
        theme is current), or hides the line when the message is empty. Always hides the
        waiting indicator. */
    void showErrorMessage (juce::String message);

    /** Replaces the logo, shown at the top of the column, shrunk to fit when it is larger. */
    void setLogo (juce::Image image);

    /** Gives the keyboard focus to the field that the user fills in next: the e-mail field
        while it is empty, otherwise the password field. Nothing while the view is not on
        the screen. */
    void focusFieldToFill();

    /** Gives the keyboard focus to the password field with its whole text selected, so the
        next keys replace a password that was refused. Nothing while the view is not on the
        screen. */
    void focusPasswordToRetype();

    //==============================================================================
    /** Adds the form's parts, the error line only while showError is set and the waiting
        indicator only while showWaiting is set, lays out and re-applies the current theme. */
    void updateVisualState() override;

    /** Lays the parts out in one column, each min(half the width, 400) wide, with the spare
        height shared among spacers between them. */
    void resized() override;

    /** Gives the title the theme's labelMainColour and the error line its labelErrorColour. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

    //==============================================================================
    std::unique_ptr<juce::ImageComponent> logo;
    QV_FormattedText loginTitle;
    QV_TextEditor usernameEditor;
    QV_TextEditor passwordEditor;
    QV_HyperLinkButton forgotPasswordLink;
    bool showError = false;
    QV_FormattedText errorLabel;
    QV_TextButton loginButton;
    QV_HyperLinkButton createAccountLink;
    bool showWaiting = false;
    QV_IconComponent waitingIndicator;

private:
    bool isShown (const juce::Component& part) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_LoginView)
};

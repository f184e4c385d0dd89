/*
 * Lays out a sign-in form as one centred flex column and keeps its optional parts in step with two
 * flags. updateVisualState adds the fixed parts, adds or removes the error line and the waiting
 * indicator according to showError and showWaiting, and re-applies the current theme. resized()
 * builds the column from whichever parts are children at that moment. showErrorMessage and setLogo
 * change state and then go through updateVisualState, and the field callbacks set in the
 * constructor feed Return and typing back into the button and the error line.
 */
#include "kit/views/QV_LoginView.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/base/QV_ChildComponents.h"
#include "kit/images/QV_Icons.h"
#include "kit/themes/QV_ColourIds.h"

namespace
{
constexpr juce::juce_wchar passwordCharacter = 0x00b7;
constexpr float waitingIndicatorScale = 0.5f;
constexpr double maximumPartWidth = 400.0;
constexpr float partHeight = 50.0f;
constexpr float linkHeight = 25.0f;
constexpr float logoHeight = 75.0f;

// Fixed size in the column: grow and shrink are 0 with the height as the basis, so spare space
// goes only to spacers.
juce::FlexItem part (juce::Component& component, float width, float height)
{
    return juce::FlexItem (component)
        .withFlex (0.0f, 0.0f, height)
        .withWidth (width)
        .withAlignSelf (juce::FlexItem::AlignSelf::center);
}

// Basis 0 with the given grow factor: spacers share the spare height in proportion and can shrink
// only down to zero.
juce::FlexItem spacer (float grow)
{
    return juce::FlexItem().withFlex (grow, 1.0f, 0.0f);
}
} // namespace

QV_LoginView::QV_LoginView (QV_GraphicThemes& themes)
    : QV_Component ("Login View", themes),
      loginTitle ({}, juce::Justification::centred, "Login Title", themes),
      usernameEditor ({}, "User ID / E-Mail", "Username Editor"),
      passwordEditor ({}, "Password", "Password Editor"),
      forgotPasswordLink ("Forgot Password?", juce::URL(), "Forgot Password Link"),
      errorLabel ({}, juce::Justification::centred, "Error Label", themes),
      loginButton ("Login", "Login Button"),
      createAccountLink ("Don't have an account? Create new!", juce::URL(), "Create New Account Link"),
      waitingIndicator (QV_Icons::getRefreshIcon(), waitingIndicatorScale, juce::Colours::black, themes)
{
    using QV_AccessibilityHelpers::makeComponentAccessible;
    makeComponentAccessible (usernameEditor, true, graphicThemes.translated ("Username Text Field"));
    makeComponentAccessible (passwordEditor, true, graphicThemes.translated ("Password Text Field"));
    makeComponentAccessible (forgotPasswordLink, true, graphicThemes.translated ("Forgot Password?"));
    makeComponentAccessible (createAccountLink, true, graphicThemes.translated ("Create Account"));
    makeComponentAccessible (loginButton, true, graphicThemes.translated ("Log In"));
    makeComponentAccessible (loginTitle, false, {});
    makeComponentAccessible (waitingIndicator, false, {});

    passwordEditor.setPasswordCharacter (passwordCharacter);

    // Runs before the callbacks are set and with both flags false, so the form starts with neither
    // the error line nor the indicator.
    updateVisualState();

    for (auto* field : { &usernameEditor, &passwordEditor })
    {
        // Posted, like a mouse click: the login runs after the key has been handled.
        field->onReturnKey = [this] { loginButton.triggerClick(); };
        // Goes through showErrorMessage, so typing also hides the waiting indicator.
        field->onTextChange = [this] { showErrorMessage ({}); };
    }

    // Starts spinning although the indicator is not yet a child.
    waitingIndicator.startSpinning();
}

QV_LoginView::~QV_LoginView()
{
    for (auto* field : { &usernameEditor, &passwordEditor })
    {
        // Cleared before the members are destroyed, so no callback that captured this can run on a
        // view being torn down.
        field->onReturnKey = nullptr;
        field->onTextChange = nullptr;
    }
}

//==============================================================================
void QV_LoginView::showErrorMessage (juce::String message)
{
    showWaiting = false;
    showError = message.isNotEmpty();

    // The red is replaced by labelErrorColour when updateVisualState re-applies a current theme.
    errorLabel.setText ({ QV_FormattedText::standardText (message, juce::Colours::red, QV_Fonts::regular) });
    errorLabel.setJustification (juce::Justification::centred);
    errorLabel.updateVisualState();
    // The accessible description is updated with each message.
    QV_AccessibilityHelpers::makeComponentAccessible (errorLabel, true, graphicThemes.translated (message));

    updateVisualState();
}

void QV_LoginView::setLogo (juce::Image image)
{
    // The old logo is detached before the assignment below deletes it, so the view never keeps a
    // pointer to a freed child.
    if (logo != nullptr)
        removeChildComponent (logo.get());

    logo = std::make_unique<juce::ImageComponent> (juce::String());
    // onlyReduceInSize: a larger image is shrunk to fit its slot, while a smaller one keeps its
    // own size.
    logo->setImage (image, juce::RectanglePlacement::onlyReduceInSize);
    QV_AccessibilityHelpers::makeComponentAccessible (*logo, false, {});

    updateVisualState();
}

void QV_LoginView::focusFieldToFill()
{
    // With an empty e-mail field focus goes there; once it has any text, focus goes to the
    // password field, empty or not.
    auto& field = usernameEditor.isEmpty() ? usernameEditor : passwordEditor;

    if (field.isShowing())
        field.grabKeyboardFocus();
}

void QV_LoginView::focusPasswordToRetype()
{
    if (! passwordEditor.isShowing())
        return;

    passwordEditor.grabKeyboardFocus();
    passwordEditor.selectAll();
}

//==============================================================================
void QV_LoginView::updateVisualState()
{
    // Parts that are already children stay children, so this can run on every update.
    for (auto* formPart : std::initializer_list<juce::Component*> {
             &loginButton, &loginTitle, &usernameEditor, &passwordEditor, &forgotPasswordLink, &createAccountLink })
        addAndMakeVisible (formPart);

    resized();

    // Must come before resized(), which reads membership through isShown.
    QV_ChildComponents::showOrRemove (*this, errorLabel, showError);
    resized();

    QV_ChildComponents::showOrRemove (*this, waitingIndicator, showWaiting);

    resized();

    if (logo != nullptr)
        addAndMakeVisible (*logo);

    loginTitle.setJustification (juce::Justification::centred);
    loginTitle.updateVisualState();

    forgotPasswordLink.setJustification (juce::Justification::centredRight);
    forgotPasswordLink.setFont (QV_Fonts::getCustomFont (14.0f, QV_Fonts::regular));

    // Re-applies colours for the theme current now; with no current theme this does nothing and
    // the error line keeps its red.
    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}

void QV_LoginView::resized()
{
    // Example: 600 wide gives 300-pixel parts; 1000 wide gives 400.
    const auto width = (float) juce::jmin (getWidth() * 0.5, maximumPartWidth);

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.flexWrap = juce::FlexBox::Wrap::noWrap;
    column.alignContent = juce::FlexBox::AlignContent::stretch;
    column.alignItems = juce::FlexBox::AlignItems::center;
    column.justifyContent = juce::FlexBox::JustifyContent::center;

    auto& items = column.items;

    if (logo != nullptr && isShown (*logo))
    {
        items.add (spacer (2.0f));
        items.add (part (*logo, width, logoHeight));
    }

    // Without a logo the fixed heights total 325 and the spacer grow factors 7.2. At 685 high the
    // spare 360 gives 50 per unit, so a grow-1 spacer is 50 high, the 0.2 one is 10 and the last
    // one, with grow 2, is 100.
    items.add (spacer (1.0f));
    items.add (part (loginTitle, width, partHeight));
    items.add (spacer (1.0f));
    items.add (part (usernameEditor, width, partHeight));
    items.add (spacer (0.2f));
    items.add (part (passwordEditor, width, partHeight));
    items.add (part (forgotPasswordLink, width, linkHeight));
    items.add (spacer (1.0f));

    // The slot below the link keeps its height whether the error line, the indicator or
    // nothing fills it, so the column does not jump.
    if (isShown (errorLabel))
        items.add (part (errorLabel, width, partHeight));
    else if (isShown (waitingIndicator))
        items.add (part (waitingIndicator, width, partHeight));
    else
        items.add (juce::FlexItem (width, partHeight).withFlex (0.0f, 1.0f, 0.0f));

    items.add (spacer (1.0f));
    items.add (part (loginButton, width, partHeight));
    items.add (spacer (1.0f));
    items.add (part (createAccountLink, width, partHeight));
    items.add (spacer (2.0f));

    column.performLayout (getLocalBounds().toFloat());
}

void QV_LoginView::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* newTheme)
{
    // Unlike the look-and-feel, this accepts a notification from any registry; only a null theme
    // is skipped.
    if (newTheme == nullptr)
        return;

    loginTitle.setTextColour (newTheme->getColourById (QV_ColourIds::labelMainColour));
    errorLabel.setTextColour (newTheme->getColourById (QV_ColourIds::labelErrorColour));
    resized();
    repaint();
}

//==============================================================================
bool QV_LoginView::isShown (const juce::Component& formPart) const
{
    // Tests membership, not visibility: showOrRemove detaches hidden parts, so a child counts as
    // shown even if it was made invisible elsewhere.
    return formPart.getParentComponent() == this;
}

/*
 * Builds the General page of the main menu: a square picture beside three text lines and a link,
 * two separators and Logout below, then a settings title and two rows that each pair a switch with
 * its label. The constructor styles and titles the children. updateVisualState then adds them,
 * lays them out and applies the current colour theme. colourThemeChanged recolours the labels and
 * separators and lays the page out again.
 */
#include "app/menu/VEXO_MainMenuGeneral.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_ColourIds.h"

namespace
{
// Starting text colour of the e-mail line and both switch labels; colourThemeChanged overwrites it
// with the theme's secondary label colour.
const juce::Colour secondaryGrey { 0xffb6b6b6 };
} // namespace

// Used both as the label's text and as the switch's accessible title, so what is read out matches
// what is shown.
const juce::String VEXO_MainMenuGeneral::excludeFreeText { "Exclude FREE Products from \"Install All\"" };

VEXO_MainMenuGeneral::VEXO_MainMenuGeneral (QV_GraphicThemes& themes)
    : QV_Component ("Main Menu General", themes),
      accountImage ("Account Image", {}),
      userNameLabel ("Username",
                     QV_Label::largeText (juce::Colours::black, juce::Justification::centredLeft, QV_Fonts::regular),
                     "UserName Label"),
      nameLabel ("Name",
                 QV_Label::largeText (juce::Colours::black, juce::Justification::centredLeft, QV_Fonts::regular),
                 "Name Label"),
      emailLabel ("E-Mail", QV_Label::standardText (secondaryGrey, juce::Justification::centredLeft, QV_Fonts::regular),
                  "E-Mail Label"),
      accountLink ("Quarvel Account", {}, "Account Button"),
      logoutButton ("Logout", "Logout Button"),
      settingsTitle ("Settings",
                     QV_Label::largeText (juce::Colours::black, juce::Justification::centredLeft, QV_Fonts::regular),
                     "Settings Label"),
      excludeFreeSwitch ("Exclude Free Products"),
      excludeFreeLabel (excludeFreeText,
                        QV_Label::standardText (secondaryGrey, juce::Justification::centredLeft, QV_Fonts::regular),
                        "Exclude Free Products Update Label"),
      openGLSwitch ("OpenGL"),
      openGLLabel ("Enable OpenGL Render",
                   QV_Label::standardText (secondaryGrey, juce::Justification::centredLeft, QV_Fonts::regular),
                   "Enable OpenGL Render Label")
{
    // The separators, and below them the picture, the settings title and the OpenGL label, are
    // passed false with no title, while the four controls get true and a title.
    QV_AccessibilityHelpers::makeComponentAccessible (firstSeparator, false, {});
    QV_AccessibilityHelpers::makeComponentAccessible (secondSeparator, false, {});

    QV_AccessibilityHelpers::makeComponentAccessible (accountLink, true, "Open Customer Portal");
    QV_AccessibilityHelpers::makeComponentAccessible (logoutButton, true, "Log Out");
    QV_AccessibilityHelpers::makeComponentAccessible (excludeFreeSwitch, true, excludeFreeText);
    // Reads the label's text, which the initialiser list has already set, so the OpenGL switch's
    // title follows that label.
    QV_AccessibilityHelpers::makeComponentAccessible (openGLSwitch, true, openGLLabel.getText());

    for (juce::Component* c :
         { (juce::Component*) &accountImage, (juce::Component*) &settingsTitle, (juce::Component*) &openGLLabel })
        QV_AccessibilityHelpers::makeComponentAccessible (*c, false, {});

    accountLink.setJustification (juce::Justification::bottomLeft);
    // A 23-point link, aligned to the bottom left of its 40-high slot under the three 20-high text
    // lines.
    accountLink.setFont (QV_Fonts::getCustomFont (23.0f, QV_Fonts::regular));

    // The picture is no control; it is drawn as a circle with an outline.
    accountImage.setInterceptsMouseClicks (false, false);
    accountImage.setCircular (true);
    accountImage.setOutline (true);
    accountImage.setMargin (0.05f);

    updateVisualState();
}

VEXO_MainMenuGeneral::~VEXO_MainMenuGeneral() = default;

//==============================================================================
void VEXO_MainMenuGeneral::resized()
{
    // Worked case for 400 by 600: after the 8 margin and the 40 top gap, content starts at (8, 48)
    // and is 384 by 544, and the account block is its first 100 rows.
    auto content = getLocalBounds().reduced (8);
    content.removeFromTop (40);

    auto block = content.removeFromTop (100);
    // The picture column is a third of the content width, 126 of 384; side is the smaller of its
    // width and height, 100, so the picture is a 100 square centred at x 279.
    auto pictureColumn = block.removeFromRight ((int) ((float) content.getWidth() * 0.33f));
    const auto side = juce::jmin (pictureColumn.getWidth(), pictureColumn.getHeight());
    accountImage.setBounds (pictureColumn.getX() + (pictureColumn.getWidth() - side) / 2,
                            pictureColumn.getY() + (pictureColumn.getHeight() - side) / 2, side, side);

    // The text column is the rest of the block, 16 in from the left: 242 wide at x 24, holding 20
    // + 20 + 20 + 40, exactly the block's 100 rows; jmin keeps the trim within the width.
    auto textColumn = block.withTrimmedLeft (juce::jmin (16, block.getWidth()));
    userNameLabel.setBounds (textColumn.removeFromTop (20));
    nameLabel.setBounds (textColumn.removeFromTop (20));
    emailLabel.setBounds (textColumn.removeFromTop (20));
    accountLink.setBounds (textColumn.removeFromTop (40));

    auto lower = content.withTrimmedLeft (juce::jmin (8, content.getWidth()));
    lower = lower.withTrimmedRight (juce::jmin (8, lower.getWidth()));
    // Logout is cut from the bottom first, so it stays there at any height; the separators and
    // settings then count down from the top of what remains.
    logoutButton.setBounds (lower.removeFromBottom (50));

    lower.removeFromTop (40);
    firstSeparator.setBounds (lower.removeFromTop (1));
    lower.removeFromTop (40);
    secondSeparator.setBounds (lower.removeFromTop (1));

    auto settingsArea = lower.withTrimmedLeft (juce::jmin (8, lower.getWidth()));
    settingsArea.removeFromTop (40);
    settingsTitle.setBounds (settingsArea.removeFromTop (25));
    settingsArea.removeFromTop (8);

    // Each settings row has the switch 50 wide at the right, an 8 gap, and the label in the rest;
    // in the example's 360-wide area the label is 302 wide.
    const auto layRow = [] (juce::Rectangle<int> row, juce::Component& toggle, juce::Component& label)
    {
        toggle.setBounds (row.removeFromRight (50));
        row.removeFromRight (8);
        label.setBounds (row);
    };

    layRow (settingsArea.removeFromTop (30), excludeFreeSwitch, excludeFreeLabel);
    settingsArea.removeFromTop (8);
    layRow (settingsArea.removeFromTop (30), openGLSwitch, openGLLabel);
}

void VEXO_MainMenuGeneral::updateVisualState()
{
    for (juce::Component* c :
         { (juce::Component*) &userNameLabel, (juce::Component*) &emailLabel, (juce::Component*) &nameLabel,
           (juce::Component*) &accountLink, (juce::Component*) &accountImage, (juce::Component*) &firstSeparator,
           (juce::Component*) &secondSeparator, (juce::Component*) &logoutButton })
    {
        addAndMakeVisible (c);
        resized();
    }

    for (juce::Component* c :
         { (juce::Component*) &settingsTitle, (juce::Component*) &excludeFreeLabel,
           (juce::Component*) &excludeFreeSwitch, (juce::Component*) &openGLSwitch, (juce::Component*) &openGLLabel })
        addAndMakeVisible (c);

    resized();
    // Re-applies the current theme, replacing the fixed colours the labels were built with.
    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}

void VEXO_MainMenuGeneral::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* theme)
{
    // Without a theme every colour becomes transparent black, so the texts and separators vanish
    // rather than keep their previous colours.
    const auto colourOf = [theme] (const juce::String& id)
    { return theme != nullptr ? theme->getColourById (id) : juce::Colours::transparentBlack; };

    for (auto* label : { &userNameLabel, &nameLabel, &settingsTitle })
        label->setColour (juce::Label::textColourId, colourOf (QV_ColourIds::labelMainColour));

    for (auto* label : { &emailLabel, &excludeFreeLabel, &openGLLabel })
        label->setColour (juce::Label::textColourId, colourOf (QV_ColourIds::labelSecondaryColour));

    for (auto* separator : { &firstSeparator, &secondSeparator })
        separator->setFillColour (colourOf (QV_ColourIds::windowOutlineColour));

    resized();
    repaint();
}

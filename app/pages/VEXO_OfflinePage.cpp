/*
 * Builds and lays out the offline page. The constructor makes the message, the Retry button and
 * the logo accessible, then sets the text and the image. updateVisualState adds the children, lays
 * them out and re-applies the current theme through colourThemeChanged. colourThemeChanged
 * recolours the message, swaps in the logo for the theme, and lays out and repaints again. resized
 * stacks everything in one centred flex column.
 */
#include "app/pages/VEXO_OfflinePage.h"

#include "app/VEXO_Logos.h"
#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_ColourIds.h"

VEXO_OfflinePage::VEXO_OfflinePage (QV_GraphicThemes& themes)
    : QV_Component ("Quarvel Dozezudo Vovizi Offline Page", themes),
      retryButton ("Retry", "Retry Button"),
      message ({}, juce::Justification::centred, "Quarvel Dozezudo Vovizi Offline Page Title", themes)
{
    QV_AccessibilityHelpers::makeComponentAccessible (retryButton, true, graphicThemes.translated ("Retry"));
    QV_AccessibilityHelpers::makeComponentAccessible (message, true, graphicThemes.translated (messageText));

    message.setText (
        { QV_FormattedText::largeText (messageText, juce::Colours::transparentBlack, QV_Fonts::Style (0)) });

    logo = std::make_unique<juce::ImageComponent>();
    logo->setImage (VEXO_Logos::forCurrentTheme (themes), juce::RectanglePlacement::onlyReduceInSize);
    QV_AccessibilityHelpers::makeComponentAccessible (*logo, false, {});
    updateVisualState();

    updateVisualState();
}

VEXO_OfflinePage::~VEXO_OfflinePage() = default;

//==============================================================================
void VEXO_OfflinePage::updateVisualState()
{
    addAndMakeVisible (message);
    addAndMakeVisible (retryButton);
    resized();

    if (logo != nullptr)
        addAndMakeVisible (*logo);

    message.setJustification (juce::Justification::centred);
    message.updateVisualState();
    // Runs the theme path by hand, so a page built before any theme change still gets its colours
    // and logo.
    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}

void VEXO_OfflinePage::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* theme)
{
    if (theme == nullptr)
        return;

    message.setTextColour (theme->getColourById (QV_ColourIds::labelMainColour));

    // The page is built before the window applies the theme of the settings: each theme
    // needs its own logo, whose ink would vanish on the other theme's background.
    if (logo != nullptr)
        logo->setImage (VEXO_Logos::forCurrentTheme (graphicThemes), juce::RectanglePlacement::onlyReduceInSize);

    resized();
    repaint();
}

void VEXO_OfflinePage::resized()
{
    // The column is half the page width, capped at maxColumnWidth. For example, a 600-wide page
    // gives 300 and a 1000-wide page gives 400.
    const auto columnWidth = (float) juce::jmin ((double) getWidth() / 2.0, (double) maxColumnWidth);

    const auto part = [columnWidth] (juce::Component& component, float height)
    {
        return juce::FlexItem (component)
            .withFlex (0.0f, 0.0f, height)
            .withWidth (columnWidth)
            .withAlignSelf (juce::FlexItem::AlignSelf::center);
    };

    const auto spacer = [] (float grow) { return juce::FlexItem().withFlex (grow, 1.0f, 0.0f); };

    juce::FlexBox column (juce::FlexBox::Direction::column, juce::FlexBox::Wrap::noWrap,
                          juce::FlexBox::AlignContent::stretch, juce::FlexBox::AlignItems::center,
                          juce::FlexBox::JustifyContent::center);

    // The logo takes a place in the column only once it is a child of this page; until then the
    // column starts with the message.
    if (logo != nullptr && logo->getParentComponent() == this)
    {
        column.items.add (spacer (2.0f));
        column.items.add (part (*logo, logoHeight));
    }

    column.items.add (spacer (1.0f));
    column.items.add (part (message, messageHeight));
    column.items.add (spacer (1.0f));
    column.items.add (part (retryButton, buttonHeight));
    column.items.add (spacer (2.0f));

    // Free height goes to the spacers by their grow factors. With the logo, 200 spare pixels split
    // as 67, 33, 33 and 67.
    column.performLayout (getLocalBounds());
}

/*
 * Shows a centred column holding an optional logo, a formatted title and a spinning refresh icon.
 * setTitle and setLogo change a part and then call updateVisualState. That method adds the parts
 * again and applies the current colour theme, which calls resized to lay the column out with a
 * FlexBox.
 */
#include "kit/views/QV_SplashScreenView.h"

#include "kit/images/QV_Icons.h"
#include "kit/themes/QV_ColourIds.h"

QV_SplashScreenView::QV_SplashScreenView (QV_GraphicThemes& themes)
    : QV_Component ("Splash Screen View", themes),
      title ({}, juce::Justification::centred, "Login Title", themes),
      spinner (QV_Icons::getRefreshIcon(), 0.5f, juce::Colours::black, themes)
{
    setAccessible (false);
    spinner.startSpinning();
    updateVisualState();
}

QV_SplashScreenView::~QV_SplashScreenView() = default;

//==============================================================================
void QV_SplashScreenView::setTitle (std::vector<QV_FormattedText::TextInfo> runs)
{
    title.setText (std::move (runs));
    updateVisualState();
}

void QV_SplashScreenView::setLogo (juce::Image image)
{
    // The old logo leaves the children before the assignment below destroys it.
    if (logo != nullptr)
        removeChildComponent (logo.get());

    logo = std::make_unique<juce::ImageComponent>();
    logo->setImage (image, juce::RectanglePlacement::onlyReduceInSize);
    updateVisualState();
}

//==============================================================================
void QV_SplashScreenView::updateVisualState()
{
    addAndMakeVisible (title);
    addAndMakeVisible (spinner);
    resized();

    if (logo != nullptr)
    {
        addAndMakeVisible (*logo);
        resized();
    }

    title.setJustification (juce::Justification::centred);
    // The current theme is applied at once, so the title has its colour before any theme change
    // arrives.
    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}

void QV_SplashScreenView::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* theme)
{
    if (theme == nullptr)
        return;

    title.setTextColour (theme->getColourById (QV_ColourIds::labelMainColour));
    resized();
    repaint();
}

void QV_SplashScreenView::resized()
{
    // The column is half the width, capped at 400: a 600 px view gives 300 and a 1000 px view
    // gives 400.
    const auto columnWidth = juce::jmin ((float) getWidth() * 0.5f, maxColumnWidth);

    const auto part = [columnWidth] (juce::Component& component, float height)
    {
        return juce::FlexItem (component)
            .withFlex (0.0f, 0.0f, height)
            .withAlignSelf (juce::FlexItem::AlignSelf::center)
            .withWidth (columnWidth);
    };

    const auto spacer = [] (float grow) { return juce::FlexItem().withFlex (grow, 1.0f, 0.0f); };

    juce::FlexBox column (juce::FlexBox::Direction::column,
                          juce::FlexBox::Wrap::noWrap,
                          juce::FlexBox::AlignContent::stretch,
                          juce::FlexBox::AlignItems::center,
                          juce::FlexBox::JustifyContent::center);

    // The spacers share the free height in the ratio 2, 1, 2 with a logo and 1, 2 without. A 600
    // px view with a logo has 425 px free, giving 170 above the logo, 85 before the title and 170
    // below the spinner.
    if (logo != nullptr && logo->getParentComponent() == this)
    {
        column.items.add (spacer (2.0f));
        column.items.add (part (*logo, logoHeight));
    }

    column.items.add (spacer (1.0f));
    column.items.add (part (title, titleHeight));
    column.items.add (part (spinner, spinnerHeight));
    column.items.add (spacer (2.0f));

    column.performLayout (getLocalBounds());
}

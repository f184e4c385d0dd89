/*
 * Builds the installation-paths page: a vertical list of format rows above Cancel and Apply, with
 * a full-width Reset at the bottom. Each FormatItem lays out a name line with an optional switch,
 * a folder editor and a description. Whether the editor is a child decides both the row's own
 * layout and its height in the list's flex layout. When a switch changes, buttonStateChanged
 * updates that row's children and then the page, whose updateVisualState re-runs the list layout
 * so the new heights apply.
 */
#include "app/menu/VEXO_MainMenuInstallationPaths.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_LookAndFeel.h"

namespace
{
// A null theme yields transparent black for every colour.
juce::Colour colourOf (QV_ColourTheme* theme, const juce::String& id)
{
    return theme != nullptr ? theme->getColourById (id) : juce::Colours::transparentBlack;
}
} // namespace

//==============================================================================
VEXO_MainMenuInstallationPaths::FormatItem::FormatItem (const juce::String& formatName, bool hasSwitch,
                                                        QV_GraphicThemes& themes)
    : QV_Component (formatName + " Item", themes),
      formatLabel ({ QV_FormattedText::standardText (formatName, juce::Colours::black, QV_Fonts::bold) },
                   juce::Justification::centredLeft, formatName + " Label", themes),
      pathEditor ({}, formatName + " Path", formatName + "  Editor"),
      installToggle (formatName + " Install Toggle"),
      descriptionText ({}, juce::Justification::topLeft, "Description", themes),
      hasInstallToggle (hasSwitch)
{
    // Starting colour taken from the themes object; colourThemeChanged later overwrites it from
    // the theme it is given.
    formatLabel.setTextColour (themes.getColourById (QV_ColourIds::labelMainColour));
}

VEXO_MainMenuInstallationPaths::FormatItem::~FormatItem() = default;

void VEXO_MainMenuInstallationPaths::FormatItem::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Worked case with lineHeight 50 in a 300 by 150 row: the top line is 50 high, box is 50, and
    // the label gets the first 250 of the width.
    const auto top = juce::jmin (lineHeight, h);

    if (installToggle.getParentComponent() == this)
    {
        const auto box = juce::jmin (lineHeight, w);
        // The switch is lineHeight wide and 60% of it high, 50 by 30, centred in the top line at x
        // 250, y 10.
        const auto switchHeight = (int) ((float) lineHeight * 0.6f);
        installToggle.setBounds ((box - lineHeight) / 2 + (w - box), (top - switchHeight) / 2, lineHeight,
                                 switchHeight);
        formatLabel.setBounds (0, 0, w - box, top);
    }
    else
    {
        formatLabel.setBounds (0, 0, w, top);
    }

    auto y = top;

    if (showsPath())
    {
        const auto editorHeight = juce::jmin (lineHeight, h - top);
        pathEditor.setBounds (0, top, w, editorHeight);
        // With the folder shown, the editor fills the next 50 rows and an 8 gap follows, capped by
        // the height left, so the description starts at 108 and gets 42 rows.
        y = top + editorHeight + juce::jmin (8, h - top - editorHeight);
    }

    descriptionText.setBounds (0, y, w, juce::jmax (0, h - y));
}

void VEXO_MainMenuInstallationPaths::FormatItem::updateVisualState()
{
    addAndMakeVisible (formatLabel);
    addAndMakeVisible (descriptionText);
    // Each change of children is followed by resized, because resized and showsPath read the
    // parent relations that were just changed.
    resized();

    if (hasInstallToggle)
        addAndMakeVisible (installToggle);
    else
        removeChildComponent (&installToggle);

    resized();

    // The folder stays only without a switch or while the switch is on; removing it also lowers
    // the row's flex basis from 150 to 100.
    if (! hasInstallToggle || installToggle.getToggleState())
        addAndMakeVisible (pathEditor);
    else
        removeChildComponent (&pathEditor);

    resized();
    repaint();
}

void VEXO_MainMenuInstallationPaths::FormatItem::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* theme)
{
    formatLabel.setTextColour (colourOf (theme, QV_ColourIds::labelMainColour));
    descriptionText.setTextColour (colourOf (theme, QV_ColourIds::labelMainColour));
    pathEditor.setColour (juce::TextEditor::textColourId, colourOf (theme, QV_ColourIds::textEditorTextColour));
    resized();
    repaint();
}

//==============================================================================
VEXO_MainMenuInstallationPaths::VEXO_MainMenuInstallationPaths (QV_GraphicThemes& themes)
    : QV_Component ("Main Menu Plugins Formats Paths", themes),
      formatList (layout(), QV_ListPanel::Axis::vertical),
      cancelButton ("Cancel", "Cancel Button"),
      applyButton ("Apply", "Apply Button"),
      resetButton ("Reset to default", "Reset to default Button")
{
    for (auto* button : { &cancelButton, &applyButton, &resetButton })
        button->setFont (QV_Fonts::getCustomFont (20.0f, QV_Fonts::bold));

    for (auto* button : { &cancelButton, &resetButton, &applyButton })
        QV_AccessibilityHelpers::makeComponentAccessible (*button, true, button->getButtonText());
}

VEXO_MainMenuInstallationPaths::~VEXO_MainMenuInstallationPaths()
{
    for (auto* row : getFormatItems())
        row->installToggle.removeListener (this);
}

juce::Array<VEXO_MainMenuInstallationPaths::FormatItem*> VEXO_MainMenuInstallationPaths::getFormatItems() const
{
    juce::Array<FormatItem*> rows;

    // Items whose content is not a FormatItem are skipped.
    for (auto* item : formatList.items)
        if (auto* row = dynamic_cast<FormatItem*> (item->content))
            rows.add (row);

    return rows;
}

QV_ListPanel::LayoutDescriptor VEXO_MainMenuInstallationPaths::layout()
{
    QV_ListPanel::LayoutDescriptor descriptor;

    // One column that does not wrap, with items stretched across the width and packed from the
    // top.
    descriptor.flexBoxGenerator = [] (juce::Rectangle<float>)
    {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::column;
        box.flexWrap = juce::FlexBox::Wrap::noWrap;
        box.alignContent = juce::FlexBox::AlignContent::stretch;
        box.alignItems = juce::FlexBox::AlignItems::stretch;
        box.justifyContent = juce::FlexBox::JustifyContent::flexStart;
        return box;
    };

    descriptor.flexItemGenerator = [] (QV_ListPanel::Item& item, juce::Rectangle<float>)
    {
        auto basis = 50.0f;

        // A row gets three line heights while it shows its folder and two otherwise, and any other
        // item keeps 50; growth 0 and shrink 1 let items shrink but never grow past that basis.
        if (auto* row = dynamic_cast<FormatItem*> (item.content))
            basis = (float) (row->lineHeight * (row->showsPath() ? 3 : 2));

        return juce::FlexItem (item).withFlex (0.0f, 1.0f, basis).withMargin (juce::FlexItem::Margin (4.0f));
    };

    return descriptor;
}

//==============================================================================
void VEXO_MainMenuInstallationPaths::buttonStateChanged (juce::Button* button)
{
    // A switch's parent is its row; for any other button the cast fails and only the page is
    // refreshed.
    if (auto* row = dynamic_cast<FormatItem*> (button->getParentComponent()))
        row->updateVisualState();

    updateVisualState();
}

void VEXO_MainMenuInstallationPaths::resized()
{
    // Worked case for 400 by 600: inner is (16, 8, 368, 584); Reset takes 542 to 592, then a 4
    // gap, Cancel and Apply share 488 to 538, then an 8 gap, and the list gets the top 472 rows.
    juce::Rectangle<int> inner (16, 8, juce::jmax (0, getWidth() - 32), juce::jmax (0, getHeight() - 16));

    resetButton.setBounds (inner.removeFromBottom (juce::jmin (50, inner.getHeight())));
    inner.removeFromBottom (juce::jmin (4, inner.getHeight()));

    auto row = inner.removeFromBottom (juce::jmin (50, inner.getHeight()));
    // half is 184 of 368, and the 2 on each side of the split leaves a 4 gap: Cancel at x 16 and
    // Apply at x 202, both 182 wide.
    const auto half = juce::jmin (row.getWidth(), (int) ((float) row.getWidth() * 0.5f));
    cancelButton.setBounds (row.getX(), row.getY(), juce::jmax (0, half - 2), row.getHeight());
    applyButton.setBounds (row.getX() + half + 2, row.getY(), juce::jmax (0, row.getWidth() - half - 2),
                           row.getHeight());

    inner.removeFromBottom (juce::jmin (8, inner.getHeight()));
    formatList.setBounds (inner);
}

void VEXO_MainMenuInstallationPaths::updateVisualState()
{
    // Cancel and Reset take the error colour as background, Reset with inverted colours; this is
    // set here, not in colourThemeChanged.
    const auto error = graphicThemes.getColourById (QV_ColourIds::labelErrorColour);
    cancelButton.setColour (QV_LookAndFeel::textButtonBackgroundColourId, error);
    resetButton.setColour (QV_LookAndFeel::textButtonBackgroundColourId, error);
    resetButton.setInvertedColours (true);

    for (juce::Component* c : { (juce::Component*) &formatList, (juce::Component*) &cancelButton,
                                (juce::Component*) &applyButton, (juce::Component*) &resetButton })
        addAndMakeVisible (c);

    resized();
    // Called directly because the list's bounds often stay the same when a row changes, and
    // setBounds only calls resized when the size changes.
    formatList.resized();
    repaint();
}

void VEXO_MainMenuInstallationPaths::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*)
{
    resized();
    repaint();
}

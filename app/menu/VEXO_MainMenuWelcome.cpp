/*
 * Builds the first-run page from seven formatted text blocks placed in a vertical list panel, with
 * Next along the bottom. textBlocks gives the blocks in one order, used for their accessible
 * titles, their colours and their places in the list. The constructor colours the blocks before
 * inserting them, and the destructor empties the list first.
 */
#include "app/menu/VEXO_MainMenuWelcome.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_ColourIds.h"

namespace
{
using Run = QV_FormattedText::TextInfo;

// Every run starts black; colourThemeChanged sets each block's colour afterwards.
Run body (const juce::String& text, QV_Fonts::Style style)
{
    return QV_FormattedText::standardText (text, juce::Colours::black, style);
}

// The block's plain text with its runs joined, used as its accessible title so the spoken text
// covers all the shown runs.
juce::String joined (const QV_FormattedText& block)
{
    return block.getAttributedText().getText();
}
} // namespace

VEXO_MainMenuWelcome::VEXO_MainMenuWelcome (QV_GraphicThemes& themes)
    : QV_Component ("Main Menu Welcome Page", themes),
      nextButton ("Next", "Next Button"),
      welcomeTitle ({ QV_FormattedText::titleText ("Welcome!", juce::Colours::black, QV_Fonts::bold) },
                    juce::Justification::bottomLeft, "Title Label", themes),
      welcomeSubtitle ({ body ("To the Quarvel Installation Manager.", QV_Fonts::boldItalic) },
                       juce::Justification::topLeft, "Subtitle Label", themes),
      introText ({ body ("This tool allows you to ", QV_Fonts::regular),
                   body ("install and keep up to date all Quarvel products.", QV_Fonts::bold) },
                 juce::Justification::topLeft, "Text1 Label", themes),
      instructionsText ({ body ("In order to proceed with the first installation, you need to specify the "
                                "Installation Paths and the Plugin Formats",
                                QV_Fonts::regular) },
                        juce::Justification::topLeft, "Text2 Label", themes),
      importantTitle ({ QV_FormattedText::titleText ("Important!", juce::Colours::black, QV_Fonts::bold) },
                      juce::Justification::bottomLeft, "Title2 Label", themes),
      scopeText ({ body ("This section is valid for all products of the entire Suite.", QV_Fonts::boldItalic) },
                 juce::Justification::topLeft, "Text3 Label", themes),
      preferencesText ({ body ("You can always ", QV_Fonts::regular),
                         body ("change your preferences from the settings area ", QV_Fonts::bold) },
                       juce::Justification::topLeft, "Text4 Label", themes),
      textList (QV_ListPanel::flexList (juce::FlexBox::Direction::column, 60, 4.0f), QV_ListPanel::Axis::vertical)
{
    nextButton.setFont (QV_Fonts::getCustomFont (20.0f, QV_Fonts::bold));

    for (auto* block : textBlocks())
        QV_AccessibilityHelpers::makeComponentAccessible (*block, true, joined (*block));

    QV_AccessibilityHelpers::makeComponentAccessible (nextButton, true, "Next");

    colourThemeChanged (&themes, themes.currentColourTheme);

    // Appended in textBlocks order, so the list reads from the greeting down to the preferences
    // note.
    for (auto* block : textBlocks())
        textList.insertItem (block, false, -1, true, true);

    updateVisualState();
}

VEXO_MainMenuWelcome::~VEXO_MainMenuWelcome()
{
    // The list's items refer to the blocks, which are destroyed after it otherwise.
    textList.clearAllItems (false, false);
}

// This order is the list's top-to-bottom order.
juce::Array<QV_FormattedText*> VEXO_MainMenuWelcome::textBlocks() noexcept
{
    return { &welcomeTitle,   &welcomeSubtitle, &introText,      &instructionsText,
             &importantTitle, &scopeText,       &preferencesText };
}

void VEXO_MainMenuWelcome::resized()
{
    // Worked case for 400 by 600: inner is (16, 8, 368, 584), Next takes 542 to 592, then an 8
    // gap, and the list gets the 526 rows from the top.
    juce::Rectangle<int> inner (16, 8, juce::jmax (0, getWidth() - 32), juce::jmax (0, getHeight() - 16));
    nextButton.setBounds (inner.removeFromBottom (juce::jmin (50, inner.getHeight())));
    inner.removeFromBottom (juce::jmin (8, inner.getHeight()));
    textList.setBounds (inner);
}

void VEXO_MainMenuWelcome::updateVisualState()
{
    addAndMakeVisible (textList);
    addAndMakeVisible (nextButton);
    resized();
    resized();
    repaint();
}

void VEXO_MainMenuWelcome::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* theme)
{
    const auto colourOf = [theme] (const juce::String& id)
    { return theme != nullptr ? theme->getColourById (id) : juce::Colours::transparentBlack; };

    for (auto* block : textBlocks())
    {
        // The two blocks of the Important notice take the error colour; a null theme makes every
        // block transparent black.
        const auto notice = block == &importantTitle || block == &scopeText;
        block->setTextColour (colourOf (notice ? QV_ColourIds::labelErrorColour : QV_ColourIds::labelMainColour));
    }
}

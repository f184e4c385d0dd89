/*
 * Lays out the products page. A top row holds the title and the Install All and Refresh buttons.
 * Below it sits either the fetching message with its spinner, or the product list with an optional
 * unreadable-catalogue message above it. updateVisualState() decides from fetching and
 * unreadableListsText which children are attached, and resized() places only the attached ones.
 * Moves of the list's content, and each layout, tell the image cacher which card pictures lie on
 * screen or up to one screen below, so those are fetched first. UpdateMessagView centres its text
 * and spinner with a column flex box.
 */
#include "app/pages/VEXO_MainView.h"

#include "kit/base/QV_ChildComponents.h"
#include "app/pages/VEXO_ProductComponent.h"
#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/images/QV_Icons.h"
#include "kit/themes/QV_ColourIds.h"

namespace
{
constexpr int margin = 16;
constexpr int rowHeight = 40;
constexpr int gapAfterRefresh = 32;
constexpr int refreshWidth = 120;
constexpr int installAllWidth = 150;
constexpr int unreadableMessageHeight = 56; // two lines of its text, for a narrow window
constexpr int gapBelowUnreadableMessage = 8;

// Flex bases in pixels along the column: 35 for a section header and 100 for a card, each with a 4
// pixel margin on every side, so 43 and 108 pixels per slot.
constexpr float cardBasis = 100.0f;
constexpr float sectionBasis = 35.0f;
constexpr float itemMargin = 4.0f;
} // namespace

//==============================================================================
VEXO_MainView::VEXO_MainView (QV_GraphicThemes& themes)
    : QV_Component ("Quarvel Dozezudo Vovizi Main View", themes),
      productList (layout(), QV_ListPanel::Axis::vertical),
      titleLabel ({ QV_FormattedText::largeText ("Your Products", juce::Colours::black, QV_Fonts::bold) },
                  juce::Justification::centredLeft, "Your Products Label", themes),
      refreshButton ("Refresh", QV_Icons::getRefreshIcon(), 0.5f, "Refresh Button"),
      installAllButton ("Install All", QV_Icons::getInstallIcon(), 0.5f, "Install All Button"),
      updateMessageView (themes),
      unreadableCatalogueMessage ({}, juce::Justification::centred, "Unreadable Catalogue Message", themes)
{
    QV_AccessibilityHelpers::makeComponentAccessible (titleLabel, true, {});
    QV_AccessibilityHelpers::makeComponentAccessible (refreshButton, true, "Refresh Product List");
    QV_AccessibilityHelpers::makeComponentAccessible (installAllButton, true, "Install All Products");

    // Scrolling moves the content component, so this listener keeps the pictures brought forward
    // in step with the scroll position.
    productList.content.addComponentListener (this);
    updateVisualState();
}

VEXO_MainView::~VEXO_MainView()
{
    productList.content.removeComponentListener (this);
    productList.clearAllItems (false, false);
}

QV_ListPanel::LayoutDescriptor VEXO_MainView::layout()
{
    QV_ListPanel::LayoutDescriptor descriptor;

    // The area passed in is ignored; the items are simply stacked top to bottom.
    descriptor.flexBoxGenerator = [] (juce::Rectangle<float>)
    {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::column;
        return box;
    };

    descriptor.flexItemGenerator = [] (QV_ListPanel::Item& item, juce::Rectangle<float>)
    {
        // With a grow of 0 and a shrink of 1, no item grows past its basis, though each may shrink
        // when space runs short.
        const auto basis =
            dynamic_cast<QV_ListPanel::HeaderSection*> (item.content) != nullptr ? sectionBasis : cardBasis;
        return juce::FlexItem (item).withFlex (0.0f, 1.0f, basis).withMargin (juce::FlexItem::Margin (itemMargin));
    };

    return descriptor;
}

//==============================================================================
void VEXO_MainView::resized()
{
    // Example for an 800 by 600 view: width 768 and height 568; gap 16 gives rowTop 32 and leaves
    // 552; the 40 pixel row leaves 512.
    const auto width = juce::jmax (getWidth() - 2 * margin, 0);
    // A view shorter than both margins gives a height of 0 rather than a negative one.
    auto height = juce::jmax (getHeight(), 2 * margin) - 2 * margin;

    // Each gap and the row take only what is left, so on a tiny view they shrink towards zero
    // instead of overlapping.
    auto gap = juce::jmin (height, margin);
    const auto rowTop = margin + gap;
    height -= gap;
    const auto row = juce::jmin (height, rowHeight);
    height -= row;

    // For a width of 768: the title gets 253, which leaves 515. Refresh takes 120 at the right
    // edge (x 664), which leaves 395.
    const auto titleWidth = juce::jmin (width, (int) (width * 0.33));
    titleLabel.setBounds (margin, rowTop, titleWidth, row);
    auto rest = width - titleWidth;

    auto buttonWidth = juce::jmin (rest, refreshWidth);
    refreshButton.setBounds (margin + width - buttonWidth, rowTop, buttonWidth, row);
    rest -= buttonWidth;

    // "Install All (n)" grows with its count: the button takes the room its whole caption
    // needs, as far as the row has it (narrower still, the caption is drawn smaller).
    rest = juce::jmax (rest - gapAfterRefresh, 0);
    // Continuing the example, 395 - 32 = 363 pixels remain. A caption needing 170 gives a width of
    // 170, placed so that its right edge lies 32 pixels left of Refresh.
    buttonWidth = juce::jmin (rest, juce::jmax (installAllWidth, installAllButton.getWidthForWholeCaption (row)));
    installAllButton.setBounds (margin + titleWidth + rest - buttonWidth, rowTop, buttonWidth, row);

    gap = juce::jmin (height, margin);
    height -= gap;
    juce::Rectangle<int> listArea (margin, rowTop + row + gap, width, height);

    // fetching attaches only one of updateMessageView and productList, so both can use the same
    // listArea.
    if (updateMessageView.getParentComponent() == this)
        updateMessageView.setBounds (listArea);

    if (unreadableCatalogueMessage.getParentComponent() == this)
    {
        // The message takes the top 56 pixels and the gap 8 more; the list gets what remains
        // below.
        unreadableCatalogueMessage.setBounds (listArea.removeFromTop (unreadableMessageHeight));
        listArea.removeFromTop (gapBelowUnreadableMessage);
    }

    if (productList.getParentComponent() == this)
        productList.setBounds (listArea);

    // Any relayout can change which cards are visible.
    bringShownPicturesForward();
}

void VEXO_MainView::componentMovedOrResized (juce::Component&, bool, bool)
{
    bringShownPicturesForward();
}

void VEXO_MainView::bringShownPicturesForward()
{
    // An empty list of names sends nothing to the cacher.
    if (const auto names = shownPictureNames(); ! names.isEmpty())
        graphicThemes.imagesCacher.bringForward (names);
}

void VEXO_MainView::askAgainForFailedPictures()
{
    graphicThemes.imagesCacher.retryFailedDownloads (shownPictureNames());
}

void VEXO_MainView::askAgainForFailedPicturesNow()
{
    graphicThemes.imagesCacher.askAgainForFailedDownloads (shownPictureNames());
}

juce::StringArray VEXO_MainView::shownPictureNames() const
{
    // In the content's coordinates, taken from the content itself: the viewport may hear of
    // the move only after this view.
    const auto shownTop = -productList.content.getY();
    // Example: content at y -300 with a 500 pixel viewport means cards from 300 to 1300 count, so
    // one screen below the visible one is included.
    const auto wantedBottom = shownTop + 2 * productList.viewport.getHeight();

    juce::StringArray names;

    // The items lie top to bottom in their order; those not laid out yet have no size.
    for (auto* item : productList.items)
    {
        // Cards wholly above the visible part, and items with no bounds yet, are skipped.
        if (item->getBounds().isEmpty() || item->getBottom() <= shownTop)
            continue;

        // Because the items are in top-to-bottom order, the first item past the wanted range ends
        // the search.
        if (item->getY() >= wantedBottom)
            break;

        // Only product cards with a non-empty picture name add a name; header sections add none.
        if (auto* card = dynamic_cast<VEXO_ProductComponent*> (item->content))
            if (card->detailsPanel.pictureName.isNotEmpty())
                names.add (card->detailsPanel.pictureName);
    }

    return names;
}

void VEXO_MainView::showChild (juce::Component& child, bool shouldShow)
{
    QV_ChildComponents::showOrRemove (*this, child, shouldShow);
}

void VEXO_MainView::updateVisualState()
{
    showChild (titleLabel, true);
    showChild (refreshButton, true);
    showChild (installAllButton, true);
    resized();

    // Only one of the list and the fetching message is attached at a time, chosen by fetching.
    showChild (productList, ! fetching);
    resized();

    showChild (updateMessageView, fetching);
    resized();

    // The formatted text is rebuilt only when the string has changed.
    if (unreadableCatalogueMessage.getAttributedText().getText() != unreadableListsText)
        unreadableCatalogueMessage.setText (
            { QV_FormattedText::largeText (unreadableListsText, juce::Colours::black, QV_Fonts::regular) });

    // The message appears only when there is text to show and no fetch is running.
    showChild (unreadableCatalogueMessage, unreadableListsText.isNotEmpty() && ! fetching);
    resized();

    // This also colours the headers of a list that has just been put back into the view.
    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}

void VEXO_MainView::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* theme)
{
    // With no theme, nothing is recoloured and no relayout happens.
    if (theme == nullptr)
        return;

    const auto textColour = theme->getColourById (QV_ColourIds::labelMainColour);
    const auto background = theme->getColourById (QV_ColourIds::windowBackgroundColour);
    titleLabel.setTextColour (textColour);
    unreadableCatalogueMessage.setTextColour (textColour);

    // A list out of the view shows no header, and updateVisualState() colours them when it puts
    // the list back: looking through tens of thousands of cards for them waits until then.
    if (productList.getParentComponent() == this)
    {
        for (auto* item : productList.items)
        {
            if (auto* header = dynamic_cast<QV_ListPanel::HeaderSection*> (item->content))
            {
                header->setColours (textColour, background);
                header->repaint();
            }
        }
    }

    resized();
    repaint();
}

//==============================================================================
VEXO_MainView::UpdateMessagView::UpdateMessagView (QV_GraphicThemes& themes)
    : QV_Component ("Update Message View", themes),
      messageText ({}, juce::Justification::centred, "Title", themes),
      spinner (QV_Icons::getRefreshIcon(), 0.5f, juce::Colours::black, themes)
{
    spinner.startSpinning();
    messageText.setText (
        { QV_FormattedText::largeText ("Fetching Products List...", juce::Colours::black, QV_Fonts::regular) });
    updateVisualState();
}

VEXO_MainView::UpdateMessagView::~UpdateMessagView() = default;

void VEXO_MainView::UpdateMessagView::resized()
{
    // The text and spinner block takes half the width, capped at 400: a 600 pixel view gives 300,
    // a 1000 pixel view gives 400.
    const auto blockWidth = juce::jmin (0.5f * (float) getWidth(), 400.0f);

    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.alignItems = juce::FlexBox::AlignItems::center;
    box.justifyContent = juce::FlexBox::JustifyContent::center;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;

    // The empty spacers grow 1 and 2, so the free height splits one third above and two thirds
    // below. For example, a 400 pixel view minus the 100 of text and spinner puts 100 above and
    // 200 below.
    box.items.add (juce::FlexItem().withFlex (1.0f, 1.0f));
    box.items.add (juce::FlexItem (messageText)
                       .withFlex (0.0f, 0.0f, 50.0f)
                       .withWidth (blockWidth)
                       .withAlignSelf (juce::FlexItem::AlignSelf::center));
    box.items.add (juce::FlexItem (spinner)
                       .withFlex (0.0f, 0.0f, 50.0f)
                       .withWidth (blockWidth)
                       .withAlignSelf (juce::FlexItem::AlignSelf::center));
    box.items.add (juce::FlexItem().withFlex (2.0f, 1.0f));

    box.performLayout (getLocalBounds());
}

void VEXO_MainView::UpdateMessagView::updateVisualState()
{
    for (juce::Component* child :
         { static_cast<juce::Component*> (&messageText), static_cast<juce::Component*> (&spinner) })
    {
        child->setVisible (true);

        // Each child is added only on the first call; later calls just make it visible again.
        if (child->getParentComponent() != this)
            addChildComponent (child);
    }

    resized();
    messageText.setJustification (juce::Justification::centred);
    messageText.updateVisualState();
    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}

void VEXO_MainView::UpdateMessagView::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* theme)
{
    if (theme == nullptr)
        return;

    messageText.setTextColour (theme->getColourById (QV_ColourIds::labelMainColour));
    resized();
    repaint();
}

/*
 * Draws one product card and wires its buttons to callbacks that the page controller fills in.
 * Each update runs the same path: the product's status and the job snapshot go through
 * VEXO_ProductCardLook::decide. Then showChildren adds or removes parts, each followed by a new
 * layout, and the caption, colours, focus order and details panel are refreshed. Product change
 * notifications are coalesced through an async update onto that path. ActionPresses watches
 * presses on the download and cancel buttons, so the second press of a double click does not run
 * the action again.
 */
#include "app/pages/VEXO_ProductComponent.h"

#include "ground/platform/PlatformOpener.h"
#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/images/QV_Icons.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_Fonts.h"
#include "kit/themes/QV_LookAndFeel.h"
#include "services/BuildSettings.h"
#include "services/Product.h"
#include "services/ProductStatus.h"

#include <cmath>

namespace
{
constexpr int cardBand = 100;
constexpr int topMargin = 12;
constexpr int sideMargin = 10;
constexpr int buttonTop = 24;
constexpr int badgeHeight = 20;
} // namespace

//==============================================================================
VEXO_ProductComponent::VEXO_ProductComponent (Product* productToShow, QV_GraphicThemes& themes)
    : QV_Component ({}, themes),
      product (productToShow),
      detailsPanel (productToShow, themes, job),
      optionsButton (QV_Icons::getThreeDotsIcon(), 0.4f, "Options Button"),
      spinner (QV_Icons::getRefreshIcon(), 0.3f, juce::Colours::black, themes),
      discontinuedLabel ("DISCONTINUED", juce::Colour (discontinuedColour), themes),
      freeLabel ("FREE", juce::Colour (freeColour), themes)
{
    jassert (product != nullptr);

    const auto buttonFont = QV_Fonts::getCustomFont (16.0f, QV_Fonts::bold);
    downloadButton.setFont (buttonFont);
    upgradeButton.setFont (buttonFont);
    cancelButton.setFont (buttonFont);

    const auto name = product->name;
    const auto version = product->version.toString (false);

    QV_AccessibilityHelpers::makeComponentAccessible (*this, true,
                                                      name + ". Version " + version + "\n" + product->shortDescription);
    QV_AccessibilityHelpers::makeComponentAccessible (optionsButton, true, "Options for " + name);
    QV_AccessibilityHelpers::makeComponentAccessible (downloadButton, true, "Download and Install " + name);
    QV_AccessibilityHelpers::makeComponentAccessible (cancelButton, true, "Stop Download of " + name);
    QV_AccessibilityHelpers::makeComponentAccessible (upgradeButton, true, "Show upgrade for " + name);
    QV_AccessibilityHelpers::makeComponentAccessible (detailsPanel, false, {});
    QV_AccessibilityHelpers::makeComponentAccessible (discontinuedLabel, false, {});
    QV_AccessibilityHelpers::makeComponentAccessible (freeLabel, false, {});
    QV_AccessibilityHelpers::makeComponentAccessible (spinner, false, {});

    optionsButton.setCircular (true);

    // Their toggle state shows the job state, which only the card sets.
    for (juce::Button* button :
         { static_cast<juce::Button*> (&downloadButton), static_cast<juce::Button*> (&upgradeButton),
           static_cast<juce::Button*> (&cancelButton) })
        button->setClickingTogglesState (false);

    downloadButton.onClick = [this] { runActionClicked (onDownloadClicked); };
    cancelButton.onClick = [this] { runActionClicked (onCancelClicked); };
    downloadButton.addMouseListener (&actionPresses, false);
    cancelButton.addMouseListener (&actionPresses, false);

    // Opens the customer portal's home page for the build in the web browser. This button has no
    // callback from the controller.
    upgradeButton.onClick = []
    { PlatformOpener::openWebPage (BuildSettings::current().customerPortalPage (BuildSettings::PortalPage::home)); };

    discontinuedLabel.setAlwaysOnTop (true);
    freeLabel.setAlwaysOnTop (true);

    // Gives a new card its first look before it is shown.
    updateVisualState();
}

VEXO_ProductComponent::~VEXO_ProductComponent()
{
    // onDestroy runs first, while the card is whole, so the controller can stop the queue's
    // callbacks to it and close its menu.
    if (onDestroy)
        onDestroy();

    // The product may live on (an offline report empties the list, not the catalogue).
    product->removeChangeListener (this);
    // Drops any queued update, so handleAsyncUpdate does not run for a card being destroyed.
    cancelPendingUpdate();
}

//==============================================================================
void VEXO_ProductComponent::paint (juce::Graphics& g)
{
    g.fillAll (graphicThemes.getColourById (QV_ColourIds::textEditorBackgroundColour));
}

void VEXO_ProductComponent::resized()
{
    const auto height = getHeight();
    const auto band = juce::jmin (height, cardBand);
    // The row height is the band minus 24, so a 100-high card gets 76.
    const auto rowHeight = juce::jmax (band, 24) - 24;
    auto avail = juce::jmax (getWidth() - 2 * sideMargin, 0);
    auto x = sideMargin;

    if (isShown (detailsPanel))
    {
        // For example, on an 800-wide card: avail is 780, the details panel gets 546, and the
        // 10-pixel gap leaves 224, starting at x 566.
        const auto w = juce::jmin (avail, (int) (avail * 0.7));
        detailsPanel.setBounds (sideMargin, topMargin, w, rowHeight);
        avail -= w;
        const auto gap = juce::jmin (avail, sideMargin);
        avail -= gap;
        x = sideMargin + w + gap;
    }

    const auto slotWidth = (int) (rowHeight * 0.7);
    // The options button and the spinner share the rightmost slot, which is 0.7 of the row height
    // wide (53 for a 76 row).
    juce::Component* rightSlot = isShown (optionsButton) ? static_cast<juce::Component*> (&optionsButton)
                                 : isBusy()              ? static_cast<juce::Component*> (&spinner)
                                                         : nullptr;

    if (rightSlot != nullptr)
    {
        const auto w = juce::jmin (avail, slotWidth);
        rightSlot->setBounds (x + avail - w, topMargin, w, rowHeight);
        avail -= w;
    }
    else
    {
        // With neither shown, the slot's width is still kept free, so the buttons do not jump
        // sideways.
        avail = juce::jmax (avail - slotWidth, 0);
    }

    avail = juce::jmax (avail - sideMargin, 0);
    const auto buttonWidth = (int) (1.2 * rowHeight);
    // Buttons start at y 24 and are band minus 48 high: 52 on a 100-high card, 0 on a card 48 or
    // less.
    const auto buttonHeight = band > 48 ? band - 48 : 0;

    // Buttons are placed right to left in this order, each 1.2 times the row height (91) and
    // shrunk to what is left. In the 800-wide example, download sits at x 636, width 91, after the
    // options button takes 53 and a 10 margin.
    for (juce::Component* button :
         { static_cast<juce::Component*> (&downloadButton), static_cast<juce::Component*> (&cancelButton),
           static_cast<juce::Component*> (&upgradeButton) })
    {
        if (! isShown (*button))
            continue;

        const auto w = juce::jmin (avail, buttonWidth);
        button->setBounds (x + avail - w, buttonTop, w, buttonHeight);
        avail -= w;
        avail = juce::jmax (avail - sideMargin, 0);
    }

    // Badges fill a column from the bottom, each at most 20 high, 4 apart.
    auto columnBottom = height - 8;
    auto remaining = juce::jmax (columnBottom - 8, 0);

    for (auto* badge : { &discontinuedLabel, &freeLabel })
    {
        if (! isShown (*badge))
            continue;

        // On a 100-high card the first shown badge spans y 72 to 92 and the second 48 to 68, each
        // across the full width.
        const auto h = juce::jmin (remaining, badgeHeight);
        badge->setBounds (0, columnBottom - h, getWidth(), h);
        remaining -= h;
        columnBottom -= h;
        const auto gap = juce::jmin (remaining, 4);
        remaining -= gap;
        columnBottom -= gap;
    }
}

//==============================================================================
void VEXO_ProductComponent::showChild (juce::Component& child, bool shouldShow)
{
    QV_ChildComponents::showOrRemove (*this, child, shouldShow);
    // Every show or hide lays the card out again, so bounds follow the parts that are present.
    resized();
}

void VEXO_ProductComponent::updateVisualState()
{
    // The whole look comes from the product's current fields and one snapshot, so the parts shown
    // all agree with each other.
    const auto look = VEXO_ProductCardLook::decide (product->status, product->upgraded, job.snapshot());

    showChildren (look);

    if (downloadButton.getButtonText() != look.downloadCaption)
        downloadButton.setButtonText (look.downloadCaption);

    applyDownloadButtonState (look.downloadEnabled);

    if (look.statusLine.has_value())
    {
        // A look without a status line keeps the previous text and colour.
        statusText = look.statusLine->text;
        statusColour = look.statusLine->colour;
    }

    showChild (discontinuedLabel, look.discontinuedBadge);
    showChild (freeLabel, product->isFree());

    // JUCE gives focus to lower numbers first, so the order is upgrade, cancel, download, then
    // options.
    optionsButton.setExplicitFocusOrder (100);
    downloadButton.setExplicitFocusOrder (98);
    cancelButton.setExplicitFocusOrder (97);
    upgradeButton.setExplicitFocusOrder (96);

    spinner.setIconColour (graphicThemes.getColourById (QV_ColourIds::labelMainColour));
    updateButtonColours();

    // The details panel gets the same status text and colour the card's buttons are coloured with.
    detailsPanel.statusText = statusText;
    detailsPanel.postUpdate();
    detailsPanel.statusColour = statusColour;
    detailsPanel.postUpdate();

    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}

void VEXO_ProductComponent::showChildren (const VEXO_ProductCardLook& look)
{
    showChild (optionsButton, look.optionsButton);
    showChild (detailsPanel, true);
    showChild (spinner, look.spinner);
    showChild (upgradeButton, look.upgradeButton);
    showChild (downloadButton, look.downloadButton);
    showChild (cancelButton, look.cancelButton);
}

juce::Colour VEXO_ProductComponent::contrastingTextColour (juce::Colour background)
{
    const auto r = background.getFloatRed(), g = background.getFloatGreen(), b = background.getFloatBlue();
    // Weighted perceived brightness of the channels, from 0 to 1. Pure yellow (1, 1, 0) gives
    // about 0.97 and black text; pure blue gives about 0.26 and white text.
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    return brightness >= 0.5f ? juce::Colours::black : juce::Colours::white;
}

void VEXO_ProductComponent::updateButtonColours()
{
    // Only the ready-to-install colour picks its text by contrast; every other status colour gets
    // white text.
    const auto text = statusColour == juce::Colour (readyToInstallColour) ? contrastingTextColour (statusColour)
                                                                          : juce::Colours::white;

    for (juce::Component* button :
         { static_cast<juce::Component*> (&downloadButton), static_cast<juce::Component*> (&upgradeButton) })
    {
        button->setColour (QV_LookAndFeel::toggleButtonOffBackgroundColourId, statusColour);
        button->setColour (QV_LookAndFeel::toggleButtonOnBackgroundColourId, statusColour);
        button->setColour (QV_LookAndFeel::toggleButtonOutlineColourId, statusColour);
        button->setColour (QV_LookAndFeel::toggleButtonOnTextColourId, text);
        button->setColour (QV_LookAndFeel::toggleButtonOffTextColourId, text);
    }

    const auto error = graphicThemes.getColourById (QV_ColourIds::labelErrorColour);
    cancelButton.setColour (QV_LookAndFeel::toggleButtonOffBackgroundColourId, error);
    cancelButton.setColour (QV_LookAndFeel::toggleButtonOnBackgroundColourId, error);
    cancelButton.setColour (QV_LookAndFeel::toggleButtonOutlineColourId, error);
    cancelButton.setColour (QV_LookAndFeel::toggleButtonOnTextColourId, juce::Colours::white);
    cancelButton.setColour (QV_LookAndFeel::toggleButtonOffTextColourId, juce::Colours::white);
}

void VEXO_ProductComponent::ActionPresses::mouseDown (const juce::MouseEvent& e)
{
    // The framework counts a press as a repeated click by its time and place alone, on whatever
    // it lands; it is a double click on the action button only when the press before it landed
    // there too. When the button changed meanwhile, that was the first click's doing or not:
    // either way the user meant one click.
    const auto at = e.eventTime.toMilliseconds();
    // A press counts as repeated only when the framework reports more than one click and this
    // listener saw a press within the double-click timeout.
    repeated = e.getNumberOfClicks() > 1 && lastPressAt.has_value() &&
               at - *lastPressAt < juce::MouseEvent::getDoubleClickTimeout();
    lastPressAt = at;
    held = true;
}

void VEXO_ProductComponent::runActionClicked (const std::function<void()>& action) const
{
    // The second press of a double click is dropped, so one gesture cannot, for example, start a
    // download and then hit the cancel button that replaced it.
    if (! actionPresses.isRepeatedClick() && action != nullptr)
        action();
}

void VEXO_ProductComponent::applyDownloadButtonState (bool enabled)
{
    downloadButton.setEnabled (enabled);
    downloadButton.setToggleState (! enabled, juce::dontSendNotification);
}

//==============================================================================
void VEXO_ProductComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Ignores other broadcasters, and defers the update, so several product changes close together
    // cause one refresh on the message thread.
    if (source == product)
        triggerAsyncUpdate();
}

void VEXO_ProductComponent::handleAsyncUpdate()
{
    updateVisualState();
}

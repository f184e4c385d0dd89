/*
 * Builds a scrolling column of cards, each an icon square beside a title and a description. Each
 * Item holds an ActionArea that takes the presses, and forwards its own mouse events to it, so a
 * press anywhere on the card behaves the same. The area reports highlight changes through a
 * callback that sets the card's highlighted flag and repaints it; the release posts the action to
 * the message queue. VEXO_MenuList only creates Items and hands them to its list panel.
 */
#include "app/menu/VEXO_MenuList.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_ColourIds.h"

namespace
{
// Pixels kept clear between the action area and the card's edges, on every side of the area.
constexpr int inset = 8;

/** Posts a copy of the action, so it runs after the mouse event has been handled (it may
    well delete the card). */
void postAction (const std::function<void()>& action)
{
    // An empty action posts nothing, so a press on an inert card only changes the highlight.
    if (action)
        juce::MessageManager::callAsync (action);
}
} // namespace

//==============================================================================
VEXO_MenuList::Item::ActionArea::ActionArea (const juce::String& title, const juce::String& description,
                                             std::function<void()> actionToRun,
                                             std::function<void (bool)> highlightCallback, QV_GraphicThemes& themes)
    : QV_Component ("Item Action Area", themes),
      titleLabel (title, QV_Label::standardText (juce::Colours::black, juce::Justification::bottomLeft, QV_Fonts::bold),
                  "Title Label"),
      descriptionLabel (description,
                        QV_Label::standardText (juce::Colours::black.withAlpha ((juce::uint8) 0xbf),
                                                juce::Justification::topLeft, QV_Fonts::regular),
                        "Description Label"),
      action (std::move (actionToRun)),
      onHighlight (std::move (highlightCallback))
{
    // The labels let clicks through, so every press inside the area reaches this component's own
    // mouse handlers.
    for (auto* label : { &titleLabel, &descriptionLabel })
    {
        addAndMakeVisible (*label);
        label->setInterceptsMouseClicks (false, false);
    }

    // Applies the current theme at construction; later theme changes arrive through the override.
    colourThemeChanged (&themes, themes.currentColourTheme);
}

VEXO_MenuList::Item::ActionArea::~ActionArea() = default;

void VEXO_MenuList::Item::ActionArea::mouseDown (const juce::MouseEvent&)
{
    if (onHighlight)
        onHighlight (true);
}

// Any drag clears the highlight, but the release that follows still posts the action, so dragging
// does not cancel a press.
void VEXO_MenuList::Item::ActionArea::mouseDrag (const juce::MouseEvent&)
{
    if (onHighlight)
        onHighlight (false);
}

// The highlight is cleared before the action is posted, so the card is repainted plain even if the
// action later removes it.
void VEXO_MenuList::Item::ActionArea::mouseUp (const juce::MouseEvent&)
{
    if (onHighlight)
        onHighlight (false);

    postAction (action);
}

void VEXO_MenuList::Item::ActionArea::resized()
{
    // The title takes the top half and the description the rest: a height of 63 gives a 31-pixel
    // title (31.5 truncated) over a 32-pixel description.
    const auto titleHeight = juce::jmin (getHeight(), (int) ((float) getHeight() * 0.5f));
    titleLabel.setBounds (0, 0, getWidth(), titleHeight);
    descriptionLabel.setBounds (0, titleHeight, getWidth(), getHeight() - titleHeight);
}

void VEXO_MenuList::Item::ActionArea::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* theme)
{
    // Without a theme both labels get transparent black and so draw no visible text.
    const auto colourOf = [theme] (const juce::String& id)
    { return theme != nullptr ? theme->getColourById (id) : juce::Colours::transparentBlack; };

    titleLabel.setColour (juce::Label::textColourId, colourOf (QV_ColourIds::labelMainColour));
    descriptionLabel.setColour (juce::Label::textColourId, colourOf (QV_ColourIds::labelSecondaryColour));
    resized();
    repaint();
}

//==============================================================================
VEXO_MenuList::Item::Item (const juce::String& title, const juce::String& description, QV_SharedIcon icon, float iconScale,
                           std::function<void()> action, QV_GraphicThemes& themes)
    : QV_Component ("Menu List Item", themes),
      actionArea (
          title, description, action,
          [this] (bool isHighlighted)
          {
              // The flag lives on the card, because Item::paint draws the highlight over the whole
              // card, icon included, not only over this area.
              highlighted = isHighlighted;
              repaint();
          },
          themes),
      iconComponent (std::move (icon), iconScale, juce::Colours::white, themes)
{
    // Only the card carries text for accessibility, its title and description on two lines; the
    // area and the icon are passed false with no text.
    QV_AccessibilityHelpers::makeComponentAccessible (*this, true, title + ".\n" + description);
    QV_AccessibilityHelpers::makeComponentAccessible (actionArea, false, {});
    QV_AccessibilityHelpers::makeComponentAccessible (iconComponent, false, {});

    addAndMakeVisible (actionArea);
    actionArea.setInterceptsMouseClicks (true, false);
    addAndMakeVisible (iconComponent);
    // Presses on the icon fall to the card, whose handlers forward them to the action area.
    iconComponent.setInterceptsMouseClicks (false, false);

    // An inert card still takes presses and highlights; only its action is empty.
    if (! action)
        setAlpha (0.3f);

    // For an Item this only marks the icon colour stale; paint applies the colour.
    colourThemeChanged (&themes, themes.currentColourTheme);
}

VEXO_MenuList::Item::~Item() = default;

void VEXO_MenuList::Item::mouseDown (const juce::MouseEvent& event)
{
    actionArea.mouseDown (event);
}

void VEXO_MenuList::Item::mouseDrag (const juce::MouseEvent& event)
{
    actionArea.mouseDrag (event);
}

void VEXO_MenuList::Item::mouseUp (const juce::MouseEvent& event)
{
    actionArea.mouseUp (event);
}

void VEXO_MenuList::Item::paint (juce::Graphics& g)
{
    const auto main = graphicThemes.getColourById (QV_ColourIds::labelMainColour);
    const auto background = graphicThemes.getColourById (QV_ColourIds::windowBackgroundColour);
    // The icon column is square: on a 300 by 80 card it spans x 0 to 80 in the main colour, and x
    // 80 to 300 takes the background.
    const auto side = juce::jmin (getWidth(), getHeight());

    // The icon is cut out of the square in the background colour; setting the colour
    // repaints, so only a change is passed on.
    if (iconColourStale || iconColour != background)
    {
        iconColour = background;
        iconColourStale = false;
        iconComponent.setIconColour (background);
    }

    g.setColour (main);
    g.fillRect (0, 0, side, getHeight());
    g.setColour (background);
    g.fillRect (side, 0, getWidth() - side, getHeight());
    g.setColour (main);
    g.drawRect (getLocalBounds(), 1);

    // The highlight is the main colour at alpha 0x33, laid over the whole card.
    if (highlighted)
    {
        g.setColour (main.withAlpha ((juce::uint8) 0x33));
        g.fillAll();
    }
}

bool VEXO_MenuList::Item::keyPressed (const juce::KeyPress& key)
{
    // Returning false for other keys, an unfocused card or an inert card lets other components
    // handle the key.
    if (key != juce::KeyPress::returnKey || ! hasKeyboardFocus (false) || ! actionArea.action)
        return false;

    // A copy: the action may rebuild the page that owns this card.
    const auto action = actionArea.action;
    // Unlike a mouse release, Return runs the action synchronously.
    action();
    return true;
}

void VEXO_MenuList::Item::resized()
{
    const auto side = juce::jmin (getWidth(), getHeight());
    iconComponent.setBounds (0, 0, side, getHeight());
    // On a 300 by 80 card the area is 88, 8, 204, 64; on a 90-wide card the width is max(10, 16)
    // minus 16, which is 0.
    actionArea.setBounds (side + inset, inset, juce::jmax (getWidth() - side, 2 * inset) - 2 * inset,
                          getHeight() > 2 * inset ? getHeight() - 2 * inset : 0);
}

std::unique_ptr<juce::AccessibilityHandler> VEXO_MenuList::Item::createAccessibilityHandler()
{
    // The button role makes screen readers announce the card as a button.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::button);
}

//==============================================================================
VEXO_MenuList::VEXO_MenuList (QV_GraphicThemes& themes)
    : QV_Component ("Menu List", themes),
      listPanel (QV_ListPanel::flexList (juce::FlexBox::Direction::column, cardHeight, cardMargin),
                 QV_ListPanel::Axis::vertical)
{
    // The panel stacks the cards as a column, each cardHeight pixels tall with cardMargin between
    // them.
    addAndMakeVisible (listPanel);
}

VEXO_MenuList::~VEXO_MenuList() = default;

void VEXO_MenuList::addCard (const juce::String& title, const juce::String& description, QV_SharedIcon icon, float iconScale,
                             std::function<void()> action)
{
    // The card is created with the list's themes and handed to the panel, which owns it from then
    // on.
    listPanel.insertItem (new Item (title, description, std::move (icon), iconScale, std::move (action), graphicThemes), true, -1,
                          true, true);
}

void VEXO_MenuList::resized()
{
    listPanel.setBounds (getLocalBounds());
}

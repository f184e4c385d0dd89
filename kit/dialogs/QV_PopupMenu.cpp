/*
 * Builds a vertical menu out of a QV_ListPanel whose items are rows and separators. It keeps a
 * parallel vector of actions so that list index n and callbacks[n] describe the same row. Clicks
 * arrive through the list's listener and Return presses through each row's listener. Both paths
 * end in chooseRow, which runs the hook and then that row's action. Rows are listened to from the
 * moment they are added until the destructor detaches from them.
 */
#include "kit/dialogs/QV_PopupMenu.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/images/QV_RectangleComponent.h"
#include "kit/themes/QV_ColourIds.h"

namespace
{
constexpr float defaultRowHeight = 25.0f;
constexpr float separatorHeight = 1.0f;
constexpr float rowMargin = 8.0f;
// Alpha for rows added with no action, marking them as inert.
constexpr float inertRowAlpha = 0.3f;
} // namespace

QV_PopupMenu::QV_PopupMenu (QV_GraphicThemes& themes)
    : QV_Component ("Popup Menu", themes),
      list (rowFlexList (defaultRowHeight), QV_ListPanel::Axis::vertical)
{
    // The list reports clicks on its items here; the destructor removes this listener again.
    list.addListener (this);
    updateVisualState();
}

QV_PopupMenu::~QV_PopupMenu()
{
    // Only rows had this menu added as a listener; the cast skips separators and other components.
    for (auto* item : list.items)
        if (auto* row = dynamic_cast<QV_PopupMenuItem*> (item->content))
            row->removeListener (this);

    list.removeListener (this);
}

//==============================================================================
QV_ListPanel::LayoutDescriptor QV_PopupMenu::rowFlexList (float rowHeight)
{
    QV_ListPanel::LayoutDescriptor layout;

    layout.flexBoxGenerator = [] (juce::Rectangle<float>)
    {
        juce::FlexBox column;
        column.flexDirection = juce::FlexBox::Direction::column;
        return column;
    };

    layout.flexItemGenerator = [rowHeight] (QV_ListPanel::Item& item, juce::Rectangle<float>)
    {
        // Any QV_RectangleComponent in the list counts as a separator and gets the one-pixel
        // basis, whoever added it.
        const auto isSeparator = dynamic_cast<QV_RectangleComponent*> (item.content) != nullptr;
        // No growth, so rows keep their basis height instead of stretching to fill the menu, and
        // each gets a margin of 8 on every side.
        return juce::FlexItem (item)
            .withFlex (0.0f, 1.0f, isSeparator ? separatorHeight : rowHeight)
            .withMargin (juce::FlexItem::Margin (rowMargin));
    };

    return layout;
}

void QV_PopupMenu::setRowHeight (float rowHeight)
{
    // Replaces the whole layout descriptor; separators keep their one-pixel height whatever the
    // new row height is.
    list.setLayoutDescriptor (rowFlexList (rowHeight));
}

void QV_PopupMenu::addItem (juce::String text, QV_SharedIcon icon, std::function<void()> action)
{
    // The row reads opaque black as the theme's label colour, so this row follows theme changes.
    addColouredItem (std::move (text), std::move (icon), juce::Colours::black, std::move (action));
}

void QV_PopupMenu::addColouredItem (juce::String text, QV_SharedIcon icon, juce::Colour colour,
                                    std::function<void()> action)
{
    auto* row = new QV_PopupMenuItem (graphicThemes, std::move (text), std::move (icon), colour);

    // An empty action only fades the row; the row can still be clicked, and chooseRow then does
    // nothing.
    if (! action)
        row->setAlpha (inertRowAlpha);

    row->addListener (this);
    // The row is appended and its action pushed right after, keeping list index n paired with
    // callbacks[n].
    list.insertItem (row, true, -1, true, true);
    callbacks.push_back (std::move (action));
}

void QV_PopupMenu::addSeparator()
{
    auto* separator = new QV_RectangleComponent (graphicThemes.getColourById (QV_ColourIds::calloutBoxOutlineColour));
    // Hidden from accessibility clients so a screen reader skips the line.
    QV_AccessibilityHelpers::makeComponentAccessible (*separator, false, {});
    list.insertItem (separator, true, -1, true, true);
    // The empty action keeps the pairing with list indices, and chooseRow ignores it.
    callbacks.emplace_back();
}

//==============================================================================
void QV_PopupMenu::paint (juce::Graphics& g)
{
    g.fillAll (graphicThemes.getColourById (QV_ColourIds::windowBackgroundColour));
}

void QV_PopupMenu::resized()
{
    list.setBounds (getLocalBounds());
}

void QV_PopupMenu::updateVisualState()
{
    // The list fills the whole menu and is laid out again here.
    addAndMakeVisible (list);
    resized();
    repaint();
}

//==============================================================================
void QV_PopupMenu::itemClicked (QV_ListPanel&, QV_ListPanel::Item& item)
{
    // indexOf gives -1 for an item not in the list, which chooseRow rejects.
    chooseRow (list.items.indexOf (&item), item);
}

// Selection changes need no response; only clicks choose a row.
void QV_PopupMenu::selectedItemChanged (QV_ListPanel&)
{
}

void QV_PopupMenu::requestCallback (QV_PopupMenuItem* row)
{
    // Linear search for the list item that holds this row; a row no longer in the list runs
    // nothing.
    for (int i = 0; i < list.items.size(); ++i)
    {
        if (list.items.getUnchecked (i)->content == row)
        {
            chooseRow (i, *list.items.getUnchecked (i));
            return;
        }
    }
}

void QV_PopupMenu::chooseRow (int rowIndex, QV_ListPanel::Item& item)
{
    // Out-of-range indices, separators and rows without an action return here before the hook, so
    // the hook does not run for them either.
    if (! juce::isPositiveAndBelow (rowIndex, (int) callbacks.size()) || ! callbacks[(size_t) rowIndex])
        return;

    // The action may show another callout, and the presenter then deletes this menu with its
    // actions and its hook. Both run from copies, and nothing of the menu is touched after them.
    const auto hook = onItemClicked;
    const auto action = callbacks[(size_t) rowIndex];
    auto& listPanel = list;

    if (hook)
        hook (listPanel, item);

    action();
}

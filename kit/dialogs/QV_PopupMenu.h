#pragma once

#include "kit/base/QV_Component.h"
#include "kit/dialogs/QV_PopupMenuItem.h"
#include "kit/lists/QV_ListPanel.h"

#include <functional>
#include <vector>

/** The kit's menu: a list of rows, each a QV_PopupMenuItem or a one-pixel separator, with one
    action per row. A click on a row, or Return on a focused row, runs the onItemClicked hook
    and then the row's action; rows without an action are drawn faded and do nothing.

    A menu does not show itself: hand it to QV_CalloutPresenter::showMenuList, which sets the
    hook (closing the callout), sizes the menu and owns it from then on.

    An action may replace the callout, which deletes this menu: the menu runs it from a copy
    and touches nothing of itself afterwards.

    An owner may append a row of its own: insert the component into `list` (owned) and append
    an empty action to `callbacks`, so that the n-th row keeps the n-th action.
*/
class QV_PopupMenu final : public QV_Component,
                           private QV_ListPanel::Listener,
                           private QV_PopupMenuItem::Listener
{
public:
    explicit QV_PopupMenu (QV_GraphicThemes& themes);
    ~QV_PopupMenu() override;

    //==============================================================================
    /** A column whose rows are the row height high (separators 1), with margins of 8. */
    static QV_ListPanel::LayoutDescriptor rowFlexList (float rowHeight);

    void setRowHeight (float rowHeight);

    /** A row in the theme's labelMainColour. The icon may be null;
        a row with an empty action is drawn at alpha 0.3 and does nothing. */
    void addItem (juce::String text, QV_SharedIcon icon, std::function<void()> action);

    /** A row in its own colour, kept across theme changes; opaque black means the theme's
        labelMainColour. */
    void addColouredItem (juce::String text, QV_SharedIcon icon, juce::Colour colour, std::function<void()> action);

    /** A line in the theme's calloutBoxOutlineColour (read once, now). */
    void addSeparator();

    //==============================================================================
    /** Fills the menu with the theme's windowBackgroundColour. */
    void paint (juce::Graphics& g) override;
    void resized() override;
    void updateVisualState() override;

    //==============================================================================
    /** Run before a row's action, with the list and the row's list item. */
    std::function<void (QV_ListPanel&, QV_ListPanel::Item&)> onItemClicked;

    QV_ListPanel list;

    /** One action per list item, in list order; empty for separators and inert rows. */
    std::vector<std::function<void()>> callbacks;

private:
    void itemClicked (QV_ListPanel& listPanel, QV_ListPanel::Item& item) override;
    void selectedItemChanged (QV_ListPanel& listPanel) override;
    void requestCallback (QV_PopupMenuItem* item) override;

    /** Runs the hook and then the action of the row at that index, when it has an action. */
    void chooseRow (int rowIndex, QV_ListPanel::Item& item);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_PopupMenu)
};

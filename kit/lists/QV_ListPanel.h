#pragma once

#include "ground/QV_CancellableLambdaInvoker.h"
#include "ground/platform/LoopPassCaller.h"
#include "kit/lists/QV_ComponentWithInertiaHandler.h"
#include "kit/lists/QV_ViewportInertialHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <unordered_set>
#include <vector>

/** The kit's scrolling list.

    Each component given to the list is wrapped in an Item, and the items are laid out, in the
    order of `items`, by a juce::FlexBox or a juce::Grid that the four generators of a
    LayoutDescriptor build. They are shown in a viewport without scrollbars; the scroll
    position survives every layout; the arrow keys scroll by a tenth of the visible size.
    Clicks and double-clicks on items reach the listeners, and section header rows can be
    appended with addSection(). The items are laid out in as much length as they need, so a
    list of any length keeps their sizes; the list scrolls to whatever of its content takes
    the keyboard focus.

    Built in but off by default: selecting an item with a click (told to a content that is a
    Selectable), a 250 ms press highlight, arrow keys that ask the listeners to select an item,
    drag-to-reorder (reorderEnabled with a drag container) and kinetic scrolling (feed mouse
    events to getInertiaHandler()).

    Layout timing: resized(), setLayoutDescriptor(), the clearing calls and the reorder preview lay
    the list out at once. Insertions (insertItem(), addSection()) are coalesced into one layout
    that runs on the message loop, or earlier, as soon as the layout is looked at through the
    list: resized(), computeLayout(), getItemsToDisplay(), a key press, painting, or setting
    the viewport's view position. Code that reads an item's bounds directly right after
    inserting calls flushPendingLayout() first. When the layout puts each item after the one
    before it (one unwrapped flex line in the scrolling direction, packed at its start, nothing
    growing or reordered, as flexList() and the pages' lists do), that layout places only the
    items appended since the last one, so filling a long list in steps costs each step only its
    own items. An owner that reorders `items` itself calls resized() afterwards.

    Only the items within a visible length of the visible area are visible components, with the
    one that holds the keyboard focus and its two neighbours: every paint, mouse event and focus
    search of the framework walks through the content's children, and passes a hidden one at a
    glance, so that a key or a frame costs the same with twenty items or twenty thousand. Tab
    reaches the next item as before, as the list follows the focus. An item comes out of hiding
    when a layout or a scroll brings it near the view; until then it is hidden (a new item until
    its first layout), and a component of it cannot take the keyboard focus.

    Message thread only (or a thread that holds the message-manager lock).
*/
class QV_ListPanel final : public QV_ComponentWithInertiaHandler,
                           private juce::AsyncUpdater
{
public:
    class Item;
    class DragAndDropListContainer;

    //==============================================================================
    enum class Axis
    {
        vertical = 0,
        horizontal = 1
    };

    /** The four layout generators. The grid pair is used when gridGenerator is set, the flex
        pair otherwise; the matching item generator must be set too. Each is given the area
        being laid out.
    */
    struct LayoutDescriptor
    {
        std::function<juce::FlexBox (juce::Rectangle<float>)> flexBoxGenerator;
        std::function<juce::FlexItem (Item&, juce::Rectangle<float>)> flexItemGenerator;
        std::function<juce::Grid (juce::Rectangle<float>)> gridGenerator;
        std::function<juce::GridItem (Item&, juce::Rectangle<float>)> gridItemGenerator;
    };

    //==============================================================================
    /** Observer of clicks, selection and selection requests; called most recently added first. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The selected item changed through a click (only with selectionEnabled). */
        virtual void selectedItemChanged (QV_ListPanel&) = 0;

        /** An item was double-clicked. */
        virtual void itemDoubleClicked (QV_ListPanel&, Item&) {}

        /** An item was clicked. The listener may delete the item; the remaining listeners are
            then not called. */
        virtual void itemClicked (QV_ListPanel&, Item&) = 0;

        /** With arrowKeysSelectItems, Up or Down asks for this item to be selected; the list
            does not change its selection itself. */
        virtual void listPanelWantsToSelectItemFromKeyPress (QV_ListPanel&, Item&) {}
    };

    /** Implemented by an item's content that wants to know when its item is (de)selected. */
    class Selectable
    {
    public:
        virtual ~Selectable() = default;
        virtual void setSelected (bool isSelected) = 0;
    };

    //==============================================================================
    /** One row of the list: it wraps a content component and lays it out inside its border. */
    class Item : public juce::Component
    {
    public:
        /** Makes a non-null content a visible child. When ownsContent is true the item deletes
            the content when it is destroyed. */
        Item (juce::Component* contentToShow, bool shouldOwnContent, QV_ListPanel& ownerList, bool isSelectable);

        /** Cancels a pending highlight clear, then deletes the content when it owns it. */
        ~Item() override;

        /** Shows the press highlight and clears it again 250 ms later. */
        void highlight();

        /** Lets reorder drags start only from this component (a child of the item). */
        void setDragHandle (juce::Component* handle);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        //==============================================================================
        juce::Component* content;
        bool ownsContent;
        QV_ListPanel& owner;
        bool selectable;
        bool highlighted = false;
        juce::Colour highlightColour { juce::Colours::transparentWhite };
        juce::WeakReference<juce::Component> dragHandle;
        juce::BorderSize<float> border;
        QV_CancellableLambdaInvoker::Handle pendingHighlightClear;

    private:
        bool pressStartedHereAndEnabled (const juce::MouseEvent&) const;
        void select();

        JUCE_DECLARE_WEAK_REFERENCEABLE (Item)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Item)
    };

    //==============================================================================
    /** A section header row: a title on the left fifth, over a thin line across the row. */
    class HeaderSection : public juce::Component
    {
    public:
        /** The label shows the title (Roboto Regular 23, centred left, border 1) in the text
            colour on the background colour; the line takes the text colour at half alpha. The
            header is focusable and accessible under its title; the label itself is not. */
        HeaderSection (const juce::String& title, juce::Colour textColour, juce::Colour labelBackground,
                       int heightValue);

        /** Recolours the title, the line and the title's background, and repaints. */
        void setColours (juce::Colour textColour, juce::Colour labelBackground);

        void paint (juce::Graphics&) override;
        void resized() override;

        //==============================================================================
        juce::Label label;
        juce::Colour lineColour;
        /** The int given to addSection(); the list does not use it (the products page keeps
            its sort key there). */
        int height;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderSection)
    };

    //==============================================================================
    /** The viewed component: parent of the items and drop target of reorder drags. */
    class Content final : public juce::Component,
                          public juce::DragAndDropTarget
    {
    public:
        explicit Content (QV_ListPanel& ownerList);

        /** Only the list's own items. */
        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDragMove (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

        QV_ListPanel& owner;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
    };

    /** The list's viewport; shows the items near the new visible area and tells
        onVisibleAreaChanged when the visible area changes. Setting its view position through
        this class first runs a pending layout of the list. */
    class ViewportThatNotifies final : public juce::Viewport
    {
    public:
        explicit ViewportThatNotifies (QV_ListPanel& ownerList);

        void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

        void setViewPosition (int xPixelsOffset, int yPixelsOffset);
        void setViewPosition (juce::Point<int> newPosition);

        QV_ListPanel& owner;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewportThatNotifies)
    };

    //==============================================================================
    /** A juce::DragAndDropContainer that tells its listeners when a drag starts and ends.
        The class that derives from it must also be the juce::Component in which drags are shown;
        give it to a list with setDragContainer().
    */
    class DragAndDropListContainer : public juce::DragAndDropContainer
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&,
                                               DragAndDropListContainer&) {}
            virtual void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&,
                                             DragAndDropListContainer&) {}
        };

        DragAndDropListContainer() = default;
        ~DragAndDropListContainer() override;

        void addListener (Listener*);
        void removeListener (Listener*);

        juce::Array<Listener*> listeners;

    protected:
        void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
        void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DragAndDropListContainer)
        JUCE_DECLARE_NON_COPYABLE (DragAndDropListContainer)
    };

    //==============================================================================
    /** The reorder transaction: while an item is dragged, the list shows the other items with
        a gap where it would land; a drop reports the move to onItemReordered.
    */
    class DragAndDropListHandler final : private DragAndDropListContainer::Listener
    {
    public:
        /** Where a dragged item would land: before or after `item`; nowhere when null. */
        struct ItemPlacement
        {
            Item* item = nullptr;
            bool insertBefore = false;
        };

        struct DraggedItem
        {
            Item* item = nullptr;
            int formerIndex = 0;
        };

        explicit DragAndDropListHandler (QV_ListPanel& ownerList);

        /** Leaves the list's drag container. */
        ~DragAndDropListHandler() override;

        /** Starts a reorder drag of the item on the list's drag container. */
        void beginDrag (Item&);

        /** Where a dragged item would land for a point in the list's content coordinates. */
        ItemPlacement getItemPlacement (juce::Point<float>) const;

        void previewInsertionPoint (ItemPlacement);
        void finaliseTransation (ItemPlacement);
        void abortTransaction();
        void stopPreviewingCurrentTransaction();

        /** Moves this handler to another drag container (none when null). */
        void setContainer (DragAndDropListContainer* newContainer);

        //==============================================================================
        juce::Array<Item*> previewOrder;
        juce::Array<DraggedItem> draggedItems;
        int insertionIndex = -1;
        bool transactionActive = false;
        bool previewing = false;
        QV_ListPanel& owner;
        Item placeholder;
        std::function<ItemPlacement (Item*, juce::Point<float>, juce::Array<Item*>)> placementFunction;

    private:
        void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&, DragAndDropListContainer&) override;
        void layOutAndRepaintList();
        static juce::Image createDragImage (Item&);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragAndDropListHandler)
    };

    //==============================================================================
    /** An empty vertical or horizontal list with the given layout, all optional behaviour
        off, no listener and a zero item border. */
    QV_ListPanel (LayoutDescriptor layout, Axis scrollAxis);

    ~QV_ListPanel() override;

    /** The stock layout: a FlexBox in the direction (framework defaults otherwise) whose every
        item has the basis, grow 0, shrink 1 and the margin on all four sides. */
    static LayoutDescriptor flexList (juce::FlexBox::Direction direction, int itemBasis, float margin);

    /** Replaces the layout and lays the list out at once. */
    void setLayoutDescriptor (LayoutDescriptor newLayout);

    /** Wraps the content in a new item appended at the end of the list (the index and the last
        flag are not used). The item deletes the content when ownsContent is true. */
    void insertItem (juce::Component* contentToAdd, bool ownsContent, int index, bool selectable, bool isLast);

    /** Deletes every item (and the contents they own), last first, and lays out again; does
        nothing on an empty list. A running reorder drag is aborted first. Items that
        clearAllItemsDeletingLater() left waiting are deleted too, so no item of this list
        exists afterwards. The flags are not used. */
    void clearAllItems (bool, bool);

    /** Empties the list at once as clearAllItems() does (the items leave `items`, nothing of
        them shows or takes input any more, and the list is laid out), but takes the removed
        items out of the content and deletes them later, a few milliseconds' worth in each
        turn of the message loop, last first: doing that for tens of thousands of items with
        their contents would hold the loop for seconds. Meanwhile the content is hidden while
        the list is in a window (a new item takes the remaining ones out first, so that it
        shows), and the contents live on, so whatever a content refers to must outlive it as
        it would in the list; an owner that cannot promise that calls deleteClearedItemsNow()
        in time. */
    void clearAllItemsDeletingLater();

    /** Deletes at once the items that clearAllItemsDeletingLater() left waiting. */
    void deleteClearedItemsNow();

    /** Whether items removed by clearAllItemsDeletingLater() still wait to be deleted. */
    bool hasClearedItemsToDelete() const noexcept { return ! clearedItems.isEmpty(); }

    /** Appends a section header row (see HeaderSection) that the list owns; the int is stored
        in the header. */
    void addSection (const juce::String& title, juce::Colour textColour, juce::Colour labelBackground, int heightValue);

    /** The items in display order: `items`, or the preview order while a reorder drag is
        previewed. Runs a pending layout first, so their bounds are current. */
    juce::Array<Item*> getItemsToDisplay() const;

    /** Lays the displayed items out in the bounds (or only measures them when apply is false)
        and returns their extent along the axis, margins included; 0 without generators or
        items. */
    float computeLayout (juce::Rectangle<float> bounds, bool apply);

    /** Runs the coalesced layout of insertions now, when one is waiting. */
    void flushPendingLayout();

    /** Keeps the content at least this long along the scrolling axis (0: as long as its items),
        for a list about to be filled to about that length in many steps. Every change of the
        content's size repaints all of the visible list and tells each item of it, so a content
        that grew at each step would cost each step the whole list; reserved, it keeps its size
        while the items fill it. Setting it again (0 once the list is filled) fits the content to
        its items, without laying them out again. */
    void reserveLength (int length);

    /** The length reserved by reserveLength(). */
    int getReservedLength() const noexcept { return reservedLength; }

    /** Scrolls the least that shows a descendant of the list's content: its whole item when
        that fits the visible area, otherwise the descendant itself (from its start when it is
        longer than the visible area too). The list calls it itself whenever the keyboard
        focus moves onto one of its descendants. */
    void scrollToMakeVisible (juce::Component& descendant);

    /** Attaches the drag container that reorder drags use (none when null). */
    void setDragContainer (DragAndDropListContainer* container);

    void addListener (Listener*);
    void removeListener (Listener*);

    void resized() override;
    void paint (juce::Graphics&) override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    QV_ViewportInertialHandler* getInertiaHandler() override;

    //==============================================================================
    std::function<void (QV_ListPanel&, Item&)> onItemClicked;

    /** Reorder observers: a drag of the item starts; a drop asks to move the dragged item from
        its former index to the new index (the list does not move it itself). */
    std::function<void (QV_ListPanel&, Item&)> onReorderDragStarted;
    std::function<void (QV_ListPanel&, Item*, int formerIndex, int newIndex)> onItemReordered;

    /** Observer of the viewport's visible area. */
    std::function<void (QV_ListPanel&, const juce::Rectangle<int>&)> onVisibleAreaChanged;

    bool selectionEnabled = false;
    bool highlightOnPress = false;
    bool arrowKeysSelectItems = false;
    int savedScrollPosition = 0;
    LayoutDescriptor layoutDescriptor;
    Axis axis;
    Content content;
    ViewportThatNotifies viewport;
    QV_ViewportInertialHandler inertialHandler;
    juce::WeakReference<Item> selectedItem;
    bool reorderEnabled = false;
    juce::WeakReference<DragAndDropListContainer> dragContainer;
    DragAndDropListHandler dragAndDropHandler;
    juce::OwnedArray<Item> items;
    juce::ListenerList<Listener> listeners;
    juce::BorderSize<float> itemBorder;

private:
    //==============================================================================
    /** Scrolls the list to whatever takes the keyboard focus inside it. */
    class FocusFollower final : private juce::FocusChangeListener
    {
    public:
        explicit FocusFollower (QV_ListPanel& ownerList);
        ~FocusFollower() override;

    private:
        void globalFocusChanged (juce::Component* focusedComponent) override;

        QV_ListPanel& owner;

        JUCE_DECLARE_NON_COPYABLE (FocusFollower)
    };

    /** Deletes the items that were cleared to be deleted later, a slice in each pass of the
        message loop (see LoopPassCaller), so that the window's input gets in between. */
    class ClearedItemsDeleter final
    {
    public:
        explicit ClearedItemsDeleter (QV_ListPanel& ownerList) : owner (ownerList) {}

        void deleteLater() { slices.start(); }
        void cancel() { slices.stop(); }

    private:
        void deleteSlice();

        QV_ListPanel& owner;
        LoopPassCaller slices { [this] { deleteSlice(); } };

        JUCE_DECLARE_NON_COPYABLE (ClearedItemsDeleter)
    };

    /** What a layout found: the items' extent along the axis, and whether items appended later
        can be placed after the last without moving any of these (see layOutAppendedItems()). */
    struct LayoutResult
    {
        float extent = 0.0f;
        bool extendable = false;
    };

    /** Where the last layout of the whole list ended, for the items appended since: the last
        item it placed (null when a layout of the whole list must place the next ones), how many
        items it placed, their extent and the list's bounds then. */
    struct LaidOutEnd
    {
        juce::WeakReference<Item> lastItem;
        int count = 0;
        float extent = 0.0f;
        juce::Rectangle<int> bounds;
    };

    //==============================================================================
    void handleAsyncUpdate() override;
    LayoutResult layOut (juce::Rectangle<float> bounds, bool apply);
    bool canLayOutAppendedItemsAlone() const;

    /** Places only the items appended since the last layout, after the last one placed, so
        that filling a long list in steps costs each step only its own items. */
    void layOutAppendedItems();

    /** Makes the items near the view visible and hides those that were and no longer are (see
        the class comment). Looking at every item is for after a layout of the whole list, which
        may have moved any of them; otherwise only the items that were shown and those near the
        view are touched, found by a binary search where the items lie one after another. */
    void showItemsNearView (bool lookAtEveryItem);
    std::vector<Item*> itemsToShow() const;
    bool isNearView (const Item& item, juce::Range<int> span) const;
    int countOfItemsInOrder() const;
    int indexOfItem (Item& item, int itemsInOrder) const;
    Item* itemWithKeyboardFocus() const;
    bool isDragged (const Item& item) const;
    void showScrollingFor (float extent);

    /** Gives the content the items' extent, or the reserved length when that is longer. */
    void fitContentTo (float extent);
    void detachItemsFromContent();
    void detachFromContent (const std::unordered_set<juce::Component*>& children);

    /** The cleared items that are still the content's children (the last attachedClearedItems
        of clearedItems) are kept from sight by hiding the content while the list is in a
        window, and leave the content before they are deleted or a new item comes. */
    void keepClearedItemsOutOfSight();
    void detachLastClearedItem();
    void detachClearedItems();
    void showContentAgain();
    bool isVertical() const { return axis == Axis::vertical; }
    bool moveSelectionRequest (bool towardsStart);
    void scrollByTenth (int dx, int dy);

    FocusFollower focusFollower { *this };
    LaidOutEnd laidOutEnd;
    std::vector<juce::WeakReference<Item>> shownItems; // made visible by showItemsNearView()
    bool layingOutWholeList = false;
    int reservedLength = 0;
    juce::OwnedArray<Item> clearedItems; // removed from the list, deleted last first by clearedItemsDeleter
    int attachedClearedItems = 0;        // the last ones of clearedItems, still children of the content
    bool contentHiddenForClearedItems = false;
    ClearedItemsDeleter clearedItemsDeleter { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_ListPanel)
};

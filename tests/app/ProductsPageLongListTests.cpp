// The products page with long catalogues, and the keyboard on it: the list keeps every card's
// height, follows the keyboard focus, a menu opened from the keyboard stands at its card, and a
// card's menu goes as soon as its card leaves the list.

#include "tests/app/ProductsPageFixture.h"

#include "tools/devbackend/GeneratedCatalogue.h"

namespace
{
using Rect = juce::Rectangle<int>;

constexpr int cardHeight = 100;
constexpr int sectionHeight = 35;
constexpr int itemMargin = 4;
} // namespace

class ProductsPageLongListTest : public ProductsPageTest
{
protected:
    /** Signs in the first demo account owning a generated catalogue of `count` products and
        waits until every product has its card. */
    void signInOwning (int count)
    {
        serveCatalogue ("installer/products", GeneratedCatalogue::ownedProductsPayload (count, false, backend.getBaseUrl()));
        signIn (demoAccount (0));
        ASSERT_TRUE (TestSupport::pumpUntil (
            [this, count] { return manager->products.size() >= count && controller->getCards().size() == manager->products.size(); },
            60000));
        TestSupport::flushMessageThread();
    }

    /** Whether the component lies wholly in the part of the list that is on screen. */
    bool isInViewOfList (juce::Component& component)
    {
        auto& list = view->productList;
        const auto area = list.getLocalArea (&component, component.getLocalBounds());
        return list.getLocalBounds().contains (area);
    }

    void pressKey (const juce::KeyPress& key) { desktop.window.getPeer()->handleKeyPress (key); }

    bool focus (juce::Component& component)
    {
        component.grabKeyboardFocus();
        return TestSupport::pumpUntil ([&] { return component.hasKeyboardFocus (false); }, 2000);
    }
};

TEST_F (ProductsPageLongListTest, EveryCardOfAThousandProductListKeepsItsHeight)
{
    signInOwning (1000);

    auto& list = view->productList;
    int expectedTop = itemMargin, cards = 0, wrong = 0;

    for (auto* item : list.getItemsToDisplay())
    {
        const auto isCard = dynamic_cast<VEXO_ProductComponent*> (item->content) != nullptr;
        const Rect expected (itemMargin, expectedTop, list.getWidth() - 2 * itemMargin,
                             isCard ? cardHeight : sectionHeight);

        if (item->getBounds() != expected && ++wrong <= 3)
            ADD_FAILURE() << (isCard ? "card" : "section") << " at " << item->getBounds().toString() << ", not "
                          << expected.toString();

        cards += isCard ? 1 : 0;
        expectedTop = expected.getBottom() + 2 * itemMargin;
    }

    EXPECT_EQ (wrong, 0);
    EXPECT_GT (cards, 1000);
    EXPECT_EQ (list.content.getHeight(), expectedTop - itemMargin);
    EXPECT_TRUE (list.content.isShowing());
}

TEST_F (ProductsPageLongListTest, TabThroughThePageKeepsTheFocusedControlInView)
{
    desktop.themes.focusOutline = true;
    signInAndList();

    auto cards = controller->getCards();
    ASSERT_TRUE (focus (*cards.getFirst()));
    const auto* lastCard = cards.getLast();
    int presses = 0;

    while (! lastCard->hasKeyboardFocus (true) && ++presses < 200)
    {
        pressKey (juce::KeyPress (juce::KeyPress::tabKey));
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (focused, nullptr);

        if (! view->productList.content.isParentOf (focused))
            continue;

        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return isInViewOfList (*focused); }, 2000))
            << focused->getName() << " of " << focused->getParentComponent()->getName() << " after " << presses
            << " presses, view " << view->productList.viewport.getViewArea().toString();
    }

    EXPECT_TRUE (lastCard->hasKeyboardFocus (true)) << "Tab reaches the last card";
    EXPECT_GT (view->productList.viewport.getViewPositionY(), 0);
}

TEST_F (ProductsPageLongListTest, AnOptionsMenuOpenedFromTheKeyboardStandsAtItsCardAsAClickedOne)
{
    desktop.themes.focusOutline = true;
    signInAndList();

    // Reached as Tab reaches it, the list following the focus: a card far from the view is
    // hidden and none of its components can take the focus.
    auto& button = controller->getCards().getLast()->optionsButton;
    view->productList.scrollToMakeVisible (button);
    ASSERT_TRUE (focus (button));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return isInViewOfList (button); }, 2000));

    // The user scrolls back up with the wheel; the focus stays on the button far below.
    view->productList.viewport.setViewPosition (0, 0);
    ASSERT_FALSE (isInViewOfList (button));

    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return presenter.hasCurrentCallout(); }));

    EXPECT_TRUE (isInViewOfList (button)) << view->productList.viewport.getViewArea().toString();
    const auto fromKeyboard = presenter.getCurrentCalloutBox()->getBounds();
    const auto buttonArea = desktop.window.getLocalArea (&button, button.getLocalBounds());
    EXPECT_TRUE (fromKeyboard.intersects (buttonArea.expanded (1)))
        << "box " << fromKeyboard.toString() << " for the button at " << buttonArea.toString();

    presenter.hideCurrentCallout();
    ListPanelTestSupport::MouseDriver mouse (desktop.window);
    mouse.click (mouse.centreOf (button));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return presenter.hasCurrentCallout(); }));
    EXPECT_EQ (presenter.getCurrentCalloutBox()->getBounds(), fromKeyboard);
}

// Ctrl+R with the menu of the first card open on a long list: the cards leave the list at once
// but are deleted in slices over later turns, the first card last; its menu, and the layer that
// dims the window around it, are gone in the turn of the refresh all the same. The slices are
// cut by time, not by count, so a thousand cards (which a Debug build lists in seconds, even on
// a loaded machine) leave the first card to a later turn as twenty thousand do.
TEST_F (ProductsPageLongListTest, ACardsMenuOpenWhenCtrlRComesOnALongListIsGoneInThatTurn)
{
    signInOwning (1000);

    auto* first = controller->getCards().getFirst();
    first->optionsButton.onClick();
    ASSERT_TRUE (presenter.hasCurrentCallout());
    ASSERT_NE (presenter.getTransparentLayer().getParentComponent(), nullptr);

    controller->triggerRefresh(); // what Ctrl+R does

    ASSERT_TRUE (view->productList.hasClearedItemsToDelete()) << "the old cards are still to be deleted";
    EXPECT_FALSE (presenter.hasCurrentCallout());
    EXPECT_EQ (presenter.getTransparentLayer().getParentComponent(), nullptr);
}

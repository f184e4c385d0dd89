// The products page builds its list in slices across turns of the message loop: the cards in
// view come first, the order is the final one at every moment, and a refresh, a sign-out or a
// new catalogue drops the rows still waiting.

#include "tests/app/ProductsPageFixture.h"
#include "tests/support/ProductListTestSupport.h"

#include "tools/devbackend/GeneratedCatalogue.h"

#include <map>

namespace
{
class ProductsPageSlicesTest : public ProductsPageTest
{
protected:
    /** Serves a generated catalogue of `count` owned products (codes "GEN-<count>-<index>"). */
    void serveOwned (int count)
    {
        serveCatalogue ("installer/products", GeneratedCatalogue::ownedProductsPayload (count, false, backend.getBaseUrl()));
    }

    /** Heard just after the controller (the most recently added listener is called first). */
    struct AfterTheController final : public Manager::Listener
    {
        void productAdded (Product*) override
        {
            if (auto action = std::exchange (onFirstCatalogue, nullptr))
                action();
        }

        std::function<void()> onFirstCatalogue;
    };

    /** Builds the controller again behind a listener that runs `action` once, right after the
        controller has taken the next catalogue: its first slice is in, the rest waits. */
    void whenTheFirstSliceIsIn (std::function<void()> action)
    {
        controller.reset();
        after.onFirstCatalogue = std::move (action);
        manager->addListener (&after);
        controller = std::make_unique<VEXO_MainViewController> (*view, pageFrame, navigation, *manager,
                                                                desktop.themes, presenter);
    }

    void TearDown() override
    {
        manager->removeListener (&after);
        ProductsPageTest::TearDown();
    }

    /** Signs in and, once the first slice of the catalogue is in, checks that more rows wait
        and runs `action`. */
    void signInAndWhileSlicesArePending (std::function<void()> action)
    {
        bool ran = false;
        whenTheFirstSliceIsIn (
            [this, &ran, action]
            {
                EXPECT_FALSE (controller->getCards().isEmpty());
                EXPECT_TRUE (controller->isBuildingList()) << "the rest of the list waits for later turns";
                action();
                ran = true;
            });

        const auto& account = demoAccount (0);
        manager->accountManager.logIn (account.email, account.password);
        ASSERT_TRUE (TestSupport::pumpUntil ([&ran] { return ran; }, 20000));
    }

    AfterTheController after;

    /** The count of cards that show each product. */
    std::map<const Product*, int> cardsByProduct() const
    {
        std::map<const Product*, int> counts;

        for (auto* card : controller->getCards())
            ++counts[card->product];

        return counts;
    }

    /** Every product of the catalogue has exactly one card, and no card shows anything else. */
    void expectExactlyTheCatalogue() const
    {
        const auto counts = cardsByProduct();
        EXPECT_EQ ((int) counts.size(), manager->products.size());

        for (const auto& [product, count] : counts)
        {
            EXPECT_TRUE (manager->products.contains (product)) << "a card of a product not in the catalogue";
            EXPECT_EQ (count, 1) << "a product with " << count << " cards";
        }
    }

    /** Header titles in brackets and product codes, in display order. */
    juce::StringArray rows() const
    {
        return listRows ([] (const Product& product) { return product.code; });
    }
};
} // namespace

//==============================================================================
TEST_F (ProductsPageSlicesTest, TheCardsInViewAreBuiltInTheFirstSliceInTheirFinalPlaces)
{
    serveOwned (1500);
    juce::StringArray firstSlice;
    auto& list = view->productList;

    signInAndWhileSlicesArePending (
        [&]
        {
            firstSlice = rows();
            EXPECT_GE (list.content.getHeight(), list.getHeight()) << "the visible area is filled";
            EXPECT_LT (firstSlice.size(), 100) << "a screenful, not the whole list";

            for (auto* card : controller->getCards())
                EXPECT_EQ (card->getHeight(), 100) << "laid out at once";
        });

    ASSERT_TRUE (ProductListTestSupport::waitUntilListBuilt (*controller));
    const auto complete = rows();
    ASSERT_GT (complete.size(), 1500);
    ASSERT_FALSE (firstSlice.isEmpty());

    for (int i = 0; i < firstSlice.size(); ++i)
        EXPECT_EQ (firstSlice[i], complete[i]) << "row " << i << " of the first slice is not in its final place";

    expectExactlyTheCatalogue();
}

TEST_F (ProductsPageSlicesTest, TheSlicesLeaveTheContentsLengthAloneAndTheEndFitsIt)
{
    // Each resize of the content repaints the whole visible list and tells every card built so
    // far, so a content that grew with each slice made every slice cost the whole list.
    struct ResizeCounter final : public juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { count += wasResized ? 1 : 0; }
        int count = 0;
    };

    serveOwned (1500);
    auto& list = view->productList;
    ResizeCounter resizes;
    int firstLength = 0;

    signInAndWhileSlicesArePending (
        [&]
        {
            firstLength = list.content.getHeight();
            EXPECT_GT (firstLength, 1500 * 100) << "the first slice gives the content the whole list's length";
            list.content.addComponentListener (&resizes);
        });

    ASSERT_TRUE (ProductListTestSupport::waitUntilListBuilt (*controller));
    list.content.removeComponentListener (&resizes);

    EXPECT_LE (resizes.count, 1) << "only the end fits the content to the cards";
    EXPECT_EQ (list.getReservedLength(), 0);

    const auto fitted = list.content.getBounds();
    list.resized();
    EXPECT_EQ (list.content.getBounds(), fitted) << "the content ends where the last card does";
    EXPECT_LE (fitted.getHeight(), firstLength);
}

TEST_F (ProductsPageSlicesTest, ARefreshWhileSlicesArePendingLeavesExactlyTheNewList)
{
    serveOwned (1500);
    signInAndWhileSlicesArePending (
        [this]
        {
            serveOwned (40); // other codes: no product of the old list comes back
            controller->triggerRefresh();
            EXPECT_TRUE (view->productList.items.isEmpty());
            EXPECT_FALSE (controller->isBuildingList()) << "the rows still waiting are dropped";
        });

    ASSERT_TRUE (TestSupport::pumpUntil (
        [this] { return ! view->fetching && manager->products.size() < 100 && ! controller->getCards().isEmpty(); },
        30000));
    ASSERT_TRUE (ProductListTestSupport::waitUntilListBuilt (*controller));
    TestSupport::pumpFor (100); // a dropped slice, had it stayed due, would have run by now

    EXPECT_EQ (controller->getCards().size(), manager->products.size());
    expectExactlyTheCatalogue();

    for (auto* card : controller->getCards())
        EXPECT_TRUE (card->product->code.startsWith ("GEN-40-") || ! card->product->code.startsWith ("GEN-"))
            << card->product->code;
}

TEST_F (ProductsPageSlicesTest, ASignOutWhileSlicesArePendingLeavesAnEmptyList)
{
    serveOwned (1500);
    signInAndWhileSlicesArePending ([this] { manager->accountManager.logOut(); });

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! manager->accountManager.isRequestRunning(); }, 20000));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return view->productList.items.isEmpty(); }));

    EXPECT_FALSE (controller->isBuildingList());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! view->productList.hasClearedItemsToDelete(); }, 20000))
        << "the removed cards are deleted over the following turns";
    TestSupport::pumpFor (100);
    EXPECT_TRUE (view->productList.items.isEmpty());
    EXPECT_TRUE (controller->getCards().isEmpty());
}

TEST_F (ProductsPageSlicesTest, ASignOutWithTheListBuiltEmptiesItToo)
{
    signInAndList();
    ASSERT_FALSE (controller->getCards().isEmpty());

    manager->accountManager.logOut();
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return view->productList.items.isEmpty(); }, 20000));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! view->productList.hasClearedItemsToDelete(); }, 20000));
}

TEST_F (ProductsPageSlicesTest, ANewCatalogueDeletesEveryOldCardBeforeTheOldProductsGo)
{
    serveOwned (1500);
    signIn (demoAccount (0));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! controller->getCards().isEmpty(); }, 20000));
    ASSERT_TRUE (ProductListTestSupport::waitUntilListBuilt (*controller));

    // Heard just after the controller (the most recently added listener is called first):
    // by then no old card may be left anywhere, since the old products go right after.
    struct AfterTheController final : public Manager::Listener
    {
        explicit AfterTheController (QV_ListPanel& l) : list (l) {}

        void productAdded (Product*) override
        {
            ++heard;
            waitingCards += list.hasClearedItemsToDelete() ? 1 : 0;
        }

        QV_ListPanel& list;
        int heard = 0, waitingCards = 0;
    };

    controller.reset();
    AfterTheController after (view->productList);
    manager->addListener (&after);
    controller = std::make_unique<VEXO_MainViewController> (*view, pageFrame, navigation, *manager, desktop.themes,
                                                            presenter);
    controller->populateProductList();
    ASSERT_TRUE (ProductListTestSupport::waitUntilListBuilt (*controller));

    // A second sign-in empties the list at once and leaves its cards to be deleted in slices;
    // the catalogue that follows must not find any of them left.
    signIn (demoAccount (0));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return after.heard == 1; }, 20000));
    manager->removeListener (&after);

    EXPECT_EQ (after.waitingCards, 0);
    ASSERT_TRUE (ProductListTestSupport::waitUntilListBuilt (*controller));
    expectExactlyTheCatalogue();
}

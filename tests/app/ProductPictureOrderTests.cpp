// The products page fetches the pictures of the cards in view, and of those just below, before
// the others, also once the list has scrolled.

#include "app/pages/VEXO_MainView.h"
#include "app/pages/VEXO_ProductComponent.h"
#include "kit/network/QV_DownloaderManager.h"
#include "services/ProductStatus.h"
#include "tests/support/DevBackendFixture.h"
#include "tests/support/DialogTestSupport.h"
#include "tests/support/ManagerTestFixture.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <set>

namespace
{
constexpr int numCards = 120;
const std::string picturesPath = "/pictures/";

class ProductPictureOrderTest : public DevBackendFixture
{
protected:
    void serve (DevBackend& server) override
    {
        server.setPage (picturesPath, [] (const DevBackend::Request&)
        {
            // Slow enough that the list can scroll while most pictures still wait.
            DevBackend::Reply reply { 200, "not a picture", "image/jpeg" };
            reply.delayMs = 20;
            return reply;
        });
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (DevBackendFixture::SetUp());

        for (int id = 1; id <= numCards; ++id)
        {
            auto product = ProductRecord { id, "TST-" + juce::String (id), "Piano " + juce::String (id) }.make (false);
            product->status = ProductStatus::notInstalled;
            product->imageUrl = juce::URL (juce::String (backend.getBaseUrl()) + "pictures/" + juce::String (id));
            products.push_back (std::move (product));
        }

        view.setBounds (0, 0, 1024, 768);
        desktop.window.addAndMakeVisible (view);
    }

    /** Cards for products first to last - 1, at the end of the list; each asks for its picture. */
    void addCards (int first, int last)
    {
        for (int i = first; i < last; ++i)
            view.productList.insertItem (new VEXO_ProductComponent (products[(size_t) i].get(), desktop.themes), true,
                                         -1, false, false);
    }

    /** The identifiers of the products whose pictures were asked of the backend, in order. */
    std::vector<int> requestedIds() const
    {
        std::vector<int> ids;

        for (const auto& request : backend.getRequests())
            if (request.endpoint.rfind (picturesPath, 0) == 0)
                ids.push_back (std::stoi (request.endpoint.substr (picturesPath.size())));

        return ids;
    }

    /** The identifiers of the cards that reach into the band, `from` to `to` pixels below the
        top of the list's visible area. */
    std::set<int> idsWithin (int from, int to)
    {
        view.productList.flushPendingLayout();
        const auto top = view.productList.viewport.getViewPositionY();
        std::set<int> ids;

        for (auto* item : view.productList.items)
            if (auto* card = dynamic_cast<VEXO_ProductComponent*> (item->content))
                if (item->getBottom() > top + from && item->getY() < top + to)
                    ids.insert (card->detailsPanel.product->id);

        return ids;
    }

    /** Scrolls to y and checks that the cards then on screen and half a screen below get their
        pictures before any card two screens or more away, but for those asked for already. */
    void expectShownPicturesFirstAfterScrollingTo (int y)
    {
        const auto askedBefore = requestedIds();
        view.productList.viewport.setViewPosition (0, y);

        const auto height = view.productList.viewport.getHeight();
        auto wanted = idsWithin (0, height + height / 2);
        const auto near = idsWithin (-2 * height, 3 * height);
        ASSERT_GE (wanted.size(), 6u);

        for (const auto id : askedBefore)
            wanted.erase (id);

        ASSERT_TRUE (TestSupport::pumpUntil ([&]
        {
            const auto asked = requestedIds();
            return std::all_of (wanted.begin(), wanted.end(), [&] (int id)
                                { return std::find (asked.begin(), asked.end(), id) != asked.end(); });
        }, 20000));

        // What follows the requests made before the scroll, up to the last wanted picture. Those
        // started by then but not yet at the backend may still come first.
        const auto asked = requestedIds();
        int farOnes = 0;
        size_t wantedSeen = 0;

        for (auto i = askedBefore.size(); i < asked.size() && wantedSeen < wanted.size(); ++i)
        {
            if (wanted.count (asked[i]) != 0)
                ++wantedSeen;
            else if (near.count (asked[i]) == 0)
                ++farOnes;
        }

        EXPECT_LE (farOnes, QV_DownloaderManager::maxUnfinishedDownloads) << "scrolled to " << y;
    }

    DialogTestSupport::ThemedDesktop desktop { 1024, 768 };
    std::vector<std::unique_ptr<Product>> products;
    VEXO_MainView view { desktop.themes };
};
} // namespace

//==============================================================================
// Cards built all at once, or in slices over several turns of the message loop, where the first
// cards' pictures are asked for and started before the later cards exist.

TEST_F (ProductPictureOrderTest, AllCardsBuiltAtOnceThenScrolledGetThePicturesInViewFirst)
{
    addCards (0, numCards);
    TestSupport::flushMessageThread();

    // The middle of the list, then further down.
    expectShownPicturesFirstAfterScrollingTo (6000);
    expectShownPicturesFirstAfterScrollingTo (9500);
}

TEST_F (ProductPictureOrderTest, CardsBuiltInSlicesThenScrolledGetThePicturesInViewFirst)
{
    for (int first = 0; first < numCards; first += 30)
    {
        addCards (first, juce::jmin (numCards, first + 30));
        TestSupport::flushMessageThread();
    }

    expectShownPicturesFirstAfterScrollingTo (6000);
    expectShownPicturesFirstAfterScrollingTo (9500);
}

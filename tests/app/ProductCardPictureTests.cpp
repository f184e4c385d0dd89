// The product card's picture: read and decoded off the message thread, and kept small.

#include "app/pages/VEXO_ProductComponent.h"
#include "kit/themes/QV_LookAndFeel.h"
#include "services/ProductStatus.h"
#include "tests/support/DialogTestSupport.h"
#include "tests/support/ManagerTestFixture.h"

#include <thread>

namespace
{
constexpr int shownSide = 76; // the picture's side in a card 100 high

/** A large picture: red on the left half, blue on the right. */
juce::MemoryBlock largePng (int side)
{
    juce::Image image (juce::Image::RGB, side, side, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::red);
    g.fillRect (0, 0, side / 2, side);
    g.setColour (juce::Colours::blue);
    g.fillRect (side / 2, 0, side - side / 2, side);

    juce::MemoryOutputStream out;
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    return out.getMemoryBlock();
}

class ProductCardPictureTest : public ::testing::Test
{
protected:
    /** Products 1 to count, each with its picture already in the image cache. */
    void makeCachedProducts (int count, int pictureSide)
    {
        const auto png = largePng (pictureSide);

        for (int id = 1; id <= count; ++id)
        {
            auto product = ProductRecord { id, "TST-" + juce::String (id), "Piano " + juce::String (id) }.make (false);
            product->status = ProductStatus::notInstalled;
            product->imageUrl = juce::URL(); // nothing to fetch: the cache must answer

            const auto key = VEXO_ProductComponent::DetailsPanel::imageKey (*product);
            ASSERT_TRUE (desktop.themes.imagesCacher.getFileForImage (key, "jpg").replaceWithData (png.getData(),
                                                                                                  png.getSize()));
            products.push_back (std::move (product));
        }

        // Written by hand, not by the cache's own downloads: it finds them once it lists again.
        desktop.themes.imagesCacher.forgetListing();
    }

    void makeCards()
    {
        for (auto& product : products)
        {
            cards.push_back (std::make_unique<VEXO_ProductComponent> (product.get(), desktop.themes));
            cards.back()->setBounds (0, 0, 800, 100);
            desktop.window.addAndMakeVisible (*cards.back());
        }
    }

    int numCardsWithPictures() const
    {
        return (int) std::count_if (cards.begin(), cards.end(), [] (const auto& card)
                                    { return card->detailsPanel.productIcon.getImage().isValid(); });
    }

    /** Waits, without running the message loop, until the image cache has decoded everything. */
    bool waitForDecodingWithoutMessageLoop() const
    {
        return TestSupport::waitUntil ([this] { return desktop.themes.imagesCacher.getNumDecodingsUnderWay() == 0; }, 60000);
    }

    DialogTestSupport::ThemedDesktop desktop { 1024, 768 };
    std::vector<std::unique_ptr<Product>> products;
    std::vector<std::unique_ptr<VEXO_ProductComponent>> cards;
};
} // namespace

//==============================================================================
TEST_F (ProductCardPictureTest, CachedPicturesAreDecodedOffTheMessageThreadAndReachTheirCardsThroughIt)
{
    makeCachedProducts (200, 600);
    makeCards();

    // Nothing was read while the cards were built: they show what they show for no picture.
    EXPECT_EQ (numCardsWithPictures(), 0);

    // The message thread waits here, so whatever is decoded meanwhile is decoded elsewhere, and
    // no card receives its picture but through the message loop.
    ASSERT_TRUE (waitForDecodingWithoutMessageLoop());
    EXPECT_EQ (numCardsWithPictures(), 0);

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return numCardsWithPictures() == (int) cards.size(); }));
}

TEST_F (ProductCardPictureTest, TheCardsPictureIsAtMostTwiceItsShownSize)
{
    makeCachedProducts (3, 600);
    makeCards();
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return numCardsWithPictures() == (int) cards.size(); }));

    for (const auto& card : cards)
    {
        auto& icon = card->detailsPanel.productIcon;
        ASSERT_EQ (icon.getWidth(), shownSide);
        ASSERT_EQ (icon.getHeight(), shownSide);

        const auto picture = icon.getImage();
        EXPECT_LE (picture.getWidth(), 2 * shownSide);
        EXPECT_LE (picture.getHeight(), 2 * shownSide);
        EXPECT_GE (picture.getWidth(), shownSide) << "no coarser than it is shown";

        // Still the same picture, reduced.
        EXPECT_EQ (picture.getPixelAt (picture.getWidth() / 4, picture.getHeight() / 2), juce::Colours::red);
        EXPECT_EQ (picture.getPixelAt (3 * picture.getWidth() / 4, picture.getHeight() / 2), juce::Colours::blue);
    }
}

TEST_F (ProductCardPictureTest, ACardDeletedBeforeItsPictureIsReadyGetsNothingAndAnotherCardStillDoes)
{
    makeCachedProducts (2, 1200);
    makeCards();
    cards.front().reset();

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return cards.back()->detailsPanel.productIcon.getImage().isValid(); }));
    ASSERT_TRUE (waitForDecodingWithoutMessageLoop());
    TestSupport::pumpFor (50);

    // A new card of a product whose picture another card shows gets it at once, no copy made.
    auto again = std::make_unique<VEXO_ProductComponent> (products.back().get(), desktop.themes);
    EXPECT_EQ (again->detailsPanel.productIcon.getImage().getPixelData(),
               cards.back()->detailsPanel.productIcon.getImage().getPixelData());
}

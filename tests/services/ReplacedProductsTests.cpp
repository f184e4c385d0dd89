#include "services/ReplacedProducts.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
juce::ReferenceCountedArray<Product> someProducts (int count)
{
    juce::ReferenceCountedArray<Product> products;

    for (int i = 0; i < count; ++i)
        products.add (new Product (nullptr, false));

    return products;
}
} // namespace

TEST (ReplacedProducts, TakesTheProductsOverAndLetsGoOfThemInLaterPassesOfTheLoop)
{
    ReplacedProducts replaced;
    auto first = someProducts (3);
    auto second = someProducts (2);
    const Product::Ptr watchedFirst = first[1];
    const Product::Ptr watchedSecond = second[0];

    replaced.takeOver (first);
    replaced.takeOver (second); // while the first ones still wait

    EXPECT_TRUE (first.isEmpty());
    EXPECT_TRUE (second.isEmpty());
    EXPECT_EQ (watchedFirst->getReferenceCount(), 2) << "let go of in the turn that handed them over";
    EXPECT_EQ (watchedSecond->getReferenceCount(), 2);

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return replaced.isEmpty(); }));
    EXPECT_EQ (watchedFirst->getReferenceCount(), 1);
    EXPECT_EQ (watchedSecond->getReferenceCount(), 1);
}

TEST (ReplacedProducts, LetsGoOfTheWaitingProductsAtOnceWhenAskedOrDestroyed)
{
    auto asked = someProducts (2);
    auto left = someProducts (2);
    const Product::Ptr watchedAsked = asked[0];
    const Product::Ptr watchedLeft = left[0];

    {
        ReplacedProducts replaced;
        replaced.takeOver (asked);
        replaced.releaseAllNow();
        EXPECT_TRUE (replaced.isEmpty());
        EXPECT_EQ (watchedAsked->getReferenceCount(), 1);

        replaced.takeOver (left);
        EXPECT_EQ (watchedLeft->getReferenceCount(), 2);
    }

    EXPECT_EQ (watchedLeft->getReferenceCount(), 1);
    TestSupport::flushMessageThread(); // nothing is called for the destroyed one
}

TEST (ReplacedProducts, HandsTheFreedPagesBackOnlyOnceNoMoreHaveComeForAWhile)
{
    // Right after a refresh the hand-back held the message thread (it locks the allocator's
    // areas); once the window has settled it takes a few milliseconds.
    constexpr int quietMs = 2000;
    std::atomic<int> handedBack { 0 };
    ReplacedProducts replaced ([&handedBack] { ++handedBack; }, quietMs);

    auto first = someProducts (3);
    replaced.takeOver (first);
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return replaced.isEmpty(); }));
    const auto firstGone = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (handedBack.load(), 0) << "not in the turns that let go of them";

    // More come half-way through the quiet time: the hand-back waits for them to go too, so
    // it has not come half a quiet time after the first ones' quiet time was over.
    TestSupport::pumpFor (quietMs / 2);
    auto second = someProducts (2);
    replaced.takeOver (second);
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return replaced.isEmpty(); }));
    const auto checkAt = firstGone + quietMs + quietMs / 4;
    TestSupport::pumpFor (juce::jmax (0, (int) (checkAt - juce::Time::getMillisecondCounterHiRes())));
    EXPECT_EQ (handedBack.load(), 0) << "not once the first ones had been gone for the quiet time";

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return handedBack.load() > 0; }));
    TestSupport::pumpFor (quietMs + 200);
    EXPECT_EQ (handedBack.load(), 1) << "once for both";
}

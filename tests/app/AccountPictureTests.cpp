// The account picture that the header, the account callout and the General page share: a
// user's picture shows only while that user is still the one signed in when it arrives.

#include "app/VEXO_AccountPicture.h"
#include "tests/app/AccountPictureFixture.h"

using namespace HeaderTestSupport;

namespace
{
class AccountPictureTest : public AccountPictureFixture
{
protected:
    void SetUp() override
    {
        AccountPictureFixture::SetUp();
        holdAccountPictures();
    }

    std::unique_ptr<User> makeUser (const juce::String& userName)
    {
        return std::make_unique<User> (
            User { "Lena", "Marsh", userName, userName,
                   juce::String (backend.getBaseUrl()) + "held-pictures/" + userName + ".png" });
    }
};
} // namespace

//==============================================================================
TEST_F (AccountPictureTest, APictureShowsOnlyWhenItsUserIsStillSignedInWhenItArrivesAndDecodes)
{
    enum class Meanwhile
    {
        nothing,
        signOut,
        anotherUserSignsIn
    };

    struct Case
    {
        const char* name;
        const char* userName;
        Meanwhile meanwhile;
        juce::Colour shown;
    };

    const Case cases[] {
        { "the same user still signed in", "same@example.com", Meanwhile::nothing, pictureColour },
        { "signed out", "gone@example.com", Meanwhile::signOut, genericColour },
        { "another user signed in", "first@example.com", Meanwhile::anotherUserSignsIn, genericColour },
        { "a download that does not decode", "broken@example.com", Meanwhile::nothing, genericColour },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        *pictureReleased = false;
        manager->user = makeUser (c.userName);

        QV_ImageButton button ("Account Button", {});
        VEXO_AccountPicture::show (button, themes(), *manager, manager->user.get());
        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return centreColour (button) == genericColour; }))
            << "the generic picture while the user's is on its way";

        if (c.meanwhile == Meanwhile::signOut)
            manager->user.reset();
        else if (c.meanwhile == Meanwhile::anotherUserSignsIn)
            manager->user = makeUser ("second@example.com");
        *pictureReleased = true;
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return themes().imagesCacher.containsImage (c.userName); }));
        TestSupport::flushMessageThread();
        TestSupport::pumpFor (100);

        EXPECT_EQ (centreColour (button), c.shown);
    }
}

// A cached picture of thousands of pixels a side is decoded off the message thread, reduced to
// the size of the largest place it is shown, and that one picture serves every other place at
// once; without a user the generic picture alone shows.
TEST_F (AccountPictureTest, ACachedPictureIsDecodedAwayAtItsShownSizeAndSharedAndWithoutAUserTheGenericOneShows)
{
    const auto side = VEXO_AccountPicture::pictureSide();
    ASSERT_GE (side, 100);
    cachePicture (themes(), "cached@example.com", juce::Colours::orange, 2000);
    manager->user = makeUser ("cached@example.com");

    QV_ImageButton header ("Account Button", {});
    VEXO_AccountPicture::show (header, themes(), *manager, manager->user.get());
    EXPECT_NE (centreColour (header), juce::Colours::orange) << "not decoded on the message thread";
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return centreColour (header) == juce::Colours::orange; }));
    EXPECT_EQ (header.getImage().getWidth(), side);
    EXPECT_EQ (header.getImage().getHeight(), side);

    QV_ImageButton page ("Account Image", {});
    VEXO_AccountPicture::show (page, themes(), *manager, manager->user.get());
    EXPECT_EQ (page.getImage().getPixelData(), header.getImage().getPixelData()) << "the same picture, at once";

    VEXO_AccountPicture::show (header, themes(), *manager, nullptr);
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return centreColour (header) == genericColour; }));
}

// A button deleted before its picture is decoded stops that decoding and is handed nothing.
TEST_F (AccountPictureTest, ADecodingWhoseButtonWentStopsAndHandsNothingOver)
{
    cachePicture (themes(), "large@example.com", juce::Colours::orange, 3000);
    manager->user = makeUser ("large@example.com");

    auto button = std::make_unique<QV_ImageButton> ("Account Button", juce::Image());
    VEXO_AccountPicture::show (*button, themes(), *manager, manager->user.get());
    button.reset();

    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return themes().imagesCacher.getNumDecodingsUnderWay() == 0; }));
    TestSupport::flushMessageThread();
    EXPECT_FALSE (
        themes().imagesCacher.getDecodedImage ("large@example.com", VEXO_AccountPicture::pictureSide()).isValid());
}

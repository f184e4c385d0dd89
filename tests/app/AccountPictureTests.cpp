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
        { "a download that is no picture", "broken@example.com", Meanwhile::nothing, genericColour },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        *pictureReleased = false;
        manager->user = makeUser (c.userName);

        QV_ImageButton button ("Account Button", {});
        VEXO_AccountPicture::show (button, themes(), *manager, manager->user.get());
        EXPECT_EQ (centreColour (button), genericColour) << "the generic picture while the user's is on its way";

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

TEST_F (AccountPictureTest, ACachedPictureShowsAtOnceAndWithoutAUserTheGenericOneAlone)
{
    cachePicture (themes(), "cached@example.com", juce::Colours::orange);
    const auto user = makeUser ("cached@example.com");

    QV_ImageButton button ("Account Button", {});
    VEXO_AccountPicture::show (button, themes(), *manager, user.get());
    EXPECT_EQ (centreColour (button), juce::Colours::orange);

    VEXO_AccountPicture::show (button, themes(), *manager, nullptr);
    EXPECT_EQ (centreColour (button), genericColour);
}

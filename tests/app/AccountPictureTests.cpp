// The account picture that the header, the account callout and the General page share: a
// user's picture shows only while that user is still the one signed in when it arrives.

#include "app/VEXO_AccountPicture.h"
#include "tests/app/HeaderTestSupport.h"
#include "tests/support/ManagerTestFixture.h"

#include <atomic>
#include <memory>

using namespace HeaderTestSupport;

namespace
{
const juce::Colour genericColour = juce::Colours::green;
const juce::Colour pictureColour = juce::Colours::blue;

/** A Manager on the development backend whose account pictures below /held-pictures/ are held
    until released (a name with "broken" in it is answered with bytes that are no picture),
    and the themes with the generic picture in their image cache. */
class AccountPictureTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();

        // After the local store was wiped, so the image cache folder stays.
        context = std::make_unique<ThemedContext>();
        cachePicture (themes(), "QV_AccountPlaceholder", genericColour);

        backend.setPage ("/held-pictures/",
                         [released = released] (const DevBackend::Request& request)
                         {
                             const auto png = pngOfColour (pictureColour, 16);
                             auto body = request.endpoint.find ("broken") != std::string::npos
                                             ? std::string (64, 'x')
                                             : std::string ((const char*) png.getData(), png.getSize());
                             DevBackend::Reply reply { 200, body, "image/png" };
                             reply.chunked = true; // half the picture is sent, the rest held
                             reply.stallUntil = [released] { return released->load(); };
                             return reply;
                         });
    }

    void TearDown() override
    {
        *released = true;
        context.reset();
        ManagerTest::TearDown();
    }

    QV_GraphicThemes& themes() { return context->themes; }

    std::unique_ptr<User> makeUser (const juce::String& userName)
    {
        return std::make_unique<User> (
            User { "Lena", "Marsh", userName, userName,
                   juce::String (backend.getBaseUrl()) + "held-pictures/" + userName + ".png" });
    }

    static juce::Colour centreColour (const QV_ImageButton& button)
    {
        const auto& image = button.getImage();
        return image.isValid() ? image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2) : juce::Colour();
    }

    std::unique_ptr<ThemedContext> context;
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>> (false);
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
        *released = false;
        manager->user = makeUser (c.userName);

        QV_ImageButton button ("Account Button", {});
        VEXO_AccountPicture::show (button, themes(), *manager, manager->user.get());
        EXPECT_EQ (centreColour (button), genericColour) << "the generic picture while the user's is on its way";

        if (c.meanwhile == Meanwhile::signOut)
            manager->user.reset();
        else if (c.meanwhile == Meanwhile::anotherUserSignsIn)
            manager->user = makeUser ("second@example.com");
        *released = true;
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return themes().imagesCacher.containsImage (c.userName); }));
        flushMessageThread();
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

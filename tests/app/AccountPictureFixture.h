#pragma once

#include "kit/buttons/QV_ImageButton.h"
#include "tests/app/HeaderTestSupport.h"
#include "tests/support/ManagerTestFixture.h"

#include <atomic>
#include <memory>

/** A Manager on the development backend and the themes, with a generic account picture of one
    colour in their image cache. holdAccountPictures() makes the account pictures below
    /held-pictures/ wait until released (a name with "broken" in it is answered with a PNG's
    signature followed by bytes that do not decode). */
class AccountPictureFixture : public ManagerTest
{
protected:
    static inline const juce::Colour genericColour = juce::Colours::green;
    static inline const juce::Colour pictureColour = juce::Colours::blue;

    void SetUp() override
    {
        ManagerTest::SetUp();

        // After the local store was wiped, so the image cache folder stays.
        context = std::make_unique<ThemedContext>();
        HeaderTestSupport::cachePicture (themes(), "QV_AccountPlaceholder", genericColour);
    }

    void TearDown() override
    {
        *pictureReleased = true;
        context.reset();
        ManagerTest::TearDown();
    }

    QV_GraphicThemes& themes() { return context->themes; }

    void holdAccountPictures()
    {
        backend.setPage ("/held-pictures/",
                         [released = pictureReleased] (const DevBackend::Request& request)
                         {
                             const auto png = HeaderTestSupport::pngOfColour (pictureColour, 16);
                             auto body = request.endpoint.find ("broken") != std::string::npos
                                             ? std::string ("\x89PNG\r\n\x1a\n") + std::string (64, 'x')
                                             : std::string ((const char*) png.getData(), png.getSize());
                             DevBackend::Reply reply { 200, body, "image/png" };
                             reply.chunked = true; // half the picture is sent, the rest held
                             reply.stallUntil = [released] { return released->load(); };
                             return reply;
                         });
    }

    /** The colour in the middle of the button's picture. */
    static juce::Colour centreColour (const QV_ImageButton& button)
    {
        const auto& image = button.getImage();
        return image.isValid() ? image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2) : juce::Colour();
    }

    std::unique_ptr<ThemedContext> context;
    std::shared_ptr<std::atomic<bool>> pictureReleased = std::make_shared<std::atomic<bool>> (false);
};

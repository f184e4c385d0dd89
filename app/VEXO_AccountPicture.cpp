#include "app/VEXO_AccountPicture.h"

#include "kit/images/QV_ImagesHelpers.h"

namespace
{
// The largest circle an account picture fills (the General page's, at most 100 high; the
// callout's and the header's are smaller). One size for all three places, so the picture one
// of them decoded shows in the others at once.
constexpr int largestShownSide = 100;

bool isSignedIn (const juce::WeakReference<Manager>& manager, const juce::String& userName)
{
    const auto* current = manager != nullptr ? manager->user.get() : nullptr;
    return current != nullptr && current->userName == userName;
}

/** Shows the generic picture when it is decoded already; otherwise leaves the button as it is
    and gives it the generic picture once decoded, unless the button has a picture by then. */
void showGenericPicture (QV_ImageButton& button, QV_GraphicThemes& themes)
{
    const auto generic = QV_ImagesHelpers::getPictureForView (
        themes, QV_ImagesHelpers::QV_AccountPlaceholderName, juce::URL (QV_ImagesHelpers::QV_AccountPlaceholderURL),
        "png", VEXO_AccountPicture::pictureSide(), button,
        [&button] (juce::Image arrived)
        {
            if (arrived.isValid() && ! button.getImage().isValid())
                button.setImage (arrived);
        });

    if (generic.isValid())
        button.setImage (generic);
}
} // namespace

int VEXO_AccountPicture::pictureSide()
{
    auto scale = 1.0;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        scale = juce::jmax (scale, display.scale);

    return juce::roundToInt (largestShownSide * scale *
                             juce::jmax (1.0f, juce::Desktop::getInstance().getGlobalScaleFactor()));
}

void VEXO_AccountPicture::show (QV_ImageButton& button, QV_GraphicThemes& themes, Manager& manager, const User* user)
{
    if (user == nullptr)
    {
        button.setImage ({});
        showGenericPicture (button, themes);
        return;
    }

    // The button is only handed the picture while it exists (it is the decoding's receiver).
    const auto picture = QV_ImagesHelpers::getPictureForView (
        themes, user->userName, juce::URL (user->profileImageUrl), "png", pictureSide(), button,
        [&button, signedIn = juce::WeakReference<Manager> (&manager), userName = user->userName] (juce::Image arrived)
        {
            // The generic picture stays when the picture does not decode, or when another user
            // (or nobody) is signed in by the time it is ready.
            if (arrived.isValid() && isSignedIn (signedIn, userName))
                button.setImage (arrived);
        });

    if (picture.isValid())
    {
        button.setImage (picture);
        return;
    }

    // Whatever the button showed before was not this user's.
    button.setImage ({});
    showGenericPicture (button, themes);
}

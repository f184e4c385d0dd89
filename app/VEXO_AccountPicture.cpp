#include "app/VEXO_AccountPicture.h"

#include "kit/images/QV_ImagesHelpers.h"

namespace
{
void showGenericPicture (QV_ImageButton& button, QV_GraphicThemes& themes)
{
    button.setImage (QV_ImagesHelpers::getCachedImageOrFetch (themes, QV_ImagesHelpers::QV_AccountPlaceholderName,
                                                              juce::URL (QV_ImagesHelpers::QV_AccountPlaceholderURL),
                                                              "png", button,
                                                              [&button] (juce::Image generic)
                                                              {
                                                                  if (! button.getImage().isValid())
                                                                      button.setImage (generic);
                                                              }));
}

bool isSignedIn (const juce::WeakReference<Manager>& manager, const juce::String& userName)
{
    const auto* current = manager != nullptr ? manager->user.get() : nullptr;
    return current != nullptr && current->userName == userName;
}
} // namespace

void VEXO_AccountPicture::show (QV_ImageButton& button, QV_GraphicThemes& themes, Manager& manager, const User* user)
{
    if (user == nullptr)
    {
        showGenericPicture (button, themes);
        return;
    }

    // The button is only handed the picture while it exists (it is the download's receiver).
    const auto picture = QV_ImagesHelpers::getCachedImageOrFetch (
        themes, user->userName, juce::URL (user->profileImageUrl), "png", button,
        [&button, signedIn = juce::WeakReference<Manager> (&manager), userName = user->userName] (juce::Image arrived)
        {
            // The generic picture stays when the download does not decode, or when another
            // user (or nobody) is signed in by the time it arrives.
            if (arrived.isValid() && isSignedIn (signedIn, userName))
                button.setImage (arrived);
        });

    if (picture.isValid())
        button.setImage (picture);
    else
        showGenericPicture (button, themes);
}

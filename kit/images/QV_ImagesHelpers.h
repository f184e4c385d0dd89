#pragma once

#include "kit/themes/QV_GraphicThemes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** How views get a picture from the network: from the registry's image cache when it holds
    one, otherwise downloaded into the cache first, and in both cases read and decoded off the
    message thread, at the size the view shows it.

    Only http and https addresses are downloaded; any other address (a local file included)
    gives nothing.

    Message thread only.
*/
namespace QV_ImagesHelpers
{
    /** The cache name of the generic account picture. */
    extern const juce::String QV_AccountPlaceholderName;

    /** The avatar service's generic picture: its base address (a build setting) with the
        path "avatar/" and the query "?s=200&d=mp". */
    extern const juce::String QV_AccountPlaceholderURL;

    /** The picture for a view that shows it at most maxSide pixels wide and high, without
        reading or decoding anything on the calling thread: the picture at once when the image
        cache has it decoded at that size already (another view shows it, or one showed it
        lately), otherwise a null image at once and the picture later, reduced so that neither
        side exceeds maxSide and handed to `onReady` on the message thread unless `receiver` has
        been deleted by then.
        A cached picture is decoded from its file; one that is not cached is queued into the
        cache as the name with the extension and decoded once its download has arrived (nothing
        is handed over when that download fails or the address is no web address). A file that
        is no picture is handed over as a null image.
    */
    juce::Image getPictureForView (QV_GraphicThemes& themes,
                                   juce::String name,
                                   juce::URL url,
                                   juce::String extension,
                                   int maxSide,
                                   juce::Component& receiver,
                                   std::function<void (juce::Image)> onReady);

    /** Whether the address is one that pictures are read from: http or https. */
    bool isReadableAddress (const juce::URL& url);
} // namespace QV_ImagesHelpers

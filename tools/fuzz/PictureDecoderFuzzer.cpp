// libFuzzer's entry into the one decoding path of pictures from outside: whatever the bytes,
// the decoder gives a picture within its limits or none, at a card's size and at its own.

#include "kit/images/QV_ImageDecoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    for (const auto maxSide : { 152, 0 })
    {
        const auto picture = QV_ImageDecoder::decodeData (data, size, maxSide);

        if (picture.isValid() && maxSide > 0 && juce::jmax (picture.getWidth(), picture.getHeight()) > maxSide)
            std::abort();

        if (picture.isValid() && (juce::int64) picture.getWidth() * picture.getHeight() > QV_PictureLimits::maxPixels)
            std::abort();
    }

    return 0;
}

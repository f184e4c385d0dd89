/*
 * Checks a picture's size against QV_PictureLimits and reduces its rows through QV_AreaReducer: a
 * decoder calls mayDecode first, then builds an instance, which allocates the result and one row,
 * adds each row in turn and takes getResult, which is marked like JUCE's pictures only when the
 * size was kept.
 */
#include "kit/images/QV_PictureRows.h"

namespace
{
juce::Point<int> sizeFor (int width, int height, int maxSide)
{
    return QV_AreaReducer::sizeToFit (width, height, maxSide);
}
} // namespace

bool QV_PictureRows::mayDecode (juce::int64 width, juce::int64 height, int maxSide, bool heldWhole)
{
    // The limit for rows reduced as they come is checked first, so the casts to int below stay in
    // range.
    if (! QV_PictureLimits::allows (width, height, false))
        return false;

    // A picture whose fitted size equals its own is held whole in the result, so it must fit the
    // held-whole limit as well.
    const auto keepsItsSize =
        sizeFor ((int) width, (int) height, maxSide) == juce::Point<int> ((int) width, (int) height);
    return QV_PictureLimits::allows (width, height, heldWhole || keepsItsSize);
}

QV_PictureRows::QV_PictureRows (int width, int height, int maxSide, bool withAlphaToUse)
    : QV_PictureRows (width, height, sizeFor (width, height, maxSide), withAlphaToUse, false)
{
}

QV_PictureRows::QV_PictureRows (int width, int height, juce::Point<int> newSize, bool withAlphaToUse,
                                bool reducedBefore)
    : keptItsSize (! reducedBefore && newSize == juce::Point<int> (width, height)),
      withAlpha (withAlphaToUse),
      reducer (width, height, newSize.x, newSize.y, withAlpha),
      row ((size_t) width)
{
}

juce::Image QV_PictureRows::getResult() const
{
    auto image = reducer.getResult();

    // What JUCE's loaders note on a picture they decode; a reduced one is a new picture.
    if (keptItsSize)
        image.getProperties()->set ("originalImageHadAlpha", withAlpha);

    return image;
}

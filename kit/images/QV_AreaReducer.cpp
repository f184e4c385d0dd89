/*
 * Shrinks an image by area averaging: each new pixel is the mean of the source area it covers, and
 * source pixels on its edges count by the share they overlap. makeSpans computes the weights for
 * each new column and new row once. Source rows are then fed top to bottom through addRow. Each is
 * first collapsed horizontally by sumRowAcross, then added with its row weight into the
 * accumulators of the one or two new rows it touches. When a source row completes a new row,
 * writeRow rounds that accumulator into the result, and the accumulators rotate. reduce drives
 * this for a whole image, and sizeToFit picks target sizes.
 */
#include "kit/images/QV_AreaReducer.h"

#include <cstring>

namespace
{
// The four channels of a pixel, in the order a PixelARGB keeps them, worked on at once.
using Bytes = juce::uint8 __attribute__ ((vector_size (4)));
using Whole = int __attribute__ ((vector_size (16)));
using Channels = float __attribute__ ((vector_size (16)));
constexpr int channels = 4;

using Bytes16 = juce::uint8 __attribute__ ((vector_size (16)));
using Shorts = juce::uint16 __attribute__ ((vector_size (16)));

Channels toChannels (juce::PixelARGB pixel)
{
    Bytes bytes;
    std::memcpy (&bytes, &pixel, sizeof (bytes));
    // Bytes to ints to floats, with the channel order unchanged.
    return __builtin_convertvector(__builtin_convertvector(bytes, Whole), Channels);
}

/** Four pixels' channels as float, each byte widened by interleaving it with zeros, which the
    processor does for sixteen bytes at once. */
void convertFour (const juce::PixelARGB* pixels, float* out)
{
    Bytes16 bytes;
    std::memcpy (&bytes, pixels, sizeof (bytes));
    const Bytes16 noBytes {};
    // The first eight bytes interleaved with zero bytes; read as 16-bit lanes on a little-endian
    // processor, each lane holds one byte's value.
    const Shorts low =
        (Shorts) __builtin_shufflevector (bytes, noBytes, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Shorts high =
        (Shorts) __builtin_shufflevector (bytes, noBytes, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const Shorts noShorts {};

    const Channels values[] {
        // Each 16-bit lane is widened again with zeros to 32 bits, four lanes per vector, so each
        // entry is one pixel's four channels in memory order.
        __builtin_convertvector((Whole) __builtin_shufflevector (low, noShorts, 0, 8, 1, 9, 2, 10, 3, 11), Channels),
        __builtin_convertvector((Whole) __builtin_shufflevector (low, noShorts, 4, 12, 5, 13, 6, 14, 7, 15), Channels),
        __builtin_convertvector((Whole) __builtin_shufflevector (high, noShorts, 0, 8, 1, 9, 2, 10, 3, 11), Channels),
        __builtin_convertvector((Whole) __builtin_shufflevector (high, noShorts, 4, 12, 5, 13, 6, 14, 7, 15), Channels),
    };

    std::memcpy (out, values, sizeof (values));
}

juce::PixelARGB toPixel (Channels sum)
{
    // Rounded to the nearest level; sums stay within 0 to 255 but for float error.
    const Channels lowest {}, highest { 255.0f, 255.0f, 255.0f, 255.0f };
    // Clamps each channel to the range 0 to 255.
    const auto clamped = sum < lowest ? lowest : (sum > highest ? highest : sum);
    // Adding 0.5 and truncating rounds to the nearest level: 127.6 becomes 128 and 127.4 becomes
    // 127.
    const auto bytes = __builtin_convertvector(__builtin_convertvector(clamped + 0.5f, Whole), Bytes);
    juce::PixelARGB pixel;
    std::memcpy (static_cast<void*> (&pixel), &bytes, sizeof (pixel));
    return pixel;
}

Channels load (const float* sums)
{
    Channels value;
    std::memcpy (&value, sums, sizeof (value));
    return value;
}

void store (float* sums, Channels value)
{
    std::memcpy (sums, &value, sizeof (value));
}
} // namespace

QV_AreaReducer::QV_AreaReducer (int sourceWidth, int sourceHeightToUse, int newWidthToUse, int newHeightToUse,
                                bool withAlpha)
    : sourceHeight (sourceHeightToUse),
      newWidth (newWidthToUse),
      newHeight (newHeightToUse),
      columns (makeSpans (sourceWidth, newWidth, columnWeights)),
      rows (makeSpans (sourceHeight, newHeight, rowWeights)),
      sourceRow ((size_t) (sourceWidth * channels)),
      across ((size_t) (newWidth * channels)),
      current (across.size()),
      next (across.size()),
      result (withAlpha ? juce::Image::ARGB : juce::Image::RGB, newWidth, newHeight, false)
{
    // Only shrinking is supported, and addRow relies on each source row fitting within one new
    // row's height.
    jassert (newWidth <= sourceWidth && newHeight <= sourceHeight);
}

std::vector<QV_AreaReducer::Span> QV_AreaReducer::makeSpans (int sourceLength, int newLength,
                                                             std::vector<float>& weights)
{
    // In units of 1 / (sourceLength * newLength), new pixel n covers [n * sourceLength,
    // (n + 1) * sourceLength) and source pixel i covers [i * newLength, (i + 1) * newLength):
    // whole numbers, so the shares of a new pixel add up to one without rounding at the edges.
    std::vector<Span> spans ((size_t) newLength);
    const auto whole = (float) sourceLength;

    for (int n = 0; n < newLength; ++n)
    {
        const auto start = (juce::int64) n * sourceLength;
        const auto end = start + sourceLength;
        auto& span = spans[(size_t) n];
        // For 5 source pixels into 2, new pixel 0 spans units 0 to 5 and takes sources 0, 1 and 2
        // with weights 0.4, 0.4 and 0.2. New pixel 1 spans units 5 to 10 and takes sources 2, 3
        // and 4 with weights 0.2, 0.4 and 0.4.
        span.first = (int) (start / newLength);
        // The last source pixel is the one holding unit end - 1, since unit end itself belongs to
        // the next new pixel.
        span.count = (int) ((end - 1) / newLength) - span.first + 1;
        // The weights of all spans share one vector, and each span records where its own weights
        // start.
        span.firstWeight = (int) weights.size();

        for (int i = span.first; i < span.first + span.count; ++i)
        {
            const auto covered =
                juce::jmin (end, (juce::int64) (i + 1) * newLength) - juce::jmax (start, (juce::int64) i * newLength);
            // Dividing by the source length makes each weight a share of the new pixel: 2 of 5
            // units gives 0.4.
            weights.push_back ((float) covered / whole);
        }
    }

    return spans;
}

void QV_AreaReducer::addRow (const juce::PixelARGB* row)
{
    jassert (nextSourceRow < sourceHeight);

    // Rows that arrive after the last new row is complete are ignored.
    if (currentRow >= newHeight)
        return;

    const auto sourceRow = nextSourceRow++;

    sumRowAcross (row);

    // Each source row is at most as tall as a new row, so it falls in the current new row and
    // perhaps the one after it.
    for (int newRow = currentRow; newRow < juce::jmin (currentRow + 2, newHeight); ++newRow)
    {
        const auto& span = rows[(size_t) newRow];

        if (sourceRow >= span.first && sourceRow < span.first + span.count)
            addToRowSums (newRow, rowWeights[(size_t) (span.firstWeight + sourceRow - span.first)]);
    }

    const auto& span = rows[(size_t) currentRow];

    // When this source row is the last of the current new row, that row is written out. The next
    // accumulator, which may already hold this row's share of the following new row, becomes
    // current, and a cleared one takes its place. In the 5-to-2 example, source row 2 adds 0.2 to
    // both new rows and then completes new row 0.
    if (sourceRow == span.first + span.count - 1)
    {
        writeRow (currentRow++, current);
        std::swap (current, next);
        std::fill (next.begin(), next.end(), 0.0f);
    }
}

void QV_AreaReducer::sumRowAcross (const juce::PixelARGB* row)
{
    auto* converted = sourceRow.data();

    const auto width = sourceRow.size() / channels;
    size_t x = 0;

    // Blocks of four pixels go through convertFour and the rest go one at a time: a width of 5
    // converts pixels 0 to 3 together and pixel 4 alone.
    for (; x + 4 <= width; x += 4)
        convertFour (row + x, converted + x * channels);

    for (; x < width; ++x)
        store (converted + x * channels, toChannels (row[x]));

    auto* sums = across.data();

    // Each new column is the weighted sum of its source pixels, with all four channels summed at
    // once; afterwards across holds one row at the new width.
    for (const auto& column : columns)
    {
        Channels sum {};
        const auto* weight = columnWeights.data() + column.firstWeight;
        const auto* pixel = converted + column.first * channels;

        for (int i = 0; i < column.count; ++i)
            sum += weight[i] * load (pixel + i * channels);

        store (sums, sum);
        sums += channels;
    }
}

void QV_AreaReducer::addToRowSums (int newRow, float weight)
{
    // Only the current and the next new row can receive a source row, so two accumulators suffice.
    auto& sums = newRow == currentRow ? current : next;

    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] += weight * across[i];
}

void QV_AreaReducer::writeRow (int newRow, const std::vector<float>& sums)
{
    // Write-only access to one row of the result image.
    const juce::Image::BitmapData pixels (result, 0, newRow, newWidth, 1, juce::Image::BitmapData::writeOnly);
    auto* out = pixels.getLinePointer (0);
    const auto withAlpha = result.hasAlphaChannel();

    for (int x = 0; x < newWidth; ++x, out += pixels.pixelStride)
    {
        auto sum = load (sums.data() + x * channels);

        if (withAlpha)
        {
            // A sum of premultiplied pixels never has more colour than alpha, but for float error.
            const auto alpha = sum[juce::PixelARGB::indexA];
            const Channels limit { alpha, alpha, alpha, alpha };
            // Only the colour channels can be lowered here, since the alpha lane is compared with
            // itself.
            sum = sum > limit ? limit : sum;
            const auto pixel = toPixel (sum);
            std::memcpy (out, &pixel, sizeof (pixel));
        }
        else
        {
            // Without alpha, only the three colours are written, and the pixel is stored opaque.
            const auto pixel = toPixel (sum);
            ((juce::PixelRGB*) out)->setARGB (0xff, pixel.getRed(), pixel.getGreen(), pixel.getBlue());
        }
    }
}

juce::Image QV_AreaReducer::reduce (const juce::Image& image, int newWidth, int newHeight)
{
    const auto width = image.getWidth();
    const auto height = image.getHeight();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    QV_AreaReducer reducer (width, height, newWidth, newHeight, image.hasAlphaChannel());
    std::vector<juce::PixelARGB> row ((size_t) width);

    for (int y = 0; y < height; ++y)
    {
        // ARGB lines go to addRow as they are. Lines in any other format are read pixel by pixel
        // as PixelRGB into the scratch row, stepping by the image's pixel stride.
        if (pixels.pixelFormat == juce::Image::ARGB)
        {
            reducer.addRow ((const juce::PixelARGB*) pixels.getLinePointer (y));
            continue;
        }

        const auto* rgb = pixels.getLinePointer (y);

        for (auto& pixel : row)
        {
            pixel.set (*(const juce::PixelRGB*) rgb);
            rgb += pixels.pixelStride;
        }

        reducer.addRow (row.data());
    }

    return reducer.getResult();
}

juce::Point<int> QV_AreaReducer::sizeToFit (int width, int height, int maxSide)
{
    // A maxSide of zero or less, or an image already within it, keeps the size unchanged.
    if (maxSide <= 0 || (width <= maxSide && height <= maxSide))
        return { width, height };

    // The longer side becomes maxSide: 1000 by 500 with a maximum of 200 gives a scale of 0.2 and
    // a size of 200 by 100. The clamp keeps each side at least 1, so 1000 by 1 gives 200 by 1
    // rather than 200 by 0.
    const auto scale = (double) maxSide / (double) juce::jmax (width, height);
    return { juce::jlimit (1, maxSide, juce::roundToInt (width * scale)),
             juce::jlimit (1, maxSide, juce::roundToInt (height * scale)) };
}

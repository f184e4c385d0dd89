/*
 * Draws the backend's demo pictures with JUCE and serves them as PNG through two GET page prefixes
 * registered on a DevBackend. A text key, either avatar hex digits or a product name, is hashed
 * with FNV-1a into a hue, so the same key always gets the same colour. drawPerson and
 * makeProductPng paint into an ARGB image, and toPng encodes that image. registerPages draws the
 * default-size placeholder once for its handler; every other picture is drawn anew for each
 * request, and unmatched paths answer a plain-text 404.
 */
#include "tools/devbackend/DemoImages.h"

#include "tools/devbackend/DevBackend.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>

namespace
{
// These prefixes both register the pages and are cut off request.endpoint, which for pages holds
// the whole path, such as "/avatar/ab…".
const std::string avatarPrefix = "/avatar/";
const std::string imagesPrefix = "/images/";
const std::string pngSuffix = ".png";

// FNV-1a: the same colour for the same text on every run and every platform.
std::uint32_t stableHash (const std::string& text)
{
    // These are the FNV-1a 32-bit offset basis and prime. Unsigned arithmetic wraps modulo 2^32,
    // so the result is the same on every platform.
    std::uint32_t hash = 2166136261u;

    for (const auto c : text)
        hash = (hash ^ (std::uint8_t) c) * 16777619u;

    return hash;
}

juce::Colour colourFor (const std::string& text, float saturation, float brightness)
{
    // The hash modulo 360 picks a whole-degree hue, scaled into fromHSV's 0 to 1 range. For
    // example, a hash of 725 gives 5 degrees, so the hue is 5/360.
    return juce::Colour::fromHSV ((float) (stableHash (text) % 360u) / 360.0f, saturation, brightness, 1.0f);
}

std::string toPng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

/** A head and shoulders in `figure` on `background`. */
juce::Image drawPerson (int size, juce::Colour background, juce::Colour figure)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const auto s = (float) size;

    g.fillAll (background);
    g.setColour (figure);
    // The head is a circle 0.36 of the side across, centred because 0.32 + 0.18 = 0.5. The body
    // ellipse below it runs from 0.58 to 1.22 of the side, so its lower part falls off the image
    // and leaves shoulders.
    g.fillEllipse (s * 0.32f, s * 0.16f, s * 0.36f, s * 0.36f);
    g.fillEllipse (s * 0.14f, s * 0.58f, s * 0.72f, s * 0.64f);
    return image;
}

bool isHexDigits (const std::string& text, size_t count)
{
    // The text must have exactly count characters, all hexadecimal in either case. The unsigned
    // char parameter keeps isxdigit defined for bytes above 127.
    return text.size() == count
        && std::all_of (text.begin(), text.end(), [] (unsigned char c) { return std::isxdigit (c) != 0; });
}

int avatarSize (const DevBackend::Request& request)
{
    // atoi gives 0 for a missing or non-numeric "s", which is outside 16 to 512 and so picks the
    // default, as does s=1000.
    const auto requested = std::atoi (request.param ("s").c_str());
    return requested >= 16 && requested <= 512 ? requested : DemoImages::defaultAvatarSize;
}

DevBackend::Reply png (std::string bytes)
{
    return DevBackend::Reply { 200, std::move (bytes), "image/png" };
}

DevBackend::Reply notFound()
{
    return DevBackend::Reply { 404, "Not found\n", "text/plain; charset=utf-8" };
}
} // namespace

namespace DemoImages
{
std::string makeAvatarPng (const std::string& hexDigits, int size)
{
    return toPng (drawPerson (size, colourFor (hexDigits, 0.55f, 0.85f), juce::Colours::white.withAlpha (0.9f)));
}

std::string makePlaceholderPng (int size)
{
    return toPng (drawPerson (size, juce::Colour (0xffc8ccd2), juce::Colours::white));
}

std::string makeProductPng (const std::string& name)
{
    const auto size = productImageSize;
    const auto s = (float) size;
    const auto base = colourFor (name, 0.7f, 0.8f);

    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);

    g.setGradientFill (juce::ColourGradient (base.brighter (0.4f), 0.0f, 0.0f, base.darker (0.6f), s, s, false));
    g.fillAll();

    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.drawEllipse (s * 0.25f, s * 0.25f, s * 0.5f, s * 0.5f, s * 0.06f);
    g.fillEllipse (s * 0.44f, s * 0.44f, s * 0.12f, s * 0.12f);
    return toPng (image);
}

void registerPages (DevBackend& backend)
{
    // The placeholder is drawn once here and captured by the handler, so requests at the default
    // size skip the redrawing.
    const auto placeholder = std::make_shared<const std::string> (makePlaceholderPng (defaultAvatarSize));

    backend.setPage (avatarPrefix, [placeholder] (const DevBackend::Request& request)
    {
        const auto hash = request.endpoint.substr (avatarPrefix.size());
        const auto size = avatarSize (request);

        // A bare "/avatar/" (the query is not part of the path) is the placeholder, and only a
        // non-default size draws a new one.
        if (hash.empty())
            return png (size == defaultAvatarSize ? *placeholder : makePlaceholderPng (size));

        // Any other tail, such as 31 digits or a non-hex letter, falls through to 404.
        if (isHexDigits (hash, 32))
            return png (makeAvatarPng (hash, size));

        return notFound();
    });

    backend.setPage (imagesPrefix, [] (const DevBackend::Request& request)
    {
        const auto fileName = request.endpoint.substr (imagesPrefix.size());
        // This drops the last four characters whatever they are. The min keeps a shorter name in
        // range: "a.p" gives an empty name.
        const auto name = fileName.substr (0, fileName.size() - std::min (fileName.size(), pngSuffix.size()));

        // The check refuses empty or folder-only names, a removed tail that was not ".png" (found
        // by rebuilding the file name), and any "..". Inner slashes pass, so "products/X.png"
        // draws from "products/X".
        if (name.empty() || name.back() == '/' || name + pngSuffix != fileName || name.find ("..") != std::string::npos)
            return notFound();

        return png (makeProductPng (name));
    });
}
} // namespace DemoImages

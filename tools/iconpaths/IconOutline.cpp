/*
 * Turns outline text into a path with a target extent, moves the path's bounds to the origin and
 * scales them onto that extent, then serialises the path. convert runs parseOutline, then
 * fitToExtent on its result; if either step fails, the reason is left in error and the block is
 * empty.
 */
#include "tools/iconpaths/IconOutline.h"

#include <optional>

namespace IconOutline
{
namespace
{
struct Outline
{
    juce::Path path;
    juce::Rectangle<float> extent;
};

// Relative difference allowed between the horizontal and vertical scale factors.
constexpr float maximumProportionError = 0.01f;

std::optional<Outline> parseOutline (const juce::String& text, juce::String& error)
{
    juce::StringArray lines;
    lines.addLines (text);

    juce::String pathData;
    std::optional<juce::Rectangle<float>> extent;
    bool nonZeroWinding = true;

    for (auto line : lines)
    {
        // Text after a # is dropped, so comment-only and blank lines are skipped.
        line = line.upToFirstOccurrenceOf ("#", false, false).trim();

        if (line.isEmpty())
            continue;

        auto tokens = juce::StringArray::fromTokens (line, false);

        if (tokens[0] == "extent")
        {
            // A missing token reads as an empty string with value 0, which the check below
            // refuses.
            const auto width = tokens[1].getFloatValue();
            const auto height = tokens[2].getFloatValue();

            if (tokens.size() != 3 || width <= 0.0f || height <= 0.0f)
            {
                error = "bad extent line: " + line;
                return {};
            }

            // If there are several extent lines, the last one wins.
            extent = juce::Rectangle<float> (width, height);
        }
        else if (tokens[0] == "fill")
        {
            if (tokens.size() != 2 || ! (tokens[1] == "nonzero" || tokens[1] == "evenodd"))
            {
                error = "bad fill line: " + line;
                return {};
            }

            nonZeroWinding = tokens[1] == "nonzero";
        }
        else
        {
            // Lines are joined with spaces, so one path may span several lines.
            pathData << line << ' ';
        }
    }

    if (! extent.has_value())
    {
        error = "no extent line";
        return {};
    }

    auto path = juce::Drawable::parseSVGPath (pathData);
    path.setUsingNonZeroWinding (nonZeroWinding);

    // A zero width or height would make fitToExtent divide by zero.
    if (path.getBounds().getWidth() <= 0.0f || path.getBounds().getHeight() <= 0.0f)
    {
        error = "the path data draws nothing";
        return {};
    }

    return Outline { path, *extent };
}

bool fitToExtent (Outline& outline, juce::String& error)
{
    const auto bounds = outline.path.getBounds();
    const auto scaleX = outline.extent.getWidth() / bounds.getWidth();
    const auto scaleY = outline.extent.getHeight() / bounds.getHeight();

    // Bounds of 100 x 50 fitted to 24 x 12 give scales of 0.24 and 0.24, which pass; fitted to 24
    // x 13 they give 0.24 / 0.26 ≈ 0.92, which is refused.
    if (std::abs (scaleX / scaleY - 1.0f) > maximumProportionError)
    {
        error << "the outline measures " << bounds.getWidth() << " x " << bounds.getHeight()
              << ", which does not have the proportions of the extent " << outline.extent.getWidth() << " x "
              << outline.extent.getHeight();
        return false;
    }

    // The path is translated before it is scaled, so the stored bounds run from 0,0 to the extent.
    outline.path.applyTransform (
        juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()).scaled (scaleX, scaleY));
    return true;
}

} // namespace

juce::MemoryBlock convert (const juce::String& outlineText, juce::String& error)
{
    auto outline = parseOutline (outlineText, error);

    if (! outline.has_value() || ! fitToExtent (*outline, error))
        return {};

    juce::MemoryOutputStream data;
    outline->path.writePathToStream (data);
    return data.getMemoryBlock();
}
} // namespace IconOutline

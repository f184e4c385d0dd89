// vexo-iconpaths <outline.txt> <output>
//
// Reads one icon outline and writes it in juce::Path's serialised format (writePathToStream),
// which the kit loads with juce::Path::loadPathFromData. An outline file holds:
//
//     # comments, to the end of the line
//     extent <width> <height>     the bounds the stored path must have
//     fill nonzero | evenodd      the winding rule (evenodd cuts overlapping shapes out)
//     <SVG path data>             M, L, H, V, C, S, Q, T, A, Z and their relative forms
//
// The outline may be drawn in any units: it is moved to the origin and scaled to the extent.
// Its proportions must already match the extent (within 1%), so the artwork is never
// visibly stretched; the tool fails otherwise, and the build with it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <optional>

namespace
{
struct IconOutline
{
    juce::Path path;
    juce::Rectangle<float> extent;
};

constexpr float maximumProportionError = 0.01f;

std::optional<IconOutline> parseOutline (const juce::String& text, juce::String& error)
{
    juce::StringArray lines;
    lines.addLines (text);

    juce::String pathData;
    std::optional<juce::Rectangle<float>> extent;
    bool nonZeroWinding = true;

    for (auto line : lines)
    {
        line = line.upToFirstOccurrenceOf ("#", false, false).trim();

        if (line.isEmpty())
            continue;

        auto tokens = juce::StringArray::fromTokens (line, false);

        if (tokens[0] == "extent")
        {
            const auto width = tokens[1].getFloatValue();
            const auto height = tokens[2].getFloatValue();

            if (tokens.size() != 3 || width <= 0.0f || height <= 0.0f)
            {
                error = "bad extent line: " + line;
                return {};
            }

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

    if (path.getBounds().getWidth() <= 0.0f || path.getBounds().getHeight() <= 0.0f)
    {
        error = "the path data draws nothing";
        return {};
    }

    return IconOutline { path, *extent };
}

bool fitToExtent (IconOutline& outline, juce::String& error)
{
    const auto bounds = outline.path.getBounds();
    const auto scaleX = outline.extent.getWidth() / bounds.getWidth();
    const auto scaleY = outline.extent.getHeight() / bounds.getHeight();

    if (std::abs (scaleX / scaleY - 1.0f) > maximumProportionError)
    {
        error << "the outline measures " << bounds.getWidth() << " x " << bounds.getHeight()
              << ", which does not have the proportions of the extent " << outline.extent.getWidth() << " x "
              << outline.extent.getHeight();
        return false;
    }

    outline.path.applyTransform (
        juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()).scaled (scaleX, scaleY));
    return true;
}

bool writeOutline (const IconOutline& outline, const juce::File& target)
{
    juce::MemoryOutputStream data;
    outline.path.writePathToStream (data);

    return target.getParentDirectory().createDirectory() && target.replaceWithData (data.getData(), data.getDataSize());
}

int fail (const juce::String& source, const juce::String& message)
{
    std::cerr << source << ": " << message << std::endl;
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: vexo-iconpaths <outline.txt> <output>" << std::endl;
        return 2;
    }

    const auto sourceFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto targetFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    if (! sourceFile.existsAsFile())
        return fail (sourceFile.getFullPathName(), "no such file");

    juce::String error;
    auto outline = parseOutline (sourceFile.loadFileAsString(), error);

    if (! outline.has_value() || ! fitToExtent (*outline, error))
        return fail (sourceFile.getFullPathName(), error);

    if (! writeOutline (*outline, targetFile))
        return fail (targetFile.getFullPathName(), "cannot write the path data");

    return 0;
}

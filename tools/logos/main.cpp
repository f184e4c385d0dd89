// vexo-logos <logo.svg> <output.png>
//
// Renders one logo drawing of resources/logos to a PNG of the logo size (562 by 224) on a
// transparent ground. The build target "update-logos" runs it for both logos and stores the
// results in resources/embedded, which the binary embeds; a test checks that the two never
// drift apart.

#include "tools/logos/LogoRendering.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: vexo-logos <logo.svg> <output.png>" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto sourceFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto targetFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    juce::String error;
    const auto image = LogoRendering::render (sourceFile, error);

    if (! image.isValid())
    {
        std::cerr << sourceFile.getFullPathName() << ": " << error << std::endl;
        return 1;
    }

    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (image, png) ||
        ! targetFile.getParentDirectory().createDirectory() ||
        ! targetFile.replaceWithData (png.getData(), png.getDataSize()))
    {
        std::cerr << targetFile.getFullPathName() << ": cannot write the image" << std::endl;
        return 1;
    }

    return 0;
}

// vexo-iconpaths <outline.txt> <output>
//
// Writes one icon outline (see IconOutline.h) as juce::Path data. The build target
// "update-icon-paths" runs it for every outline in resources/icons and stores the results in
// resources/embedded, which the binary embeds; a test checks that the two never drift apart.

#include "tools/iconpaths/IconOutline.h"

#include <iostream>

namespace
{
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
    const auto data = IconOutline::convert (sourceFile.loadFileAsString(), error);

    if (data.isEmpty())
        return fail (sourceFile.getFullPathName(), error);

    if (! targetFile.getParentDirectory().createDirectory() || ! targetFile.replaceWithData (data.getData(), data.getSize()))
        return fail (targetFile.getFullPathName(), "cannot write the path data");

    return 0;
}

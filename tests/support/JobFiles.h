#pragma once

#include <juce_core/juce_core.h>

/** The files a download-and-install job names after its product and its own number
    ("<id>-<job>-<name>"), found without knowing the number. */
namespace JobFiles
{
/** Those of the product named after that backend name in the folder, files and folders alike
    (hidden partial images not included). */
inline juce::Array<juce::File> allIn (const juce::File& folder, int productId, const juce::String& backendName)
{
    juce::Array<juce::File> found;

    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false,
                                                   juce::String (productId) + "-*-" + backendName))
    {
        const auto number =
            file.getFileName().fromFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("-", false, false);

        if (number.isNotEmpty() && number.containsOnly ("0123456789"))
            found.add (file);
    }

    return found;
}

/** The only such file or folder, or one that does not exist when there is none (or several). */
inline juce::File in (const juce::File& folder, int productId, const juce::String& backendName)
{
    const auto found = allIn (folder, productId, backendName);
    return found.size() == 1 ? found.getFirst()
                             : folder.getChildFile ("no single job file of " + juce::String (productId));
}
} // namespace JobFiles

#pragma once

#include <juce_core/juce_core.h>

/** The disk images of the development backend's demo products: ISO 9660 images with Rock
    Ridge (so file modes survive), which hdiutil mounts on macOS and DiskImage extracts on
    Linux. Each holds

        <image name without extension>.app/Contents/MacOS/installbuilder.sh

    a POSIX sh installer that, run with "--mode unattended", really installs the product: it
    creates "<Application_path>/Quarvel/<folder name>" with the uninstaller bundle
    "uninstall.app/Contents/MacOS/installbuilder.sh" in it, waits installDelayMs (an installer
    that takes a while) and writes
    "<product code>_version.txt" (the folder name, then "<version>-<build>") into the shared
    "Version" folder. The uninstaller removes both.
*/
namespace InstallerImage
{
struct Details
{
    juce::String productCode;   ///< Names the version file; a plain path component.
    juce::String folderName;    ///< The product's folder inside "Quarvel"; a plain path component.
    juce::String version;       ///< "2.1.0"; not empty, no control characters.
    int build = 0;              ///< Not negative.
    juce::String imageFileName; ///< "Product.dmg"; its name without extension names the bundle.
    juce::String volumeName;    ///< The name the image mounts under on macOS (its volume
                                ///< identifier, at most 32 bytes); empty: the image file
                                ///< name without extension.
    juce::int64 payloadBytes = 0; ///< The size of "<bundle>.app/Contents/Resources/payload.bin",
                                  ///< arbitrary bytes that make the image large; 0: no such file.
    int installDelayMs = 0;       ///< How long the installer waits between making the product's
                                  ///< folder and writing its version file; 0 to maxInstallDelayMs.
};

/** The longest wait an installer may be given between its first and its last file. */
constexpr int maxInstallDelayMs = 10 * 60 * 1000;

/** The largest payload an image may carry: ISO 9660 keeps a file in one extent of less than
    4 GiB. */
constexpr juce::int64 maxPayloadBytes = (juce::int64) 4095 * 1024 * 1024;

/** Writes the image into the folder as folder/<imageFileName>, replacing a file of that
    name. Fails, writing nothing, when the details are not valid. */
juce::Result make (const Details& details, const juce::File& folder);

/** Writes the image into a stream, e.g. to serve it from memory. */
juce::Result write (const Details& details, juce::OutputStream& output);

/** Checks the names and values of the details. */
juce::Result validate (const Details& details);

/** The script for one role ("install" or "uninstall") with the values of the details filled in,
    each as one single-quoted shell word. */
juce::String scriptFor (const Details& details, const juce::String& role);

/** The text as one single-quoted sh word: It's -> 'It'\''s'. */
juce::String shellQuoted (const juce::String& text);
} // namespace InstallerImage

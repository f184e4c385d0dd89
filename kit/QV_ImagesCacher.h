#pragma once

#include "kit/QV_DownloaderManager.h"

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/** The on-disk cache of pictures that come from the network (account and product pictures).

    A picture is stored as one file in the cache folder, named after the picture's name with
    an extension, and found again by its name alone, ignoring case and extension. A stamp file
    "validity.txt" makes the whole folder expire: when the folder is prepared and its stamp is
    more than 7 days away from now (either way), empty or unreadable, the folder is wiped.

    Names come from outside (the user name as typed at sign-in, a product's picture key), so
    they are turned into a legal file name first: the cached file always lies directly inside
    the cache folder. Ordinary names are used unchanged.

    Message thread only; the downloads themselves run on threads of their own.
*/
class QV_ImagesCacher final
{
public:
    QV_ImagesCacher() = default;

    /** Makes the folder the cache folder and prepares it (creates it, checks or writes the stamp). */
    void setCacheDirectory (juce::File folder);

    juce::File getCacheDirectory() const { return cacheDirectory; }

    /** Whether the folder (or a folder below it) holds a file of that name, ignoring case and extension. */
    bool containsImage (juce::String name) const;

    /** The picture of that name, looked for first among the files matching the wildcard (when
        not empty), then among all files; a null image when there is none or it cannot be read.
    */
    juce::Image getImage (juce::String name, juce::String pattern) const;

    /** Queues a download of the address into the cache as the name with the extension. Does
        nothing while there is no cache folder.
    */
    void storeImageFromURL (juce::String name, juce::String extension, juce::URL url);

    /** As above, and once the download has stored the file, runs `onStored` with it on the
        download's thread. Nothing runs when the download fails, when there is no cache folder,
        or when the cache is destroyed first.
    */
    void storeImageFromURL (juce::String name, juce::String extension, juce::URL url,
                            std::function<void (juce::File)> onStored);

    /** The file a picture of that name and extension is stored in. */
    juce::File getFileForImage (const juce::String& name, const juce::String& extension) const;

    /** The name as one plain file name: path separators and control characters become "_",
        "", "." and ".." become underscores, and a name too long for a file name is shortened
        and given a digest of the whole name. Any other name is returned unchanged.
    */
    static juce::String makeLegalFileName (const juce::String& name);

    /** Downloads waiting or running. */
    int getNumDownloadsUnderWay() const;

    static constexpr double validityDays = 7.0;

private:
    void prepareCacheDirectory();
    juce::File findImageFile (const juce::String& name, const juce::String& wildcard) const;

    juce::File cacheDirectory;
    QV_DownloaderManager downloader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_ImagesCacher)
};

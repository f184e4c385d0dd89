#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** What one download of the kit's download queue came to, as its listeners see it through
    juce::URL::DownloadTask: the target file; the answer's HTTP status (0 when no answer came)
    and its announced length (-1 when unknown) once the answer's head is in; the bytes written
    so far; and, at the end, whether it failed.

    A plain record: it holds no thread and no connection. The queue writes it only on the thread
    that is about to hand it to the listeners, with the values that call may read, so no
    other thread writes it while a listener reads it.
*/
class QV_DownloadTask final : public juce::URL::DownloadTask
{
public:
    explicit QV_DownloadTask (juce::File targetFile)
    {
        targetLocation = std::move (targetFile);
        httpCode = 0;
    }

    void setAnswer (int status, juce::int64 announcedLength)
    {
        httpCode = status;
        contentLength = announcedLength;
    }

    void setDownloaded (juce::int64 bytes) { downloaded = bytes; }

    void setEnded (juce::int64 bytes, bool failed)
    {
        downloaded = bytes;
        error = failed;
        finished = true;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_DownloadTask)
};

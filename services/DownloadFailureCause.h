#pragma once

/** Why a product's download ended without an image, as the installation queue's listeners
    hear it just before the download's end (downloadInvalid, or downloadFinished without
    success). */
enum class DownloadFailureCause
{
    /** No usable download link, or the image's address refused the request or answered with
        an HTTP status of 400 or more. Ends in downloadInvalid. */
    invalidLink,

    /** No answer within the download's stall limit: to the image's request (downloadInvalid),
        or while its body was coming (downloadFinished). */
    timedOut,

    /** The body broke off before it was whole: shorter than its announced length, or ended by
        a broken connection. Ends in downloadFinished. */
    cutShort,

    /** The image could not be written into the temporary downloads folder (a full disk, a
        folder that cannot be written). Ends in downloadFinished. */
    writeFailed,

    /** The image arrived but cannot be read whole: shorter than the image it should hold (a
        body without an announced length that broke off), or no image at all. Ends in
        downloadFinished. */
    damaged,

    /** The image arrived whole but would unpack past the bounds of the unpacking (an archive
        bomb, paths nested deeper or longer than any installer needs): it cannot be installed,
        and downloading it again gives the same image. Ends in downloadFinished. */
    pastUnpackingBounds
};

#pragma once

/** Why an installation failed, as the installation queue's listeners hear it
    (installationFailed, just before installationFinished). */
enum class InstallationFailureCause
{
    /** The image could not be attached (its volume's folder could not be written, or an entry
        would have landed outside it), it holds no installer script where one belongs, or the
        script exited with an error. */
    notInstalled,

    /** The image passed the check that it arrived whole, but unpacking it found it damaged:
        the download is what failed, and is told as a damaged one. */
    imageDamaged,

    /** Unpacking the image found it past the unpacking's bounds (see
        DownloadFailureCause::pastUnpackingBounds), and is told as such. */
    pastUnpackingBounds
};

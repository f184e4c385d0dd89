/*
 * Turns a status code, the upgraded flag and a job snapshot into a VEXO_ProductCardLook. It does
 * this with plain switches and flags and touches no component. `decide` sets each part's
 * visibility from the busy, queued and installing flags. The download caption comes from the
 * status alone. The status line's text and colour come from a fixed priority order.
 */
#include "app/pages/VEXO_ProductCardLook.h"

#include "services/ProductStatus.h"

namespace
{
using StatusLine = VEXO_ProductCardLook::StatusLine;

juce::String captionFor (int status)
{
    switch (status)
    {
        case ProductStatus::upToDate:
            return {};
        case ProductStatus::notInstalled:
            return "INSTALL";
        case ProductStatus::betaInstalled:
            return "OFFICIAL\nRELEASE";
        default:
            // Any status outside the first three cases, discontinued included, is offered as an
            // update.
            return "UPDATE";
    }
}

StatusLine line (const juce::String& text, juce::uint32 colour)
{
    return { text, juce::Colour (colour) };
}

std::optional<StatusLine> lineFor (int status, bool upgraded, const VEXO_ProductCardJob::Snapshot& job)
{
    using Look = VEXO_ProductCardLook;

    if (upgraded)
        return line ("Upgraded", Look::upToDateColour);

    if (status == ProductStatus::discontinued)
        return line ("Upgrade Available!", Look::upgradeAvailableColour);

    // A busy job shows its caption, such as "Installing...", instead of the status's own line.
    if (job.busy)
        return line (job.caption, Look::busyColour);

    switch (status)
    {
        case ProductStatus::upToDate:
            return line ("Up To Date", Look::upToDateColour);
        case ProductStatus::updateAvailable:
            return line ("Update Available", Look::updateAvailableColour);
        case ProductStatus::notInstalled:
            return line ("Ready To Install", Look::readyToInstallColour);
        case ProductStatus::betaInstalled:
            return line ("Beta", Look::betaColour);
        default:
            // An unknown status gives no line, so the card keeps the one it had.
            return std::nullopt;
    }
}
} // namespace

VEXO_ProductCardLook VEXO_ProductCardLook::decide (int status, bool upgraded, const VEXO_ProductCardJob::Snapshot& job)
{
    VEXO_ProductCardLook look;
    // The options button and the spinner swap: exactly one shows, depending on busy.
    look.optionsButton = ! job.busy;
    look.spinner = job.busy;
    look.upgradeButton = status == ProductStatus::discontinued && ! upgraded;
    look.downloadButton = ! job.busy && ProductStatus::offersInstallation (status);
    // Cancel shows while a job waits or downloads, but not while the installer or uninstaller
    // runs.
    look.cancelButton = (job.queued || job.busy) && ! job.installing;
    look.discontinuedBadge = status == ProductStatus::discontinued;
    look.downloadCaption = captionFor (status);
    look.downloadEnabled = ! job.busy;
    look.statusLine = lineFor (status, upgraded, job);
    return look;
}

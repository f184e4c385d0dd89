/*
 * Checks what is to be opened: an http or https address with a host, an existing folder, or an
 * existing file. It then passes it as a Launch to the launcher a ScopedLauncher installed, or else
 * to the system. The system is JUCE's calls on macOS and StartedOpeners elsewhere.
 */
#include "ground/platform/PlatformOpener.h"
#include "ground/platform/StartedOpeners.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace PlatformOpener
{
namespace
{
std::mutex launcherLock;
// Empty unless a ScopedLauncher exists; read and written only under launcherLock.
Launcher replacementLauncher;

#if JUCE_MAC
bool launchWithSystem (const Launch& launch)
{
    if (launch.kind == Launch::Kind::webPage)
        return juce::URL (launch.target).launchInDefaultBrowser();

    return juce::Process::openDocument (launch.target, {});
}
#else
bool launchWithSystem (const Launch& launch)
{
    return StartedOpeners::getInstance()->start (launch.target);
}
#endif

bool launch (Launch::Kind kind, const juce::String& target)
{
    Launcher launcher;

    {
        const std::lock_guard<std::mutex> guard (launcherLock);
        // Copied under the lock and called outside it, so a launcher that blocks keeps neither a
        // ScopedLauncher from ending nor another thread from opening.
        launcher = replacementLauncher;
    }

    const Launch request { kind, target };
    return launcher != nullptr ? launcher (request) : launchWithSystem (request);
}

bool hasControlCharacters (const juce::String& text)
{
    // Every character below 0x20 counts, and so does 0x7f, so an address that carries a newline or
    // a tab is refused whole.
    for (auto character : text)
        if (character < 0x20 || character == 0x7f)
            return true;

    return false;
}
} // namespace

//==============================================================================
bool isWebAddress (const juce::URL& address)
{
    const auto scheme = address.getScheme();

    return (scheme.equalsIgnoreCase ("http") || scheme.equalsIgnoreCase ("https"))
        && address.getDomain().isNotEmpty()
        && ! hasControlCharacters (address.toString (true));
}

bool openWebPage (const juce::URL& address)
{
    if (! isWebAddress (address))
        return false;

    return launch (Launch::Kind::webPage, address.toString (true));
}

bool openFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;

    return launch (Launch::Kind::folder, folder.getFullPathName());
}

bool openDocument (const juce::File& document)
{
    if (! document.existsAsFile())
        return false;

    return launch (Launch::Kind::document, document.getFullPathName());
}

//==============================================================================
ScopedLauncher::ScopedLauncher (Launcher replacement)
{
    const std::lock_guard<std::mutex> guard (launcherLock);
    // Scopes nest like a stack: each keeps the launcher it replaced and puts it back, so they have
    // to end in the reverse order of their creation.
    previous = std::exchange (replacementLauncher, std::move (replacement));
}

ScopedLauncher::~ScopedLauncher()
{
    const std::lock_guard<std::mutex> guard (launcherLock);
    replacementLauncher = std::move (previous);
}
} // namespace PlatformOpener

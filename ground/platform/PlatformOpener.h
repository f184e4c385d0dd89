#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Hands web pages, folders and documents to the system, the one way the application opens
    anything outside itself.

    On macOS this is JUCE's launcher (the browser call and the document opener). On Linux those
    JUCE calls go through a shell command string, so "xdg-open" is started here with an argument
    list instead; nothing is ever interpreted by a shell.

    Only web addresses of the http and https schemes are opened, so an address that comes from
    the backend cannot start a local file, a script or some other handler.

    Every function may be called from any thread; it returns without waiting for the opened
    program.
*/
namespace PlatformOpener
{
    /** What is to be handed to the system after the checks have passed. */
    struct Launch
    {
        enum class Kind
        {
            webPage,
            folder,
            document
        };

        Kind kind = Kind::webPage;
        juce::String target; ///< The address of a web page, or the full path of a folder or document.
    };

    /** Starts what a Launch names; returns false when it could not be started. */
    using Launcher = std::function<bool (const Launch&)>;

    /** True for an absolute http or https address with a host and without control characters. */
    bool isWebAddress (const juce::URL& address);

    /** Opens the address in the default web browser. Refuses (returns false, opens nothing)
        anything but an http or https address. */
    bool openWebPage (const juce::URL& address);

    /** Shows an existing folder in the system's file manager; refuses anything else. */
    bool openFolder (const juce::File& folder);

    /** Opens an existing file with the application the system associates with it; refuses
        anything else. */
    bool openDocument (const juce::File& document);

    //==============================================================================
    /** Replaces the launcher while it exists, so tests can see what would be opened without
        starting a browser or a file manager. The previous launcher comes back when it ends. */
    class ScopedLauncher final
    {
    public:
        explicit ScopedLauncher (Launcher replacement);
        ~ScopedLauncher();

    private:
        Launcher previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedLauncher)
    };
}

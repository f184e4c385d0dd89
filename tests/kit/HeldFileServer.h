#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

/** A loopback file server whose answers the test finishes by hand.

    Each request for "/held/<name>" is answered at once with the headers and the first byte of
    a body of `bodySize` bytes; the rest waits until the test calls complete(name) or cut(name).
    So a download stays unfinished exactly as long as the test wants, without any timing.
*/
class HeldFileServer final
{
public:
    HeldFileServer();
    ~HeldFileServer(); ///< Cuts every answer still held.

    juce::URL url (const std::string& name) const;

    /** The names requested so far, oldest first. */
    std::vector<std::string> getRequested() const;

    /** Sends the rest of the body of that name's answer (also when asked before the request). */
    void complete (const std::string& name);

    /** Closes that name's connection before the body is complete. */
    void cut (const std::string& name);

    static std::string bodyFor (const std::string& name);

    static constexpr size_t bodySize = 16;

private:
    struct State;
    std::unique_ptr<State> state;
};

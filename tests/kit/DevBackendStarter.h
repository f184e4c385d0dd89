#pragma once

#include "tools/devbackend/DevBackend.h"

#include <juce_core/juce_core.h>

/** Starts the backend on a free port and returns once its server loop answers. A backend
    stopped before its loop runs would never stop, so a short test must not race it.
*/
inline bool startDevBackendAndWait (DevBackend& backend)
{
    if (! backend.start (0))
        return false;

    const auto stream = juce::URL (juce::String (backend.getBaseUrl()) + "ready")
                            .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                    .withConnectionTimeoutMs (5000));
    backend.clearRequests();
    return stream != nullptr;
}

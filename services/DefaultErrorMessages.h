#pragma once

#include <juce_core/juce_core.h>

/** The user-facing error texts of the services. */
namespace DefaultErrorMessages
{
    /** The error text of every backend reply that did not come. */
    inline const juce::String offlineError { "You're offline. Please connect to the Internet." };
}

/*
 * Defines both theme names; themes match them ignoring case.
 */
#include "kit/themes/QV_ColourThemeIds.h"

namespace QV_ColourThemeIds
{
const juce::String bright { "Bright" };
const juce::String dark { "Dark" };
} // namespace QV_ColourThemeIds

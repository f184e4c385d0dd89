/*
 * Defines the colour-theme keys declared in the header, each string equal to its variable's name.
 * Themes store colours under these strings and views look them up by them, so changing a string's
 * text makes lookups miss colours stored under the old text; letter case does not matter, since
 * QV_ColourTheme compares ignoring case. These are globals built at dynamic initialization, so
 * static initializers in other files must not read them, because their relative order is
 * unspecified.
 */
#include "kit/themes/QV_ColourIds.h"

namespace QV_ColourIds
{
const juce::String windowBackgroundColour { "windowBackgroundColour" };
const juce::String windowOutlineColour { "windowOutlineColour" };
const juce::String textButtonBackgroundColour { "textButtonBackgroundColour" };
const juce::String textButtonTextColour { "textButtonTextColour" };
const juce::String toggleButtonOnBackgroundColour { "toggleButtonOnBackgroundColour" };
const juce::String toggleButtonOffBackgroundColour { "toggleButtonOffBackgroundColour" };
const juce::String toggleButtonOnTextColour { "toggleButtonOnTextColour" };
const juce::String toggleButtonOffTextColour { "toggleButtonOffTextColour" };
const juce::String toggleButtonOutlineColour { "toggleButtonOutlineColour" };
const juce::String hyperLinkButtonTextColour { "hyperLinkButtonTextColour" };
const juce::String textEditorBackgroundColour { "textEditorBackgroundColour" };
const juce::String textEditorOutlineColour { "textEditorOutlineColour" };
const juce::String textEditorTextColour { "textEditorTextColour" };
const juce::String textEditorEmptyTextColour { "textEditorEmptyTextColour" };
const juce::String labelMainColour { "labelMainColour" };
const juce::String labelSecondaryColour { "labelSecondaryColour" };
const juce::String labelErrorColour { "labelErrorColour" };
const juce::String calloutBoxBackgroundColour { "calloutBoxBackgroundColour" };
const juce::String calloutBoxOutlineColour { "calloutBoxOutlineColour" };
const juce::String scrollbarsThumbColour { "scrollbarsThumbColour" };
const juce::String scrollbarsBackgroundColour { "scrollbarsBackgroundColour" };
} // namespace QV_ColourIds

#pragma once

#include <juce_core/juce_core.h>

/** The keys of every colour theme. Each value equals its own name, and views ask for the
    colours of their own kind of control by these keys (compared ignoring case).
    windowBackgroundColour is the background of every view.
*/
namespace QV_ColourIds
{
    extern const juce::String windowBackgroundColour;
    extern const juce::String windowOutlineColour;
    extern const juce::String textButtonBackgroundColour;
    extern const juce::String textButtonTextColour;
    extern const juce::String toggleButtonOnBackgroundColour;
    extern const juce::String toggleButtonOffBackgroundColour;
    extern const juce::String toggleButtonOnTextColour;
    extern const juce::String toggleButtonOffTextColour;
    extern const juce::String toggleButtonOutlineColour;
    extern const juce::String hyperLinkButtonTextColour;
    extern const juce::String textEditorBackgroundColour;
    extern const juce::String textEditorOutlineColour;
    extern const juce::String textEditorTextColour;
    extern const juce::String textEditorEmptyTextColour;
    extern const juce::String labelMainColour;
    extern const juce::String labelSecondaryColour;
    extern const juce::String labelErrorColour;
    extern const juce::String calloutBoxBackgroundColour;
    extern const juce::String calloutBoxOutlineColour;
    extern const juce::String scrollbarsThumbColour;
    extern const juce::String scrollbarsBackgroundColour;
}

#pragma once

#include <juce_core/juce_core.h>

/** The one way views and controllers change pages. The composition root implements it and
    defines the page names and what their arguments mean.
*/
class QV_NavigationInstructions
{
public:
    virtual ~QV_NavigationInstructions() = default;

    virtual void showPage (const juce::String& pageName, const juce::StringArray& pageArguments) = 0;
};

#pragma once

#include "kit/lists/QV_NavigationInstructions.h"

#include <juce_events/juce_events.h>

#include <functional>

/** Writes down every page asked for, as "page" or "page|argument|argument...", notes whether
    every request came on the message thread, and then runs an optional action. */
struct NavigationRecorder final : public QV_NavigationInstructions
{
    void showPage (const juce::String& page, const juce::StringArray& arguments) override
    {
        pages.add (page + (arguments.isEmpty() ? juce::String() : "|" + arguments.joinIntoString ("|")));
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();

        if (onShow)
            onShow (page);
    }

    juce::StringArray pages;
    bool onMessageThread = true;
    std::function<void (const juce::String&)> onShow;
};

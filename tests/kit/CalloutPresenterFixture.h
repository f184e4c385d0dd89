#pragma once

#include "kit/dialogs/QV_CalloutPresenter.h"
#include "tests/support/DialogTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace DialogTestSupport
{
/** Writes its name and the notification into a shared log. */
struct RecordingCalloutListener final : public QV_CalloutPresenter::Listener
{
    RecordingCalloutListener (juce::String nameToUse, juce::StringArray& logToUse)
        : name (std::move (nameToUse)), log (logToUse)
    {
    }

    void calloutBoxShown() override { log.add (name + " shown"); }
    void calloutBoxHidden() override { log.add (name + " hidden"); }

    juce::String name;
    juce::StringArray& log;
};

/** A 1024 by 768 window with the application's look-and-feel, a presenter over it and one
    listener. The presenter goes before the window. */
class CalloutPresenterTest : public ::testing::Test
{
protected:
    CalloutPresenterTest() { presenter.addListener (&listener); }
    ~CalloutPresenterTest() override { presenter.removeListener (&listener); }

    /** Lets the posted notifications arrive (and a little more, to catch any extra one). */
    void deliverNotifications() { TestSupport::pumpFor (30); }

    /** The area of a component in the window's coordinates. */
    juce::Rectangle<int> inWindow (const juce::Component& component) const
    {
        return desktop.window.getLocalArea (&component, component.getLocalBounds());
    }

    bool layerIsShown() const { return presenter.getTransparentLayer().getParentComponent() == &desktop.window; }

    ThemedDesktop desktop { 1024, 768 };
    ListPanelTestSupport::MouseDriver mouse { desktop.window };
    QV_CalloutPresenter presenter { desktop.window };
    juce::StringArray log;
    RecordingCalloutListener listener { "listener", log };
};
} // namespace DialogTestSupport

#pragma once

#include "kit/dialogs/QV_WaitingMessageBox.h"
#include "kit/themes/QV_GraphicThemes.h"
#include "kit/themes/VEXO_LookAndFeel.h"

#include <functional>

/** The window's content while another copy of the application still runs and could not be
    asked to come forward (it is ending, or does not answer): the waiting box says so, and the
    full window opens as soon as that copy has gone. Whether it has gone is asked every tenth
    of a second, without waiting; the answer "yes" is acted on once.

    Message thread.
*/
class EarlierCopyWait final : public juce::Component, private juce::Timer
{
public:
    /** `hasGone` is asked until it says true, then `openFully` is called (it may delete this). */
    EarlierCopyWait (std::function<bool()> hasGone, std::function<void()> openFully);
    ~EarlierCopyWait() override;

    void resized() override;

    static constexpr const char* title = "Please Wait";
    static constexpr const char* message =
        "Another copy of Quarvel Dozezudo Vovizi is still running. This window opens as soon as it has ended.";

    static constexpr int checkEveryMs = 100;

private:
    void timerCallback() override;

    std::function<bool()> earlierCopyHasGone;
    std::function<void()> openTheWindowFully;

    QV_GraphicThemes themes;
    VEXO_LookAndFeel lookAndFeel { themes };
    QV_WaitingMessageBox box { title, message, themes };

    JUCE_DECLARE_NON_COPYABLE (EarlierCopyWait)
};

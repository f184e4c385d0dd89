#pragma once

#include "kit/themes/QV_Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The product card's pill-shaped install button, which can also show a waiting,
    downloading or installing state with a progress bar.

    A click only notifies the listeners and onClick; the owner sets the toggle state. Under
    the kit's look-and-feel it is drawn in the toggle-button colours of its state, like
    QV_ToggleButton, with the progress bar in the caption colour; it does not fade when
    disabled.
*/
class QV_DownloadButton : public juce::ToggleButton,
                          private juce::AsyncUpdater
{
public:
    enum State
    {
        idle = 0,
        waiting = 1,
        downloading = 2,
        installing = 3
    };

    /** Bold 16, idle, no progress; clicking does not toggle the state. */
    QV_DownloadButton (juce::String text, juce::String componentName);
    ~QV_DownloadButton() override;

    /** Changes the state; the button is then enabled, asynchronously, only when idle. */
    void setDownloadState (int newState);
    int getDownloadState() const noexcept { return state; }

    /** The share of the download done, 0 to 1; a negative value shows no bar. Repaints. */
    void setProgress (float newProgress);
    float getProgress() const noexcept { return progress; }

    /** The caption font, before the look-and-feel's zoom. Repaints. */
    void setFont (juce::Font newFont);
    const juce::Font& getFont() const noexcept { return font; }

    /** The text shown for the state and progress: the button text while idle, "WAITING",
        "DOWNLOADING" (or the percentage done, such as "42%"), "INSTALLING". */
    juce::String getDisplayedText() const;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void handleAsyncUpdate() override;

    juce::Font font;
    float progress = -1.0f;
    int state = idle;
    juce::DropShadow shadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_DownloadButton)
};

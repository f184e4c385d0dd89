// The baseline of the start-up benchmark: the barest JUCE window program, built in the same
// tree and linking the same library as the application. It opens one 1024 by 768 window with a
// native title bar, filled with one colour, and does nothing else.

#include <juce_gui_basics/juce_gui_basics.h>

class BareWindowApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Bare Window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow> ("Bare Window", juce::Colour (0xff1fbdd2),
                                                         juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->centreWithSize (1024, 768);
        window->setVisible (true);
    }

    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};

START_JUCE_APPLICATION (BareWindowApplication)

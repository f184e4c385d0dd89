#pragma once

#include "tests/blackbox/ProgramHarness.h"

#include "app/pages/VEXO_OfflinePage.h"
#include "app/VEXO_Logos.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "kit/views/QV_LoginView.h"
#include "kit/views/QV_SplashScreenView.h"

#include <memory>
#include <vector>

/** What a full-window page of the application looks like in a window of a given size, so a
    test of the built program can tell from a screenshot of the real window which page shows.

    The page is rendered in this process with the application's look-and-feel and bright
    theme. Of a grid of its pixels only those that differ from the page's background are kept
    (logo, fields, buttons): another page, mostly background too, differs there.
*/
class PageSnapshot
{
public:
    static PageSnapshot loginPage (juce::Rectangle<int> window)
    {
        return render (window,
                       [] (QV_GraphicThemes& themes)
                       {
                           auto view = std::make_unique<QV_LoginView> (themes);
                           view->setLogo (VEXO_Logos::bright());
                           return view;
                       });
    }

    /** The splash page with this title, as the window shows it while it checks the connection
        or loads the user. */
    static PageSnapshot splashPage (juce::Rectangle<int> window, const juce::String& title)
    {
        return render (window,
                       [title] (QV_GraphicThemes& themes)
                       {
                           auto view = std::make_unique<QV_SplashScreenView> (themes);
                           view->setLogo (VEXO_Logos::bright());
                           view->setTitle (
                               { QV_FormattedText::largeText (title, juce::Colours::black, QV_Fonts::Style (0)) });
                           return view;
                       });
    }

    static PageSnapshot offlinePage (juce::Rectangle<int> window)
    {
        return render (window, [] (QV_GraphicThemes& themes) { return std::make_unique<VEXO_OfflinePage> (themes); });
    }

    /** Whether the window shows the page: of the kept pixels, at least 4 in 5 have the page's
        colour (a few may differ where text is drawn or a field holds what was typed). */
    bool isShownIn (unsigned long window) const
    {
        const auto screen = ProgramHarness::Windows::screenshot (window);

        if (screen.getBounds() != size || samples.empty())
            return false;

        int matching = 0;

        for (const auto& [position, colour] : samples)
            matching += similar (screen.getPixelAt (position.x, position.y), colour) ? 1 : 0;

        return matching * 5 >= (int) samples.size() * 4;
    }

    /** Waits until the window shows the page; whether it did within the time-out. */
    bool waitUntilShownIn (unsigned long window, int timeoutMs) const
    {
        return ProgramHarness::waitFor ([&] { return isShownIn (window); }, timeoutMs);
    }

    /** The number of pixels compared. */
    size_t getNumSamples() const { return samples.size(); }

private:
    template <typename MakePage>
    static PageSnapshot render (juce::Rectangle<int> window, MakePage makePage)
    {
        QV_GraphicThemes themes;
        VEXO_LookAndFeel lookAndFeel { themes };
        auto page = makePage (themes);
        page->setLookAndFeel (&lookAndFeel);
        page->setBounds (window.withZeroOrigin());

        const auto image = page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f);
        page->setLookAndFeel (nullptr);

        PageSnapshot snapshot;
        snapshot.size = window.withZeroOrigin();
        const auto background = image.getPixelAt (2, 2);

        for (int y = 4; y < image.getHeight() - 4; y += 6)
            for (int x = 4; x < image.getWidth() - 4; x += 6)
                if (const auto colour = image.getPixelAt (x, y); ! similar (colour, background))
                    snapshot.samples.emplace_back (juce::Point<int> { x, y }, colour);

        return snapshot;
    }

    static bool similar (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                   std::abs (a.getBlue() - b.getBlue()) <
               24;
    }

    juce::Rectangle<int> size;
    std::vector<std::pair<juce::Point<int>, juce::Colour>> samples;
};

/** Where the offline page puts its "Retry" button in a window of a given size, from the
    page's own layout. */
inline juce::Point<int> retryButtonCentre (juce::Rectangle<int> window)
{
    QV_GraphicThemes themes;
    VEXO_OfflinePage page { themes };
    page.setBounds (window.withZeroOrigin());
    return page.retryButton.getBounds().getCentre();
}

#pragma once

// Whether a window shows a given waiting box, compared with the box as the kit draws it.

#include "kit/dialogs/QV_WaitingMessageBox.h"
#include "kit/themes/VEXO_LookAndFeel.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

/** Finds a waiting box with this title and message in a screenshot of the window: the
    share of the box's drawn text (its title and message, not its spinner) that the
    screenshot shows in the same place, at the best place near the window's middle. */
class WaitingBoxMatch
{
public:
    WaitingBoxMatch (const juce::String& title, const juce::String& message)
    {
        QV_GraphicThemes themes;
        VEXO_LookAndFeel lookAndFeel (themes);
        QV_WaitingMessageBox box (title, message, themes);
        box.setLookAndFeel (&lookAndFeel);
        const auto drawn = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
        box.setLookAndFeel (nullptr);

        size = drawn.getBounds();
        const auto background = drawn.getPixelAt (4, 4);

        // The text lies above the spinner's row.
        for (int y = 0; y < size.getHeight() - 72; ++y)
            for (int x = 0; x < size.getWidth(); ++x)
                if (distance (drawn.getPixelAt (x, y), background) > 96)
                    ink.push_back ({ { x, y }, drawn.getPixelAt (x, y) });
    }

    double shareIn (const juce::Image& shot) const
    {
        if (shot.isNull() || ink.empty())
            return 0.0;

        const juce::Image::BitmapData pixels (shot, juce::Image::BitmapData::readOnly);
        const auto centred = (shot.getBounds().getCentre() - size.getCentre());
        const auto sparse = std::max<size_t> (1, ink.size() / 200);
        juce::Point<int> best;
        double bestShare = -1.0;

        for (int dy = -searchRadius; dy <= searchRadius; ++dy)
            for (int dx = -searchRadius; dx <= searchRadius; ++dx)
                if (const auto share = shareAt (pixels, centred + juce::Point<int> (dx, dy), sparse); share > bestShare)
                {
                    bestShare = share;
                    best = centred + juce::Point<int> (dx, dy);
                }

        return shareAt (pixels, best, 1);
    }

private:
    static int distance (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
               std::abs (a.getBlue() - b.getBlue());
    }

    double shareAt (const juce::Image::BitmapData& pixels, juce::Point<int> origin, size_t step) const
    {
        int same = 0, all = 0;

        for (size_t i = 0; i < ink.size(); i += step, ++all)
        {
            const auto at = origin + ink[i].first;

            if (at.x >= 0 && at.y >= 0 && at.x < pixels.width && at.y < pixels.height &&
                distance (pixels.getPixelColour (at.x, at.y), ink[i].second) <= 48)
                ++same;
        }

        return all > 0 ? (double) same / all : 0.0;
    }

    static constexpr int searchRadius = 40;
    juce::Rectangle<int> size;
    std::vector<std::pair<juce::Point<int>, juce::Colour>> ink;
};

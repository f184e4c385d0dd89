/*
 * Pure integer geometry with no state, used by QV_MessageBoxBase to place its parts.
 */
#include "kit/dialogs/QV_MessageBoxLayout.h"

namespace QV_MessageBoxLayout
{
namespace
{
    constexpr int margin = 16;
    constexpr int titleHeight = 25;
    constexpr int gapBelowTitle = 16;
    constexpr int gapBelowMessage = 16;
    constexpr int bottomRowHeight = 40;
} // namespace

Areas compute (int boxWidth, int boxHeight)
{
    // At the default 500 by 300: title (16, 16, 468, 25), bottom row (16, 244, 468, 40), message
    // (16, 57, 468, 171).
    auto remaining = juce::Rectangle<int> (margin, margin, juce::jmax (0, boxWidth - 2 * margin),
                                           juce::jmax (0, boxHeight - 2 * margin));
    Areas areas;
    areas.title = remaining.removeFromTop (titleHeight);
    remaining.removeFromTop (gapBelowTitle);
    areas.bottomRow = remaining.removeFromBottom (bottomRowHeight);
    areas.message = remaining.withHeight (juce::jmax (0, remaining.getHeight() - gapBelowMessage));
    return areas;
}

juce::Rectangle<int> centredControl (juce::Rectangle<int> cell)
{
    // The halves are truncated: a 234-wide cell gives an offset of 27, and a cell narrower than
    // 180 gives a negative one.
    return { cell.getX() + (cell.getWidth() - controlWidth) / 2, cell.getY() + (cell.getHeight() - controlHeight) / 2,
             controlWidth, controlHeight };
}
} // namespace QV_MessageBoxLayout

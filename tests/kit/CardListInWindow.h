#pragma once

#include "tests/support/ListPanelTestSupport.h"

/** A vertical list of cards of one height, 300 x 300 at the top left of a square window on
    the desktop and laid out, and a mouse driver for the window. Held as a fixture's base, so
    that the list outlives the listeners and handlers the fixture attaches to it. */
struct CardListInWindow
{
    /** The cards are named as given. */
    CardListInWindow (int windowSide, int cardHeight, const juce::StringArray& cardNames)
        : CardListInWindow (windowSide, cardHeight)
    {
        ListPanelTestSupport::addCards (list, cardNames);
        list.flushPendingLayout();
    }

    /** The cards are named "0", "1", ... */
    CardListInWindow (int windowSide, int cardHeight, int numCards) : CardListInWindow (windowSide, cardHeight)
    {
        ListPanelTestSupport::addCards (list, numCards);
        list.flushPendingLayout();
    }


    ListPanelTestSupport::DesktopWindow window;
    ListPanelTestSupport::MouseDriver mouse { window };
    QV_ListPanel list;

private:
    CardListInWindow (int windowSide, int cardHeight)
        : window (windowSide, windowSide),
          list (QV_ListPanel::flexList (juce::FlexBox::Direction::column, cardHeight, 0.0f),
                QV_ListPanel::Axis::vertical)
    {
        window.addAndMakeVisible (list);
        list.setBounds (0, 0, 300, 300);
    }
};

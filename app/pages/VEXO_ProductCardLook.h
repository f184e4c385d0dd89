#pragma once

#include "app/pages/VEXO_ProductCardJob.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** What a product card shows, decided from its product's status, its upgraded flag and a
    snapshot of its job alone: which parts show, the download button's caption and enabled
    state, and the status line with its colour. Nothing here touches a component, so the
    whole table can be checked without one.
*/
struct VEXO_ProductCardLook final
{
    //==============================================================================
    static constexpr juce::uint32 upToDateColour = 0xff5abb21;
    static constexpr juce::uint32 updateAvailableColour = 0xfffc0d1b;
    static constexpr juce::uint32 readyToInstallColour = 0xffeaac3b;
    static constexpr juce::uint32 upgradeAvailableColour = 0xfffa7222;
    static constexpr juce::uint32 betaColour = 0xff0000ff;
    static constexpr juce::uint32 busyColour = 0xffeaac3b;

    struct StatusLine
    {
        juce::String text;
        juce::Colour colour;

        bool operator== (const StatusLine& other) const { return text == other.text && colour == other.colour; }
    };

    //==============================================================================
    bool optionsButton = false;
    bool spinner = false;
    bool upgradeButton = false;
    bool downloadButton = false;
    bool cancelButton = false;
    bool discontinuedBadge = false;

    juce::String downloadCaption;
    bool downloadEnabled = true; ///< the button's toggle state is the opposite

    /** None for a status outside the table: the card keeps the line it shows. */
    std::optional<StatusLine> statusLine;

    //==============================================================================
    /** The upgraded and discontinued lines win over a running job, whose line is the caption
        of the event that started it; an idle card follows its status. */
    static VEXO_ProductCardLook decide (int status, bool upgraded, const VEXO_ProductCardJob::Snapshot& job);
};

#pragma once

#include "kit/base/QV_Component.h"
#include "kit/images/QV_RectangleComponent.h"
#include "kit/lists/QV_TouchEventBroadcaster.h"

/** The container that fills the application window: a header strip at the top, an optional
    footer strip at the bottom, the current page in between, and a side panel that slides in
    from the right over a dimming overlay.

    The frame owns none of the components in its slots; they must outlive their time there.
    A mouse release on the overlay closes the side panel. The frame paints no background.

    Message thread only.
*/
class QV_PageFrame final : public QV_Component,
                           private juce::Timer,
                           private QV_TouchEventBroadcaster::Listener
{
public:
    /** Hears the side panel being closed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Posted by every hideSidePanel, heard after the current message, while the panel
            is still sliding out. */
        virtual void sidePanelClosed() = 0;
    };

    explicit QV_PageFrame (QV_GraphicThemes& themes);
    ~QV_PageFrame() override;

    //==============================================================================
    /** Each replaces its slot: the previous component leaves the frame's children (it is not
        deleted), then the new one, which may be null, is shown. */
    void setHeader (juce::Component* newHeader);
    void setFooter (juce::Component* newFooter);
    void setSidePanel (juce::Component* newSidePanel);

    /** Replaces the page in the middle; in full-page mode the header and footer are hidden
        and the page fills the frame. */
    void setContent (juce::Component* newContent, bool isFullPage);

    /** Replaces the page in the middle, keeping the full-page mode. */
    void setMainContent (juce::Component* newContent);

    /** Switches the full-page mode, keeping the page in the middle. */
    void setFullPage (bool isFullPage);

    juce::Component* getHeader() const noexcept { return header; }
    juce::Component* getFooter() const noexcept { return footer; }
    juce::Component* getMainContent() const noexcept { return content; }
    juce::Component* getSidePanel() const noexcept { return sidePanel; }
    bool isFullPage() const noexcept { return fullPage; }

    //==============================================================================
    /** Slides the side panel in, in 8 steps of 40 ms, hiding the rest of the frame from
        accessibility clients; the panel takes the keyboard focus when fully shown. */
    void showSidePanel();

    /** Slides the side panel out in 8 steps of 40 ms, gives the page the keyboard focus back
        and posts sidePanelClosed to the listeners, also when the panel is already hidden. */
    void hideSidePanel();

    /** 0 while the panel is hidden, 1 while fully shown; above 0 means at least partly shown. */
    float getSidePanelPosition() const noexcept { return sidePanelPosition; }

    /** Adds the listener unless it is already there. */
    void addListener (Listener* listener);

    void removeListener (Listener* listener);

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void updateVisualState() override;

    static constexpr int maxStripHeight = 80;
    static constexpr int sidePanelWidth = 500;
    static constexpr int slideStepMs = 40;

private:
    void replaceSlot (juce::Component*& slot, juce::Component* newComponent);
    void showAsChild (juce::Component& component);
    bool isChild (const juce::Component* component) const;
    void slideTowards (float target);
    void postSidePanelClosed();

    void timerCallback() override;
    void touchUp (const juce::MouseEvent& event) override;

    juce::Component* header = nullptr;
    juce::Component* footer = nullptr;
    juce::Component* content = nullptr;
    juce::Component* sidePanel = nullptr;

    float sidePanelPosition = 0.0f;
    float targetPosition = 0.0f;
    int stepsLeft = 0;
    float stepDelta = 0.0f;
    int numSteps = 8;

    QV_RectangleComponent overlay { juce::Colour (0x66000000) };
    QV_TouchEventBroadcaster touchBroadcaster { overlay };
    bool fullPage = false;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_PageFrame)
};

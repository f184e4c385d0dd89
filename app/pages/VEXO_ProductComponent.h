#pragma once

#include "kit/base/QV_ChildComponents.h"
#include "app/pages/VEXO_ProductCardLook.h"
#include "kit/base/QV_Component.h"
#include "kit/buttons/QV_DownloadButton.h"
#include "kit/buttons/QV_IconButton.h"
#include "kit/buttons/QV_ToggleButton.h"
#include "kit/images/QV_IconComponent.h"
#include "kit/images/QV_ImageComponent.h"
#include "kit/text/QV_FormattedText.h"
#include "kit/text/QV_Label.h"
#include "services/ProductsInstallerManager.h"

#include <functional>
#include <optional>

class Product;

/** The card of one product on the products page: picture, name and version, short
    description, a status line with a coloured dot, the progress of a running download, the
    "DISCONTINUED" and "FREE" badges, the action buttons and a spinner.

    The card holds no behaviour of its own beyond following its product: the products page
    controller gives its buttons their actions and its onDestroy hook, registers it with the
    installation queue and as a change listener of its product.

    Threads
    -------
    The installation queue calls the event handlers on the thread that raises each event (the
    message thread, a job's thread, a download's thread or an uninstall thread). A handler
    only records the event in the card's job state (VEXO_ProductCardJob, which the details
    panel's progress shares), starts or stops the spinner, and posts updates; every visible
    change, the download button's enabled and toggle states included, is made on the message
    thread by the posted updates, which take a snapshot of the job state and let
    VEXO_ProductCardLook decide what shows. No handler ever waits for another thread, so the
    card's removal from the queue, which waits for handlers running on other threads, cannot
    wait for ever (see ListenerRemovalWaitsForCalls); onDestroy removes it first thing in the
    destructor, so no handler runs on a destroyed card. The destructor also leaves the
    product's change listeners, and the percentage update posted to the message thread holds
    the details panel only weakly.

    The events carry the job's product, which a refresh may have replaced by the one this card
    shows; the card takes every event of a product with its product's identifier.

    Double clicks
    -------------
    The download button and CANCEL take turns in one place, so the second click of a double
    click on INSTALL would land on the CANCEL it has just become and undo it. A mouse click on
    either is ignored when its press is the second (or a later) one of the user's own double
    click on that place: the framework counts it as a repeated click and the press before it,
    less than the system's double-click interval (juce::MouseEvent::getDoubleClickTimeout())
    earlier, landed on that place too. Any other click is taken, a first click just after the
    button changed by itself (a job ended, failed or was cancelled) among them; a click from
    the keyboard or from code always is.

    Build, lay out and destroy the card on the message thread (or under the message-manager
    lock); the product must outlive it (the page rebuilds its cards when the catalogue is
    replaced).
*/
class VEXO_ProductComponent final : public QV_Component,
                                    public juce::ChangeListener,
                                    private juce::AsyncUpdater,
                                    public ProductsInstallerManager::Listener,
                                    public ListenerRemovalWaitsForCalls
{
public:
    //==============================================================================
    /** The text column: picture, name and version, description, status line, percentage. */
    class DetailsPanel final : public QV_Component, private juce::AsyncUpdater
    {
    public:
        /** The job state is the card's; the panel records its progress there and draws from it. */
        DetailsPanel (Product* product, QV_GraphicThemes& themes, VEXO_ProductCardJob& job);
        ~DetailsPanel() override;

        /** Any thread: the waiting state, the download state and its fraction (0 to 1). */
        void setUpdatingFlag (bool updating, float progress, bool waiting);

        /** Any thread: the installing state and its fraction (-1 for none). */
        void setInstallingFlag (bool installing, float progress);

        /** Any thread: rebuilds the texts and children on the message thread. */
        void postUpdate() { triggerAsyncUpdate(); }

        /** Runs a rebuild still waiting to be run, now. Lets whoever builds many cards in one
            go pay for their texts there, rather than in a burst of posted updates after it. */
        void updateNowIfPending() { handleUpdateNowIfNeeded(); }

        void updateVisualState() override;
        void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        //==============================================================================
        Product* const product;
        QV_ImageComponent productIcon { "Product Icon" };
        QV_FormattedText productName;
        QV_FormattedText productDescription;
        QV_FormattedText productStatus;
        QV_FormattedText progression;

        // Message thread only.
        juce::Colour textColour;
        juce::Rectangle<int> statusDotArea;
        juce::Colour statusColour { juce::Colours::black };
        juce::Rectangle<int> progressBarArea;
        juce::String statusText;
        juce::String pictureName; // the image key its picture was asked for under, if any

        /** The image key of the product's picture in the image cache: identifier, "_" and the
            version without its dots. */
        static juce::String imageKey (const Product& product);

    private:
        void handleAsyncUpdate() override;
        void showPercentage();

        /** Any thread: a flag that changed rebuilds the panel on the message thread; a fraction
            alone that changed is shown there by showFraction, while the panel exists. */
        void showProgressChange (bool flagChanged, bool fractionChanged, void (*showFraction) (DetailsPanel&));

        VEXO_ProductCardJob& job;
        juce::Component::SafePointer<DetailsPanel> self { this }; // copied by other threads

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetailsPanel)
    };

    //==============================================================================
    /** A badge: a white caption on a coloured tag with a pointed right end. */
    class ExtraLabel final : public QV_Component
    {
    public:
        ExtraLabel (juce::String text, juce::Colour colour, QV_GraphicThemes& themes);
        ~ExtraLabel() override;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void updateVisualState() override;

        /** The width of the tag for the caption: 10 per character not counting "I", at least 40. */
        int getTagWidth() const;

        QV_Label label;
        juce::Colour tagColour;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExtraLabel)
    };

    //==============================================================================
    static constexpr juce::uint32 discontinuedColour = 0xffb83f39;
    static constexpr juce::uint32 freeColour = 0xff68196e;
    static constexpr juce::uint32 upToDateColour = VEXO_ProductCardLook::upToDateColour;
    static constexpr juce::uint32 updateAvailableColour = VEXO_ProductCardLook::updateAvailableColour;
    static constexpr juce::uint32 readyToInstallColour = VEXO_ProductCardLook::readyToInstallColour;
    static constexpr juce::uint32 upgradeAvailableColour = VEXO_ProductCardLook::upgradeAvailableColour;
    static constexpr juce::uint32 betaColour = VEXO_ProductCardLook::betaColour;
    static constexpr juce::uint32 busyColour = VEXO_ProductCardLook::busyColour;

    //==============================================================================
    /** The product must not be null. The caller gives the size. */
    VEXO_ProductComponent (Product* product, QV_GraphicThemes& themes);

    /** Calls onDestroy, leaves the product's change listeners, then destroys the children. */
    ~VEXO_ProductComponent() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Message thread: children, captions, status line, badges and colours from the product's
        status and the job state. */
    void updateVisualState() override;

    /** Posts the card's update when the source is its product. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    void downloadAddedToQueue (Product*) override;
    void downloadInvalid (Product*) override;
    void downloadCanceled (Product*) override;
    void downloadStarted (Product*) override;
    void downloadFinished (Product*, bool, int) override;
    void downloadProgress (Product*, float, int) override;
    void installationStarted (Product*) override;
    void installationFinished (Product*) override;
    void uninstallationStarted (Product*) override;
    void uninstallationFinished (Product*) override;

    /** Takes up the job of the card's product that the queue runs already (a card rebuilt by a
        refresh during a job): the card shows it as if it had heard its events. Call it after
        registering the card with the queue, on the message thread. */
    void takeUpRunningJob (const ProductsInstallerManager& queue);

    //==============================================================================
    /** The status line the card shows, as its last update decided it. Message thread. */
    juce::String getStatusText() const { return statusText; }

    /** The job state as the events have left it. Any thread. */
    bool isBusy() const { return job.snapshot().busy; }
    bool isQueued() const { return job.snapshot().queued; }
    bool isInstalling() const { return job.snapshot().installing; }

    /** The colour written on the download and upgrade buttons over the status colour: black
        over a light colour, white over a dark one. */
    static juce::Colour contrastingTextColour (juce::Colour background);

    //==============================================================================
    Product* const product;

private:
    VEXO_ProductCardJob job; // before the panel, which shares it

    /** Follows the mouse presses on the buttons it listens to: whether the one held now (its
        click comes on its release) repeats the press before it on them, as the second click of
        a double click does. */
    struct ActionPresses final : public juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent&) override { held = false; }

        /** True from the press of a repeated click until its release. */
        bool isRepeatedClick() const noexcept { return held && repeated; }

        // Message thread only.
        std::optional<juce::int64> lastPressAt; // on the clock of the mouse events' times
        bool held = false, repeated = false;
    };

    ActionPresses actionPresses; // before the buttons it listens to

public:
    DetailsPanel detailsPanel;
    QV_IconButton optionsButton;
    QV_DownloadButton downloadButton { "INSTALL", "Download And Install Product Button" };
    QV_ToggleButton upgradeButton { "UPGRADE", "Upgrade Button" };
    QV_ToggleButton cancelButton { "CANCEL", "Cancel Button" };
    QV_IconComponent spinner;

    /** The actions of a click on the download button (INSTALL, UPDATE, ...) and on CANCEL,
        unless the click is the second one of a double click (see the class description). */
    std::function<void()> onDownloadClicked, onCancelClicked;

    /** Called first by the destructor (the controller takes the card off the installation
        queue's listeners there). */
    std::function<void()> onDestroy;

    juce::Colour statusColour; // message thread only
    ExtraLabel discontinuedLabel;
    ExtraLabel freeLabel;

private:
    //==============================================================================
    void handleAsyncUpdate() override;

    /** Records the event, starts or stops the spinner and posts the card's update. */
    void recordJobEvent (VEXO_ProductCardJob::Event event);

    /** Whether an event is about this card's product: the same identifier, as a refresh
        replaces the Product objects while their jobs run on. */
    bool isAbout (const Product* eventProduct) const;
    void applyDownloadButtonState (bool enabled);

    /** Runs the action unless the click is the second one of the user's double click on the
        action button's place. */
    void runActionClicked (const std::function<void()>& action) const;

    void showChild (juce::Component& child, bool shouldShow);
    bool isShown (const juce::Component& child) const { return child.getParentComponent() == this; }
    void showChildren (const VEXO_ProductCardLook& look);
    void updateButtonColours();

    juce::String statusText; // message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_ProductComponent)
};

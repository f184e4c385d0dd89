#pragma once

#include "kit/base/QV_Component.h"
#include "kit/buttons/QV_IconAndTextButton.h"
#include "kit/images/QV_IconComponent.h"
#include "kit/lists/QV_ListPanel.h"
#include "kit/text/QV_FormattedText.h"

/** The products page: a header row with the title "Your Products" and the buttons
    "Install All" and "Refresh", and below it either the list of product cards in family
    sections or, while the catalogue is being fetched, a panel saying so with a spinner. When
    a list of the catalogue could not be read, a message above the list says which.

    The view holds no logic: its controller (VEXO_MainViewController) fills the list, sets
    `fetching` and `unreadableListsText`, gives the buttons their actions, captions and enabled
    states, and then calls updateVisualState(), which adds and removes the children. "Install
    All" is at least 150 wide and wider where its caption needs it, so the controller lays the
    view out again (resized()) after giving it a new caption. Whenever the list is laid out or
    scrolled, the pictures of the cards in view, then of those a screen below, are brought ahead
    of the other waiting picture downloads. Message thread only.
*/
class VEXO_MainView final : public QV_Component,
                            private juce::ComponentListener
{
public:
    //==============================================================================
    /** The panel shown while the catalogue is fetched (the class name is spelled so). */
    class UpdateMessagView final : public QV_Component
    {
    public:
        explicit UpdateMessagView (QV_GraphicThemes& themes);
        ~UpdateMessagView() override;

        void resized() override;
        void updateVisualState() override;
        void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

        QV_FormattedText messageText;
        QV_IconComponent spinner;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateMessagView)
    };

    //==============================================================================
    explicit VEXO_MainView (QV_GraphicThemes& themes);

    /** Empties the list first (deleting every card and section header). */
    ~VEXO_MainView() override;

    /** The list's layout: a column of cards 100 high and section headers 35 high, 4 apart from
        everything around them. */
    static QV_ListPanel::LayoutDescriptor layout();

    void resized() override;
    void updateVisualState() override;
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

    /** Asks again for the cards' pictures whose downloads failed in a way that may pass and
        whose turn has come, those in view first: once for each return of the server after a
        time without it (see QV_ImagesCacher::retryFailedDownloads). */
    void askAgainForFailedPictures();

    /** Asks again at once for the pictures whose downloads failed in a way that may pass,
        those in view first, whatever their turn at the returns of the server: for the user's
        own asks, a refresh and a sign-in (see QV_ImagesCacher::askAgainForFailedDownloads). */
    void askAgainForFailedPicturesNow();

    //==============================================================================
    QV_ListPanel productList;
    QV_FormattedText titleLabel;
    QV_IconAndTextButton refreshButton;
    QV_IconAndTextButton installAllButton;
    bool fetching = false;
    UpdateMessagView updateMessageView;

    /** Said above the list when no list of the latest catalogue could be read. */
    static constexpr const char* unreadableCatalogueText =
        "The products list could not be read. Please Refresh to try again.";

    /** Which lists of the latest catalogue could not be read, shown above the list when not
        fetching ("Refresh" asks for them again); empty when every list was read. */
    juce::String unreadableListsText;
    QV_FormattedText unreadableCatalogueMessage;

private:
    void showChild (juce::Component& child, bool shouldShow);

    /** The list's content moves when it scrolls and is resized when it is laid out. */
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void bringShownPicturesForward();

    /** The picture names of the cards in view and of the next screen below, top to bottom. */
    juce::StringArray shownPictureNames() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MainView)
};

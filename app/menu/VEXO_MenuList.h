#pragma once

#include "kit/base/QV_Component.h"
#include "kit/images/QV_IconComponent.h"
#include "kit/lists/QV_ListPanel.h"
#include "kit/text/QV_Label.h"

#include <functional>

/** A column of cards, each a square icon on the left and a bold title over a description on
    the right; pressing a card runs its action after the mouse event (Return on a focused card
    runs it at once). A card without an action is drawn at 30 % opacity and does nothing.

    The list's panel owns the cards. Message thread only.
*/
class VEXO_MenuList final : public QV_Component
{
public:
    /** One card. */
    class Item final : public QV_Component
    {
    public:
        /** The clickable area beside the icon, holding the two labels. */
        class ActionArea final : public QV_Component
        {
        public:
            ActionArea (const juce::String& title, const juce::String& description, std::function<void()> actionToRun,
                        std::function<void (bool)> highlightCallback, QV_GraphicThemes& themes);
            ~ActionArea() override;

            void mouseDown (const juce::MouseEvent& event) override;
            void mouseDrag (const juce::MouseEvent& event) override;
            void mouseUp (const juce::MouseEvent& event) override;

            /** Paints nothing: the card shows through. */
            void paint (juce::Graphics&) override {}
            void resized() override;

            /** Title in labelMainColour, description in labelSecondaryColour. */
            void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* theme) override;

            QV_Label titleLabel;
            QV_Label descriptionLabel;
            std::function<void()> action;
            std::function<void (bool)> onHighlight;

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionArea)
        };

        /** The icon may be null. */
        Item (const juce::String& title, const juce::String& description, QV_SharedIcon icon, float iconScale,
              std::function<void()> action, QV_GraphicThemes& themes);
        ~Item() override;

        void mouseDown (const juce::MouseEvent& event) override;
        void mouseDrag (const juce::MouseEvent& event) override;
        void mouseUp (const juce::MouseEvent& event) override;
        void paint (juce::Graphics& g) override;

        /** Return runs the action at once while the card has the focus; an inert card leaves
            the key to others. */
        bool keyPressed (const juce::KeyPress& key) override;
        void resized() override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        /** The card looks its colours up at paint time; the icon, which has just taken the
            theme's colour itself, is given the background colour again at the next paint. */
        void colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*) override { iconColourStale = true; }

        ActionArea actionArea;
        QV_IconComponent iconComponent;
        bool highlighted = false;

    private:
        juce::Colour iconColour { juce::Colours::white };
        bool iconColourStale = true;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Item)
    };

    //==============================================================================
    explicit VEXO_MenuList (QV_GraphicThemes& themes);
    ~VEXO_MenuList() override;

    /** Appends a card showing the icon; an empty action makes an inert card. */
    void addCard (const juce::String& title, const juce::String& description, QV_SharedIcon icon, float iconScale,
                  std::function<void()> action);

    void resized() override;

    QV_ListPanel listPanel;

    static constexpr int cardHeight = 80;
    static constexpr float cardMargin = 8.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MenuList)
};

#pragma once

#include "kit/buttons/QV_SwitchToggle.h"
#include "kit/buttons/QV_TextButton.h"
#include "kit/lists/QV_ListPanel.h"
#include "kit/text/QV_FormattedText.h"
#include "kit/text/QV_TextEditor.h"

/** The "Plugins, Formats & Path" page: one row per format (the standalone applications and
    the four plug-in formats), each with its folder and, for the plug-in formats, an install
    switch; below them Cancel, Apply and "Reset to default".

    The controller builds the rows, binds them to the installation-paths settings and wires
    the buttons; the page only shows a plug-in row's folder while its switch is on, and lays
    the list out again when a switch changes. Message thread only.
*/
class VEXO_MainMenuInstallationPaths final : public QV_Component, public juce::Button::Listener
{
public:
    /** One format: its name, its folder (read-only) and, for a plug-in format, its switch. */
    class FormatItem final : public QV_Component
    {
    public:
        FormatItem (const juce::String& formatName, bool hasSwitch, QV_GraphicThemes& themes);
        ~FormatItem() override;

        void resized() override;

        /** Shows the folder only without a switch or while the switch is on. */
        void updateVisualState() override;
        void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* theme) override;

        /** Whether the folder line is part of the row. */
        bool showsPath() const { return pathEditor.getParentComponent() == this; }

        QV_FormattedText formatLabel;
        QV_TextEditor pathEditor;
        QV_SwitchToggle installToggle;
        QV_FormattedText descriptionText;
        bool hasInstallToggle;
        int lineHeight = 50;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FormatItem)
    };

    //==============================================================================
    explicit VEXO_MainMenuInstallationPaths (QV_GraphicThemes& themes);

    /** Stops listening to the switches of the rows the list still holds. */
    ~VEXO_MainMenuInstallationPaths() override;

    void resized() override;
    void updateVisualState() override;
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* theme) override;

    void buttonClicked (juce::Button*) override {}

    /** A switch changed (also its mouse-over state): its row and the list follow. */
    void buttonStateChanged (juce::Button* button) override;

    /** Rows 150 high while they show their folder, 100 without, with margins of 4. */
    static QV_ListPanel::LayoutDescriptor layout();

    /** The rows, in list order. */
    juce::Array<FormatItem*> getFormatItems() const;

    QV_ListPanel formatList;
    QV_TextButton cancelButton;
    QV_TextButton applyButton;
    QV_TextButton resetButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MainMenuInstallationPaths)
};

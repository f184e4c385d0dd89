/*
 * A two-button message box: it only creates the two option buttons and hands them, option 1 first,
 * to the base class, which builds the box.
 */
#include "kit/dialogs/QV_TwoOptionMessageBox.h"

QV_TwoOptionMessageBox::QV_TwoOptionMessageBox (juce::String title, juce::String message, juce::String option1Text,
                                                juce::String option2Text, QV_GraphicThemes& themes)
    : QV_MessageBoxBase ("Simple Message Box", title, message, themes),
      option1Button (option1Text, "Option 1 Button"),
      option2Button (option2Text, "Option 2 Button")
{
    finishBuilding ({ &option1Button, &option2Button });
}

QV_TwoOptionMessageBox::~QV_TwoOptionMessageBox() = default;

#pragma once

#include "services/Settings.h"
#include "services/VEXO_SettingsProperties.h"

/** Saves the settings with the first-run Welcome page done, so that the application a benchmark
    starts goes straight to a job at INSTALL instead of showing that page. Inside the sandbox. */
inline void saveSettingsWithTheWelcomePageDone()
{
    juce::UndoManager undoManager;
    Settings settings { &undoManager };
    settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);
    settings.save();
}

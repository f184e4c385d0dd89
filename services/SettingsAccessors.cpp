// The typed accessors of Settings: which tree holds which key is known here only.

#include "services/Settings.h"
#include "services/VEXO_SettingsProperties.h"

namespace Props = VEXO_SettingsProperties;

//==============================================================================
bool Settings::darkMode() const
{
    // A missing key gives the default false; a stored value is turned into a bool by juce::var, so
    // whatever the file held is converted, not checked.
    return settingsTree.getProperty (Props::darkMode, false);
}

bool Settings::outlineFocus() const
{
    return settingsTree.getProperty (Props::outlineFocus, false);
}

bool Settings::showWelcomePage() const
{
    return settingsTree.getProperty (Props::showWelcomePage, false);
}

bool Settings::excludeFreeProductsFromInstallAll() const
{
    return settingsTree.getProperty (Props::excludeFreeProductsFromInstallAll, false);
}

bool Settings::openGLRender() const
{
    // Read from the common-settings tree, not the application settings: this key is kept in the
    // other file.
    return commonSettingsTree.getProperty (Props::openGLRender, false);
}

//==============================================================================
juce::Value Settings::outlineFocusValue()
{
    // Edits through the returned Value go to the shared undoManager, not pathsUndoManager, so they
    // are not undone with the pending path changes; false makes the Value's listeners hear of a
    // change asynchronously.
    return settingsTree.getPropertyAsValue (Props::outlineFocus, undoManager, false);
}

juce::Value Settings::excludeFreeProductsFromInstallAllValue()
{
    return settingsTree.getPropertyAsValue (Props::excludeFreeProductsFromInstallAll, undoManager, false);
}

juce::Value Settings::openGLRenderValue()
{
    return commonSettingsTree.getPropertyAsValue (Props::openGLRender, undoManager, false);
}

void Settings::setShowWelcomePage (bool shouldShow)
{
    // Setting the value already held adds no undo step, as ValueTree ignores an unchanged
    // property.
    settingsTree.getPropertyAsValue (Props::showWelcomePage, undoManager, false) = shouldShow;
}

//==============================================================================
juce::ValueTree Settings::pathsChild (const juce::Identifier& pathType)
{
    // When several children have this type, only the first is used.
    auto child = pathsTree.getChildWithName (pathType);

    // Without undo, so that nothing becomes pending.
    if (! child.isValid())
    {
        child = juce::ValueTree (pathType);
        pathsTree.appendChild (child, nullptr);
    }

    // The returned tree shares its data with the child in pathsTree, so edits through it reach the
    // saved tree.
    return child;
}

juce::Value Settings::pathValue (const juce::Identifier& pathType)
{
    return pathsChild (pathType).getPropertyAsValue (Props::value, pathsUndoManager.get(), false);
}

juce::Value Settings::installValue (const juce::Identifier& pathType)
{
    return pathsChild (pathType).getPropertyAsValue (Props::install, pathsUndoManager.get(), false);
}

void Settings::setApplicationPath (const juce::String& folder)
{
    // Storing the folder that is already there changes nothing, so nothing becomes pending.
    pathsChild (Props::applicationPath).setProperty (Props::value, folder, pathsUndoManager.get());
}

//==============================================================================
void Settings::addSettingsListener (juce::ValueTree::Listener* listener)
{
    // One listener hears both trees; the tree argument of each callback tells them apart.
    settingsTree.addListener (listener);
    commonSettingsTree.addListener (listener);
}

void Settings::removeSettingsListener (juce::ValueTree::Listener* listener)
{
    settingsTree.removeListener (listener);
    commonSettingsTree.removeListener (listener);
}

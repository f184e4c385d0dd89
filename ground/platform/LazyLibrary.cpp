/*
 * Opens a shared library with dlopen the first time load succeeds and keeps the handle until the
 * process ends. The caller's resolver then looks up each function it needs. Any failure closes the
 * library and builds a message from whatCannotWork and the name that was tried.
 */
#include "ground/platform/LazyLibrary.h"

#include <dlfcn.h>

LazyLibrary::LazyLibrary (juce::String usualNameToUse, juce::String whatCannotWorkWithoutIt)
    : usualName (std::move (usualNameToUse)),
      whatCannotWork (std::move (whatCannotWorkWithoutIt))
{
}

bool LazyLibrary::load (const Resolver& resolveAll, juce::String& error)
{
    const std::lock_guard<std::mutex> guard (lock);

    // A handle is stored only after every function has resolved, so a non-null handle means an
    // earlier load completed.
    if (handle != nullptr)
        return true;

    const auto name = currentName();
    auto* library = dlopen (name.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        const auto* reason = dlerror();
        error = whatCannotWork + ": " + name + " could not be loaded (" +
                juce::String (reason != nullptr ? reason : "unknown reason") + ")";
        return false;
    }

    juce::String missing;

    if (! resolveAll (library, missing))
    {
        // Closed so that a library lacking a function is not kept half-usable; the next load opens
        // it afresh, possibly under the testing name.
        dlclose (library);
        error = whatCannotWork + ": " + name + " lacks " + missing;
        return false;
    }

    handle = library;
    return true;
}

void LazyLibrary::setLibraryNameForTesting (const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    nameForTesting = name;
}

void* LazyLibrary::findSymbol (void* library, const char* symbol)
{
    return dlsym (library, symbol);
}

juce::String LazyLibrary::currentName() const
{
    return nameForTesting.isNotEmpty() ? nameForTesting : usualName;
}

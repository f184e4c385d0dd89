#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

/** A shared library opened with dlopen the first time it is needed rather than by the
    dynamic loader at start: a library that most runs need late or never (with the libraries
    it brings along) then costs nothing before the window shows.

    The library is opened once, from any thread, and never closed. A failed load (library
    missing, or a function missing from it) is reported with a message that begins with what
    cannot work without it and names the library; a later call tries again.
*/
class LazyLibrary
{
public:
    /** What the caller does once the library is open: resolves the functions it uses (see
        resolve()) and, when one is missing, names it in `missing` and returns false. Runs
        under the library's lock, once per successful load. */
    using Resolver = std::function<bool (void* handle, juce::String& missing)>;

    LazyLibrary (juce::String usualName, juce::String whatCannotWork);

    /** True once the library is open and `resolveAll` found every function; false with the
        reason in `error` otherwise. */
    bool load (const Resolver& resolveAll, juce::String& error);

    /** Tests only: load the library by this name from now on, as long as it is not loaded yet
        (an empty name brings the usual one back). */
    void setLibraryNameForTesting (const juce::String& name);

    /** Looks a function up by its symbol; on failure names the symbol in `missing`. */
    template <typename Function>
    static bool resolve (void* handle, const char* symbol, Function& target, juce::String& missing)
    {
        target = reinterpret_cast<Function> (findSymbol (handle, symbol));

        if (target == nullptr)
            missing = symbol;

        return target != nullptr;
    }

private:
    static void* findSymbol (void* handle, const char* symbol);
    juce::String currentName() const; // lock held

    std::mutex lock;
    void* handle = nullptr; // guarded by lock
    const juce::String usualName, whatCannotWork;
    juce::String nameForTesting; // guarded by lock
};

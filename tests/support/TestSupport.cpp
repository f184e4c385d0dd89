#include "tests/support/TestSupport.h"

#include "services/LocalStoreFilePaths.h"

namespace TestSupport
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void wipeLocalStore()
{
    LocalStoreFilePaths::userQVDataDirectory.deleteRecursively();
    LocalStoreFilePaths::sharedQVDataDirectory.deleteRecursively();
}

juce::String readFile (const juce::File& file)
{
    return file.existsAsFile() ? file.loadFileAsString() : juce::String();
}
} // namespace TestSupport

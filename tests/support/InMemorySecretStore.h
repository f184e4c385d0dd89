#pragma once

#include "services/platform/SecretStore.h"

#include <atomic>
#include <mutex>

/** A secret store in memory, for tests: it can be told to act as if no secret store
    answered, and counts the calls so a test can see what was written and when. */
class InMemorySecretStore final : public SecretStore
{
public:
    InMemorySecretStore() = default;

    explicit InMemorySecretStore (Credentials initial) : heldPair (std::move (initial)) {}

    juce::Result store (const Credentials& credentials) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++storeCalls;

        if (! answers)
            return unavailable();

        heldPair = credentials;
        return juce::Result::ok();
    }

    juce::Result load (std::optional<Credentials>& found) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        found.reset();

        if (! answers)
            return unavailable();

        found = heldPair;
        return juce::Result::ok();
    }

    juce::Result remove() override
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++removeCalls;

        if (! answers)
            return unavailable();

        heldPair.reset();
        return juce::Result::ok();
    }

    std::optional<Credentials> getHeld() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return heldPair;
    }

    /** False: every call fails as when no secret store answers. */
    std::atomic<bool> answers { true };

    int getStoreCalls() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return storeCalls;
    }

    int getRemoveCalls() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return removeCalls;
    }

private:
    static juce::Result unavailable() { return juce::Result::fail ("no secret store answered (test)"); }

    mutable std::mutex lock;
    std::optional<Credentials> heldPair;
    int storeCalls = 0, removeCalls = 0;
};

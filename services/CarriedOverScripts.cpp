#include "services/CarriedOverScripts.h"

CarriedOverScripts::CarriedOverScripts (Ended ended)
    : juce::Thread ("Carried-over scripts"),
      scriptEnded (std::move (ended)),
      running (ScriptRecord::readCarriedOver())
{
    if (! running.empty())
        startThread();
}

CarriedOverScripts::~CarriedOverScripts()
{
    stop();
}

void CarriedOverScripts::stop()
{
    stopThread (-1);
}

int CarriedOverScripts::count (int productId, ScriptRecord::Kind kind) const
{
    const std::lock_guard<std::mutex> guard (lock);
    int found = 0;

    for (const auto& entry : running)
        found += entry.productId == productId && entry.kind == kind ? 1 : 0;

    return found;
}

bool CarriedOverScripts::anyOf (int productId) const
{
    return count (productId, ScriptRecord::Kind::install) + count (productId, ScriptRecord::Kind::uninstall) > 0;
}

bool CarriedOverScripts::any() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return ! running.empty();
}

std::vector<ScriptRecord::Entry> CarriedOverScripts::takeEnded()
{
    std::vector<ScriptRecord::Entry> ended;
    const std::lock_guard<std::mutex> guard (lock);

    for (auto entry = running.begin(); entry != running.end();)
    {
        if (entry->stillRuns())
        {
            ++entry;
            continue;
        }

        // The record goes before the product counts as free: a job it lets start writes its own.
        ScriptRecord::remove (*entry);
        ended.push_back (*entry);
        entry = running.erase (entry);
    }

    return ended;
}

void CarriedOverScripts::run()
{
    // The processes are no children of ours, so no end of theirs wakes us: each is looked at in
    // turn (one small read of /proc on Linux) at a modest interval.
    while (! threadShouldExit())
    {
        for (const auto& entry : takeEnded())
        {
            if (threadShouldExit())
                return;

            if (scriptEnded != nullptr)
                scriptEnded (entry);
        }

        if (! any())
            return;

        wait (watchIntervalMs);
    }
}

#pragma once

#include "services/ScriptRecord.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <vector>

/** The installer and uninstaller scripts an earlier run of the program started and that still
    run (ScriptRecord): found once, when this is made, and watched on one worker of their own
    until each ends. They are no children of this process, so nothing here waits for them to
    end or ends them; their products count as busy meanwhile.

    When a script ends its record is removed, and then `scriptEnded` is called on the worker,
    with no lock of this class held.

    Threads: construction and destruction on the owner's thread; the counts from any thread.
*/
class CarriedOverScripts final : private juce::Thread
{
public:
    using Ended = std::function<void (const ScriptRecord::Entry&)>;

    /** Reads the records (those of ended scripts go) and starts watching the rest. */
    explicit CarriedOverScripts (Ended scriptEnded);

    /** Stops the watch (within a tenth of a second); the scripts run on. */
    ~CarriedOverScripts() override;

    /** Stops the watch; no scriptEnded is called once this has returned. */
    void stop();

    /** How many scripts of that kind still run for the product. */
    int count (int productId, ScriptRecord::Kind kind) const;

    /** Whether any script still runs for the product. */
    bool anyOf (int productId) const;

    /** Whether any script still runs. */
    bool any() const;

    /** How often the scripts are looked at. */
    static constexpr int watchIntervalMs = 100;

private:
    void run() override;
    std::vector<ScriptRecord::Entry> takeEnded();

    const Ended scriptEnded;
    mutable std::mutex lock;
    std::vector<ScriptRecord::Entry> running; // guarded by lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CarriedOverScripts)
};

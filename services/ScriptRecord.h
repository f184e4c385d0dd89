#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

/** The note an installer or uninstaller script leaves while it runs, so that a later run of
    the program (one started after this one was killed, or quit leaving the script to run on)
    knows that the product is being installed or uninstalled and starts no second script of it
    beside the first.

    A record is a small file in the user application folder (not in the temporary downloads
    folder, which goes at every exit) naming the product's identifier and name, the kind of
    script, its process id and that process's start time (ProcessRunner::startTimeOf), so that
    an id the system has given to another process since is not taken for the script. The job
    that runs the script writes it as the script starts and removes it when it sees the script
    end; one it leaves (a quit that left the script running, a killed program) is found by the
    next start (readCarriedOver).

    Every record is read as coming from outside: a file larger than a record can be, or one that
    does not read as a record, is removed.
*/
class ScriptRecord final
{
public:
    enum class Kind
    {
        install,
        uninstall
    };

    /** What one record says. */
    struct Entry
    {
        int productId = 0;
        juce::String productName;
        Kind kind = Kind::install;
        int processId = 0;
        juce::int64 startTime = 0;
        juce::File file;

        /** The same process as when the record was written still runs. */
        bool stillRuns() const;
    };

    /** A script of this product and kind, run by this process; its thread is the caller's. */
    ScriptRecord (int productId, const juce::String& productName, Kind kind);

    /** Runs the script as ProcessRunner::runScript does, its record written as it starts and
        removed once it has ended; returns what runScript returns. Once leaveRunning() has been
        called (before or during the run) it returns ProcessRunner::leftRunning at once,
        leaving the script to run on and its record for a later start. */
    int run (const juce::File& script, const juce::StringArray& arguments);

    /** From now on run() does not wait for its script (any thread). */
    void leaveRunning() noexcept { leaving = true; }

    /** Whether run() waits for its script right now (any thread). */
    bool isRunning() const noexcept { return running.load(); }

    /** The folder of the records: "Running Scripts" in the user application folder. */
    static juce::File folder();

    /** The records of scripts that still run; the records of ended ones (or of a process id
        taken by another process since), and files that are no records, are removed. */
    static std::vector<Entry> readCarriedOver();

    /** Removes a record. */
    static void remove (const Entry& entry);

    /** The largest record file that is read. */
    static constexpr juce::int64 maxRecordBytes = 4096;

    /** Writes the record of a script of that product and kind run by that process, unless the
        process has ended already; the record's file, or a nonexistent file. */
    static juce::File write (int productId, const juce::String& productName, Kind kind, int processId);

private:
    const int productId;
    const juce::String productName;
    const Kind kind;
    std::atomic<bool> leaving { false }, running { false };

    JUCE_DECLARE_NON_COPYABLE (ScriptRecord)
};

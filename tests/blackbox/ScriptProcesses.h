#pragma once

// The installer scripts that the application runs, seen from outside: the processes whose
// command line names a file on its volumes, for tests and benchmarks that let a script wait
// and then go on, or end what a test left running.

#include "services/platform/DiskImage.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ScriptProcesses
{
/** The processes whose command line names a file on the program's volumes: the installer
    scripts. */
inline std::vector<pid_t> scriptProcesses()
{
    const auto volumes = DiskImage::mountRoot().getFullPathName();
    std::vector<pid_t> found;

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();

        if (pid <= 0 || entry.getFileName() != juce::String (pid))
            continue;

        juce::MemoryBlock data;
        entry.getChildFile ("cmdline").loadFileAsData (data);
        std::string commandLine (static_cast<const char*> (data.getData()), data.getSize());
        std::replace (commandLine.begin(), commandLine.end(), '\0', ' ');

        if (juce::String (commandLine).contains (volumes))
            found.push_back ((pid_t) pid);
    }

    return found;
}

/** The children of the process (the script's sleep). */
inline std::vector<pid_t> childrenOf (pid_t parent)
{
    std::vector<pid_t> found;

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        juce::StringArray fields;
        fields.addTokens (afterName, " ", {});

        if (fields.size() > 1 && fields[1].getIntValue() == parent)
            found.push_back ((pid_t) entry.getFileName().getIntValue());
    }

    return found;
}

inline bool isAlive (pid_t pid)
{
    return ::kill (pid, 0) == 0;
}

/** Ends what the script waits on (its sleep), as if the installer's work were done: it then
    writes the version file and ends by itself. */
inline void letTheScriptsGoOn()
{
    for (const auto script : scriptProcesses())
        for (const auto child : childrenOf (script))
            ::kill (child, SIGTERM);
}

/** Ends every script and what it waits on, for good. */
inline void endAll()
{
    for (const auto script : scriptProcesses())
    {
        for (const auto child : childrenOf (script))
            ::kill (child, SIGKILL);

        ::kill (script, SIGKILL);
    }
}
} // namespace ScriptProcesses

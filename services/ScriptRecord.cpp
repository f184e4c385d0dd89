/*
 * Writes, reads and removes the record files in folder() and runs a script through ProcessRunner,
 * writing its record from the callback that reports the new process id. A record holds five lines:
 * kind, product id, process id, start time and name. readRecord() rejects any file that does not
 * match that form. readCarriedOver() keeps the records whose process still runs with the recorded
 * start time and deletes all others.
 */
#include "services/ScriptRecord.h"

#include "services/LocalStoreFilePaths.h"
#include "services/RecordReading.h"
#include "services/platform/ProcessRunner.h"

#include <optional>

namespace
{
const juce::String recordExtension { ".script" };

juce::String kindName (ScriptRecord::Kind kind)
{
    return kind == ScriptRecord::Kind::install ? "install" : "uninstall";
}

/** The record the file holds: "<kind>\n<product id>\n<process id>\n<start time>\n<name>". */
std::optional<ScriptRecord::Entry> readRecord (const juce::File& file)
{
    // The size is checked before loading, so a large file is never read into memory; the caller
    // then deletes it.
    if (file.getSize() > ScriptRecord::maxRecordBytes)
        return std::nullopt;

    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());

    // Lines past the fifth are ignored; the kind must match exactly, case included.
    if (lines.size() < 5 || (lines[0] != "install" && lines[0] != "uninstall"))
        return std::nullopt;

    ScriptRecord::Entry entry;
    entry.kind = lines[0] == "install" ? ScriptRecord::Kind::install : ScriptRecord::Kind::uninstall;
    // Text that is not a number reads as 0; a process id of 0 rejects the record below, while the
    // product id is not checked.
    entry.productId = RecordReading::integerValue (lines[1]);
    entry.processId = RecordReading::integerValue (lines[2]);
    entry.startTime = lines[3].getLargeIntValue();
    entry.productName = lines[4];
    entry.file = file;

    if (entry.processId <= 0 || entry.startTime <= 0)
        return std::nullopt;

    return entry;
}
} // namespace

//==============================================================================
bool ScriptRecord::Entry::stillRuns() const
{
    // A process id reused by another process has a different start time, so its record reads as
    // ended.
    return ProcessRunner::startTimeOf (processId) == startTime;
}

ScriptRecord::ScriptRecord (int productIdToUse, const juce::String& name, Kind kindToUse)
    : productId (productIdToUse),
      productName (name),
      kind (kindToUse)
{
}

juce::File ScriptRecord::folder()
{
    return LocalStoreFilePaths::userVEXODataDirectory.getChildFile ("Running Scripts");
}

juce::File ScriptRecord::write (int productId, const juce::String& productName, Kind kind, int processId)
{
    // A start time of 0 is taken to mean the process has ended.
    const auto startTime = ProcessRunner::startTimeOf (processId);

    // Ended already: there is nothing for a later start to wait for.
    if (startTime == 0 || ! folder().createDirectory())
        return {};

    // Named "<product>-<process>.script", so a second record of the same product and process
    // replaces the first.
    const auto file =
        folder().getChildFile (juce::String (productId) + "-" + juce::String (processId) + recordExtension);
    // Each CR or LF in the name becomes a space, keeping the name on the fifth line whatever it
    // holds.
    const auto text = kindName (kind) + "\n" + juce::String (productId) + "\n" + juce::String (processId) + "\n" +
                      juce::String (startTime) + "\n" + productName.replaceCharacters ("\r\n", "  ") + "\n";

    // Written whole under another name first: a kill half-way leaves no record that reads
    // as another.
    const juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithText (text) && temporary.overwriteTargetFileWithTemporary() ? file
                                                                                                      : juce::File();
}

int ScriptRecord::run (const juce::File& script, const juce::StringArray& arguments)
{
    // Once leaving is set, the script is never started and no record is written.
    if (leaving)
        return ProcessRunner::leftRunning;

    juce::File record;
    running = true;

    // The record is written when runScript reports the process id; if that fails, record stays a
    // nonexistent file.
    const auto result = ProcessRunner::runScript (
        script, arguments, [this] { return leaving.load(); },
        [this, &record] (int processId) { record = write (productId, productName, kind, processId); });

    running = false;

    // The script runs on when the wait was left: its record tells a later start.
    if (result != ProcessRunner::leftRunning && record != juce::File())
        record.deleteFile();

    return result;
}

std::vector<ScriptRecord::Entry> ScriptRecord::readCarriedOver()
{
    std::vector<Entry> live;

    for (const auto& file : folder().findChildFiles (juce::File::findFiles, false, "*" + recordExtension))
    {
        const auto entry = readRecord (file);

        if (entry && entry->stillRuns())
            live.push_back (*entry);
        else
            file.deleteFile();
    }

    return live;
}

void ScriptRecord::remove (const Entry& entry)
{
    entry.file.deleteFile();
}

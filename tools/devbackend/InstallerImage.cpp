#include "tools/devbackend/InstallerImage.h"

#include "services/SystemHelpers.h"
#include "services/platform/SafePathComponent.h"

#include "InstallerScript.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

namespace
{
using InstallerImage::Details;

constexpr size_t maxVolumeNameBytes = 32;

struct WriterDeleter
{
    void operator() (archive* a) const { archive_write_free (a); }
};

struct EntryDeleter
{
    void operator() (archive_entry* e) const { archive_entry_free (e); }
};

using Writer = std::unique_ptr<archive, WriterDeleter>;
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

juce::String bundleName (const Details& details)
{
    return juce::File::createFileWithoutCheckingPath (details.imageFileName).getFileNameWithoutExtension();
}

juce::String volumeNameOf (const Details& details)
{
    return details.volumeName.isNotEmpty() ? details.volumeName : bundleName (details);
}

juce::String templateText()
{
    return juce::String::fromUTF8 (DevBackendData::installerScript);
}

/** Replaces every "@NAME@" of the template in one pass, so that no filled-in value is ever
    scanned for placeholders again. */
juce::String fillIn (const juce::String& text, const juce::StringPairArray& values)
{
    juce::String result;
    int position = 0;

    for (;;)
    {
        const auto start = text.indexOfChar (position, '@');
        const auto end = start < 0 ? -1 : text.indexOfChar (start + 1, '@');

        if (end < 0)
            return result + text.substring (position);

        const auto name = text.substring (start + 1, end);

        if (values.containsKey (name))
        {
            result << text.substring (position, start) << values[name];
            position = end + 1;
        }
        else
        {
            result << text.substring (position, start + 1);
            position = start + 1;
        }
    }
}

//==============================================================================
la_ssize_t writeToStream (archive*, void* stream, const void* buffer, size_t length)
{
    auto& output = *static_cast<juce::OutputStream*> (stream);
    return output.write (buffer, length) ? (la_ssize_t) length : -1;
}

bool addEntry (archive* writer, const juce::String& path, int type, const juce::String& content = {})
{
    Entry entry (archive_entry_new());
    const auto bytes = content.toStdString();

    archive_entry_set_pathname (entry.get(), path.toRawUTF8());
    archive_entry_set_filetype (entry.get(), (unsigned int) type);
    archive_entry_set_perm (entry.get(), 0755);
    archive_entry_set_uid (entry.get(), 0);
    archive_entry_set_gid (entry.get(), 0);
    archive_entry_set_mtime (entry.get(), (time_t) juce::Time::currentTimeMillis() / 1000, 0);
    archive_entry_set_size (entry.get(), type == AE_IFREG ? (la_int64_t) bytes.size() : 0);

    if (archive_write_header (writer, entry.get()) != ARCHIVE_OK)
        return false;

    return bytes.empty() || archive_write_data (writer, bytes.data(), bytes.size()) == (la_ssize_t) bytes.size();
}

/** A file of that many bytes of a repeating pattern, written a block at a time. */
bool addPayload (archive* writer, const juce::String& path, juce::int64 size)
{
    Entry entry (archive_entry_new());
    archive_entry_set_pathname (entry.get(), path.toRawUTF8());
    archive_entry_set_filetype (entry.get(), AE_IFREG);
    archive_entry_set_perm (entry.get(), 0644);
    archive_entry_set_size (entry.get(), (la_int64_t) size);

    if (archive_write_header (writer, entry.get()) != ARCHIVE_OK)
        return false;

    std::vector<char> block (1024 * 1024);

    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (char) (i * 131 + 7);

    for (juce::int64 left = size; left > 0;)
    {
        const auto part = (size_t) juce::jmin ((juce::int64) block.size(), left);

        if (archive_write_data (writer, block.data(), part) != (la_ssize_t) part)
            return false;

        left -= (juce::int64) part;
    }

    return true;
}

bool addBundle (archive* writer, const juce::String& bundle, const juce::String& script)
{
    for (const auto& folder : { bundle, bundle + "/Contents", bundle + "/Contents/MacOS" })
        if (! addEntry (writer, folder, AE_IFDIR))
            return false;

    return addEntry (writer, bundle + "/Contents/MacOS/" + SystemHelpers::installerScriptName, AE_IFREG, script);
}

juce::Result failure (archive* writer, const juce::String& what)
{
    return juce::Result::fail (what + ": " + juce::String::fromUTF8 (archive_error_string (writer)));
}
} // namespace

//==============================================================================
namespace InstallerImage
{
juce::String shellQuoted (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

juce::String scriptFor (const Details& details, const juce::String& role)
{
    juce::StringPairArray values;
    values.set ("ROLE", shellQuoted (role));
    values.set ("PRODUCT_CODE", shellQuoted (details.productCode));
    values.set ("FOLDER_NAME", shellQuoted (details.folderName));
    values.set ("VERSION_LINE", shellQuoted (details.version + "-" + juce::String (details.build)));
    values.set ("INSTALL_DELAY", shellQuoted (juce::String (details.installDelayMs / 1000) + "." +
                                              juce::String (details.installDelayMs % 1000).paddedLeft ('0', 3)));
    return fillIn (templateText(), values);
}

juce::Result validate (const Details& details)
{
    using SafePathComponent::isPlainPathComponent;

    if (! isPlainPathComponent (details.productCode))
        return juce::Result::fail ("The product code is not a plain name: " + details.productCode.quoted());

    if (! isPlainPathComponent (details.folderName))
        return juce::Result::fail ("The folder name is not a plain name: " + details.folderName.quoted());

    if (! isPlainPathComponent (details.imageFileName) || ! isPlainPathComponent (bundleName (details)))
        return juce::Result::fail ("The image file name is not a plain name: " + details.imageFileName.quoted());

    const auto volume = volumeNameOf (details);

    if (! isPlainPathComponent (volume) || volume.getNumBytesAsUTF8() > maxVolumeNameBytes)
        return juce::Result::fail ("The volume name is not a plain name of at most 32 bytes: " + volume.quoted());

    if (details.version.isEmpty() || SafePathComponent::containsControlCharacters (details.version))
        return juce::Result::fail ("The version is empty or holds control characters");

    if (details.build < 0)
        return juce::Result::fail ("The build is negative");

    if (details.payloadBytes < 0 || details.payloadBytes > maxPayloadBytes)
        return juce::Result::fail ("The payload is negative or larger than 4095 MiB");

    if (details.installDelayMs < 0 || details.installDelayMs > maxInstallDelayMs)
        return juce::Result::fail ("The installer's wait is negative or longer than 10 minutes");

    return juce::Result::ok();
}

juce::Result write (const Details& details, juce::OutputStream& output)
{
    if (const auto checked = validate (details); checked.failed())
        return checked;

    Writer writer (archive_write_new());

    if (writer == nullptr)
        return juce::Result::fail ("libarchive is out of memory");

    if (archive_write_set_format_iso9660 (writer.get()) != ARCHIVE_OK
        || archive_write_set_format_option (writer.get(), "iso9660", "rockridge", "strict") != ARCHIVE_OK
        // Rock Ridge carries every name whole; Joliet would need the names in the locale's charset.
        || archive_write_set_format_option (writer.get(), "iso9660", "joliet", nullptr) != ARCHIVE_OK
        || archive_write_set_format_option (writer.get(), "iso9660", "volume-id", volumeNameOf (details).toRawUTF8())
               != ARCHIVE_OK)
        return failure (writer.get(), "Cannot set up the ISO 9660 writer");

    if (archive_write_open (writer.get(), &output, nullptr, writeToStream, nullptr) != ARCHIVE_OK)
        return failure (writer.get(), "Cannot start the image");

    const auto installer = bundleName (details) + ".app";
    const auto payload = installer + "/Contents/Resources";

    if (! addBundle (writer.get(), installer, scriptFor (details, "install"))
        || ! addEntry (writer.get(), payload, AE_IFDIR)
        || ! addBundle (writer.get(), payload + "/uninstall.app", scriptFor (details, "uninstall")))
        return failure (writer.get(), "Cannot add the installer");

    if (details.payloadBytes > 0 && ! addPayload (writer.get(), payload + "/payload.bin", details.payloadBytes))
        return failure (writer.get(), "Cannot add the payload");

    if (archive_write_close (writer.get()) != ARCHIVE_OK)
        return failure (writer.get(), "Cannot finish the image");

    output.flush();
    return juce::Result::ok();
}

juce::Result make (const Details& details, const juce::File& folder)
{
    if (const auto checked = validate (details); checked.failed())
        return checked;

    if (const auto created = folder.createDirectory(); created.failed())
        return created;

    const auto image = folder.getChildFile (details.imageFileName);
    juce::TemporaryFile temporary (image);

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.failedToOpen())
            return stream.getStatus();

        if (const auto written = write (details, stream); written.failed())
            return written;

        if (stream.getStatus().failed())
            return stream.getStatus();
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot write " + image.getFullPathName());

    return juce::Result::ok();
}
} // namespace InstallerImage

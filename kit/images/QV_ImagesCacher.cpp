#include "kit/images/QV_ImagesCacher.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace
{
const juce::String validityStampName { "validity.txt" };

// File names are limited to 255 bytes; this leaves room for the extension.
constexpr size_t maxNameBytes = 200;

bool isIllegalInFileName (juce::juce_wchar c)
{
    return c == '/' || c == '\\' || c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool isStampOutdated (const juce::File& stamp)
{
    // A missing stamp that could not be written is not a reason to wipe the folder.
    if (! stamp.existsAsFile())
        return false;

    const auto lines = juce::StringArray::fromLines (stamp.loadFileAsString());

    if (lines.isEmpty())
        return true;

    // A stamp that cannot be parsed reads as the epoch, far in the past.
    const auto stampTime = juce::Time::fromISO8601 (lines[0]);
    const auto days = std::abs ((juce::Time::getCurrentTime() - stampTime).inMilliseconds()) * 0.001 / 86400.0;
    return days > QV_ImagesCacher::validityDays;
}

bool matchesWildcard (const juce::File& file, const juce::String& wildcard)
{
    if (wildcard == "*")
        return true;

    const auto fileName = file.getFileName();

    // As the directory iterators read it: patterns separated by ";".
    for (const auto& pattern : juce::StringArray::fromTokens (wildcard, ";", "\"\""))
        if (fileName.matchesWildcard (pattern.trim(), ! juce::File::areFileNamesCaseSensitive()))
            return true;

    return false;
}

juce::String indexKeyOf (const juce::File& file)
{
    return file.getFileNameWithoutExtension().toLowerCase();
}
} // namespace

//==============================================================================
QV_ImagesCacher::QV_ImagesCacher() = default;

QV_ImagesCacher::~QV_ImagesCacher()
{
    // At once, before the downloader waits for its downloads: a large picture under way would
    // otherwise hold the quit until it was decoded.
    decoder.stopAll();
    arrivingPictures.stopAll();
}

//==============================================================================
void QV_ImagesCacher::setCacheDirectory (juce::File folder)
{
    cacheDirectory = folder;
    prepareCacheDirectory();

    // Only once: a folder that cannot be deleted would find the same outdated stamp again.
    if (isStampOutdated (cacheDirectory.getChildFile (validityStampName)))
    {
        cacheDirectory.deleteRecursively();
        prepareCacheDirectory();
    }

    decoded.clear();
    requested.clear();
    forgetListing();
}

void QV_ImagesCacher::forgetListing()
{
    listed = false;
    startListingAhead();
}

void QV_ImagesCacher::startListingAhead()
{
    // A listing of this folder still running began moments ago, and whatever changes the folder
    // from its start on keeps it from being taken over: it serves this request too, rather than
    // being waited for here and made again (a sign-in right after start-up).
    if (listingAhead.valid() && folderListedAhead == cacheDirectory &&
        listingAhead.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        return;

    // Any other is done, or of another folder and waited for.
    if (listingAhead.valid())
        listingAhead.wait();

    storedSinceListingAhead = 0;
    folderListedAhead = cacheDirectory;
    listingAhead = std::async (std::launch::async, [folder = cacheDirectory] { return listAhead (folder); });
}

QV_ImagesCacher::ListingMadeAhead QV_ImagesCacher::listAhead (const juce::File& folder)
{
    ListingMadeAhead listing;
    const std::filesystem::path root (folder.getFullPathName().toStdString());
    std::error_code error;
    listing.folderModified = std::filesystem::last_write_time (root, error);

    if (error)
        return listing;

    listing.index = listFiles (folder);
    listing.usable = std::filesystem::last_write_time (root, error) == listing.folderModified && ! error;
    return listing;
}

bool QV_ImagesCacher::takeOverListingMadeAhead() const
{
    if (! listingAhead.valid())
        return false;

    auto listing = listingAhead.get();
    std::error_code error;
    const auto modified = std::filesystem::last_write_time (
        std::filesystem::path (cacheDirectory.getFullPathName().toStdString()), error);

    if (! listing.usable || error || folderListedAhead != cacheDirectory || modified != listing.folderModified ||
        storedSinceListingAhead != 0)
        return false;

    const std::lock_guard<std::mutex> guard (indexLock);
    index = std::move (listing.index);
    listed = true;
    ++numListings;
    return true;
}

void QV_ImagesCacher::prepareCacheDirectory()
{
    if (! cacheDirectory.isDirectory())
        cacheDirectory.createDirectory();

    const auto stamp = cacheDirectory.getChildFile (validityStampName);

    if (! stamp.existsAsFile())
        stamp.replaceWithText (juce::Time::getCurrentTime().toISO8601 (true));
}

//==============================================================================
bool QV_ImagesCacher::containsImage (juce::String name) const
{
    return findImageFile (name, "*") != juce::File();
}

juce::File QV_ImagesCacher::getImageFile (juce::String name, juce::String pattern) const
{
    auto file = pattern.isNotEmpty() ? findImageFile (name, pattern) : juce::File();

    if (file == juce::File())
        file = findImageFile (name, "*");

    return file;
}

juce::File QV_ImagesCacher::findImageFile (const juce::String& name, const juce::String& wildcard) const
{
    if (cacheDirectory == juce::File())
        return {};

    if (! listed && ! takeOverListingMadeAhead())
        listFolder();

    return findIndexedFile (makeLegalFileName (name).toLowerCase(), wildcard);
}

juce::File QV_ImagesCacher::findIndexedFile (const juce::String& key, const juce::String& wildcard) const
{
    const std::lock_guard<std::mutex> guard (indexLock);
    const auto found = index.find (key);

    if (found == index.end())
        return {};

    auto& files = found->second;

    for (int i = 0; i < files.size();)
    {
        const auto& file = files.getReference (i);

        if (! file.existsAsFile())
        {
            // Deleted behind the cache's back.
            files.remove (i);
            continue;
        }

        if (matchesWildcard (file, wildcard))
            return file;

        ++i;
    }

    return {};
}

void QV_ImagesCacher::addToIndex (Index& files, const juce::File& file)
{
    files[indexKeyOf (file)].addIfNotAlreadyThere (file);
}

void QV_ImagesCacher::listFolder() const
{
    listed = true;
    ++numListings;

    // Under the lock throughout, so a download that lands meanwhile is not lost.
    const std::lock_guard<std::mutex> guard (indexLock);
    index = listFiles (cacheDirectory);
}

QV_ImagesCacher::Index QV_ImagesCacher::listFiles (const juce::File& folder)
{
    Index files;

    if (! folder.isDirectory())
        return files;

    // The entries' names and types as the folder gives them: juce's iterators ask each file for
    // its details too, which with thousands of cached pictures made this listing the longest
    // step of a sign-in's first screen.
    const std::filesystem::path root (folder.getFullPathName().toStdString());
    std::error_code listingError;

    for (std::filesystem::recursive_directory_iterator entry (root, listingError), end; ! listingError && entry != end;
         entry.increment (listingError))
    {
        std::error_code typeError;

        if (entry->is_regular_file (typeError))
        {
            addToIndex (files, juce::File (juce::String (juce::CharPointer_UTF8 (entry->path().c_str()))));
        }
    }

    return files;
}

void QV_ImagesCacher::noteStored (const juce::File& file)
{
    ++storedSinceListingAhead;
    const std::lock_guard<std::mutex> guard (indexLock);
    addToIndex (index, file);
}

void QV_ImagesCacher::bringForward (const juce::StringArray& names)
{
    juce::Array<juce::File> targets;

    for (const auto& name : names)
        if (const auto found = requested.find (makeLegalFileName (name).toLowerCase()); found != requested.end())
            targets.addArray (found->second);

    if (! targets.isEmpty())
        downloader.moveToFront (targets);
}

//==============================================================================
juce::Image QV_ImagesCacher::getDecodedImage (const juce::String& name, int maxSide)
{
    const auto found = decoded.find (decodedKey (name, maxSide));

    if (found == decoded.end())
        return {};

    // Also when no view shows it at the moment: a list built again, as after a refresh, asks for
    // the pictures its previous cards showed. Decoding each once more would swap it for an equal
    // one, and the memory of the one let go would stay with the allocator's area of the thread
    // that had decoded it (a download's), while the new one took more from the decoder's.
    const auto& entry = found->second;
    const auto fileUnchanged = entry.file.getLastModificationTime() == entry.fileModified &&
                               entry.file.getSize() == entry.fileSize && entry.file.existsAsFile();

    if (fileUnchanged)
        return entry.image;

    decoded.erase (found);
    return {};
}

bool QV_ImagesCacher::decodeImageLater (const juce::String& name, int maxSide, juce::Component& receiver,
                                        std::function<void (juce::Image)> onDecoded)
{
    const auto file = findImageFile (name, "*");

    if (file == juce::File())
        return false;

    decoder.decode (file, maxSide, deliverer (name, maxSide, file, receiver, std::move (onDecoded)),
                    receivers.watch (receiver));
    return true;
}

void QV_ImagesCacher::storeImageFromURL (juce::String name, juce::String extension, juce::URL url, int maxSide,
                                         juce::Component& receiver, std::function<void (juce::Image)> onDecoded)
{
    const auto target = getFileForImage (name, extension);
    auto deliver = deliverer (name, maxSide, target, receiver, std::move (onDecoded));
    // Decoded by the workers for arriving pictures, not on the download's thread: the thread and
    // the processor go on to the next downloads at once.
    ask ({ name, extension, url,
           [this, maxSide, deliver = std::move (deliver), abandoned = receivers.watch (receiver)] (juce::File stored)
           { arrivingPictures.decode (stored, maxSide, deliver, abandoned); },
           true, juce::Component::SafePointer<juce::Component> (&receiver) });
}

std::function<void (juce::Image)> QV_ImagesCacher::deliverer (const juce::String& name, int maxSide,
                                                              const juce::File& file, juce::Component& receiver,
                                                              Delivery onDecoded)
{
    // Made here, on the message thread; run on a worker, which reads the file's details there
    // and only posts the picture on.
    return [this, name, maxSide, file, cache = juce::WeakReference<QV_ImagesCacher> (this),
            safeReceiver = juce::Component::SafePointer<juce::Component> (&receiver),
            onDecoded = std::move (onDecoded)] (juce::Image image)
    {
        DecodedImage entry { file, file.getLastModificationTime(), file.getSize(), image };

        deliveries.post (
            [name, maxSide, cache, safeReceiver, onDecoded, entry = std::move (entry)]
            {
                if (auto* owner = cache.get())
                    owner->rememberDecoded (name, maxSide, entry);

                if (safeReceiver != nullptr && onDecoded != nullptr)
                    onDecoded (entry.image);
            });
    };
}

void QV_ImagesCacher::rememberDecoded (const juce::String& name, int maxSide, const DecodedImage& entry)
{
    if (! entry.image.isValid())
        return;

    decoded[decodedKey (name, maxSide)] = entry;

    // Pictures no view shows any more are let go once the memory has grown to twice what was
    // shown at the last sweep.
    if (decoded.size() < 2 * decodedSizeAfterLastSweep + 16)
        return;

    for (auto it = decoded.begin(); it != decoded.end();)
        it = it->second.image.getReferenceCount() > 1 ? std::next (it) : decoded.erase (it);

    decodedSizeAfterLastSweep = decoded.size();
}

//==============================================================================
QV_ImagesCacher::Receivers::~Receivers()
{
    for (auto& entry : watched)
        entry.first->removeComponentListener (this);
}

std::shared_ptr<std::atomic<bool>> QV_ImagesCacher::Receivers::watch (juce::Component& receiver)
{
    auto abandoned = std::make_shared<std::atomic<bool>> (false);
    auto [entry, isNew] = watched.try_emplace (&receiver);

    if (isNew)
        receiver.addComponentListener (this);

    // The flags of decodings already done with go here, so a view that asks again and again
    // keeps only those still under way.
    auto& flags = entry->second;
    flags.erase (std::remove_if (flags.begin(), flags.end(), [] (const auto& flag) { return flag.expired(); }),
                 flags.end());
    flags.push_back (abandoned);
    return abandoned;
}

void QV_ImagesCacher::Receivers::componentBeingDeleted (juce::Component& receiver)
{
    const auto entry = watched.find (&receiver);

    if (entry == watched.end())
        return;

    for (const auto& flag : entry->second)
        if (const auto abandoned = flag.lock())
            *abandoned = true;

    watched.erase (entry);
}

//==============================================================================
QV_ImagesCacher::Deliveries::~Deliveries()
{
    cancelPendingUpdate();
}

void QV_ImagesCacher::Deliveries::post (std::function<void()> delivery)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        waiting.push_back (std::move (delivery));
    }

    triggerAsyncUpdate();
}

void QV_ImagesCacher::Deliveries::handleAsyncUpdate()
{
    // A few milliseconds' worth in each turn, so that pictures arriving by the thousand leave
    // the window's input and painting their turns in between.
    constexpr double budgetMs = 8.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (;;)
    {
        std::function<void()> delivery;

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (waiting.empty())
                return;

            if (juce::Time::getMillisecondCounterHiRes() - start > budgetMs)
            {
                triggerAsyncUpdate();
                return;
            }

            delivery = std::move (waiting.front());
            waiting.pop_front();
        }

        delivery();
    }
}

int QV_ImagesCacher::numArrivingPictureDecoders()
{
    // A processor left for each download worker; the rest decode.
    return juce::jmax (1, juce::SystemStats::getNumCpus() - QV_DownloaderManager::maxUnfinishedDownloads);
}

juce::String QV_ImagesCacher::decodedKey (const juce::String& name, int maxSide)
{
    return makeLegalFileName (name).toLowerCase() + "@" + juce::String (maxSide);
}

//==============================================================================
void QV_ImagesCacher::storeImageFromURL (juce::String name, juce::String extension, juce::URL url)
{
    ask ({ name, extension, url, nullptr, false, {} });
}

void QV_ImagesCacher::storeImageFromURL (juce::String name, juce::String extension, juce::URL url,
                                         std::function<void (juce::File)> onStored)
{
    ask ({ name, extension, url, std::move (onStored), false, {} });
}

void QV_ImagesCacher::ask (Request request)
{
    if (! cacheDirectory.isDirectory())
        return;

    {
        const std::lock_guard<std::mutex> guard (failedLock);
        const auto found = failedPictures.find (indexKeyOf (getFileForImage (request.name, request.extension)));

        if (found != failedPictures.end())
        {
            auto& failed = found->second;

            if (! failed.askAgain)
                return;

            // Not before its turn: a list built anew asks for every picture it shows.
            if (failed.callsToWait > 0)
            {
                failed.waiting.push_back (std::move (request));
                return;
            }

            request.failuresInARow = failed.failuresInARow;
            failedPictures.erase (found);
        }
    }

    queueDownload (std::move (request));
}

void QV_ImagesCacher::queueDownload (Request request)
{
    if (! cacheDirectory.isDirectory())
        return;

    const auto target = getFileForImage (request.name, request.extension);
    requested[indexKeyOf (target)].addIfNotAlreadyThere (target);

    // Both run on the download's thread, the first once the file has landed, and only then.
    // The queue is a member destroyed before the index and the list of failures, and its
    // destruction waits for its downloads' threads, so the cache outlives every run of them.
    auto onStored = request.onStored;
    const auto url = request.url;

    // Only a picture is kept: an error page answered with 200, an empty body or an endless one
    // would otherwise stand for the picture for days, decoded to nothing and never asked again.
    QV_FileDownload::BodyRule onlyPictures;
    onlyPictures.maxBytes = QV_PictureLimits::maxFileBytes;
    onlyPictures.headBytes = QV_ImageDecoder::headBytesToJudge;
    onlyPictures.acceptsHead = QV_ImageDecoder::mayBePicture;

    downloader.addToDownloadQueue (
        url, target,
        [this, target, onStored = std::move (onStored)]
        {
            noteStored (target);

            if (onStored != nullptr)
                onStored (target);
        },
        [this, target, request = std::move (request)] (int httpStatus) { noteFailed (request, target, httpStatus); },
        std::move (onlyPictures));
}

bool QV_ImagesCacher::mayPass (int httpStatus)
{
    // 0: no answer came (refused, or none within the time-out), or no download could be made;
    // below 400: answered, and the body was cut short or stalled.
    return httpStatus < 400 || httpStatus >= 500 || httpStatus == 408 || httpStatus == 429;
}

int QV_ImagesCacher::callsToWaitAfter (int failuresInARow)
{
    // Doubles with each failure in a row: 1, 2, 4, ... up to maxCallsToWait.
    constexpr int maxDoublings = 6;
    static_assert ((1 << maxDoublings) == maxCallsToWait);
    return 1 << juce::jlimit (0, maxDoublings, failuresInARow - 1);
}

void QV_ImagesCacher::noteFailed (Request request, const juce::File& target, int httpStatus)
{
    const std::lock_guard<std::mutex> guard (failedLock);
    auto& failed = failedPictures[indexKeyOf (target)];

    if (! mayPass (httpStatus))
    {
        failed.askAgain = false;
        failed.waiting.clear();
        return;
    }

    if (! failed.askAgain)
        return;

    // Two requests of the same picture under way at once fail as one.
    failed.failuresInARow = std::max (failed.failuresInARow, request.failuresInARow + 1);
    failed.callsToWait = callsToWaitAfter (failed.failuresInARow);
    failed.waiting.push_back (std::move (request));
}

void QV_ImagesCacher::retryFailedDownloads (const juce::StringArray& wantedFirst)
{
    queueAgain (takeFailedRequests (true), wantedFirst);
}

void QV_ImagesCacher::askAgainForFailedDownloads (const juce::StringArray& wantedFirst)
{
    queueAgain (takeFailedRequests (false), wantedFirst);
}

std::vector<QV_ImagesCacher::Request> QV_ImagesCacher::takeFailedRequests (bool afterItsWait)
{
    std::vector<Request> due;
    const std::lock_guard<std::mutex> guard (failedLock);

    for (auto it = failedPictures.begin(); it != failedPictures.end();)
    {
        auto& picture = it->second;

        // A picture whose view has gone is wanted by nobody; a view built since waits with it.
        auto& waiting = picture.waiting;
        waiting.erase (
            std::remove_if (waiting.begin(), waiting.end(), [] (const Request& r) { return ! r.isWanted(); }),
            waiting.end());

        if (! picture.askAgain)
        {
            ++it;
            continue;
        }

        const auto isDue = ! afterItsWait || --picture.callsToWait <= 0;

        // Due with nobody waiting: whoever asks for it next has it downloaded at once (see ask()).
        if (! isDue || waiting.empty())
        {
            picture.callsToWait = isDue ? 0 : picture.callsToWait;
            ++it;
            continue;
        }

        for (auto& request : waiting)
        {
            request.failuresInARow = picture.failuresInARow;
            due.push_back (std::move (request));
        }

        it = failedPictures.erase (it);
    }

    return due;
}

void QV_ImagesCacher::queueAgain (std::vector<Request> requests, const juce::StringArray& wantedFirst)
{
    const auto rank = [&wantedFirst] (const Request& r)
    {
        const auto at = wantedFirst.indexOf (r.name, true);
        return at < 0 ? wantedFirst.size() : at;
    };

    std::stable_sort (requests.begin(), requests.end(),
                      [&rank] (const Request& a, const Request& b) { return rank (a) < rank (b); });

    for (auto& request : requests)
        queueDownload (std::move (request));
}

int QV_ImagesCacher::getNumFailedDownloads() const
{
    const std::lock_guard<std::mutex> guard (failedLock);
    int waiting = 0;

    for (const auto& [key, picture] : failedPictures)
        waiting += (int) picture.waiting.size();

    return waiting;
}

int QV_ImagesCacher::getNumPicturesNotAskedForAgain() const
{
    const std::lock_guard<std::mutex> guard (failedLock);
    return (int) std::count_if (failedPictures.begin(), failedPictures.end(),
                                [] (const auto& entry) { return ! entry.second.askAgain; });
}

juce::File QV_ImagesCacher::getFileForImage (const juce::String& name, const juce::String& extension) const
{
    if (cacheDirectory == juce::File())
        return {};

    auto fileName = makeLegalFileName (name);

    if (const auto suffix = extension.trimCharactersAtStart ("."); suffix.isNotEmpty())
        fileName << "." << makeLegalFileName (suffix);

    // Not getChildFile: it would read a leading "~" as a home folder.
    return juce::File (cacheDirectory.getFullPathName() + juce::File::getSeparatorString() + fileName);
}

juce::String QV_ImagesCacher::makeLegalFileName (const juce::String& name)
{
    juce::String legal;

    for (auto text = name.getCharPointer(); ! text.isEmpty();)
    {
        const auto c = text.getAndAdvance();
        legal << (isIllegalInFileName (c) ? (juce::juce_wchar) '_' : c);
    }

    if (legal.isEmpty() || legal == "." || legal == "..")
        return juce::String::repeatedString ("_", juce::jmax (1, legal.length()));

    if (legal.getNumBytesAsUTF8() <= maxNameBytes)
        return legal;

    // Shortened, with a digest of the whole name so that long names stay apart.
    const auto digest = juce::MD5 (name.toUTF8()).toHexString();
    const auto budget = maxNameBytes - 1 - (size_t) digest.length();
    juce::String prefix;
    size_t prefixBytes = 0;

    for (auto text = legal.getCharPointer(); ! text.isEmpty();)
    {
        const auto c = text.getAndAdvance();
        prefixBytes += juce::CharPointer_UTF8::getBytesRequiredFor (c);

        if (prefixBytes > budget)
            break;

        prefix << c;
    }

    return prefix + "_" + digest;
}

int QV_ImagesCacher::getNumDownloadsUnderWay() const
{
    return downloader.getNumWaitingDownloads() + downloader.getNumUnfinishedDownloads();
}

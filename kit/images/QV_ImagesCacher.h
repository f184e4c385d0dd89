#pragma once

#include "kit/images/QV_ImageDecoder.h"
#include "kit/network/QV_DownloaderManager.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

//==============================================================================
/** The on-disk cache of pictures that come from the network (account and product pictures).

    A picture is stored as one file in the cache folder, named after the picture's name with
    an extension, and found again by its name alone, ignoring case and extension. A stamp file
    "validity.txt" makes the whole folder expire: when the folder is prepared and its stamp is
    more than 7 days away from now (either way), empty or unreadable, the folder is wiped.

    Names come from outside (the user name as typed at sign-in, a product's picture key), so
    they are turned into a legal file name first: the cached file always lies directly inside
    the cache folder. Ordinary names are used unchanged.

    Lookups answer from memory: the files below the folder are listed once, at the first
    lookup after the folder was set or forgetListing() was called, and kept in an index by
    name, and every file the cache's own downloads store joins the index as it lands. The
    listing is made ahead, on a worker, as soon as the folder is set or forgetListing() is
    called; the first lookup takes it over when the folder has not changed since it began
    (and no download of the cache's own has landed), and lists the folder itself otherwise. Nothing
    else is read to look a name up, so a file another hand puts into the folder is found only
    after the next forgetListing(); a found file that has gone behind the cache's back counts
    as missing (the one check a found name costs).

    Waiting downloads are started oldest first; bringForward() puts the pictures that are
    wanted now ahead of the others.

    Pictures can also be decoded off the message thread, reduced to the size they are shown at
    (decodeImageLater, storeImageFromURL with a receiver). A picture decoded that way is kept
    while a view shows it, and one no view shows any more until the next sweep lets it go (a
    sweep comes once the kept pictures have grown to twice what was shown at the last one), so
    another view showing the same picture at the same size gets it at once (getDecodedImage)
    without reading the file again: a list built anew, as after a refresh, takes the pictures
    its previous cards showed.

    A download of the cache's own that fails is kept apart by how it failed, as the queue tells
    it (the answer's status, or none). A failure that may pass (no answer, a time-out, a body
    cut short or stalled, 5xx, 408, 429) waits for retryFailedDownloads, which is meant to be
    called once for each return of the server after a time without it; a picture that fails
    again waits longer: after its n-th failure in a row it is asked for again at the 2^(n-1)-th
    such call (1, 2, 4, ... at most maxCallsToWait). Any other answer (4xx) would only be
    repeated: that picture is not asked for again while the cache exists. A view that asks for
    a picture kept apart is not given a download of it either: its request waits with the
    failure (and is made when the failure's turn comes), or is dropped for a picture not asked
    for again. An answer that is no picture (its first bytes are those of no format the decoders
    read: an HTML page, an error text, an empty body) or longer than
    QV_PictureLimits::maxFileBytes is not stored: its download stops there, leaves nothing, and
    counts as a failure that may pass, so the real picture takes its place once it comes.
    askAgainForFailedDownloads asks at once for every picture whose failure may pass, for the
    user's own asks (a refresh, a sign-in).

    A decoding for a view stops once the view has gone (a refresh that rebuilds the list lets
    go of its cards): the view's deletion marks its decodings abandoned. The
    destruction stops every decoding under way before anything else goes.

    Message thread only; the downloads and the decoding run on threads of their own (a
    download adds its file to the index from its thread, under the index's lock).
*/
class QV_ImagesCacher final
{
public:
    QV_ImagesCacher();
    ~QV_ImagesCacher();

    /** Makes the folder the cache folder and prepares it (creates it, checks or writes the stamp). */
    void setCacheDirectory (juce::File folder);

    juce::File getCacheDirectory() const { return cacheDirectory; }

    /** Has the folder listed again at the next lookup: files put there by another hand since
        the last listing are found from then on. */
    void forgetListing();

    /** Puts the waiting downloads of the pictures of these names ahead of every other waiting
        download, in the order given. Names with no waiting download are passed over. */
    void bringForward (const juce::StringArray& names);

    /** Whether the folder (or a folder below it) holds a file of that name, ignoring case and extension. */
    bool containsImage (juce::String name) const;

    /** The file of the picture of that name, looked for first among the files matching the
        wildcard (when not empty), then among all files; none when there is none. Reads nothing
        from the file: decoding it is for a thread other than the message thread. */
    juce::File getImageFile (juce::String name, juce::String pattern) const;

    /** Queues a download of the address into the cache as the name with the extension. Does
        nothing while there is no cache folder.
    */
    void storeImageFromURL (juce::String name, juce::String extension, juce::URL url);

    /** As above, and once the download has stored the file, runs `onStored` with it on the
        download's thread. Nothing runs when the download fails, when there is no cache folder,
        or when the cache is destroyed first.
    */
    void storeImageFromURL (juce::String name, juce::String extension, juce::URL url,
                            std::function<void (juce::File)> onStored);

    /** The picture of that name at the largest side given, when one is decoded already and
        kept (see above) and its file has not changed since; a null image otherwise. Reads
        nothing from the file.
    */
    juce::Image getDecodedImage (const juce::String& name, int maxSide);

    /** When the folder holds a picture of that name: decodes it off the message thread, reduced
        so that neither side exceeds maxSide, hands it (a null image when the file is no
        picture) to `onDecoded` on the message thread unless `receiver` has been deleted by
        then, and returns true. Returns false, and calls nothing, when there is no such picture.
    */
    bool decodeImageLater (const juce::String& name, int maxSide, juce::Component& receiver,
                           std::function<void (juce::Image)> onDecoded);

    /** Queues the download as storeImageFromURL does; once it has stored the file, its picture
        is decoded by workers that let the downloads go first on the processor, reduced and
        handed over as by decodeImageLater. Nothing is handed over when the download fails.
    */
    void storeImageFromURL (juce::String name, juce::String extension, juce::URL url, int maxSide,
                            juce::Component& receiver, std::function<void (juce::Image)> onDecoded);

    /** One return of the server after a time without it: queues again, on the message thread,
        the downloads of the cache's own whose failure may pass and whose turn has come (see
        above), those of the names in `wantedFirst` ahead of the others and in that order, each
        as it was asked for: a picture that was to be handed to a receiver is asked for again
        only while that receiver exists. A picture whose turn has come but which nobody wants
        now is downloaded at the next request for it. Call it once for each such return, not
        at every answer of the server. */
    void retryFailedDownloads (const juce::StringArray& wantedFirst);

    /** The user asked for the pictures again (a refresh, a sign-in): every picture whose
        download failed in a way that may pass is asked for once more now, whatever its turn at
        retryFailedDownloads: the requests that wait for it and are still wanted are queued at
        once, those of the names in `wantedFirst` ahead of the others and in that order, and a
        picture nobody waits for now is downloaded at the next request for it. A failure of
        this try counts as one more in a row, so the waits at retryFailedDownloads go on
        doubling. Pictures not asked for again stay so. */
    void askAgainForFailedDownloads (const juce::StringArray& wantedFirst);

    /** Requests whose download failed in a way that may pass and that wait for
        retryFailedDownloads. */
    int getNumFailedDownloads() const;

    /** Pictures not asked for again: their download was answered with a status that asking
        again would only repeat. */
    int getNumPicturesNotAskedForAgain() const;

    /** The most calls of retryFailedDownloads a picture that keeps failing waits for. */
    static constexpr int maxCallsToWait = 64;

    /** The file a picture of that name and extension is stored in. */
    juce::File getFileForImage (const juce::String& name, const juce::String& extension) const;

    /** The name as one plain file name: path separators and control characters become "_",
        "", "." and ".." become underscores, and a name too long for a file name is shortened
        and given a digest of the whole name. Any other name is returned unchanged.
    */
    static juce::String makeLegalFileName (const juce::String& name);

    /** Downloads waiting or running. */
    int getNumDownloadsUnderWay() const;

    /** Pictures waiting to be decoded or being decoded (by decodeImageLater, or downloaded for a
        receiver). */
    int getNumDecodingsUnderWay() const { return decoder.getNumPending() + arrivingPictures.getNumPending(); }

    /** How often a listing of the folder came into use: at the first lookup after it was set,
        and at the first lookup after each forgetListing() (a listing made ahead counts when
        that lookup takes it over). */
    int getNumFolderListings() const { return numListings; }

    static constexpr double validityDays = 7.0;

private:
    struct DecodedImage
    {
        juce::File file;
        juce::Time fileModified;
        juce::int64 fileSize = 0;
        juce::Image image;
    };

    void prepareCacheDirectory();
    juce::File findImageFile (const juce::String& name, const juce::String& wildcard) const;
    juce::File findIndexedFile (const juce::String& key, const juce::String& wildcard) const;
    void listFolder() const;

    /** The files below the folder, by their index key. */
    using Index = std::map<juce::String, juce::Array<juce::File>>;

    struct ListingMadeAhead
    {
        Index index;
        std::filesystem::file_time_type folderModified; // before and after the listing
        bool usable = false;                            // the folder did not change while listed
    };

    static ListingMadeAhead listAhead (const juce::File& folder);
    static Index listFiles (const juce::File& folder);
    static void addToIndex (Index& files, const juce::File& file);
    void startListingAhead();
    bool takeOverListingMadeAhead() const;
    /** A download of the cache's own, as it was asked for, kept to be asked for again when it
        failed. A null `receiver` with `forReceiver` set means the receiver has gone. */
    struct Request
    {
        juce::String name, extension;
        juce::URL url;
        std::function<void (juce::File)> onStored;
        bool forReceiver = false;
        juce::Component::SafePointer<juce::Component> receiver;
        int failuresInARow = 0; // of this picture before this request

        bool isWanted() const { return ! forReceiver || receiver != nullptr; }
    };

    /** A picture whose last download failed, and the requests that wait for its next try. */
    struct FailedPicture
    {
        std::vector<Request> waiting;
        int failuresInARow = 0;
        int callsToWait = 0;  // retryFailedDownloads calls left before its next try
        bool askAgain = true; // false once answered with a status that would only be repeated
    };

    /** A request of a view: made, held back with its picture's failure, or dropped. */
    void ask (Request request);
    void queueDownload (Request request);
    /** Takes out the requests of the failed pictures that are due: after their wait, counted
        down by this call, or at once. Takes failedLock. */
    std::vector<Request> takeFailedRequests (bool afterItsWait);
    void queueAgain (std::vector<Request> requests, const juce::StringArray& wantedFirst);
    void noteFailed (Request request, const juce::File& target, int httpStatus);
    static bool mayPass (int httpStatus);
    static int callsToWaitAfter (int failuresInARow);

    /** The decoded pictures on their way to the message thread, handed over in batches: one
        posted message for each picture kept the loop busy with thousands of them arriving. */
    class Deliveries final : private juce::AsyncUpdater
    {
    public:
        ~Deliveries() override;
        void post (std::function<void()> delivery);

    private:
        void handleAsyncUpdate() override;

        std::mutex lock;
        std::deque<std::function<void()>> waiting; // guarded by `lock`
    };
    void noteStored (const juce::File& file);

    /** The decodings for views that wait or run, each marked abandoned as its view is deleted
        (told by the view itself, so nothing looks for views that have gone). Message thread only. */
    class Receivers final : private juce::ComponentListener
    {
    public:
        Receivers() = default;
        ~Receivers() override;

        /** A flag for a decoding for the receiver, set once the receiver has gone. */
        std::shared_ptr<std::atomic<bool>> watch (juce::Component& receiver);

    private:
        void componentBeingDeleted (juce::Component& receiver) override;

        // Each flag expires once its decoding is done with.
        std::map<juce::Component*, std::vector<std::weak_ptr<std::atomic<bool>>>> watched;

        JUCE_DECLARE_NON_COPYABLE (Receivers)
    };

    using Delivery = std::function<void (juce::Image)>;
    std::function<void (juce::Image)> deliverer (const juce::String& name, int maxSide, const juce::File& file,
                                                 juce::Component& receiver, Delivery onDecoded);
    void rememberDecoded (const juce::String& name, int maxSide, const DecodedImage& entry);
    static juce::String decodedKey (const juce::String& name, int maxSide);
    static int numArrivingPictureDecoders();

    juce::File cacheDirectory;

    // The index: files by their name without extension, lower-cased, in listing order, guarded
    // by `indexLock` (downloads add to it from their threads). Listed lazily by lookups, hence
    // mutable.
    mutable std::mutex indexLock;
    mutable Index index;
    mutable bool listed = false; // message thread only
    mutable int numListings = 0;

    // The listing made ahead on a worker and the folder it lists (message thread only), and the
    // downloads of the cache's own that landed since it began (counted from their threads).
    mutable std::future<ListingMadeAhead> listingAhead;
    juce::File folderListedAhead;
    std::atomic<int> storedSinceListingAhead { 0 };

    // The files downloads were queued into, by the index's key, for bringForward.
    std::map<juce::String, juce::Array<juce::File>> requested;

    std::map<juce::String, DecodedImage> decoded;
    size_t decodedSizeAfterLastSweep = 0;

    // Pictures whose download failed, by the index's key (added from the downloads' threads).
    // Guarded by `failedLock`.
    mutable std::mutex failedLock;
    std::map<juce::String, FailedPicture> failedPictures;

    // Destroyed after the downloader and the decoders, whose threads post into it.
    Deliveries deliveries;

    Receivers receivers;

    // The pictures downloaded for a receiver, decoded while the downloads go first: on fewer
    // workers than there are processors. A decoder that holds a processor keeps it until its
    // time slice ends, even from a thread of higher priority that wakes up there, so with every
    // processor decoding, each step of each download (and of a server on the same machine)
    // waited for a slice, and the files came at half their pace.
    // Destroyed after the downloader, whose downloads queue them.
    QV_ImageDecoder arrivingPictures { numArrivingPictureDecoders(), QV_ImageDecoder::Priority::belowOtherThreads };

    // Destroyed before the members above, so no download, whose action adds to the index, runs
    // while they go away. A picture is small and can be fetched again: forcing each onto the
    // disk cost more than its download.
    QV_DownloaderManager downloader { QV_FileDownload::Sync::none };

    // Destroyed before the members above, so no decoding runs while they go away.
    QV_ImageDecoder decoder;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QV_ImagesCacher)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_ImagesCacher)
};

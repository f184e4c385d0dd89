/*
 * Serves the downloads of the development backend. Two token-checked endpoints answer with
 * addresses, and two page prefixes return the disk images behind those addresses. downloadLink
 * checks the token, the product id, ownership or free status and the system before it points at
 * "downloads/products/<code>-<version>.dmg". applicationVersion chooses a release for each
 * account. Images are written into memory by InstallerImage::write and cached under their file
 * name, payload size and delay, so changing a setting produces new images. The payload size, the
 * delay and the optional replacement image are process-wide state, read when each request arrives.
 */
#include "tools/devbackend/DemoDownloads.h"

#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/ImageBomb.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>

namespace DemoDownloads
{
// releaseFor compares this address exactly, with letter case, unlike sign-in.
const std::string updateAccountEmail = "ada.novak@example.net";
const std::string currentVersion = "1.0.11";
const std::string newerVersion = "1.0.12";
// downloadLink compares both values exactly with the "os" and "arch" parameters;
// applicationVersion checks only "os".
const std::string macOSName = "Mac OSX";
const std::string architectureName = "64bit";

namespace
{
// Both prefixes start with "/" for setPage. substr(1) drops that slash when an address is built
// under baseUrl, which already ends in one.
const std::string productImagesPrefix = "/downloads/products/";
const std::string applicationFilesPrefix = "/downloads/application/";
const std::string applicationName = "Quarvel Dozezudo Vovizi";
const std::string diskImageType = "application/octet-stream";

std::string element (const std::string& name, const std::string& text)
{
    return "<" + name + ">" + DevBackend::escapeXml (text) + "</" + name + ">";
}

DevBackend::Reply accepted (const std::string& payload)
{
    return DevBackend::Reply { 200, DevBackend::envelope (1, {}, payload) };
}

DevBackend::Reply refused (const std::string& error)
{
    return DevBackend::Reply { 200, DevBackend::envelope (0, error) };
}

DevBackend::Reply notFound()
{
    return DevBackend::Reply { 404, "Not found\n", "text/plain; charset=utf-8" };
}

/** The id in the "product" parameter, or -1 when it is not a plain decimal number. */
int productIdIn (const DevBackend::Request& request)
{
    const auto text = request.param ("product");

    // A limit of nine digits keeps std::stoi within int range, since 999999999 fits, so it cannot
    // throw. An empty, signed or spaced value gives -1, and no product row has that id.
    if (text.empty() || text.size() > 9
        || ! std::all_of (text.begin(), text.end(), [] (unsigned char c) { return std::isdigit (c) != 0; }))
        return -1;

    return std::stoi (text);
}

bool mayInstall (const DemoAccount& account, int productId)
{
    const auto& owned = account.ownedProducts;
    const auto& free = DemoCatalogue::freeProducts();

    // Free ids pass for every account, whether or not they also appear in its owned list.
    return std::find (owned.begin(), owned.end(), productId) != owned.end()
        || std::find (free.begin(), free.end(), productId) != free.end();
}

std::string imageFileName (const DemoProduct& product)
{
    // Code "AB-CD" with version "1.2" gives "AB-CD-1.2.dmg". The link uses this same name, and
    // productImagePage matches against it.
    return product.code + "-" + product.version + ".dmg";
}

//==============================================================================
struct ApplicationRelease
{
    std::string version;
    int build;
};

ApplicationRelease releaseFor (const DemoAccount& account)
{
    // Only that exact address gets the newer release; every other account gets the current one.
    if (account.email == updateAccountEmail)
        return { newerVersion, newerBuild };

    return { currentVersion, currentBuild };
}

std::string applicationFileName (const std::string& version)
{
    return "QuarvelDozezudoVovizi-" + version + ".dmg";
}

InstallerImage::Details applicationImageDetails (const std::string& version, int build)
{
    // No payload size or install delay is given here, so the application images do not follow
    // setProductImagePayload or setProductInstallDelay.
    return { "QV-INSTALLER", applicationName, version, build, applicationFileName (version), applicationName };
}

//==============================================================================
std::atomic<juce::int64> productImagePayloadBytes { 0 };
// imageDetails reads these values without a lock on every request, and the setters clamp what they
// store.
std::atomic<int> productInstallDelayMs { 0 };

std::mutex productImageBombLock;
std::shared_ptr<const std::string> productImageBomb; // guarded by productImageBombLock

std::shared_ptr<const std::string> currentProductImageBomb()
{
    const std::lock_guard<std::mutex> guard (productImageBombLock);
    // The pointer is copied under the lock, so a reply keeps its bytes alive even if
    // setProductImageBomb swaps them during the reply.
    return productImageBomb;
}

/** An image written straight into a string, room for it taken ahead: a large one is not
    copied again. */
class ImageOutput final : public juce::OutputStream
{
public:
    // Writes only append; setPosition refuses every seek, and the position is the byte count
    // written so far.
    explicit ImageOutput (juce::int64 expectedBytes) { bytes.reserve ((size_t) expectedBytes); }

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return (juce::int64) bytes.size(); }

    bool write (const void* data, size_t size) override
    {
        bytes.append (static_cast<const char*> (data), size);
        return true;
    }

    std::string bytes;
};

/** Each image is made once and then served from memory, shared between replies. */
std::shared_ptr<const std::string> cachedImage (const InstallerImage::Details& details)
{
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const std::string>> images;

    // For example, "AB-CD-1.2.dmg/0/0". Images that differ only in payload or delay get separate
    // entries, and the older entries stay in memory.
    const auto key = details.imageFileName.toStdString() + "/" + std::to_string (details.payloadBytes) + "/" +
                     std::to_string (details.installDelayMs);
    // The lock is held while an image is written, so requests for any other image wait, and each
    // key is written only once.
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto found = images.find (key); found != images.end())
        return found->second;

    // Room is reserved for the payload plus 1 MiB for the rest of the image.
    ImageOutput stream (details.payloadBytes + 1024 * 1024);

    // A failed write stores nothing and returns null, so the next request tries again.
    if (InstallerImage::write (details, stream).failed())
        return {};

    return images[key] = std::make_shared<const std::string> (std::move (stream.bytes));
}

DevBackend::Reply image (const InstallerImage::Details& details)
{
    auto bytes = cachedImage (details);

    // A null or empty cache entry becomes a plain-text 500.
    if (bytes == nullptr || bytes->empty())
        return DevBackend::Reply { 500, "The image cannot be made\n", "text/plain; charset=utf-8" };

    DevBackend::Reply reply { 200, {}, diskImageType };
    reply.sharedBody = std::move (bytes);
    return reply;
}

DevBackend::Reply productImagePage (const DevBackend::Request& request)
{
    // Only the part after the prefix is compared with each product's image name; a name that
    // matches none gives 404.
    const auto fileName = request.endpoint.substr (productImagesPrefix.size());
    const auto bomb = currentProductImageBomb();

    for (const auto& product : DemoCatalogue::products())
    {
        if (imageFileName (product) != fileName)
            continue;

        // With a replacement set, every matching product gets the same shared bytes, while an
        // unknown name still gives 404.
        if (bomb == nullptr)
            return image (imageDetails (product));

        DevBackend::Reply reply { 200, {}, diskImageType };
        reply.sharedBody = bomb;
        return reply;
    }

    return notFound();
}

DevBackend::Reply applicationFilePage (const DevBackend::Request& request)
{
    const auto fileName = request.endpoint.substr (applicationFilesPrefix.size());

    // Only the two known releases are served; any other file name gives 404.
    for (const auto& [version, build] : { ApplicationRelease { currentVersion, currentBuild },
                                          ApplicationRelease { newerVersion, newerBuild } })
        if (applicationFileName (version) == fileName)
            return image (applicationImageDetails (version, build));

    return notFound();
}
} // namespace

//==============================================================================
InstallerImage::Details imageDetails (const DemoProduct& product)
{
    return { product.code,
             product.name,
             product.version,
             product.build,
             imageFileName (product),
             product.name,
             productImagePayloadBytes.load(),
             productInstallDelayMs.load() };
}

void setProductInstallDelay (int milliseconds)
{
    // Values below 0 become 0, and values above InstallerImage::maxInstallDelayMs become that
    // maximum.
    productInstallDelayMs = juce::jlimit (0, InstallerImage::maxInstallDelayMs, milliseconds);
}

void setProductImagePayload (juce::int64 bytes)
{
    // Clamped the same way, between 0 and InstallerImage::maxPayloadBytes.
    productImagePayloadBytes = juce::jlimit ((juce::int64) 0, InstallerImage::maxPayloadBytes, bytes);
}

bool setProductImageBomb (std::optional<ImageBomb::Kind> kind)
{
    std::shared_ptr<const std::string> bytes;

    if (kind)
    {
        // The bytes are made outside the lock. An empty result returns false and leaves the
        // previous setting in place.
        bytes = std::make_shared<const std::string> (ImageBomb::make (*kind, productImageBombClaim));

        if (bytes->empty())
            return false;
    }

    const std::lock_guard<std::mutex> guard (productImageBombLock);
    productImageBomb = std::move (bytes);
    return true;
}

std::string imageUrl (const DemoProduct& product, const std::string& baseUrl)
{
    return baseUrl + productImagesPrefix.substr (1) + imageFileName (product);
}

std::string imageBytes (const DemoProduct& product)
{
    const auto bytes = cachedImage (imageDetails (product));
    // Dereferencing the pointer copies the cached bytes into the returned string.
    return bytes != nullptr ? *bytes : std::string();
}

DevBackend::Reply downloadLink (const DevBackend::Request& request, const std::string& baseUrl)
{
    const auto* account = DemoAccounts::findByToken (request.header ("Authorization"));

    if (account == nullptr)
        return DevBackend::Reply { 401, DevBackend::envelope (0, "Not authorized") };

    // An id that cannot be parsed gives -1, which matches no product, so the request is refused
    // with HTTP 200 and status 0, not with 404.
    const auto id = productIdIn (request);
    const auto* product = DemoCatalogue::findProduct (id);

    if (product == nullptr || ! mayInstall (*account, id))
        return refused ("This product is not available for this account.");

    // Both parameters must match exactly, and this check runs only after the product check.
    if (request.param ("os") != macOSName || request.param ("arch") != architectureName)
        return refused ("There is no installer for this system.");

    return accepted (element ("file", imageUrl (*product, baseUrl)) + element ("filename", imageFileName (*product))
                     + element ("executable", product->name));
}

DevBackend::Reply applicationVersion (const DevBackend::Request& request, const std::string& baseUrl)
{
    const auto* account = DemoAccounts::findByToken (request.header ("Authorization"));

    if (account == nullptr)
        return DevBackend::Reply { 401, DevBackend::envelope (0, "Not authorized") };

    if (request.param ("os") != macOSName)
        return refused ("There is no installer for this system.");

    // The chosen release gives both the version sent in the reply and the file name in the
    // address.
    const auto release = releaseFor (*account);
    const auto address = baseUrl + applicationFilesPrefix.substr (1) + applicationFileName (release.version);

    // The application reads the update's address from "filename".
    return accepted (element ("version", release.version) + element ("build", std::to_string (release.build))
                     + element ("filename", address) + element ("file", address));
}

void registerEndpoints (DevBackend& backend)
{
    using Access = DevBackend::Access;

    backend.setEndpoint ("POST", "installer/download", Access::apiKeyAndToken,
                         [&backend] (const DevBackend::Request& request)
    {
        return downloadLink (request, backend.getBaseUrl());
    });

    backend.setEndpoint ("POST", "installer/version", Access::apiKeyAndToken,
                         [&backend] (const DevBackend::Request& request)
    {
        return applicationVersion (request, backend.getBaseUrl());
    });

    backend.setPage (productImagesPrefix, productImagePage);
    backend.setPage (applicationFilesPrefix, applicationFilePage);
}
} // namespace DemoDownloads

// The development backend as a program: serves the demo catalogue on loopback at the port
// the development build settings point at, until it is interrupted. Its usage, printed for
// --help, is usageText below.

#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoData.h"
#include "tools/devbackend/DemoDownloads.h"
#include "tools/devbackend/DevBackend.h"

#include "VexoBuildConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

static constexpr const char* usageText =
    "Usage: vexo-devbackend [port] [--request-log <file>] [--rate-limit <MiB per second>] [--large-file <MiB>]\n"
    "                       [--large-image <MiB>] [--products <count>] [--reply-delay-ms <ms>] [--no-answer]\n"
    "                       [--hold-replies-while <file>] [--large-images <MiB>] [--image-bomb <kind>]\n"
    "                       [--costly-products <shape>] [--costly-sign-in <shape>] [--costly-version <shape>]\n"
    "                       [--installer-delay-ms <ms>]\n"
    "\n"
    "Serves the demo catalogue on 127.0.0.1 until interrupted. Port 0 takes a free port; the\n"
    "first line written to standard output names the address.\n"
    "\n"
    "  --request-log <file>   append every request received to the file as one line,\n"
    "                         \"<METHOD> <endpoint>\", followed for a sign-in by\n"
    "                         \" username=<...> password=<...>\" (the demo accounts' passwords\n"
    "                         are public), so tests of the built application can see from\n"
    "                         outside what reached the backend\n"
    "  --rate-limit <MiB/s>   limit the rate at which every reply body is sent\n"
    "  --large-file <MiB>     also serve \"/downloads/large.bin\", a body of that many MiB of\n"
    "                         arbitrary bytes, for measuring downloads\n"
    "  --large-image <MiB>    also serve \"/downloads/large.dmg\", a disk image (ISO 9660 with\n"
    "                         Rock Ridge) holding the bundle \"large.app\", whose installer\n"
    "                         script does nothing, and a payload of that many MiB of arbitrary\n"
    "                         bytes, for measuring downloads of whole images\n"
    "  --products <count>     lena.marsh@example.com owns a generated catalogue of that many\n"
    "                         products instead of the demo ones\n"
    "  --reply-delay-ms <ms>  wait that many milliseconds before sending every reply, the\n"
    "                         probe's included (a far or slow backend)\n"
    "  --no-answer            accept connections and read requests, but never answer (a\n"
    "                         backend that hangs)\n"
    "  --hold-replies-while <file>\n"
    "                         while the file exists, every reply, the probe's included, waits\n"
    "                         (after its delay), so tests of the built application can see\n"
    "                         what it shows before any reply can arrive\n"
    "  --large-images <MiB>   every product's disk image also carries a file of that many\n"
    "                         MiB, so that its download, its check and its installation take\n"
    "                         a while; each image is made when it is first asked for (seconds\n"
    "                         for a large one: ask for it once before a download that times\n"
    "                         out after 4 s) and then held in memory\n"
    "  --image-bomb <kind>    every product's disk image is an archive bomb instead: one\n"
    "                         entry of zeros that claims 4 GiB (a zip 4080 MiB), compressed\n"
    "                         with zstd, xz or gzip into a tar, or deflated into a zip, into\n"
    "                         a few hundred KB, for measuring what its check and its\n"
    "                         unpacking cost, and a cancel or a quit meanwhile\n"
    "  --costly-products long-attribute|tiny-elements|namespaces\n"
    "                         every owned-products reply is valid XML that is costly to read:\n"
    "                         \"long-attribute\" gives the envelope's element one attribute of\n"
    "                         50 MiB before the usual status; \"tiny-elements\" lists 100 MiB of\n"
    "                         empty elements (\"<a/>\") as the products; \"namespaces\" lists\n"
    "                         100 MiB of empty elements that each declare 8 namespaces\n"
    "  --costly-sign-in <shape>\n"
    "                         every sign-in reply is the envelope of a good sign-in (a token,\n"
    "                         the first demo account's names) made costly the same way, the\n"
    "                         elements inside a <padding> element after the token\n"
    "  --costly-version <shape>\n"
    "                         every application version reply is one of version 1.0.0 made\n"
    "                         costly the same way\n"
    "  --installer-delay-ms <ms>\n"
    "                         every product's installer waits that long between making the\n"
    "                         product's folder and writing its version file (an installer\n"
    "                         that takes a while)\n"
    "  --help                 print this text and exit\n";

static constexpr long maxLargeFileMebibytes = 4096;
static constexpr long maxLargeImageMebibytes = 4095;
static constexpr long maxGeneratedProducts = 1000000;
static constexpr long maxReplyDelayMilliseconds = 600000;

static constexpr size_t costlyAttributeBytes = 50 * 1024 * 1024;
static constexpr size_t costlyElementsBytes = 100 * 1024 * 1024;

static DevBackend* runningBackend = nullptr;

/** The whole number the text spells in decimal digits, when it lies from lowest to highest. */
static std::optional<long> wholeNumber (const std::string& text, long lowest, long highest)
{
    // Ten digits are more than any bound here needs and fit a long.
    if (text.empty() || text.size() > 10 || text.find_first_not_of ("0123456789") != std::string::npos)
        return std::nullopt;

    const auto value = std::stol (text);

    if (value < lowest || value > highest)
        return std::nullopt;

    return value;
}

/** The positive decimal number the text spells ("0.05", "12"). */
static std::optional<double> positiveNumber (const std::string& text)
{
    if (text.empty() || text.find_first_not_of ("0123456789.") != std::string::npos)
        return std::nullopt;

    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);

    if (end != text.c_str() + text.size() || ! (value > 0))
        return std::nullopt;

    return value;
}

static int refuse (const std::string& what, const std::string& text)
{
    std::fprintf (stderr, "vexo-devbackend: %s, not \"%s\"\n\n%s", what.c_str(), text.c_str(), usageText);
    return 2;
}

static void stopOnSignal (int)
{
    if (runningBackend != nullptr)
        runningBackend->requestStop();
}

static std::string describe (const DevBackend::Request& request)
{
    auto line = request.method + " " + request.endpoint;

    if (request.endpoint == "installer/token")
        line += " username=" + request.param ("username") + " password=" + request.param ("password");

    return line;
}

/** Appends the requests to the file as they arrive, until told to stop. */
static void writeRequestLog (DevBackend& backend, const std::string& path, const std::atomic<bool>& stop)
{
    size_t written = 0;

    for (;;)
    {
        const auto finalPass = stop.load();
        const auto requests = backend.getRequests();

        if (requests.size() > written)
        {
            std::ofstream file (path, std::ios::app);

            for (; written < requests.size(); ++written)
                file << describe (requests[written]) << '\n';
        }

        if (finalPass)
            return;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

static std::shared_ptr<const std::string> largeBody (long mebibytes)
{
    auto body = std::make_shared<std::string> ((size_t) mebibytes * 1024 * 1024, '\0');
    std::mt19937_64 random (20261214);

    for (size_t i = 0; i + 8 <= body->size(); i += 8)
    {
        const auto value = random();
        std::memcpy (body->data() + i, &value, 8);
    }

    return body;
}

static la_ssize_t appendToString (archive*, void* body, const void* bytes, size_t length)
{
    static_cast<std::string*> (body)->append (static_cast<const char*> (bytes), length);
    return (la_ssize_t) length;
}

static bool addImageEntry (archive* writer, const char* path, unsigned int type, la_int64_t size)
{
    std::unique_ptr<archive_entry, void (*) (archive_entry*)> entry (archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname (entry.get(), path);
    archive_entry_set_filetype (entry.get(), type);
    archive_entry_set_perm (entry.get(), 0755);
    archive_entry_set_size (entry.get(), size);
    return archive_write_header (writer, entry.get()) == ARCHIVE_OK;
}

/** The image of --large-image, or null when libarchive could not write it. */
static std::shared_ptr<const std::string> largeImage (long mebibytes)
{
    auto body = std::make_shared<std::string>();
    body->reserve ((size_t) (mebibytes + 1) * 1024 * 1024);

    std::unique_ptr<archive, int (*) (archive*)> writer (archive_write_new(), archive_write_free);
    const std::string script = "#!/bin/sh\nexit 0\n";

    if (archive_write_set_format_iso9660 (writer.get()) != ARCHIVE_OK ||
        archive_write_set_format_option (writer.get(), "iso9660", "rockridge", "strict") != ARCHIVE_OK ||
        archive_write_set_format_option (writer.get(), "iso9660", "volume-id", "large") != ARCHIVE_OK ||
        archive_write_open (writer.get(), body.get(), nullptr, appendToString, nullptr) != ARCHIVE_OK)
        return nullptr;

    for (const auto* folder : { "large.app", "large.app/Contents", "large.app/Contents/MacOS" })
        if (! addImageEntry (writer.get(), folder, AE_IFDIR, 0))
            return nullptr;

    if (! addImageEntry (writer.get(), "large.app/Contents/MacOS/installbuilder.sh", AE_IFREG,
                         (la_int64_t) script.size()) ||
        archive_write_data (writer.get(), script.data(), script.size()) != (la_ssize_t) script.size() ||
        ! addImageEntry (writer.get(), "large.app/Contents/payload.bin", AE_IFREG,
                         (la_int64_t) mebibytes * 1024 * 1024))
        return nullptr;

    std::vector<char> block (1024 * 1024);
    std::mt19937_64 random (20261216);

    for (long i = 0; i < mebibytes; ++i)
    {
        for (size_t at = 0; at + 8 <= block.size(); at += 8)
        {
            const auto value = random();
            std::memcpy (block.data() + at, &value, 8);
        }

        if (archive_write_data (writer.get(), block.data(), block.size()) != (la_ssize_t) block.size())
            return nullptr;
    }

    if (archive_write_close (writer.get()) != ARCHIVE_OK)
        return nullptr;

    return body;
}

/** The payload of `elementBytes` bytes of `element`, repeated. */
static std::string repeatedElements (const std::string& element, size_t elementBytes)
{
    std::string elements;
    elements.reserve (elementBytes + element.size());

    while (elements.size() < elementBytes)
        elements += element;

    return elements;
}

/** As many attributes as the application's parser takes on one element: a shape it reads. */
constexpr int namespacesPerElement = 8;

/** An empty element that declares `count` namespaces. */
static std::string namespaceDeclarations (int count)
{
    std::string element ("<a");

    for (int i = 0; i < count; ++i)
        element += " xmlns:p" + std::to_string (i) + "=\"urn:p" + std::to_string (i) + "\"";

    return element + "/>";
}

/** The envelope of `payload` made costly in the given shape ("long-attribute", "tiny-elements",
    "namespaces"), the costly elements inside `wrapper` after the payload; null for a shape it
    does not know. */
static std::shared_ptr<const std::string> costlyReply (const std::string& shape, const std::string& payload,
                                                       const std::string& wrapper)
{
    const auto wrapped = [&] (const std::string& elements)
    {
        return std::make_shared<const std::string> (
            DevBackend::envelope (1, {}, payload + "<" + wrapper + ">" + elements + "</" + wrapper + ">"));
    };

    if (shape == "long-attribute")
    {
        const auto envelope = DevBackend::envelope (1, {}, payload);
        const auto rootEnd = envelope.find ("><status>");
        return std::make_shared<const std::string> (envelope.substr (0, rootEnd) + " padding=\""
                                                    + std::string (costlyAttributeBytes, 'x') + "\""
                                                    + envelope.substr (rootEnd));
    }

    if (shape == "tiny-elements")
        return wrapped (repeatedElements ("<a/>", costlyElementsBytes));

    if (shape == "namespaces")
        return wrapped (repeatedElements (namespaceDeclarations (namespacesPerElement), costlyElementsBytes));

    return nullptr;
}

/** The owned-products reply of --costly-products, or null for a shape it does not know. */
static std::shared_ptr<const std::string> costlyProductsReply (const std::string& shape)
{
    // The products themselves are the costly elements.
    if (shape == "long-attribute")
        return costlyReply (shape, "<products/>", {});

    return costlyReply (shape, {}, "products");
}

/** The sign-in reply of --costly-sign-in, or null for a shape it does not know. */
static std::shared_ptr<const std::string> costlySignInReply (const std::string& shape)
{
    const auto& account = DemoAccounts::all().front();
    return costlyReply (shape,
                        "<token>" + account.token + "</token><email>" + account.email + "</email><firstname>"
                            + account.firstName + "</firstname><lastname>" + account.lastName + "</lastname>",
                        "padding");
}

/** The version reply of --costly-version, or null for a shape it does not know. */
static std::shared_ptr<const std::string> costlyVersionReply (const std::string& shape)
{
    return costlyReply (shape, "<version>1.0.0</version><build>1</build>", "padding");
}

int main (int argc, char** argv)
{
    int port = VEXO_DEV_BACKEND_PORT;
    std::string requestLog;
    double mebibytesPerSecond = 0;
    long largeFileMebibytes = 0;
    long largeImageMebibytes = 0;
    long replyDelayMilliseconds = 0;
    bool neverAnswer = false;
    std::string holdFile;
    std::shared_ptr<const std::string> costlyProducts, costlySignIn, costlyVersion;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);
        const bool hasValue = i + 1 < argc;

        if (argument == "--help")
        {
            std::fputs (usageText, stdout);
            return 0;
        }

        if (argument == "--request-log" && hasValue)
        {
            requestLog = argv[++i];
        }
        else if (argument == "--rate-limit" && hasValue)
        {
            const std::string value (argv[++i]);
            const auto rate = positiveNumber (value);

            if (! rate.has_value())
                return refuse ("--rate-limit takes a number of MiB per second above 0", value);

            mebibytesPerSecond = *rate;
        }
        else if (argument == "--large-file" && hasValue)
        {
            const std::string value (argv[++i]);
            const auto mebibytes = wholeNumber (value, 1, maxLargeFileMebibytes);

            if (! mebibytes.has_value())
                return refuse ("--large-file takes a whole number of MiB from 1 to " +
                                   std::to_string (maxLargeFileMebibytes),
                               value);

            largeFileMebibytes = *mebibytes;
        }
        else if (argument == "--large-images" && hasValue)
        {
            const std::string value (argv[++i]);
            const auto mebibytes = wholeNumber (value, 1, maxLargeImageMebibytes);

            if (! mebibytes.has_value())
                return refuse ("--large-images takes a whole number of MiB from 1 to " +
                                   std::to_string (maxLargeImageMebibytes),
                               value);

            DemoDownloads::setProductImagePayload ((juce::int64) *mebibytes * 1024 * 1024);
        }
        else if (argument == "--installer-delay-ms" && hasValue)
        {
            const std::string value (argv[++i]);
            const auto milliseconds = wholeNumber (value, 0, InstallerImage::maxInstallDelayMs);

            if (! milliseconds.has_value())
                return refuse ("--installer-delay-ms takes a whole number of milliseconds from 0 to " +
                                   std::to_string (InstallerImage::maxInstallDelayMs),
                               value);

            DemoDownloads::setProductInstallDelay ((int) *milliseconds);
        }
        else if (argument == "--large-image" && hasValue)
        {
            const std::string value (argv[++i]);
            const auto mebibytes = wholeNumber (value, 1, maxLargeFileMebibytes);

            if (! mebibytes.has_value())
                return refuse ("--large-image takes a whole number of MiB from 1 to " +
                                   std::to_string (maxLargeFileMebibytes),
                               value);

            largeImageMebibytes = *mebibytes;
        }
        else if (argument == "--image-bomb" && hasValue)
        {
            const std::string value (argv[++i]);
            const auto kind = ImageBomb::kindNamed (value);

            if (! kind.has_value())
                return refuse ("--image-bomb takes zst, xz, gz or zip", value);

            if (! DemoDownloads::setProductImageBomb (kind))
            {
                std::fprintf (stderr, "vexo-devbackend: the image bomb could not be written\n");
                return 1;
            }
        }
        else if (argument == "--products" && hasValue)
        {
            const std::string value (argv[++i]);
            const auto count = wholeNumber (value, 0, maxGeneratedProducts);

            if (! count.has_value())
                return refuse ("--products takes a whole number from 0 to " + std::to_string (maxGeneratedProducts),
                               value);

            DemoData::setGeneratedOwnedProducts ((int) *count);
        }
        else if (argument == "--reply-delay-ms" && hasValue)
        {
            const std::string value (argv[++i]);
            const auto milliseconds = wholeNumber (value, 0, maxReplyDelayMilliseconds);

            if (! milliseconds.has_value())
                return refuse ("--reply-delay-ms takes a whole number of milliseconds from 0 to " +
                                   std::to_string (maxReplyDelayMilliseconds),
                               value);

            replyDelayMilliseconds = *milliseconds;
        }
        else if (argument == "--costly-products" && hasValue)
        {
            const std::string value (argv[++i]);
            costlyProducts = costlyProductsReply (value);

            if (costlyProducts == nullptr)
                return refuse ("--costly-products takes long-attribute, tiny-elements or namespaces", value);
        }
        else if (argument == "--costly-sign-in" && hasValue)
        {
            const std::string value (argv[++i]);
            costlySignIn = costlySignInReply (value);

            if (costlySignIn == nullptr)
                return refuse ("--costly-sign-in takes long-attribute, tiny-elements or namespaces", value);
        }
        else if (argument == "--costly-version" && hasValue)
        {
            const std::string value (argv[++i]);
            costlyVersion = costlyVersionReply (value);

            if (costlyVersion == nullptr)
                return refuse ("--costly-version takes long-attribute, tiny-elements or namespaces", value);
        }
        else if (argument == "--no-answer")
        {
            neverAnswer = true;
        }
        else if (argument == "--hold-replies-while" && hasValue)
        {
            holdFile = argv[++i];

            if (holdFile.empty())
                return refuse ("--hold-replies-while takes the path of a file", holdFile);
        }
        else if (! argument.empty() && argument.find_first_not_of ("0123456789") == std::string::npos)
        {
            const auto number = wholeNumber (argument, 0, 65535);

            if (! number.has_value())
                return refuse ("the port is a number from 0 to 65535", argument);

            port = (int) *number;
        }
        else
        {
            std::fprintf (stderr, "vexo-devbackend: unknown argument \"%s\" (or an option without its value)\n\n%s",
                          argument.c_str(), usageText);
            return 2;
        }
    }

    // The pictures are drawn with the framework's graphics classes, which keep caches until it
    // shuts down: this shuts it down when the backend has stopped, before the framework's leak
    // checks run at exit, so that an interrupted backend ends without their warnings.
    const juce::ScopedJuceInitialiser_GUI framework;

    DevBackend::Options options;
    options.rateLimitBytesPerSecond = mebibytesPerSecond * 1024 * 1024;
    options.replyDelayMs = (int) replyDelayMilliseconds;
    options.neverAnswer = neverAnswer;

    if (! holdFile.empty())
        options.holdRepliesWhile = [holdFile]
        {
            std::error_code error;
            return std::filesystem::exists (holdFile, error);
        };

    DevBackend backend (options);
    DemoData::install (backend);

    for (const auto& [endpoint, body] : { std::pair { "installer/products", costlyProducts },
                                          std::pair { "installer/token", costlySignIn },
                                          std::pair { "installer/version", costlyVersion } })
    {
        if (body != nullptr)
        {
            DevBackend::Reply reply;
            reply.sharedBody = body;
            backend.overrideReply (endpoint, reply);
        }
    }

    if (largeFileMebibytes > 0)
    {
        const auto body = largeBody (largeFileMebibytes);

        backend.setPage ("/downloads/large.bin", [body] (const DevBackend::Request&)
        {
            DevBackend::Reply reply { 200, {}, "application/octet-stream" };
            reply.sharedBody = body;
            return reply;
        });
    }

    if (largeImageMebibytes > 0)
    {
        const auto image = largeImage (largeImageMebibytes);

        if (image == nullptr)
        {
            std::fprintf (stderr, "vexo-devbackend: the large image could not be written\n");
            return 1;
        }

        backend.setPage ("/downloads/large.dmg",
                         [image] (const DevBackend::Request&)
                         {
                             DevBackend::Reply reply { 200, {}, "application/octet-stream" };
                             reply.sharedBody = image;
                             return reply;
                         });
    }

    if (! backend.start (port))
    {
        std::fprintf (stderr, "Cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }

    std::printf ("Development backend at %s\n", backend.getApiBaseUrl().c_str());
    std::fflush (stdout);

    std::atomic<bool> stopLogging { false };
    std::thread logger;

    if (! requestLog.empty())
        logger = std::thread ([&] { writeRequestLog (backend, requestLog, stopLogging); });

    runningBackend = &backend;
    std::signal (SIGINT, stopOnSignal);
    std::signal (SIGTERM, stopOnSignal);
    backend.wait();

    stopLogging = true;

    if (logger.joinable())
        logger.join();

    return 0;
}

#pragma once

#include "tools/devbackend/DevBackend.h"
#include "tools/devbackend/ImageBomb.h"
#include "tools/devbackend/InstallerImage.h"

#include <optional>
#include <string>

struct DemoProduct;

/** The downloads of the development backend:

    - "installer/download" (POST; "product", "os", "arch"): the link to a product's disk image,
      for a product the account owns or a free one: "file" (the image's address), "filename"
      (the image's file name) and "executable" (the name its volume mounts under);
    - "installer/version" (POST; "os"): the newest application version for the account:
      "version", "build", and the update file's address in both "filename" and "file". One
      demo account is offered a newer version than the application's own; the others get the
      application's own version;
    - "/downloads/products/<file name>": the demo products' disk images (InstallerImage), each
      made once, when it is first asked for;
    - "/downloads/application/<file name>": the application's update files.

    Both endpoints need the "Api-Key" header and a demo account's token in "Authorization".
    Only "Mac OSX" and "64bit" have installers.
*/
namespace DemoDownloads
{
/** Registers the two endpoints and the two download pages. */
void registerEndpoints (DevBackend& backend);

/** The answer of "installer/download" to this request; addresses below baseUrl. */
DevBackend::Reply downloadLink (const DevBackend::Request& request, const std::string& baseUrl);

/** The answer of "installer/version" to this request; addresses below baseUrl. */
DevBackend::Reply applicationVersion (const DevBackend::Request& request, const std::string& baseUrl);

/** What the product's image holds: it installs into "Quarvel/<product name>" and mounts as
    the product's name. */
InstallerImage::Details imageDetails (const DemoProduct& product);

/** The image's address below baseUrl. */
std::string imageUrl (const DemoProduct& product, const std::string& baseUrl);

/** The image's bytes, made on the first call. Empty when the image cannot be made. */
std::string imageBytes (const DemoProduct& product);

/** From now on every product's image also carries a payload file of that many bytes (at most
    InstallerImage::maxPayloadBytes), so that its download, its check and its installation
    take a while; 0: none. Each image is made when it is first asked for, which takes a while
    for a large one. */
void setProductImagePayload (juce::int64 bytes);

/** From now on every product's installer waits that many milliseconds (at most
    InstallerImage::maxInstallDelayMs) between making the product's folder and writing its
    version file; 0: no wait. */
void setProductInstallDelay (int milliseconds);

/** What the images of setProductImageBomb claim to hold. */
constexpr juce::int64 productImageBombClaim = 4 * 1024 * 1024 * 1024LL;

/** From now on every product's image is an archive bomb of that kind (ImageBomb) claiming
    productImageBombClaim bytes; nothing: the demo images again. False when the bomb cannot be
    made. */
bool setProductImageBomb (std::optional<ImageBomb::Kind> kind);

/** The account offered the newer application version. */
extern const std::string updateAccountEmail;

/** The application's own version and build, and the newer ones. */
extern const std::string currentVersion, newerVersion;
constexpr int currentBuild = 288;
constexpr int newerBuild = 301;

extern const std::string macOSName, architectureName;
} // namespace DemoDownloads

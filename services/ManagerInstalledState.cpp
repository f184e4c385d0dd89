#include "services/Manager.h"

#include "services/LocalStoreFilePaths.h"
#include "services/ProductStatus.h"
#include "services/RecordReading.h"
#include "services/platform/SafePathComponent.h"

namespace
{
/** The product's folder named by line 1 of its version file: <standalone applications'
    folder>/Quarvel/<line 1>, or nothing when that line is not one plain folder name. */
std::optional<juce::File> installFolderFromVersionFile (const juce::String& applicationPath, const juce::String& line)
{
    if (!juce::File::isAbsolutePath (applicationPath))
        return {};

    return SafePathComponent::childInside (
        juce::File (applicationPath).getChildFile (LocalStoreFilePaths::manufacturer), line);
}

/** Status of the installed version and build against the offered ones. */
int compareWithOffer (const Product& product, const Product::VersionNumber& installedVersion, int installedBuild)
{
    if (installedVersion == product.version)
    {
        if (installedBuild > product.buildNumber)
            return ProductStatus::betaInstalled;

        return installedBuild < product.buildNumber ? ProductStatus::updateAvailable : ProductStatus::upToDate;
    }

    return installedVersion > product.version ? ProductStatus::betaInstalled : ProductStatus::updateAvailable;
}
} // namespace

//==============================================================================
bool Manager::verifyProductStatus (Product* product)
{
    if (product == nullptr)
        return false;

    const auto& versionFolder = LocalStoreFilePaths::versionDirectoryPath;

    if (!versionFolder.isDirectory())
        return false;

    // A discontinued product stays so, whatever its version file says.
    if (product->status == ProductStatus::discontinued)
    {
        product->setStatus (ProductStatus::discontinued);
        return false;
    }

    // The code comes from the backend, so it names a file only when it stays in the folder.
    const auto versionFile = SafePathComponent::childInside (versionFolder, product->code + "_version.txt");

    if (!versionFile.has_value() || !versionFile->existsAsFile())
    {
        product->setStatus (ProductStatus::notInstalled);
        return false;
    }

    juce::StringArray lines;
    lines.addLines (versionFile->loadFileAsString());

    const auto folder =
        lines.size() >= 2 ? installFolderFromVersionFile (settings.getApplicationPath(), lines[0]) : std::nullopt;

    if (!folder.has_value())
    {
        product->setStatus (ProductStatus::notInstalled);
        return false;
    }

    product->installFolder = *folder;

    const auto& versionLine = lines[1];
    const auto installedVersion = Product::VersionNumber::parse (versionLine.upToFirstOccurrenceOf ("-", false, false));
    const auto installedBuild = versionLine.contains ("-")
                                    ? RecordReading::integerValue (versionLine.fromFirstOccurrenceOf ("-", false, false)
                                                                       .upToFirstOccurrenceOf ("-", false, false)
                                                                       .removeCharacters ("abcdefghijklmnopqrstuvwxyz"
                                                                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
                                    : 0;

    const auto status = compareWithOffer (*product, installedVersion, installedBuild);
    product->setStatus (status);
    return status == ProductStatus::upToDate;
}

void Manager::checkProductNotifications (Product* product)
{
    if (product == nullptr)
        return;

    const auto identifier = "update_" + product->code;

    if (product->status != ProductStatus::updateAvailable)
    {
        notificationManager.removeNotification (identifier);
        return;
    }

    // The action keeps the name, not the product: the notification may outlive the product
    // when a later refresh replaces the catalogue.
    auto action = [self = selfReference, name = product->name]
    {
        if (auto* manager = self.get())
            manager->listeners.call ([&] (Listener& l) { l.userInterfaceAction ({"GOTO", name}); });
    };

    notificationManager.addNotification (
        identifier, product->name, "Update " + product->version.toString (false) + " available!", std::move (action));
}

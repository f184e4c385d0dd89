#pragma once

/** The installed state of a product: one integer shared by the services, the products page
    and the main menu. A product starts as notInstalled, or discontinued when its record says so.
*/
namespace ProductStatus
{
    constexpr int upToDate = 0;        ///< Installed in the offered version and build.
    constexpr int updateAvailable = 1; ///< Installed, older than the offered version or build.
    constexpr int notInstalled = 2;    ///< No usable version file.
    constexpr int betaInstalled = 3;   ///< Installed, newer than the offered version or build.
    constexpr int discontinued = 4;    ///< The record says so; kept for the rest of the product's life.

    /** A version of the product is on the machine: up to date, older or newer than offered. */
    constexpr bool isInstalled (int status) noexcept
    {
        return status == upToDate || status == updateAvailable || status == betaInstalled;
    }

    /** Installing would change something: not installed, or installed in another version than
        the one offered (and not discontinued). */
    constexpr bool offersInstallation (int status) noexcept
    {
        return status == notInstalled || (isInstalled (status) && status != upToDate);
    }
}

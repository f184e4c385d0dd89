#pragma once

#include <string>
#include <vector>

/** One customer account of the development backend. */
struct DemoAccount
{
    std::string email; ///< Signs in ignoring letter case; the reply gives it as written here.
    std::string password;
    std::string firstName;
    std::string lastName;
    std::string token;              ///< What the catalogue requests carry in "Authorization".
    std::string profileImagePath;   ///< Below the backend's base address; empty: no picture.
    std::vector<int> ownedProducts; ///< Ids of DemoCatalogue::products(), in list order.
};

/** The demo accounts, a plain table (DemoAccounts.cpp). */
namespace DemoAccounts
{
    const std::vector<DemoAccount>& all();

    /** The account with this e-mail address (ignoring case), or null. */
    const DemoAccount* findByEmail (const std::string& email);

    /** The account that owns this token, or null. */
    const DemoAccount* findByToken (const std::string& token);

    /** The sign-in reply payload of the account: "email", "firstname", "lastname", "token" and,
        when the account has a picture, "profileImage" with its address below baseUrl. */
    std::string signInPayload (const DemoAccount& account, const std::string& baseUrl);

    /** The error text of a sign-in with an unknown address or a wrong password. */
    extern const std::string wrongCredentialsError;
}

/*
 * Keeps a fixed table of three demo accounts in a function-local static, so each record has one
 * address for the program's lifetime and the lookups can return pointers into it. findByEmail
 * matches the address ignoring letter case, while findByToken needs an exact, non-empty match.
 * signInPayload turns a found account into the elements of the sign-in reply, escaping each text,
 * and adds the picture address only when the account has a picture path.
 */
#include "tools/devbackend/DemoAccounts.h"

#include "tools/devbackend/DevBackend.h"

#include <algorithm>
#include <cctype>

namespace DemoAccounts
{
// The sign-in handler sends this same text for an unknown address and for a wrong password, so
// both failures give one identical reply.
const std::string wrongCredentialsError = "Wrong e-mail address or password.";

const std::vector<DemoAccount>& all()
{
    // email, password, first name, last name, token, profile image, owned products
    static const std::vector<DemoAccount> accounts {
        { "lena.marsh@example.com", "velvet-Harbor-42", "Lena", "Marsh",
          "dv1-7f3a9c21e4b84d0f9a6c5e2b1d0f8a73", "images/avatars/lena-marsh.png",
          { 101, 102, 103, 201, 202, 301, 401, 502 } },
        { "tomas.reyes@example.org", "quiet-Meadow-17", "Tomas", "Reyes",
          "dv1-2b8e61d04c3f47a9b5d2e9f8c7a61043", "",
          { 103, 201, 401 } },
        { "ada.novak@example.net", "first-Light-05", "Ada", "Novak",
          "dv1-c94d1e7a08b2463f8e5a2d6b9c3f0e18", "",
          {} },
    };

    // The table is built on the first call, which C++ makes thread-safe, and it never changes
    // afterwards, so the pointers handed out by the lookups stay valid.
    return accounts;
}

static bool equalIgnoringCase (const std::string& first, const std::string& second)
{
    // The size check runs first so std::equal cannot read past the end of second. Bytes go through
    // unsigned char because std::tolower is undefined for negative values, and the folding is per
    // byte, so multi-byte UTF-8 letters are not folded.
    return first.size() == second.size()
        && std::equal (first.begin(), first.end(), second.begin(), [] (unsigned char a, unsigned char b)
                       { return std::tolower (a) == std::tolower (b); });
}

const DemoAccount* findByEmail (const std::string& email)
{
    // A linear scan; if two rows shared an address, the first row would win.
    for (const auto& account : all())
        if (equalIgnoringCase (account.email, email))
            return &account;

    return nullptr;
}

const DemoAccount* findByToken (const std::string& token)
{
    // An empty token is rejected inside the loop, so it matches no row, even one whose token is
    // empty.
    for (const auto& account : all())
        if (! token.empty() && account.token == token)
            return &account;

    return nullptr;
}

std::string signInPayload (const DemoAccount& account, const std::string& baseUrl)
{
    auto element = [] (const std::string& name, const std::string& text)
    { return "<" + name + ">" + DevBackend::escapeXml (text) + "</" + name + ">"; };

    auto payload = element ("email", account.email) + element ("firstname", account.firstName)
                 + element ("lastname", account.lastName) + element ("token", account.token);

    if (! account.profileImagePath.empty())
        payload += element ("profileImage", baseUrl + account.profileImagePath);

    return payload;
}
} // namespace DemoAccounts

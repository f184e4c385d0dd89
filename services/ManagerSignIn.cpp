/*
 * Handles the account manager's sign-in result. A failed sign-in clears the user on the message
 * thread. A successful one builds a User from the account details, falling back to an
 * avatar-service address when there is no profile image, and hands it to the message thread, where
 * listeners are told. It then cancels every installer job, refreshes the catalogue and publishes
 * application update information.
 */
#include "services/Manager.h"

#include "services/BuildSettings.h"
#include "services/ManagerInternals.h"

#include <juce_cryptography/juce_cryptography.h>

//==============================================================================
void Manager::loggedIn (AccountManager::UserAccountValidityResponse& result)
{
    const HandlerScope scope (*this);

    // The scope is refused while the Manager is being destroyed, and then nothing here runs.
    if (!scope)
        return;

    apiManager.logMessage ("Manager - Logged In");

    changeSignIn (result.success);

    if (!result.success)
    {
        apiManager.logMessage ("Invalid User");
        postToMessageThread ([] (Manager& manager) { manager.user.reset(); });
        return;
    }

    apiManager.logMessage ("Valid User");

    const auto details = accountManager.getUserAccountDetails();
    auto newUser = std::make_shared<User>();
    newUser->firstName = details.firstName;
    newUser->lastName = details.lastName;
    newUser->userName = details.userName;
    newUser->email = details.email;
    newUser->profileImageUrl =
        details.profileImageUrl.isNotEmpty() ? details.profileImageUrl : avatarAddress (details.email);

    postToMessageThread (
        [newUser] (Manager& manager)
        {
            manager.user = std::make_unique<User> (*newUser);
            manager.listeners.call ([&] (Listener& l) { l.userChanged (manager.user.get()); });
        });

    productsInstallerManager.cancelAllJobs();
    // Off the message thread this waits for any running refresh and then runs one on this thread;
    // on the message thread the refresh is posted to the worker instead.
    requestProductsList();
    publishApplicationUpdateInfo (checkApplicationVersion());
}

juce::String Manager::avatarAddress (const juce::String& email)
{
    auto base = BuildSettings::current().avatarServiceUrl;

    if (!base.endsWithChar ('/'))
        base << '/';

    // The email is lower-cased first, so addresses that differ only in case give the same avatar
    // address.
    const juce::MD5 digest (email.toLowerCase().toUTF8());
    return base + "avatar/" + digest.toHexString() + "?s=200&d=mp";
}

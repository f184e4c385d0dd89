#pragma once

#include "kit/lists/QV_NavigationInstructions.h"
#include "kit/views/QV_LoginView.h"
#include "kit/views/QV_PageFrame.h"
#include "services/AccountManager.h"

/** Ties the kit's sign-in form to the account service and to page navigation.

    It gives the form its title, the customer portal's "/recover" and "/register" links and the
    login button's action, which starts a sign-in with the two fields exactly as typed. A
    sign-out empties the password field (the e-mail stays); a rejected sign-in leaves the
    password field focused with its text selected.

    Threads: loggedIn() arrives on the account worker, loggedOut() on the account worker or on
    the thread that reported the backend's status, serverTimeout() on the message thread. None
    of them touches a component: each posts exactly one reaction to the message thread, where
    every page change, view flag and error text happens, in the order the events came. The
    controller keeps no state of its own, so it needs no lock. The controller is destroyed only
    with the window's content, on the message thread; a reaction still pending then holds it
    through a weak reference (made on the message thread at construction, only copied on the
    other threads) and does nothing.
*/
class VEXO_LoginController final : public juce::ReferenceCountedObject, private AccountManager::Listener
{
public:
    VEXO_LoginController (QV_LoginView& view, QV_NavigationInstructions& navigation, AccountManager& accountManager,
                          QV_PageFrame& pageFrame);

    /** Leaves the account service's listeners. */
    ~VEXO_LoginController() override;

    /** The title shown above the form. */
    static constexpr const char* titleText = "Quarvel Dozezudo Vovizi";

    /** Shown for a sign-in whose reply gave no account and no error text: refused as XML, not
        XML at all (a proxy's HTML page, a text), empty, or the envelope without an error. At a
        status of 400 or above it follows "Error ", the status and ": ", the form of the error
        text such a reply gives when it has one, so that the page says what happened. */
    static constexpr const char* unreadableReplyText = "Unreadable Server Reply";

private:
    //==============================================================================
    void loggedIn (AccountManager::UserAccountValidityResponse& result) override;
    void loggedOut() override;
    void serverTimeout() override;

    void signIn();
    void post (std::function<void (VEXO_LoginController&)> reaction);

    //==============================================================================
    QV_LoginView& view;
    QV_NavigationInstructions& navigation;
    AccountManager& accountManager;
    QV_PageFrame& pageFrame;
    juce::WeakReference<VEXO_LoginController> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VEXO_LoginController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_LoginController)
};

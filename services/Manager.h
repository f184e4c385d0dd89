#pragma once

#include "ground/SerialWorker.h"
#include "kit/network/QV_DownloaderManager.h"
#include "services/AccountManager.h"
#include "services/ApiManager.h"
#include "services/ImagesLeftBehindRemoval.h"
#include "services/NotificationManager.h"
#include "services/Product.h"
#include "services/ProductFamily.h"
#include "services/ProductsInstallerManager.h"
#include "services/ReplacedProducts.h"
#include "services/Settings.h"
#include "services/User.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ApiRequest;

/** The central controller of the core services. It owns every service and the catalogue,
    reacts to sign-in and sign-out, rebuilds the catalogue from the backend, works out each
    product's installed state from its version file, drives the installation queue and checks
    for a newer version of the application.

    Threads and the members the pages read
    --------------------------------------
    The pages read `user`, `families`, `products` and `applicationUpdateInfo` directly, on the
    message thread and without a lock. That is safe because these members only ever change on
    the message thread:
    - a catalogue refresh, wherever it runs (the account worker after a sign-in, the refresh
      worker for a refresh the products page asks for), builds new lists of its own and hands
      them over with its posted notifications: `families` is replaced just before
      productFamilyAdded (nullptr) is delivered and `products` just before productAdded (nullptr);
      the previous families are deleted once every listener has heard productAdded (nullptr),
      and the catalogue's references to the previous products are then let go a slice in each
      of the next passes of the loop (see ReplacedProducts);
    - the user record and the result of the version check are replaced, and the user record
      dropped, by calls posted to the message thread, in the order in which they happened;
    - the status check after an installation or uninstallation runs as a posted call too, so
      a product's `installFolder` is written on the message thread only (and, during a refresh,
      on the refreshing thread for new products that nobody else holds yet).
    A consequence: after requestProductsList() or a sign-in the members show the new state only
    once the message loop has run the posted calls, which it does before the notifications that
    announce them.

    Only one refresh runs at a time. A refresh on the account worker waits for a running one;
    a refresh asked for on the message thread runs on the refresh worker, a thread of this
    object, and is dropped while another one runs (the running one posts its notifications all
    the same). No request to the backend runs on the message thread, and the message thread
    never waits for another thread here, except the destructor (see ~Manager).

    A refresh belongs to the sign-in under which it was asked for. A sign-out or a new sign-in
    (whatever its result) cancels its request in flight, it sends no further request and
    publishes nothing: it posts updateReport (true) after its updateReport (false) and leaves the
    catalogue as it was. The same holds for a refresh asked for after a sign-out. It also looks
    for the end of the run between its requests and between its products.

    Posted notifications run only while the Manager exists; those still pending when it is
    destroyed are dropped.

    Products across a refresh
    -------------------------
    A refresh replaces every Product object. What may outlive the refresh that replaces its
    product holds it in one of two ways, and in no other:
    - an installation or uninstallation job holds its Product::Ptr until the job is deleted, so
      the product it uses is never freed under it; its events carry that product, which may be
      a replaced one;
    - everything else that outlives the list it was made from (a menu row, a posted call, a
      notification's action, a card's match of a job event) keeps the product's identifier and,
      when it acts, takes the product listed under it now from findProduct(), doing nothing
      when there is none. A raw Product* is kept only by what the next productAdded (nullptr)
      rebuilds (the product cards), and is not used after it.
    The installation queue knows products by identifier too (getJobsOf, cancelJobsOf).
*/
class QV_CalloutPresenter;
class QV_GraphicThemes;

class Manager final : private AccountManager::Listener,
                      private ProductsInstallerManager::Listener,
                      private QV_DownloaderManager::Listener
{
public:
    //==============================================================================
    /** Observer of the Manager. Every call arrives on the message thread: all but
        userInterfaceAction() are posted, so they arrive after the call that raised them has
        returned, in the order in which they were raised.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Null: the family list was replaced. */
        virtual void productFamilyAdded (ProductFamily*) {}

        /** Null: the product list was replaced and every product has its status. */
        virtual void productAdded (Product*) {}

        /** The user record changed after a successful sign-in (the current `user`). */
        virtual void userChanged (User*) {}

        /** false: a catalogue refresh has started; true: it has ended, or an installation or
            uninstallation has ended and its product has its new status. */
        virtual void updateReport (bool) {}

        /** The download of the newer application version has started, or has finished
            successfully; the argument is its file. */
        virtual void applicationUpdateStarted (juce::File) {}
        virtual void applicationUpdateFinished (juce::File) {}

        /** {"GOTO", product name}: the user opened that product's update notification.
            Called at once, on the message thread. */
        virtual void userInterfaceAction (juce::StringArray) {}

        /** The download of the newer application version, announced by
            applicationUpdateStarted(), has failed: nothing will be opened. */
        virtual void applicationUpdateFailed (juce::File) {}
    };

    //==============================================================================
    /** The result of the last application version check. */
    struct ApplicationUpdateInfo
    {
        bool available = false;         ///< The offered version is newer than this application's.
        Product::VersionNumber version; ///< The offered version.
        int build = -1;                 ///< The offered build (kept, never compared).
        juce::URL downloadURL;          ///< Where the update is downloaded from.
        juce::File localFile;           ///< Where it is stored, in the temporary downloads folder.
    };

    //==============================================================================
    /** Builds every service, creates the user application folder, the shared "Version" folder
        and the temporary downloads folder when they are missing, and listens to the account
        service, the installation queue and the update download. Sends nothing. Message thread.
    */
    Manager();

    /** Message thread. Stops taking events from the services, cancels a catalogue or version
        request that a sign-in or a refresh is running and the connection probe, and waits until
        that sign-in's handling and that refresh have returned (each looks for the end between
        its steps);
        then stops the installation queue, waiting for its installation and uninstallation
        threads, before anything those threads lock or call goes; then rolls back unconfirmed
        installation-path changes and saves the settings. The services are destroyed in
        reverse order, then the products and, unless a newer application version was found
        during the run, the temporary downloads folder removed (after unmounting what is
        still mounted inside it).
    */
    ~Manager() override;

    //==============================================================================
    /** Rebuilds the catalogue from the backend: families, owned products, free products,
        merged, each product's installed state and update notification; posts updateReport
        (false), productFamilyAdded (nullptr), productAdded (nullptr) and updateReport (true).
        Called on the message thread it returns at once and the refresh runs on the refresh
        worker; on any other thread it runs there. See the class notes on overlapping
        refreshes, on a sign-out during a refresh and on products across a refresh.
    */
    void requestProductsList();

    /** True from a refresh's start until it has posted its last notification. Any thread. */
    bool isRefreshRunning() const;

    /** The lists of a catalogue whose replies were refused as XML or were not XML. */
    struct UnreadableLists
    {
        bool families = false;
        bool ownedProducts = false;
        bool freeProducts = false;

        bool any() const noexcept { return families || ownedProducts || freeProducts; }
    };

    /** The lists of the latest catalogue that was published (families, owned or free products)
        whose replies were refused as XML or were not XML. Such a list gives nothing, and the
        lists that were read are published: an unreadable list must be told apart from an empty
        one (no owned products would look like an account without products). Set just before
        productAdded (nullptr). Message thread. */
    UnreadableLists getUnreadableLists() const;

    /** True when any list of the latest catalogue that was published could not be read. */
    bool isCatalogueUnreadable() const;

    /** The product of `products` with that identifier, or nullptr when the list has none.
        Message thread. */
    Product* findProduct (int productId) const;

    /** Sets the product's status (and installFolder) from its version file; true exactly when
        it is now up to date. Call it on the message thread for a product of `products` (a
        refresh also runs it on its own thread, for the new products nobody else holds yet). */
    bool verifyProductStatus (Product* product);

    /** Adds the product's update notification while its status is "update available" and
        removes it otherwise. */
    void checkProductNotifications (Product* product);

    //==============================================================================
    /** Queues a download-and-install job with the current account's access token. */
    void downloadAndInstallProduct (Product* product);

    /** Starts an uninstall job at once. */
    void uninstallProduct (Product* product);

    /** Queues, in catalogue order, every product that "Install All" takes: not free while the
        setting excludeFreeProductsFromInstallAll is on, and (unless everyStatus is true)
        neither up to date nor discontinued. The products page passes false. */
    void downloadAndInstallAllProducts (bool everyStatus);

    /** The number of products that downloadAndInstallAllProducts (false) would queue now. */
    int getNumberOfAvailableUpdates() const;

    /** The number of products that are not discontinued, free ones only while they are not
        excluded from "Install All". */
    int getNumberOfOfAvailableDownloads() const;

    //==============================================================================
    /** The user's only way to sign out. While a job of the installation queue has not ended
        (queued, downloading, installing or uninstalling) or the account service's worker runs
        (a sign-in with this object's whole reaction to it, or a sign-out), it refuses: with
        both pointers given it shows the message box "Log Out" in the presenter, replacing
        whatever it showed; otherwise nothing happens. When nothing runs it hides what the
        presenter shows and starts the sign-out. Either pointer may be null. Message thread. */
    void tryToLogOut (QV_CalloutPresenter* presenter, QV_GraphicThemes* themes);

    /** Whether tryToLogOut would refuse now. */
    bool isBusyForSignOut() const;

    //==============================================================================
    /** Opens the downloaded application update with the system, when its download has
        finished successfully and the file is there; returns whether it was opened. Call it
        on applicationUpdateFinished(). Message thread. */
    bool openApplicationUpdate();

    //==============================================================================
    /** Message thread. The most recently added listener is called first. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    //==============================================================================
    /** Removes the temporary downloads folder when it is destroyed, if asked to; but a volume
        some process still uses (what an installer left running) stays with the folders holding
        it, for a later start to remove once it is free. Declared before the installation queue
        so that it runs after the installation threads, which work inside that folder, have
        ended. */
    struct TempDownloadsCleanup
    {
        ~TempDownloadsCleanup();
        bool removeFolder = false;
    };

    TempDownloadsCleanup tempDownloadsCleanup;

    // What jobs of an earlier run left, removed off the message thread; declared after the
    // cleanup, so that it has ended before the folder goes.
    ImagesLeftBehindRemoval imagesLeftBehindRemoval;

public:
    //==============================================================================
    juce::UndoManager undoManager;
    std::unique_ptr<User> user;               ///< Null while nobody is signed in.
    juce::OwnedArray<ProductFamily> families; ///< The catalogue's families, in reply order.
    juce::ReferenceCountedArray<Product> products; ///< Owned products, then free ones, in reply order.
    ReplacedProducts replacedProducts; ///< Those a refresh replaced, let go over the next turns.
    Settings settings{&undoManager};
    ApiManager apiManager;
    ProductsInstallerManager productsInstallerManager{apiManager};
    AccountManager accountManager{&apiManager};
    NotificationManager notificationManager;
    QV_DownloaderManager downloaderManager; ///< The application update's download only.
    ApplicationUpdateInfo applicationUpdateInfo;
    bool cleanTempDownloadsOnExit = true; ///< Cleared for good once a newer version was found.
    juce::ListenerList<Listener> listeners;

private:
    //==============================================================================
    struct Catalogue;
    class HandlerScope;

    // AccountManager::Listener
    void loggedIn (AccountManager::UserAccountValidityResponse& result) override;
    void loggedOut() override;
    void serverTimeout() override;

    // ProductsInstallerManager::Listener
    void downloadInvalid (Product* product) override;
    void downloadStarted (Product* product) override;
    void downloadFinished (Product* product, bool success, int httpStatusCode) override;
    void installationFinished (Product* product) override;
    void uninstallationFinished (Product* product) override;

    // QV_DownloaderManager::Listener
    void downloadInvalid (juce::URL::DownloadTask*) override {}
    void downloadStarted (juce::URL::DownloadTask* task) override;
    void downloadFinished (juce::URL::DownloadTask* task, bool success) override;
    void installationFinished (juce::File) override {}
    void uninstallationFinished (juce::File) override {}

    //==============================================================================
    // Which sign-in a refresh belongs to: it changes with every sign-in and sign-out.
    using SignInTicket = std::uint64_t;

    enum class RefreshWhileRunning
    {
        drop,
        wait
    };

    bool claimRefresh (RefreshWhileRunning whileRunning);
    void releaseRefresh();
    void runClaimedRefreshOnWorker (SignInTicket ticket);
    void runClaimedRefresh (SignInTicket ticket);
    void runRefresh (SignInTicket ticket);
    bool fetchCatalogue (Catalogue& catalogue, SignInTicket ticket);
    bool verifyNewProducts (Catalogue& catalogue, SignInTicket ticket);
    void requestProductFamiliesList (Catalogue& catalogue, SignInTicket ticket);
    void requestProductList (const juce::String& endpoint, const juce::String& logLine, bool freeList,
                             Catalogue& catalogue, SignInTicket ticket);
    void mergeProducts (const juce::XmlElement* productList, bool freeList, Catalogue& catalogue, SignInTicket ticket);
    std::shared_ptr<const juce::XmlElement> fetchCatalogueReply (const juce::String& endpoint,
                                                                 const juce::String& logLine, bool& unreadable,
                                                                 SignInTicket ticket);

    SignInTicket currentSignIn();
    bool isLeft (SignInTicket ticket);
    bool isLeftWhileLocked (SignInTicket ticket) const;
    void changeSignIn (bool nowSignedIn);

    ApplicationUpdateInfo checkApplicationVersion();
    static ApplicationUpdateInfo readVersionReply (const juce::XmlElement& reply);
    void publishApplicationUpdateInfo (const ApplicationUpdateInfo& info);
    bool isApplicationUpdateFile (const juce::File& file);
    bool takeRunningUpdateDownload();

    static juce::String avatarAddress (const juce::String& email);
    bool isTakenByInstallAll (const Product& product, bool everyStatus) const;
    bool excludesFreeProducts() const;
    void updateConnectionCheck();
    void postStatusCheck (const Product* product);

    ApiManager::ServerResponse send (ApiRequest& request, std::optional<SignInTicket> ticket = std::nullopt);
    void postToMessageThread (std::function<void (Manager&)> call);
    void postToListeners (std::function<void (Listener&)> call);
    void stopHandlingEvents();

    //==============================================================================
    // Events from other threads run inside a HandlerScope; the destructor waits for them.
    std::mutex handlerLock;
    std::condition_variable handlerEnded;
    int runningHandlers = 0;               // guarded by handlerLock
    bool shuttingDown = false;             // guarded by handlerLock
    std::vector<ApiRequest*> sentRequests; // guarded by handlerLock
    SignInTicket signInTicket = 0;         // guarded by handlerLock
    bool signedOut = false;                // guarded by handlerLock; true from a sign-out to the next sign-in

    mutable std::mutex refreshStateLock;
    std::condition_variable refreshEnded;
    bool refreshRunning = false; // guarded by refreshStateLock; from a refresh's claim to its end
    UnreadableLists unreadableLists; // message thread

    std::mutex updateInfoLock;                  // taken for writes of applicationUpdateInfo
    std::atomic<int> updateDownloadsRunning{0}; // started and not yet ended
    std::atomic<bool> applicationUpdateDownloaded{false};

    juce::WeakReference<Manager> selfReference; // made on the message thread; other threads copy it

    // Runs the refreshes the message thread asks for; stopped by the destructor once no
    // handler runs, before anything its jobs touch goes.
    SerialWorker refreshWorker { "Catalogue refresh" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Manager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Manager)
};

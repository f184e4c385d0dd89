// Manager's reaction to a sign-in: the user record, the refresh, the application version check
// and the update download.

#include "tests/support/ManagerTestFixture.h"
#include "services/SafeXml.h"

#include "ground/platform/PlatformOpener.h"

#include <chrono>

namespace
{
namespace Store = LocalStoreFilePaths;

const juce::String updatePage{"test-updates/"};

// Builds the XML body of a version reply. A nullopt filename leaves the element out entirely,
// while an empty string still writes an empty element; the NoFilename and EmptyFilename cases rely
// on that difference. The filename is escaped so that an address with a query stays well-formed
// XML.
std::string versionPayload (const std::string& version, const std::string& build,
                            const std::optional<std::string>& filename)
{
    auto payload = "<version>" + version + "</version><build>" + build + "</build>";

    if (filename.has_value())
        payload += "<filename>" + DevBackend::escapeXml (*filename) + "</filename>";

    return payload;
}

// Adds the update page to the fixture's backend, so every update download in these tests is served
// locally.
class SignInTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();

        // The page answers 404 to any path containing "missing" and a fixed 200 body to everything
        // else. A test picks a failing download just by naming its file "missing.dmg".
        backend.setPage ("/" + updatePage.toStdString(),
                         [] (const DevBackend::Request& request)
                         {
                             if (request.endpoint.find ("missing") != std::string::npos)
                                 return DevBackend::Reply{404, "not here", "text/plain"};

                             return DevBackend::Reply{200, "new application", "application/octet-stream"};
                         });
    }

    // Replaces the version reply with a successful envelope (status 1). The replacement holds for
    // every later sign-in until it is overridden again.
    void offerVersion (const std::string& version, const std::string& build, const std::optional<std::string>& filename)
    {
        backend.overrideReply (
            "installer/version",
            DevBackend::Reply{200, DevBackend::envelope (1, {}, versionPayload (version, build, filename))});
    }

    std::string updateAddress (const std::string& name) const
    {
        return backend.getBaseUrl() + updatePage.toStdString() + name;
    }

    // Matches by prefix because most events carry an argument in parentheses, such as the update's
    // full file path.
    bool eventSeen (const juce::String& prefix) const
    {
        for (const auto& event : events.events)
            if (event.startsWith (prefix))
                return true;

        return false;
    }
};

//==============================================================================
using VersionReply = std::function<DevBackend::Reply (const std::string& updatePageAddress)>;

// One row of the version table: the reply to serve and the update information Manager should hold
// after the sign-in. Build -1 with a default version marks a reply that was not accepted.
struct VersionCase
{
    const char* name;
    VersionReply reply;
    bool available;
    Product::VersionNumber version;
    int build;
    juce::String localFileName; ///< Empty: no address and no file.
};

DevBackend::Reply envelopeWith (const std::string& payload)
{
    return {200, DevBackend::envelope (1, {}, payload)};
}

/** A version reply whose file name is this name below the update page. */
VersionReply offerBelowPage (const std::string& version, const std::string& build, const std::string& name)
{
    // The base address is only known once the backend runs, so the reply is a function of the page
    // address. An empty name yields an address ending in "/", and ".." one ending in the parent
    // folder.
    return [=] (const std::string& page) { return envelopeWith (versionPayload (version, build, page + name)); };
}

/** A version reply with this file name as written, or none. */
VersionReply offerFile (const std::string& version, const std::string& build,
                        const std::optional<std::string>& filename)
{
    return [=] (const std::string&) { return envelopeWith (versionPayload (version, build, filename)); };
}

// Lets gtest print a case by its name, since the std::function member cannot be printed.
void PrintTo (const VersionCase& value, std::ostream* stream)
{
    *stream << '"' << value.name << '"';
}

class VersionCheckTest : public SignInTest, public ::testing::WithParamInterface<VersionCase>
{
};
} // namespace

//==============================================================================
TEST_F (SignInTest, ASuccessfulSignInBuildsTheUserThenRefreshesThenChecksTheVersion)
{
    // Signs in with every character after the first upper-cased. The checks below show the email
    // field matches the account's address, while userName keeps the case as typed.
    const auto& lena = demoAccount (0);
    signIn (lena.email.substr (0, 1) + juce::String (lena.email.substr (1)).toUpperCase().toStdString(), lena.password);

    ASSERT_NE (manager->user, nullptr);
    EXPECT_EQ (manager->user->firstName, "Lena");
    EXPECT_EQ (manager->user->lastName, "Marsh");
    EXPECT_EQ (manager->user->email, juce::String (lena.email));
    EXPECT_EQ (manager->user->userName,
               juce::String (lena.email).substring (0, 1) + juce::String (lena.email).substring (1).toUpperCase());
    EXPECT_EQ (manager->user->profileImageUrl, juce::String (backend.getBaseUrl() + lena.profileImagePath));

    // The whole event order: the user change, a report before the catalogue, the family and
    // product additions, then the final report. Each listed event appears once.
    EXPECT_EQ (events.events.joinIntoString (" "),
               "userChanged(" + juce::String (lena.email) +
                   ") updateReport(false) "
                   "productFamilyAdded(null) productAdded(null) updateReport(true)");
    EXPECT_TRUE (events.allOnMessageThread);
    EXPECT_EQ (manager->products.size(), 8 + 2);

    std::vector<std::string> endpoints;

    for (const auto& request : backend.getRequests())
        endpoints.push_back (request.endpoint);

    // Token first, then the three catalogue requests, and the version check only after the
    // catalogue has arrived.
    EXPECT_EQ (endpoints, (std::vector<std::string>{"installer/token", "installer/families", "installer/products",
                                                    "installer/freeproducts", "installer/version"}));

    const auto version = backend.getRequests().back();
    EXPECT_EQ (version.method, "POST");
    // The version request carries only the platform name as a parameter, plus the account token
    // and the API key as headers.
    EXPECT_EQ (version.params, (std::map<std::string, std::string>{{"os", "Mac OSX"}}));
    EXPECT_EQ (version.header ("Authorization"), lena.token);
    EXPECT_EQ (version.header ("Api-Key"), testKey);

    // In the request log, "Valid User" directly follows the login line, and the version check is
    // logged after the free products request.
    const auto log = requestLogMessages();
    const auto loggedIn = log.indexOf ("Manager - Logged In");
    EXPECT_GE (loggedIn, 0);
    EXPECT_EQ (log[loggedIn + 1], "Valid User");
    EXPECT_GT (log.indexOf ("Check Dozezudo Vovizi Version"), log.indexOf ("Request Free Products List"));
}

// Each reply is parsed once, by its request: the sign-in's for the account and the log, the
// version's for the update.
TEST_F (SignInTest, ASignInParsesEachOfItsRepliesOnce)
{
    // SafeXml counts every text it parses, so the difference must equal the number of requests:
    // five, one parse per reply.
    const auto parsesBefore = SafeXml::textsParsed();
    signIn (demoAccount (0));

    ASSERT_NE (manager->user, nullptr);
    EXPECT_TRUE (backend.getRequests().back().endpoint == "installer/version");
    EXPECT_EQ (SafeXml::textsParsed() - parsesBefore, (juce::int64) backend.getRequests().size())
        << "the sign-in, the three catalogue replies and the version";
}

TEST_F (SignInTest, AnAccountWithoutPictureGetsTheAvatarOfItsLowerCasedAddress)
{
    // This account has no picture, so the URL is a digest of its lower-cased address below
    // "avatar/", with size 200 and the "mp" fallback.
    signIn (demoAccount (1));

    ASSERT_NE (manager->user, nullptr);
    EXPECT_EQ (manager->user->profileImageUrl,
               juce::String (backend.getBaseUrl() + "avatar/bfccf75b4181956c7de3ca287691a298?s=200&d=mp"));
}

TEST_F (SignInTest, TheAvatarDigestCoversEveryUtf8ByteOfTheLowerCasedAddress)
{
    const auto& tomas = demoAccount (1);
    // The address has upper-case letters and a two-byte UTF-8 character, so the digest only
    // matches if it is taken over all bytes after lower-casing. The other account's token is kept
    // so the requests after the sign-in stay authorised.
    backend.overrideReply ("installer/token",
                           envelopeWith ("<email>ANNA.\xc3\xbcnal@EXAMPLE.com</email><firstname>Anna</firstname>"
                                         "<lastname>Unal</lastname><token>" +
                                         tomas.token + "</token>"));

    signIn (tomas);

    ASSERT_NE (manager->user, nullptr);
    // The stored email keeps the case the reply gave; only the digest input is lower-cased.
    EXPECT_EQ (manager->user->email, juce::String (juce::CharPointer_UTF8 ("ANNA.\xc3\xbcnal@EXAMPLE.com")));
    EXPECT_EQ (manager->user->profileImageUrl,
               juce::String (backend.getBaseUrl() + "avatar/d891de7b87d3d15dfc7cff7f37113515?s=200&d=mp"));
}

TEST_F (SignInTest, ARejectedSignInOnlyDropsTheUser)
{
    signIn (demoAccount (0));
    ASSERT_NE (manager->user, nullptr);
    const auto names = productNames();
    // Clearing events and requests leaves only the rejected sign-in to be checked.
    events.clear();
    backend.clearRequests();

    signIn (demoAccount (0).email, "wrong password");

    // A rejected sign-in drops the user but fires no listener event and leaves the catalogue
    // unchanged. It sends only the token request.
    EXPECT_EQ (manager->user, nullptr);
    EXPECT_TRUE (events.events.isEmpty()) << events.events.joinIntoString (", ");
    EXPECT_EQ (productNames(), names);
    ASSERT_EQ (backend.getRequests().size(), 1u);
    EXPECT_EQ (backend.getRequests()[0].endpoint, "installer/token");

    const auto log = requestLogMessages();
    // The log ends with the login line followed by "Invalid User".
    EXPECT_EQ (log.strings.getLast(), "Invalid User");
    EXPECT_EQ (log[log.size() - 2], "Manager - Logged In");
}

//==============================================================================
TEST_P (VersionCheckTest, TheVersionReplyGivesTheUpdateInformation)
{
    const auto& param = GetParam();
    // Each case's reply is built from the page address it should point below.
    backend.overrideReply ("installer/version", param.reply (backend.getBaseUrl() + updatePage.toStdString()));

    signIn (demoAccount (1));

    const auto& info = manager->applicationUpdateInfo;
    EXPECT_EQ (info.available, param.available);
    EXPECT_EQ (info.version, param.version);
    EXPECT_EQ (info.build, param.build);
    // The temporary downloads folder is kept for cleaning only while no update is available; an
    // available update keeps its file.
    EXPECT_EQ (manager->cleanTempDownloadsOnExit, !param.available);

    // Without a usable file there is no download address, and 100 ms of pumping shows no update
    // event was posted.
    if (param.localFileName.isEmpty())
    {
        EXPECT_TRUE (info.downloadURL.isEmpty());
        EXPECT_EQ (info.localFile, juce::File());
        TestSupport::pumpFor (100);
        EXPECT_FALSE (eventSeen ("applicationUpdate"));
        return;
    }

    // The local name is the address's last part, query included, as in "Update.dmg?v=2".
    const auto expectedFile = Store::tempDownloadsDirectoryPath.getChildFile (param.localFileName);
    EXPECT_EQ (info.localFile, expectedFile);
    EXPECT_FALSE (info.downloadURL.isEmpty());

    // A known file that is not newer still gets an address and a local path, but nothing is
    // downloaded.
    if (!param.available)
        return;

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return eventSeen ("applicationUpdateFinished"); }));
    // After the final report, exactly the start and finish events follow, both with the local
    // path.
    EXPECT_EQ (events.events.joinIntoString (" ").fromFirstOccurrenceOf ("updateReport(true) ", false, false),
               "applicationUpdateStarted(" + expectedFile.getFullPathName() + ") applicationUpdateFinished(" +
                   expectedFile.getFullPathName() + ")");
    EXPECT_EQ (TestSupport::readFile (expectedFile), "new application");
    // The connection check is switched off while the update downloads and on again once it has
    // finished.
    EXPECT_TRUE (manager->accountManager.connectionCheckEnabled);
}

namespace
{
// Availability depends on the version numbers alone: 1.0.11 is not offered even with build 9999,
// while 1.0.12 is. Missing parts count as 0, so "2" is 2.0.0, and the build text " 42x" reads as
// 42. A filename that is absent, ends in a slash, ends in ".." or is not a web address leaves the
// update offered but with no local file. An empty filename, a refused envelope, an HTTP 500 or a
// non-XML body all leave the defaults.
const VersionCase versionCases[] = {
    { "NewerWithAFile", offerBelowPage ("1.0.12", "300", "Update.dmg"), true, { 1, 0, 12 }, 300, "Update.dmg" },
    { "SameVersionAnyBuild", offerBelowPage ("1.0.11", "9999", "Update.dmg"), false, { 1, 0, 11 }, 9999, "Update.dmg" },
    { "OneNumber", offerBelowPage ("2", "1", "Two.dmg"), true, { 2, 0, 0 }, 1, "Two.dmg" },
    { "TwoNumbers", offerBelowPage ("1.0", "1", "Old.dmg"), false, { 1, 0, 0 }, 1, "Old.dmg" },
    { "AddressWithQuery", offerBelowPage ("1.1.0", " 42x", "Update.dmg?v=2"), true, { 1, 1, 0 }, 42, "Update.dmg?v=2" },
    { "EmptyFilename", offerFile ("3.0.0", "1", std::string()), false, {}, -1, {} },
    { "NoFilename", offerFile ("3.0.0", "1", std::nullopt), true, { 3, 0, 0 }, 1, {} },
    { "AddressEndingInASlash", offerBelowPage ("3.0.0", "1", ""), true, { 3, 0, 0 }, 1, {} },
    { "AddressEndingInTheParentFolder", offerBelowPage ("3.0.0", "1", ".."), true, { 3, 0, 0 }, 1, {} },
    { "NoWebAddress", offerFile ("3.0.0", "1", "file:///etc/Update.dmg"), true, { 3, 0, 0 }, 1, {} },
    { "RefusedReply",
      [] (const std::string& page)
      {
          const auto refused = DevBackend::envelope (0, "Denied", versionPayload ("3.0.0", "1", page + "U.dmg"));
          return DevBackend::Reply { 200, refused };
      },
      false, {}, -1, {} },
    { "ServerError",
      [] (const std::string& page)
      {
          return DevBackend::Reply { 500, DevBackend::envelope (1, {}, versionPayload ("3.0.0", "1", page + "U.dmg")) };
      },
      false, {}, -1, {} },
    { "NotXml",
      [] (const std::string&) { return DevBackend::Reply { 200, "version 3.0.0", "text/plain" }; },
      false, {}, -1, {} },
};
} // namespace

// Names each instance after its case so failures read as, for example,
// Replies/VersionCheckTest.NotXml.
INSTANTIATE_TEST_SUITE_P (Replies, VersionCheckTest, ::testing::ValuesIn (versionCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (SignInTest, TheDownloadedUpdateIsOpenedWithTheSystem)
{
    offerVersion ("1.0.12", "300", updateAddress ("Update.dmg"));
    signIn (demoAccount (1));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return eventSeen ("applicationUpdateFinished"); }));

    std::vector<PlatformOpener::Launch> launches;
    // Swaps the system launch for a recorder that reports success, so opening can be checked
    // without starting anything.
    const PlatformOpener::ScopedLauncher launcher (
        [&] (const PlatformOpener::Launch& launch)
        {
            launches.push_back (launch);
            return true;
        });

    EXPECT_TRUE (manager->openApplicationUpdate());
    ASSERT_EQ (launches.size(), 1u);
    // The update is opened as a document with its full local path, not launched as a program.
    EXPECT_EQ (launches[0].kind, PlatformOpener::Launch::Kind::document);
    EXPECT_EQ (launches[0].target, Store::tempDownloadsDirectoryPath.getChildFile ("Update.dmg").getFullPathName());
}

TEST_F (SignInTest, AnUpdateAnsweredWithAnErrorStatusIsNeitherAnnouncedNorOpened)
{
    // The 404 from the page makes the update download fail.
    offerVersion ("1.0.12", "300", updateAddress ("missing.dmg"));
    signIn (demoAccount (1));

    // Waits until the downloader has neither waiting nor unfinished downloads, then pumps 50 ms
    // more so any late event is delivered before the checks.
    ASSERT_TRUE (TestSupport::pumpUntil (
        [this]
        {
            return manager->downloaderManager.getNumWaitingDownloads() == 0 &&
                   manager->downloaderManager.getNumUnfinishedDownloads() == 0;
        }));
    TestSupport::pumpFor (50);

    // Any attempt to open something now fails the test.
    const PlatformOpener::ScopedLauncher launcher (
        [] (const PlatformOpener::Launch&)
        {
            ADD_FAILURE() << "nothing may be opened";
            return true;
        });

    EXPECT_FALSE (eventSeen ("applicationUpdateFinished"));
    EXPECT_FALSE (manager->openApplicationUpdate());
    // A failed download leaves no file behind, and since the update is still available the folder
    // is not marked for cleaning.
    EXPECT_FALSE (Store::tempDownloadsDirectoryPath.getChildFile ("missing.dmg").existsAsFile());
    EXPECT_TRUE (manager->accountManager.connectionCheckEnabled);
    EXPECT_FALSE (manager->cleanTempDownloadsOnExit);
}

TEST_F (SignInTest, AnUpdateDownloadCutShortIsReportedAsFailedAndNotOpened)
{
    backend.setPage ("/" + updatePage.toStdString(),
                     [] (const DevBackend::Request&)
                     {
                         // A 64 KiB chunked body that stalls for 60 s keeps the download open
                         // after it has started.
                         DevBackend::Reply reply{200, std::string (64 * 1024, 'x'), "application/octet-stream"};
                         reply.chunked = true;
                         reply.stallMs = 60000;
                         return reply;
                     });
    offerVersion ("1.0.12", "300", updateAddress ("Update.dmg"));

    signIn (demoAccount (1));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return eventSeen ("applicationUpdateStarted"); }));
    // The connection check stays off while the update downloads.
    EXPECT_FALSE (manager->accountManager.connectionCheckEnabled);

    // Stopping the backend ends the stalled connection, which must be reported as a failure rather
    // than a finished download.
    backend.stop(); // the stalled reply is abandoned

    const auto file = Store::tempDownloadsDirectoryPath.getChildFile ("Update.dmg");
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return eventSeen ("applicationUpdateFailed"); }, 10000));
    EXPECT_EQ (events.events.strings.getLast(), "applicationUpdateFailed(" + file.getFullPathName() + ")");
    EXPECT_FALSE (eventSeen ("applicationUpdateFinished"));
    EXPECT_TRUE (manager->accountManager.connectionCheckEnabled);

    const PlatformOpener::ScopedLauncher launcher (
        [] (const PlatformOpener::Launch&)
        {
            ADD_FAILURE() << "nothing may be opened";
            return true;
        });
    EXPECT_FALSE (manager->openApplicationUpdate());
}

TEST_F (SignInTest, ALaterSignInReplacesTheVersionCheckButTheDownloadsFolderStaysKept)
{
    offerVersion ("1.0.12", "300", updateAddress ("Update.dmg"));
    signIn (demoAccount (1));
    ASSERT_TRUE (manager->applicationUpdateInfo.available);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return eventSeen ("applicationUpdateFinished"); }));

    // A second check that finds nothing newer replaces the update information. The folder stays
    // kept, because the first update's file is already in it.
    offerVersion ("1.0.11", "300", updateAddress ("Update.dmg"));
    signIn (demoAccount (1));

    EXPECT_FALSE (manager->applicationUpdateInfo.available);
    EXPECT_FALSE (manager->cleanTempDownloadsOnExit);
}

TEST_F (SignInTest, EveryDownloadedUpdateLetsGoOfItsConnection)
{
    // Every sign-in that finds a newer version downloads the update again.
    offerVersion ("1.0.12", "300", updateAddress ("Update.dmg"));

    // Counts finished update downloads; each sign-in that finds a newer version adds one.
    const auto updatesFinished = [this]
    {
        int count = 0;

        for (const auto& event : events.events)
            count += event.startsWith ("applicationUpdateFinished") ? 1 : 0;

        return count;
    };

    signIn (demoAccount (1));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return updatesFinished() == 1; }));
    // The 200 ms pump lets the first download's descriptors settle before the baseline is taken.
    TestSupport::pumpFor (200);

    const auto descriptorsBefore = TestSupport::countOpenDescriptors();

    for (int i = 2; i <= 6; ++i)
    {
        signIn (demoAccount (1));
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return updatesFinished() == i; })) << i;
    }

    // Five more downloads may leave at most two extra descriptors open, so each download must
    // close its connection.
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return TestSupport::countOpenDescriptors() <= descriptorsBefore + 2; }))
        << "descriptors " << descriptorsBefore << " -> " << TestSupport::countOpenDescriptors();
}

TEST_F (SignInTest, QuittingWhileEveryDownloadHangsEndsWithinSeconds)
{
    // Neither the application update nor the product images ever get an answer.
    const auto silent = [] (const DevBackend::Request&)
    {
        DevBackend::Reply reply{200, "never sent", "application/octet-stream"};
        reply.delayMs = 120000;
        return reply;
    };

    backend.setPage ("/" + updatePage.toStdString(), silent);
    backend.setPage ("/downloads/products/", silent);
    offerVersion ("1.0.12", "300", updateAddress ("Update.dmg"));

    signIn (demoAccount (1));
    ASSERT_GE (manager->products.size(), 2);

    for (int i = 0; i < 2; ++i)
        manager->downloadAndInstallProduct (manager->products[i].get());

    const auto hanging = [this]
    {
        int images = 0, updates = 0;

        for (const auto& request : backend.getRequests())
        {
            // rfind with position 0 is a starts-with test on the request path.
            images += request.endpoint.rfind ("/downloads/products/", 0) == 0 ? 1 : 0;
            updates += request.endpoint.rfind ("/" + updatePage.toStdString(), 0) == 0 ? 1 : 0;
        }

        // Quitting only starts once both product image downloads and the update download are in
        // flight.
        return images == 2 && updates == 1;
    };

    ASSERT_TRUE (TestSupport::pumpUntil (hanging, 10000));

    const auto start = std::chrono::steady_clock::now();
    destroyManager();
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_LT (waited, std::chrono::seconds (3)) << "quitting waited for the silent server";
}


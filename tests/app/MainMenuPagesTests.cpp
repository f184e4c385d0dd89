/*
 * Checks the content, layout and behaviour of the General, welcome, Accessibility and About pages
 * of the main menu. The fixture signs users in by setting manager->user directly, with a picture
 * URL on the development backend built from an MD5 of the lower-cased user name. Backend endpoints
 * are set per test to hold or answer requests. Switch tests follow a setting from the page into
 * the settings trees and then into the files written on the next save. Picture tests pump the
 * message loop until the fetched image appears, and layout tests size a page and compare exact
 * child bounds.
 */
#include "MainMenuTestFixture.h"

#include "app/menu/VEXO_MainMenuAbout.h"
#include "app/menu/VEXO_MainMenuAccessibility.h"
#include "app/menu/VEXO_MainMenuGeneral.h"
#include "app/menu/VEXO_MainMenuWelcome.h"
#include "ground/platform/PlatformOpener.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "tests/app/HeaderTestSupport.h"
#include "tools/devbackend/DemoImages.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <functional>
#include <memory>

namespace
{
namespace ids = VEXO_SettingsProperties;

// Adds helpers for reaching the General page, signing a user in locally and comparing pictures by
// colour.
class MainMenuPagesTest : public MainMenuTest
{
protected:
    // Dereferences the slot, so General must have been opened first.
    VEXO_MainMenuGeneral& general() { return *menu->generalPage; }

    void signInLocally (const juce::String& firstName, const juce::String& lastName, const juce::String& userName)
    {
        auto user = std::make_unique<User>();
        user->firstName = firstName;
        user->lastName = lastName;
        user->userName = userName;
        // The e-mail is the lower-cased user name, which the General page then shows.
        user->email = userName.toLowerCase();
        // The URL joins the backend's base URL, avatar/ and the hash of the user name, with size
        // 200 in the query, which matches the expected image the picture test builds.
        user->profileImageUrl = juce::String (backend.getBaseUrl()) + "avatar/" + avatarHash (userName) + "?s=200&d=mp";
        manager->user = std::move (user);
    }

    static juce::String avatarHash (const juce::String& userName)
    {
        return juce::MD5 (userName.toLowerCase().toUTF8()).toHexString();
    }

    static juce::Colour centreOf (const juce::Image& image)
    {
        // Only the centre pixel is compared, so two images count as the same picture when their
        // centres match, whatever their sizes.
        return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    }
};

//==============================================================================
TEST_F (MainMenuPagesTest, WithoutAUserTheGeneralPageKeepsItsPlaceholdersAndLogoutDoesNothing)
{
    // With no user, the labels keep their placeholder texts and the logout button has no handler,
    // so clicking it starts no request and hides no callout.
    openSection ("General");

    EXPECT_EQ (general().userNameLabel.getText(), "Username");
    EXPECT_EQ (general().nameLabel.getText(), "Name");
    EXPECT_EQ (general().emailLabel.getText(), "E-Mail");
    EXPECT_FALSE ((bool) general().logoutButton.onClick);
    EXPECT_EQ (general().excludeFreeLabel.getText(), "Exclude FREE Products from \"Install All\"");

    // Even after flushing the message thread nothing happens, since the click has no handler to
    // run.
    click (general().logoutButton);
    TestSupport::flushMessageThread();
    EXPECT_FALSE (manager->accountManager.isRequestRunning());
    EXPECT_FALSE (presenter->hasCurrentCallout());
}

TEST_F (MainMenuPagesTest, TheAccountLinkOpensThePortalSettingsThroughThePlatformOpener)
{
    std::vector<PlatformOpener::Launch> launches;
    // The recorder stores each launch and returns true as a successful launch. The test then
    // expects exactly one web-page launch aimed at the portal settings page.
    PlatformOpener::ScopedLauncher recorder (
        [&launches] (const PlatformOpener::Launch& launch)
        {
            launches.push_back (launch);
            return true;
        });
    openSection ("General");

    click (general().accountLink);

    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0].kind, PlatformOpener::Launch::Kind::webPage);
    EXPECT_EQ (launches[0].target, "https://portal.example.com/settings");
}

// The account block fills from the signed-in user at once. The picture is fetched from the
// backend, and the test pumps the message loop for up to 10 s until it shows.
TEST_F (MainMenuPagesTest, AUserFillsTheAccountBlockAndTheirPictureArrivesWithoutHoldingTheMessageThread)
{
    // The first name is left empty to check how the name label joins the two parts.
    signInLocally ({}, "Rossi", "Anna.Rossi@Example.com");
    openSection ("General");

    EXPECT_EQ (general().userNameLabel.getText(), "Anna.Rossi@Example.com");
    EXPECT_EQ (general().nameLabel.getText(), " Rossi") << "the space stays when a name is empty";
    EXPECT_EQ (general().emailLabel.getText(), "anna.rossi@example.com");
    EXPECT_EQ (general().nameLabel.getDescription(), " Rossi");

    // The expected picture is the one the demo backend makes for the same hash at size 200,
    // decoded from its PNG bytes.
    const auto expected = juce::ImageFileFormat::loadFrom (
        DemoImages::makeAvatarPng (avatarHash ("Anna.Rossi@Example.com").toStdString(), 200).data(),
        DemoImages::makeAvatarPng (avatarHash ("Anna.Rossi@Example.com").toStdString(), 200).size());
    ASSERT_TRUE (expected.isValid());

    ASSERT_TRUE (TestSupport::pumpUntil (
        [&]
        {
            const auto& shown = general().accountImage.getImage();
            return shown.isValid() && centreOf (shown) == centreOf (expected);
        },
        10000));

    // The next opening takes the picture from the cache at once.
    openSection ("General");
    ASSERT_TRUE (general().accountImage.getImage().isValid());
    EXPECT_EQ (centreOf (general().accountImage.getImage()), centreOf (expected));
}

// A picture arriving after its user signed out, or was replaced by another user, must not replace
// the placeholder. The placeholder is cached as solid green and the avatar served as solid blue,
// so the two are told apart by colour.
TEST_F (MainMenuPagesTest, APictureArrivingAfterItsUserLeftKeepsTheGenericPicture)
{
    HeaderTestSupport::cachePicture (*themes, "QV_AccountPlaceholder", juce::Colours::green);
    auto released = std::make_shared<std::atomic<bool>> (false);
    // Every avatar request answers with a blue PNG whose sending stalls until released, so each
    // round's download is still running when its user leaves.
    backend.setPage (
        "/avatar/",
        [released] (const DevBackend::Request&)
        {
            const auto png = HeaderTestSupport::pngOfColour (juce::Colours::blue, 16);
            DevBackend::Reply reply { 200, std::string ((const char*) png.getData(), png.getSize()), "image/png" };
            reply.chunked = true; // half the picture is sent, the rest held
            reply.stallUntil = [released] { return released->load(); };
            return reply;
        });

    struct Leaving
    {
        const char* name;
        juce::String userName;
        std::function<void()> leave;
    };

    const Leaving leavings[] {
        { "signed out", "anna.out@example.com", [this] { manager->user.reset(); } },
        { "another user signed in", "anna.other@example.com",
          [this] { signInLocally ("Bea", "Berg", "bea@example.com"); } },
    };

    // Each round uses its own user name so that the cache check below tells this round's picture
    // from the previous one.
    for (const auto& [name, userName, leave] : leavings)
    {
        SCOPED_TRACE (name);
        *released = false;
        // With the stall armed again, this sign-in starts a download that cannot finish, so the
        // page shows the green placeholder meanwhile.
        signInLocally ("Anna", "Rossi", userName);
        openSection ("General");
        EXPECT_TRUE (TestSupport::pumpUntil (
            [this] { return centreOf (general().accountImage.getImage()) == juce::Colours::green; }));

        leave();
        *released = true;
        // The picture reaching the cache under the old user name proves the download finished. The
        // flush and a further 100 ms pump then give the page every chance to show it.
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return themes->imagesCacher.containsImage (userName); }, 10000));
        TestSupport::flushMessageThread();
        TestSupport::pumpFor (100);

        EXPECT_EQ (centreOf (general().accountImage.getImage()), juce::Colours::green);
    }
}

// The logout handler posts its work instead of running it inside the click. That posted work hides
// the current callout and then starts the sign-out.
TEST_F (MainMenuPagesTest, LogoutRunsAfterTheButtonsClickAndSignsOutWhenNothingRuns)
{
    signInLocally ("Anna", "Rossi", "anna@example.com");
    openSection ("General");
    // A callout is shown so the test can see, by its disappearing, when the logout work has run.
    presenter->showCallout (new juce::Label ("Shown", "Shown"), nullptr, false, false);

    ASSERT_TRUE ((bool) general().logoutButton.onClick);
    general().logoutButton.onClick();
    EXPECT_TRUE (presenter->hasCurrentCallout()) << "nothing happens inside the click";

    TestSupport::flushMessageThread();
    EXPECT_FALSE (presenter->hasCurrentCallout()) << "the sign-out hides the callout and starts";
    // The sign-out request is then given up to 10 s to finish.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! manager->accountManager.isRequestRunning(); }, 10000));
}

// Switches write their trees at once but reach the settings files only at the next save. Undoing
// pending path changes leaves the switch settings untouched.
TEST_F (MainMenuPagesTest, TheGeneralSwitchesWriteTheSettingsAtOnceAndTheFilesAtTheNextSave)
{
    // A single not-installed product is added so that the count of available updates shows whether
    // Install All takes it.
    addProduct ("Free Instrument", ProductStatus::notInstalled, true);
    openSection ("General");

    auto& exclude = general().excludeFreeSwitch;
    auto& openGL = general().openGLSwitch;
    EXPECT_TRUE (exclude.getToggleState()) << "bound to the default";
    EXPECT_FALSE (openGL.getToggleState());
    EXPECT_EQ (manager->getNumberOfAvailableUpdates(), 0);

    click (exclude);
    EXPECT_FALSE ((bool) manager->settings.settingsTree.getProperty (ids::excludeFreeProductsFromInstallAll));
    EXPECT_EQ (manager->getNumberOfAvailableUpdates(), 1) << "Install All takes the free product at once";

    click (openGL);
    EXPECT_TRUE ((bool) manager->settings.commonSettingsTree.getProperty (ids::openGLRender));

    EXPECT_FALSE (manager->settings.criticalActionsPending) << "no pending path change";
    // Before the save, the files still hold the old values: 1 for excluding free products and 0
    // for OpenGL.
    EXPECT_EQ (settingsFileValue (LocalStoreFilePaths::settingsPath, ids::excludeFreeProductsFromInstallAll), "1");
    EXPECT_EQ (settingsFileValue (LocalStoreFilePaths::commonSettingsPath, ids::openGLRender), "0");

    // Undoing path changes leaves the switches' settings alone.
    manager->settings.pathsTree.getChildWithName (ids::vst3Path)
        .setProperty (ids::install, false, manager->settings.pathsUndoManager.get());
    // The path change above went through pathsUndoManager, and undoing it must not roll back the
    // exclude setting the switch made.
    manager->settings.undoPendingChanges();
    EXPECT_FALSE ((bool) manager->settings.settingsTree.getProperty (ids::excludeFreeProductsFromInstallAll));

    manager->settings.save();
    EXPECT_EQ (settingsFileValue (LocalStoreFilePaths::settingsPath, ids::excludeFreeProductsFromInstallAll), "0");
    EXPECT_EQ (settingsFileValue (LocalStoreFilePaths::commonSettingsPath, ids::openGLRender), "1");

    // A change made some other way moves the switch.
    manager->settings.commonSettingsTree.setProperty (ids::openGLRender, false, nullptr);
    // The switch is polled until it reflects the change made directly on the tree.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! openGL.getToggleState(); }));
}

// On a 500 by 700 page, full-width rows are 468 px between 16 px margins. The user name label is
// 484 - 159 - 16 = 309 px wide, and the 100 px picture starts level with it at 48, with the
// account link ending at 148, its bottom. The logout button runs from 642 to 692, 8 px above the
// page's bottom.
TEST_F (MainMenuPagesTest, TheGeneralPageLaysItsBlocksOutFromTheTop)
{
    openSection ("General");
    auto& page = general();
    page.setSize (500, 700);

    EXPECT_EQ (page.userNameLabel.getBounds(), juce::Rectangle<int> (24, 48, 484 - 159 - 16, 20));
    EXPECT_EQ (page.accountLink.getBounds().getBottom(), 148);
    EXPECT_EQ (page.accountImage.getBounds(), juce::Rectangle<int> (8 + 325 + 29, 48, 100, 100));
    EXPECT_EQ (page.logoutButton.getBounds(), juce::Rectangle<int> (16, 642, 468, 50));
    EXPECT_EQ (page.firstSeparator.getBounds(), juce::Rectangle<int> (16, 188, 468, 1));
    EXPECT_EQ (page.secondSeparator.getBounds(), juce::Rectangle<int> (16, 229, 468, 1));
    EXPECT_EQ (page.settingsTitle.getBounds(), juce::Rectangle<int> (24, 270, 460, 25));
    EXPECT_EQ (page.excludeFreeSwitch.getBounds(), juce::Rectangle<int> (434, 303, 50, 30));
    EXPECT_EQ (page.openGLLabel.getBounds(), juce::Rectangle<int> (24, 341, 402, 30));
}

//==============================================================================
TEST_F (MainMenuPagesTest, TheWelcomeNoticeKeepsTheErrorColourInEveryTheme)
{
    openSection ("Plugins, Formats & Path");
    ASSERT_NE (menu->welcomePage, nullptr);
    auto& page = *menu->welcomePage;

    // The first attribute's colour stands for the whole block.
    const auto colourOf = [] (const QV_FormattedText& block)
    { return block.getAttributedText().getAttribute (0).colour; };

    for (const auto* theme : { &QV_ColourThemeIds::bright, &QV_ColourThemeIds::dark })
    {
        // Colours are read after each switch, so every pass compares against that theme's own
        // values.
        themes->setCurrentColourTheme (*theme);
        const auto main = themes->getColourById (QV_ColourIds::labelMainColour);
        const auto error = themes->getColourById (QV_ColourIds::labelErrorColour);

        for (auto* block : { &page.welcomeTitle, &page.welcomeSubtitle, &page.introText, &page.instructionsText,
                             &page.preferencesText })
            EXPECT_EQ (colourOf (*block), main) << block->getName() << " in " << *theme;

        EXPECT_EQ (colourOf (page.importantTitle), error) << *theme;
        EXPECT_EQ (colourOf (page.scopeText), error) << *theme;
    }

    EXPECT_EQ (page.introText.getAttributedText().getText(),
               "This tool allows you to install and keep up to date all Quarvel products.");
    EXPECT_EQ (page.textList.items.size(), 7);
}

//==============================================================================
TEST_F (MainMenuPagesTest, TheFocusOutlineSwitchSetsTheFlagThatTheLookAndFeelDrawsBy)
{
    openSection ("Accessibility");
    auto& page = *menu->accessibilityPage;
    page.setSize (500, 600);

    // On a 500 px page the 50 px switch starts at 442, 8 px from the right edge. The label spans
    // 24 to 434, leaving an 8 px gap before the switch.
    EXPECT_EQ (page.focusOutlineSwitch.getBounds(), juce::Rectangle<int> (442, 48, 50, 30));
    EXPECT_EQ (page.focusOutlineLabel.getBounds(), juce::Rectangle<int> (24, 48, 410, 30));
    EXPECT_FALSE (themes->focusOutline);

    juce::Label target;
    // A plain Label serves as the target, and the returned outline is checked only for presence.
    EXPECT_EQ (lookAndFeel->createFocusOutlineForComponent (target), nullptr);

    click (page.focusOutlineSwitch);
    EXPECT_TRUE (themes->focusOutline);
    EXPECT_TRUE ((bool) manager->settings.settingsTree.getProperty (ids::outlineFocus));
    EXPECT_NE (lookAndFeel->createFocusOutlineForComponent (target), nullptr);
    // A focus outline is not a path change, so nothing critical becomes pending.
    EXPECT_FALSE (manager->settings.criticalActionsPending);

    click (page.focusOutlineSwitch);
    EXPECT_FALSE (themes->focusOutline);
    EXPECT_FALSE ((bool) manager->settings.settingsTree.getProperty (ids::outlineFocus));
    EXPECT_EQ (lookAndFeel->createFocusOutlineForComponent (target), nullptr);

    // The flag outlives the page; the next page starts from the setting.
    click (page.focusOutlineSwitch);
    // Opening another section leaves the theme flag as the switch set it.
    openSection ("About");
    EXPECT_TRUE (themes->focusOutline);
    openSection ("Accessibility");
    EXPECT_TRUE (menu->accessibilityPage->focusOutlineSwitch.getToggleState());
}

//==============================================================================
TEST_F (MainMenuPagesTest, TheAboutPageShowsNameVersionAndCreditsThatScrollWithoutABar)
{
    openSection ("About");
    auto& page = *menu->aboutPage;
    page.setSize (500, 600);

    EXPECT_EQ (page.titleText.getAttributedText().getText(), "Quarvel Dozezudo Vovizi");

    const auto& version = page.versionText.getAttributedText();
    EXPECT_EQ (version.getText(), "Version: 1.0.11 (288)");
    // The version line carries two attributes: a bold label followed by the plain version text.
    ASSERT_EQ (version.getNumAttributes(), 2);
    EXPECT_TRUE (version.getAttribute (0).font.isBold());
    EXPECT_FALSE (version.getAttribute (1).font.isBold());
    EXPECT_EQ (page.versionText.getDescription(), "Version: 1.0.11 (288)");
    EXPECT_EQ (page.creditsTitle.getAttributedText().getText(), "Credits ");

    EXPECT_EQ (page.titleText.getBounds(), juce::Rectangle<int> (16, 16, 468, 60));
    EXPECT_EQ (page.versionText.getBounds(), juce::Rectangle<int> (16, 92, 468, 30));
    // The credits editor fills 184 to 592, 8 px above the page's bottom.
    EXPECT_EQ (page.creditsEditor.getBounds(), juce::Rectangle<int> (16, 184, 468, 408));

    auto& credits = page.creditsEditor;
    // The editor keeps its lines as paragraphs; the text is otherwise shown as it is stored.
    EXPECT_EQ (credits.getText().removeCharacters ("\r"), VEXO_MainMenuAbout::getCreditsText().removeCharacters ("\r"));
    EXPECT_TRUE (credits.isReadOnly());
    EXPECT_FALSE (credits.isCaretVisible());
    EXPECT_EQ (credits.findColour (juce::ScrollBar::thumbColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (credits.findColour (juce::TextEditor::backgroundColourId), juce::Colours::transparentBlack);

    // Scrolling can only be observed if the text is taller than the editor, so this is asserted
    // first.
    ASSERT_GT (credits.getTextHeight(), credits.getHeight()) << "the credits are longer than the editor";

    // The editor's viewport is searched for among its children, since its scroll position is what
    // the wheel moves.
    juce::Viewport* viewport = nullptr;

    for (auto* child : credits.getChildren())
        if (auto* v = dynamic_cast<juce::Viewport*> (child))
            viewport = v;

    ASSERT_NE (viewport, nullptr);
    const auto now = juce::Time::getCurrentTime();
    // A synthetic event at (20, 20) on the editor from the main mouse source, paired with wheel
    // details set field by field to a single non-smooth step of -1 on the vertical axis.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 20.0f }, {}, 0.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, &credits, &credits, now, { 20.0f, 20.0f }, now, 0, false);
    juce::MouseWheelDetails wheel;
    wheel.deltaX = 0.0f;
    wheel.deltaY = -1.0f;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;

    credits.mouseWheelMove (event, wheel);
    EXPECT_GT (viewport->getViewPositionY(), 0) << "the wheel scrolls the credits";
}

TEST_F (MainMenuPagesTest, TheCreditsAreUtf8WithCrLfAndNameEachComponentWithItsLicenceAndCopyright)
{
    const auto text = VEXO_MainMenuAbout::getCreditsText();
    ASSERT_TRUE (text.isNotEmpty());
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    EXPECT_FALSE (text.startsWith (juce::String::fromUTF8 ("\xef\xbb\xbf")));

    // Every line break is CR LF.
    for (int i = 0; i < text.length(); ++i)
    {
        // A line feed must follow a carriage return, and a carriage return must precede a line
        // feed, so together the two checks rule out a lone character of either kind.
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }

        if (text[i] == '\r')
        {
            ASSERT_TRUE (i + 1 < text.length() && text[i + 1] == '\n') << "bare carriage return at " << i;
        }
    }

    // Each name only needs to appear as a substring, so a name inside a longer word also counts.
    for (const auto* component : { "JUCE", "Roboto", "libcurl", "libarchive", "libsecret", "GLib", "libpng",
                                   "libjpeg-turbo", "zlib", "FreeType", "OpenSSL" })
        EXPECT_TRUE (text.contains (component)) << component;

    EXPECT_TRUE (text.contains ("GNU General Public License, version 3"));
    EXPECT_TRUE (text.contains ("Apache License, version 2.0"));

    // Each notice is a block: its name, a licence line and a copyright line.
    juce::StringArray lines;
    // addLines splits on CR LF as well as on bare breaks, so the lines here carry no carriage
    // returns.
    lines.addLines (text);
    int notices = 0;

    for (int i = 0; i < lines.size(); ++i)
    {
        if (! lines[i].startsWith ("Licence:"))
            continue;

        ++notices;
        // A Licence line at the first or last index would read past the array, where StringArray
        // returns an empty string that fails these checks.
        EXPECT_TRUE (lines[i - 1].isNotEmpty()) << lines[i];
        EXPECT_TRUE (lines[i + 1].startsWith ("Copyright")) << lines[i - 1];
    }

    // The count is a lower bound, so adding notices never breaks it.
    EXPECT_GE (notices, 20);
}
} // namespace

#include "tests/blackbox/FromOutsideFixture.h"

#include "tests/blackbox/LoginPageLayout.h"

#include "services/LocalStoreFilePaths.h"
#include "tools/devbackend/DemoAccounts.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The login page from outside, with the keyboard alone where its user would use it: at start,
// after a refused password and after a sign-out, typing goes to the right field without a
// click. And the window carries the program's icon.

using namespace ProgramHarness;

namespace
{
class LoginKeyboardFromOutside : public FromOutsideFixture
{
protected:
    LoginKeyboardFromOutside()
        : FromOutsideFixture ("login-keyboard")
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        saveSettingsWithTheWelcomePageDone();
        ASSERT_TRUE (startTheBackend());
        ASSERT_TRUE (startTheApplication (*backend));
        window = waitForTheWindow();
        ASSERT_NE (window, 0u);
    }

    /** The last sign-in the backend received, as its request record shows it. */
    juce::String lastSignIn() const
    {
        juce::String last;

        for (const auto& line : backend->requests())
            if (line.startsWith ("POST installer/token"))
                last = line;

        return last;
    }

    static juce::String signIn (const juce::String& email, const juce::String& password)
    {
        return "POST installer/token username=" + email + " password=" + password;
    }

    unsigned long window = 0;
};

/** The window's _NET_WM_ICON: its first image, or a null image when it has none. */
juce::Image windowIcon (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    juce::Image icon;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, (Window) window, XInternAtom (display, "_NET_WM_ICON", False), 0, 1 << 20, False,
                            XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr && format == 32 && count > 2)
    {
        // Format 32 comes as longs: width, height, then one ARGB value per pixel, row by row.
        const auto* values = reinterpret_cast<const unsigned long*> (data);
        const auto width = (int) values[0], height = (int) values[1];

        if (width > 0 && height > 0 && count >= 2 + (unsigned long) (width * height))
        {
            icon = juce::Image (juce::Image::ARGB, width, height, true);

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    icon.setPixelAt (x, y, juce::Colour ((juce::uint32) values[2 + y * width + x]));
        }
    }

    if (data != nullptr)
        XFree (data);

    XCloseDisplay (display);
    return icon;
}
} // namespace

TEST_F (LoginKeyboardFromOutside, TypingGoesToTheRightFieldAtStartAfterARefusalAndAfterASignOut)
{
    const auto& account = DemoAccounts::all().front();
    const juce::String email (account.email), password (account.password);
    const auto geometry = Windows::geometry (window);
    const auto loginPage = PageSnapshot::loginPage (geometry);
    ASSERT_TRUE (loginPage.waitUntilShownIn (window, 20000)) << "the login page did not show";
    const auto fields = LoginPageLayout::forWindow (geometry);

    // At start, without a click: the e-mail field takes the typing.
    ASSERT_TRUE (Windows::type (email));
    ASSERT_TRUE (Windows::clickAt (window, fields.password));
    ASSERT_TRUE (Windows::type ("not-her-password"));
    ASSERT_TRUE (Windows::key ("Return"));
    ASSERT_TRUE (backend->waitForRequest ("POST installer/token", 15000)) << requests();
    EXPECT_EQ (lastSignIn(), signIn (email, "not-her-password"));

    // Refused (the request log says so): what is typed next replaces the refused password. Keys
    // typed before the refusal reached the page are replaced the same way, so they are typed
    // again until the sign-in goes through.
    const auto requestLog = LocalStoreFilePaths::userVEXODataDirectory.getChildFile ("api_log.txt");
    ASSERT_TRUE (waitFor (
        [&] { return requestLog.loadFileAsString().contains (juce::String (DemoAccounts::wrongCredentialsError)); },
        15000))
        << requestLog.loadFileAsString();
    ASSERT_TRUE (waitFor (
        [&]
        {
            Windows::type (password);
            Windows::key ("Return");
            return backend->waitForRequest ("GET installer/families", 3000);
        },
        20000, 0))
        << requests();
    EXPECT_EQ (lastSignIn(), signIn (email, password));
    ASSERT_TRUE (waitFor ([&] { return ! loginPage.isShownIn (window); }, 15000)) << "the login page stayed";

    // Signed out: the e-mail stays, the password field is empty and takes the typing. The page
    // shows in the same turn that empties and focuses the field.
    const auto requestsBefore = backend->requests().size();
    ASSERT_TRUE (waitFor (
        [&]
        {
            Windows::key ("ctrl+shift+e");
            return waitFor ([&] { return loginPage.isShownIn (window); }, 1500);
        },
        30000, 0));
    ASSERT_TRUE (Windows::type (password));
    ASSERT_TRUE (Windows::key ("Return"));

    ASSERT_TRUE (waitFor (
        [&]
        {
            const auto all = backend->requests();

            for (int i = requestsBefore; i < all.size(); ++i)
                if (all[i].startsWith ("POST installer/token"))
                    return true;

            return false;
        },
        15000))
        << "no sign-in after the sign-out\n"
        << requests();
    EXPECT_EQ (lastSignIn(), signIn (email, password))
        << "the previous password was still in the field, or the typing went elsewhere";
}

TEST_F (LoginKeyboardFromOutside, TheWindowCarriesTheLogosTileAsItsIcon)
{
    // The program sets its icon right after it asks for the window to show, so a slow build's
    // window is found before it carries the icon.
    juce::Image icon;
    ASSERT_TRUE (waitFor ([&] { return (icon = windowIcon (window)).isValid(); }, 10000))
        << "no _NET_WM_ICON on the window";
    EXPECT_EQ (icon.getWidth(), icon.getHeight());

    // The tile's accent fill along its left edge, away from the ring and the rounded corners;
    // its white ring through the middle.
    const auto at = [&icon] (float x, float y)
    { return icon.getPixelAt ((int) (x * (float) icon.getWidth()), (int) (y * (float) icon.getHeight())); };

    EXPECT_TRUE (LoginPageLayout::isLoginButtonFill (at (0.06f, 0.5f))) << at (0.06f, 0.5f).toString();
    EXPECT_TRUE (LoginPageLayout::isLoginButtonFill (at (0.5f, 0.06f))) << at (0.5f, 0.06f).toString();
    EXPECT_GT (at (0.5f, 0.25f).getBrightness(), 0.95f) << at (0.5f, 0.25f).toString() << " is not the ring's white";
}

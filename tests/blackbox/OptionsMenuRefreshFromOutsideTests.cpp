#include "tests/blackbox/FromOutsideFixture.h"

#include "app/MainComponent.h"
#include "app/pages/VEXO_ProductComponent.h"
#include "kit/dialogs/QV_PopupMenu.h"
#include "services/BuildSettings.h"
#include "services/ProductContextMenuIdentifiers.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoAccounts.h"

#include <gtest/gtest.h>

#include <cstdlib>

// A card's options menu left open while Control+R refreshes the catalogue, then "Manuals"
// clicked, as the user of the built program does it: the program goes on, and the click either
// meets no menu (it went with its card) or opens the manual of the product listed now.
// Opened links are seen through an "xdg-open" of the test's own, first on the program's PATH,
// which writes down what it was asked to open.

using namespace ProgramHarness;

namespace
{
const DemoAccount& account()
{
    return DemoAccounts::all().front();
}

/** Where the first card's options button and its menu's "Manuals" row are, from the window's
    own content built in this process, signed in to the same backend at the size it gives
    itself; and the manual that row opens. Built before the program starts: it shares the
    program's local store, and signs out again. */
struct OptionsMenuLayout
{
    juce::Point<int> optionsButton, manualsRow;
    juce::String manual;

    bool isValid() const { return manual.isNotEmpty(); }

    static OptionsMenuLayout measure (int backendPort)
    {
        BuildSettings::setCurrent (BuildSettings::withLoopbackPort (BuildSettings::current(), backendPort));
        OptionsMenuLayout layout;
        MainComponent main;

        TestSupport::pumpUntil ([&main] { return main.pageFrame.getMainContent() == &main.loginView; }, 4000);
        main.manager.accountManager.logIn (account().email, account().password);

        const auto listed = [&main]
        {
            const auto cards = main.mainViewController.getCards();
            return main.pageFrame.getMainContent() == &main.mainView && ! cards.isEmpty()
                   && cards.size() == main.manager.products.size();
        };

        TestSupport::pumpUntil (listed, 20000);
        TestSupport::pumpFor (500);

        if (listed())
            layout.measureFirstCard (main);

        main.calloutPresenter.hideCurrentCallout();
        main.manager.tryToLogOut (nullptr, nullptr);
        TestSupport::pumpUntil ([&main] { return main.pageFrame.getMainContent() == &main.loginView; }, 10000);
        return layout;
    }

    void measureFirstCard (MainComponent& main)
    {
        auto* card = main.mainViewController.getCards().getFirst();
        auto& button = card->optionsButton;
        optionsButton = main.getLocalArea (&button, button.getLocalBounds()).getCentre();

        button.onClick();
        TestSupport::pumpFor (800); // the callout's way in

        auto* menu = dynamic_cast<QV_PopupMenu*> (main.calloutPresenter.getCurrentContent());

        if (menu == nullptr)
            return;

        for (auto* item : menu->list.items)
            if (auto* row = dynamic_cast<QV_PopupMenuItem*> (item->content); row != nullptr && row->label.getText() == "Manuals")
                manualsRow = main.getLocalArea (row, row->getLocalBounds()).getCentre();

        for (const auto* link : card->product->contextMenuItems)
            if (link->type.equalsIgnoreCase (ProductContextMenuIdentifiers::manual) && manual.isEmpty())
                manual = link->url.toString (true);

        if (manualsRow == juce::Point<int>())
            manual = {};
    }
};

class OptionsMenuRefreshFromOutside : public FromOutsideFixture
{
protected:
    OptionsMenuRefreshFromOutside()
        : FromOutsideFixture ("options-menu-refresh")
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        saveSettingsWithTheWelcomePageDone();
        ASSERT_TRUE (startTheBackend());

        layout = OptionsMenuLayout::measure (backend->getPort());
        ASSERT_TRUE (layout.isValid()) << "the first card's menu has no \"Manuals\" in this process";

        putTheRecordingOpenerFirstOnThePath();
    }

    void TearDown() override
    {
        if (oldPath.isNotEmpty())
            setenv ("PATH", oldPath.toRawUTF8(), 1);

        FromOutsideFixture::TearDown();
    }

    void putTheRecordingOpenerFirstOnThePath()
    {
        const auto bin = folder.getChildFile ("bin");
        ASSERT_TRUE (bin.createDirectory());
        const auto opener = bin.getChildFile ("xdg-open");
        ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + openedRecord().getFullPathName()
                                                 + "\"\n",
                                             false, false, "\n"));
        ASSERT_TRUE (opener.setExecutePermission (true));

        oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    juce::File openedRecord() const { return folder.getChildFile ("opened.txt"); }

    juce::StringArray opened() const
    {
        juce::StringArray lines;
        lines.addLines (openedRecord().loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    /** A screenshot once the window has stopped changing. */
    juce::Image stillScreenshot (unsigned long window)
    {
        juce::Image previous, current;
        waitFor (
            [&]
            {
                previous = current;
                current = Windows::screenshot (window);
                return previous.isValid() && previous.getBounds() == current.getBounds()
                       && countChanged (previous, current) == 0;
            },
            20000, 700);
        return current;
    }

    static int countChanged (const juce::Image& a, const juce::Image& b)
    {
        int changed = 0;

        for (int y = 0; y < a.getHeight(); y += 3)
            for (int x = 0; x < a.getWidth(); x += 3)
                changed += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return changed;
    }

    /** Clicks the first card's options button and waits until the menu has come in. */
    void openTheMenu (unsigned long window)
    {
        const auto page = stillScreenshot (window);
        ASSERT_TRUE (Windows::clickAt (window, layout.optionsButton));
        ASSERT_TRUE (waitFor ([&] { return countChanged (page, Windows::screenshot (window)) > 0; }, 10000));
        stillScreenshot (window);
    }

    OptionsMenuLayout layout;
    juce::String oldPath;
};
} // namespace

TEST_F (OptionsMenuRefreshFromOutside, ManualsClickedAfterControlRWithTheMenuOpen)
{
    ASSERT_TRUE (startTheApplication (*backend));
    const auto window = waitForTheLoginPage();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (signInFromTheLoginPage (window, account()));

    // First without a refresh: the positions are right, and the opener writes down the manual.
    ASSERT_NO_FATAL_FAILURE (openTheMenu (window));
    ASSERT_TRUE (Windows::clickAt (window, layout.manualsRow));
    ASSERT_TRUE (waitFor ([&] { return opened().size() == 1; }, 10000)) << appOutput();
    ASSERT_EQ (opened()[0], layout.manual);

    // Then with Control+R while the menu is open.
    ASSERT_NO_FATAL_FAILURE (openTheMenu (window));
    const auto freeListsBefore = countRequests ("GET installer/freeproducts");
    ASSERT_TRUE (pressUntil (
        "ctrl+r", [&] { return countRequests ("GET installer/freeproducts") > freeListsBefore; }, 20000))
        << requests();
    stillScreenshot (window); // the new cards are in

    ASSERT_TRUE (Windows::clickAt (window, layout.manualsRow));
    stillScreenshot (window);
    juce::Thread::sleep (1000); // an opener started by the click has had its time

    EXPECT_TRUE (app->isRunning()) << appOutput();
    const auto afterRefresh = opened();
    ASSERT_GE (afterRefresh.size(), 1);
    EXPECT_LE (afterRefresh.size(), 2) << afterRefresh.joinIntoString (", ");

    if (afterRefresh.size() == 2)
    {
        EXPECT_EQ (afterRefresh[1], layout.manual) << "only the current product's manual";
    }

    closeAndExpectTheProgramEnded (window);
}

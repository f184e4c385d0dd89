#pragma once

#include "app/MainComponent.h"
#include "app/pages/VEXO_ProductComponent.h"
#include "kit/themes/QV_LookAndFeel.h"
#include "services/BuildSettings.h"
#include "tools/devbackend/DemoAccounts.h"

#include <functional>
#include <memory>

/** Where the products page of the first demo account shows the first card that offers INSTALL,
    which product that card is, and the colours of its INSTALL and CANCEL buttons, so that a
    program run from outside can click the card's button and tell its state from a screenshot.

    Found from the window's own content built in this process, signed in to the same backend at
    the size the window gives itself. Measure it before the program starts: it shares the
    program's local store, and signs out again. The running job's CANCEL takes INSTALL's place.
*/
struct CardButtonLayout
{
    juce::Rectangle<int> button;
    int productId = -1;
    juce::Colour installColour, cancelColour;

    bool isValid() const { return ! button.isEmpty() && productId >= 0; }

    static CardButtonLayout measure (int backendPort)
    {
        BuildSettings::setCurrent (BuildSettings::withLoopbackPort (BuildSettings::current(), backendPort));
        const auto& account = DemoAccounts::all().front();
        CardButtonLayout layout;
        MainComponent main;

        pumpUntil ([&main] { return main.pageFrame.getMainContent() == &main.loginView; }, 4000);
        main.manager.accountManager.logIn (account.email, account.password);

        const auto listed = [&main]
        {
            const auto cards = main.mainViewController.getCards();
            return main.pageFrame.getMainContent() == &main.mainView && ! cards.isEmpty() &&
                   cards.size() == main.manager.products.size();
        };

        if (pumpUntil (listed, 30000))
        {
            // What the listing posted runs first.
            auto flushed = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([flushed] { *flushed = true; });
            pumpUntil ([flushed] { return *flushed; }, 5000);

            for (auto* card : main.mainViewController.getCards())
            {
                auto& button = card->downloadButton;
                const auto area = main.getLocalArea (&button, button.getLocalBounds());

                if (button.getParentComponent() == card && button.getButtonText() == "INSTALL" &&
                    main.getLocalBounds().contains (area))
                {
                    layout.button = area;
                    layout.productId = card->product->id;
                    layout.installColour = button.findColour (QV_LookAndFeel::toggleButtonOffBackgroundColourId);
                    layout.cancelColour =
                        card->cancelButton.findColour (QV_LookAndFeel::toggleButtonOffBackgroundColourId);
                    break;
                }
            }
        }

        // A sign-out is refused while the sign-in's own requests still run.
        pumpUntil ([&main] { return ! main.manager.isBusyForSignOut(); }, 30000);
        main.manager.tryToLogOut (nullptr, nullptr);
        pumpUntil ([&main] { return main.pageFrame.getMainContent() == &main.loginView; }, 10000);
        return layout;
    }

    /** The share of the button's pixels (away from its edges) in the picture that show the colour. */
    double shareIn (const juce::Image& picture, juce::Colour colour) const
    {
        const auto area = button.reduced (3);

        if (! picture.isValid() || ! picture.getBounds().contains (area) || area.isEmpty())
            return 0.0;

        int alike = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                alike += isNear (picture.getPixelAt (x, y), colour) ? 1 : 0;

        return alike / (double) (area.getWidth() * area.getHeight());
    }

    /** Runs the message loop until the condition holds or the time-out (longer in sanitizer
        builds) passes. */
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMs * VEXO_TEST_TIME_SCALE);

        while (! condition() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        return condition();
    }

    static bool isNear (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 40 && std::abs (a.getGreen() - b.getGreen()) < 40 &&
               std::abs (a.getBlue() - b.getBlue()) < 40;
    }
};

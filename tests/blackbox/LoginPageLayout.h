#pragma once

#include "app/VEXO_Logos.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "kit/views/QV_LoginView.h"

/** Where the application's login page puts its parts in a window of a given size, from the
    login view's own layout with the logo it shows, so tests of the built program can click
    and look at the right places. */
struct LoginPageLayout
{
    juce::Point<int> username, password;
    juce::Point<int> insideLoginButton; ///< Left of its caption, on its fill.

    static constexpr juce::uint32 loginButtonFill = 0xff1fbdd2; ///< The bright theme's accent.

    static LoginPageLayout forWindow (juce::Rectangle<int> window)
    {
        QV_GraphicThemes themes;
        VEXO_LookAndFeel lookAndFeel { themes };
        QV_LoginView view { themes };
        view.setLogo (VEXO_Logos::bright());
        view.setBounds (window.withZeroOrigin());

        const auto button = view.loginButton.getBounds();
        return { view.usernameEditor.getBounds().getCentre(),
                 view.passwordEditor.getBounds().getCentre(),
                 { button.getX() + 12, button.getCentreY() } };
    }

    /** Whether a pixel read from the screen is the login button's fill. */
    static bool isLoginButtonFill (juce::Colour c)
    {
        const juce::Colour fill (loginButtonFill);
        return std::abs (c.getRed() - fill.getRed()) + std::abs (c.getGreen() - fill.getGreen()) +
                   std::abs (c.getBlue() - fill.getBlue()) <
               24;
    }
};

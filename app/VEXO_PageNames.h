#pragma once

/** The page names the window's navigation knows (see QV_NavigationInstructions), compared
    ignoring case. The main menu's page takes a section title of VEXO_MainMenuSections as its
    first argument.
*/
struct VEXO_PageNames
{
    static constexpr const char* splashScreen = "Splash Screen";
    static constexpr const char* login = "Login";
    static constexpr const char* mainView = "Main View";
    static constexpr const char* mainMenu = "Main Menu";

    /** The main menu's argument for its root page; like any title that names no section. */
    static constexpr const char* mainMenuRoot = "Root";
};

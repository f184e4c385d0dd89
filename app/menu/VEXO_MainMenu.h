#pragma once

#include "app/menu/VEXO_MenuHeader.h"
#include "kit/lists/QV_CarouselStackPanel.h"

#include <memory>

class VEXO_MainMenuRoot;
class VEXO_MainMenuGeneral;
class VEXO_MainMenuInstallationPaths;
class VEXO_MainMenuAccessibility;
class VEXO_MainMenuWelcome;
class VEXO_MainMenuAbout;

/** The side-panel main menu: the header (Back, title, Done) over a page stack whose carousel
    slides between the menu's pages.

    The view owns the one current instance of each page in its slot; the carousel only shows
    the pages that the controller pushed. Storing a new page in a slot deletes the previous
    one. The view has no behaviour: VEXO_MainMenuController builds the pages, pushes them and
    works the header. Message thread only.
*/
class VEXO_MainMenu final : public QV_Component
{
public:
    explicit VEXO_MainMenu (QV_GraphicThemes& themes);

    /** Destroys the pages (last slot first), then the stack panel and the header. */
    ~VEXO_MainMenu() override;

    //==============================================================================
    void resized() override;
    void updateVisualState() override;

    //==============================================================================
    VEXO_MenuHeader header;
    QV_CarouselStackPanel stackPanel;

    std::unique_ptr<VEXO_MainMenuRoot> rootPage;
    std::unique_ptr<VEXO_MainMenuGeneral> generalPage;
    std::unique_ptr<VEXO_MainMenuInstallationPaths> pathsPage;
    std::unique_ptr<VEXO_MainMenuAccessibility> accessibilityPage;
    std::unique_ptr<VEXO_MainMenuWelcome> welcomePage;
    std::unique_ptr<VEXO_MainMenuAbout> aboutPage;

    static constexpr int maxHeaderHeight = 80;
    static constexpr float transitionThreshold = 0.03f;
    static constexpr int transitionDurationMs = 600;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MainMenu)
};

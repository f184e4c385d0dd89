#pragma once

#include "app/menu/VEXO_MenuList.h"

/** The first page of the main menu: one card per section, which the controller adds.
    Message thread only. */
class VEXO_MainMenuRoot final : public QV_Component
{
public:
    explicit VEXO_MainMenuRoot (QV_GraphicThemes& themes);
    ~VEXO_MainMenuRoot() override;

    void resized() override;
    void updateVisualState() override;

    VEXO_MenuList menuList;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MainMenuRoot)
};

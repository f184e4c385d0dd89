#pragma once

#include "kit/themes/QV_GraphicThemes.h"
#include "kit/themes/VEXO_LookAndFeel.h"

/** The application's themes ("Bright" and "Dark" registered, "Bright" current) with its
    look-and-feel. Held as a base or as the first member, so it outlives the components that
    use it. */
struct ThemedContext
{
    QV_GraphicThemes themes;
    VEXO_LookAndFeel lookAndFeel { themes };
};

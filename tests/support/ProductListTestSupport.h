#pragma once

#include "app/pages/VEXO_MainViewController.h"
#include "tests/support/TestSupport.h"

/** The products page builds its list in slices across turns of the message loop. */
namespace ProductListTestSupport
{
/** Runs the message loop until every row of the products page's list is built; false when
    that does not happen within the time-out. */
inline bool waitUntilListBuilt (const VEXO_MainViewController& controller, int timeoutMs = 30000)
{
    return TestSupport::pumpUntil ([&controller] { return ! controller.isBuildingList(); }, timeoutMs);
}
} // namespace ProductListTestSupport

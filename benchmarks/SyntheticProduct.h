#pragma once

#include "tools/devbackend/DemoCatalogue.h"

#include <string>

/** A product record as large as a real one, for the benchmarks that read catalogues of many
    products; `upgradeTo` names the product it upgrades to, -1 for none. */
inline DemoProduct syntheticProduct (int id, int upgradeTo = -1)
{
    return { id,
             "BM-" + std::to_string (id),
             "Benchmark Product " + std::to_string (id),
             "Family " + std::to_string (id % 20),
             "1.2." + std::to_string (id % 7),
             10 + id % 5,
             id,
             "A short line about product " + std::to_string (id) + ".",
             "A longer description of the benchmark product, as long as a real one usually is, "
             "with a sentence or two about what it does and how it sounds.",
             upgradeTo,
             false,
             { { "manual", "User manual", "docs/bm/manual.pdf" }, { "support", "Help", "portal/support" } } };
}

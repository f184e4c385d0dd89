#pragma once

/** Which backend list a product came from (its `type`). */
namespace ProductType
{
    constexpr int owned = 1; ///< The account's products list, and every product not built from the free list.
    constexpr int free = 4;  ///< The free-products list.
}

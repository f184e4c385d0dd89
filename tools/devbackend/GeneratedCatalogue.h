#pragma once

#include "tools/devbackend/DemoCatalogue.h"

#include <string>
#include <vector>

/** Catalogues of any size for trying the application on long product lists: the products are
    made up from their index, spread over the demo families in turn, and each has a picture
    of its own among the backend's product images.
*/
namespace GeneratedCatalogue
{
    /** `count` products with ids from 10000 and codes "GEN-<count>-<index>", so catalogues of
        different sizes never share a picture in the image cache. */
    std::vector<DemoProduct> products (int count);

    /** The payload of an owned-products reply listing products (count); without pictures
        every "icon_url" is empty. */
    std::string ownedProductsPayload (int count, bool withPictures, const std::string& baseUrl);
}

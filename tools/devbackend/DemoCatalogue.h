#pragma once

#include <string>
#include <vector>

/** One product family of the development backend. */
struct DemoFamily
{
    int id;
    std::string name;
    int ordering;
    bool active;
};

/** One link of a product's options menu. */
struct DemoLink
{
    std::string type; ///< "tutorial", "manual", "release_notes" or "support", in any letter case.
    std::string name;
    std::string path; ///< Below the backend's base address.
};

/** One product the development backend knows. Fields added later go at the end, with a
    default, so the table rows stay as they are. */
struct DemoProduct
{
    int id;
    std::string code;
    std::string name;
    std::string family; ///< The record's family text: contained in a family's name, in any letter case.
    std::string version;
    int build;
    int ordering;
    std::string shortDescription;
    std::string description;
    int upgradeTo = -1; ///< Sent as an empty "upgrade_to" when -1.
    bool discontinued = false;
    std::vector<DemoLink> links;
};

/** The demo catalogue, plain tables (DemoCatalogue.cpp), and its records as the backend
    sends them. Addresses of icons, product pages and links lie below the backend's own base
    address, given as baseUrl ("http://127.0.0.1:<port>/").
*/
namespace DemoCatalogue
{
    const std::vector<DemoFamily>& families();

    /** Every product, owned by some account or free. */
    const std::vector<DemoProduct>& products();

    /** Ids of the free-products list, in list order. */
    const std::vector<int>& freeProducts();

    /** The product with this id, or null. */
    const DemoProduct* findProduct (int id);

    /** Address of the product's icon and of its web page. */
    std::string iconUrl (const DemoProduct& product, const std::string& baseUrl);
    std::string pageUrl (const DemoProduct& product, const std::string& baseUrl);

    /** The payload of the families reply: one "item" per family. */
    std::string familiesPayload();

    /** The payload of the owned-products reply: a "products" list of these products. */
    std::string ownedProductsPayload (const std::vector<int>& productIds, const std::string& baseUrl);

    /** The payload of the free-products reply: an "item" wrapper holding the "products" list. */
    std::string freeProductsPayload (const std::string& baseUrl);

    /** One product's "item" record. */
    std::string productRecord (const DemoProduct& product, const std::string& baseUrl);
}

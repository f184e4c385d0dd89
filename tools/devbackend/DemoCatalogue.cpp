/*
 * Keeps the demo catalogue as fixed tables of families, products and free-product ids, and renders
 * them as the XML text the backend sends. Every element goes through element(), which escapes the
 * text. Product records combine a table row with addresses built from the caller's baseUrl, so the
 * same tables serve any port. The owned-products and free-products payloads both go through
 * productList, which looks each id up with findProduct and drops ids it cannot find. The tables
 * are function-local statics, so the pointers that findProduct returns stay valid for the whole
 * run.
 */
#include "tools/devbackend/DemoCatalogue.h"

#include "tools/devbackend/DevBackend.h"

#include <algorithm>
#include <cctype>

namespace DemoCatalogue
{
namespace
{
std::string element (const std::string& name, const std::string& text)
{
    // Only the text is escaped; the name is inserted raw, so callers must pass literal tag names.
    return "<" + name + ">" + DevBackend::escapeXml (text) + "</" + name + ">";
}

std::string lowerCase (std::string text)
{
    // The cast to unsigned char keeps std::tolower away from negative values. Only the letters
    // change: "AB-CD" becomes "ab-cd".
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

std::string productList (const std::vector<int>& productIds, const std::string& baseUrl)
{
    // An empty id list gives "<products></products>", not an empty string.
    std::string records;

    // The ids keep their order and duplicates, so an id listed twice gives two records, while an
    // id missing from products() is skipped without any error.
    for (const int id : productIds)
        if (const auto* product = findProduct (id))
            records += productRecord (*product, baseUrl);

    return "<products>" + records + "</products>";
}
} // namespace

//==============================================================================
const std::vector<DemoFamily>& families()
{
    // id, name, ordering, active
    static const std::vector<DemoFamily> table {
        { 1, "Pianos & Keys", 1, true },
        { 2, "Orchestral Strings", 2, true },
        { 3, "Synthesizers", 3, true },
        { 4, "Drums & Percussion", 4, true },
        { 5, "Studio Effects", 5, true },
        { 6, "Legacy Collection", 9, false },
    };

    // Family 6 is inactive, but it is still sent, with "active" set to 0. Its ordering of 9 is
    // sent as stored; the table is not sorted by ordering.
    return table;
}

const std::vector<DemoProduct>& products()
{
    // id, code, name, family text, version, build, ordering, short description, description,
    // upgrade to, discontinued, links
    static const std::vector<DemoProduct> table {
        { 101, "VLM-GRAND", "Velmora Grand", "Pianos", "2.1.0", 12, 1,
          "A concert grand, close and wide.",
          "Nine-foot concert grand recorded with three microphone positions and sympathetic resonance.",
          -1, false,
          { { "tutorial", "Getting started", "docs/vlm-grand/tutorial" },
            { "manual", "User manual", "docs/vlm-grand/manual.pdf" },
            { "release_notes", "What's new", "docs/vlm-grand/release-notes" },
            { "support", "Ask for help", "portal/support/vlm-grand" } } },
        { 102, "ASH-UPRIGHT", "Ashfield Upright", "pianos", "1.4.2", 31, 2,
          "A warm upright with felt.",
          "Vintage upright piano with a felt layer, pedal noises and a tape-worn character control.",
          -1, false,
          { { "Manual", "User manual", "docs/ash-upright/manual.pdf" },
            { "RELEASE_NOTES", "What's new", "docs/ash-upright/release-notes" } } },
        { 103, "LIRRA-CELLO", "Lirra Solo Cello", "Strings", "1.2.0", 8, 3,
          "One cello, four articulations.",
          "Solo cello with legato, spiccato, pizzicato and tremolo. Superseded by Lirra Solo Strings.",
          202, true,
          { { "manual", "User manual", "docs/lirra-cello/manual.pdf" } } },
        { 201, "CRV-ENSEMBLE", "Corven String Ensemble", "strings", "3.0.1", 104, 1,
          "Sixty players, one stage.",
          "Full string section with divisi, dynamic crossfades and a stage-position mixer.",
          -1, false,
          { { "tutorial", "Video tour", "docs/crv-ensemble/tutorial" },
            { "support", "Ask for help", "portal/support/crv-ensemble" } } },
        { 202, "LIRRA-STRINGS", "Lirra Solo Strings", "Strings", "2.0.0", 20, 2,
          "Violin, viola, cello and bass.",
          "Four solo string instruments with true legato and bow-position control.",
          -1, false,
          { { "manual", "User manual", "docs/lirra-strings/manual.pdf" },
            { "release_notes", "What's new", "docs/lirra-strings/release-notes" } } },
        { 301, "TSL-PADS", "Tessel Pad Engine", "Synth", "1.9.9", 7, 1,
          "Evolving pads from a grid of cells.",
          "A wavetable pad synthesizer whose cells morph over time, with 400 presets.",
          -1, false,
          { { "Tutorial", "Sound design walkthrough", "docs/tsl-pads/tutorial" } } },
        { 401, "BRK-ROOMS", "Brask Drum Rooms", "Drums", "4.2", 3, 1,
          "Five kits in five rooms.",
          "Acoustic drum kits recorded in five rooms, with bleed and room-microphone mixing.",
          -1, false,
          { { "manual", "User manual", "docs/brk-rooms/manual.pdf" },
            { "support", "Ask for help", "portal/support/brk-rooms" } } },
        { 402, "PKT-MALLETS", "Pocket Mallets", "percussion", "1.0", 1, 2,
          "Marimba, vibraphone and glockenspiel.",
          "Three mallet instruments in a small, free library.",
          -1, false,
          {} },
        { 501, "QV-SPRING", "Quarvel Spring Reverb", "Effects", "1.1.0", 9, 1,
          "A spring tank in a box.",
          "A free spring reverb modelled on a three-spring tank, with drip and tension controls.",
          -1, false,
          { { "manual", "User manual", "docs/qv-spring/manual.pdf" } } },
        { 502, "QV-TAPE", "Halden Tape Echo", "effects", "2.3.1", 15, 2,
          "Wow, flutter and feedback.",
          "Tape echo with three heads, a worn-tape control and a spring reverb send.",
          -1, false,
          { { "tutorial", "Getting started", "docs/qv-tape/tutorial" },
            { "release_notes", "What's new", "docs/qv-tape/release-notes" } } },
        { 900, "QV-INSTALLER", "Quarvel Dozezudo Vovizi", "Tools", "1.0.11", 288, 1,
          "Installs and updates Quarvel products.",
          "The application through which Quarvel products are installed.",
          -1, false,
          {} },
    };

    // The rows spell the family text and the link types in mixed letter case. Product 103 is
    // discontinued and names 202 in upgrade_to. Records send all of these values exactly as they
    // are written here.
    return table;
}

const std::vector<int>& freeProducts()
{
    // Halden Tape Echo is free and also owned by one account; the installer is listed as a
    // free product as well and left out by the application.
    static const std::vector<int> ids { 402, 501, 502, 900 };
    // DemoDownloads::mayInstall also reads this list, so every account may download the products
    // listed here. Id 502 also appears in the first account's owned list.
    return ids;
}

const DemoProduct* findProduct (int id)
{
    // A linear search; an id with no row, such as -1, gives null.
    for (const auto& product : products())
        if (product.id == id)
            return &product;

    return nullptr;
}

std::string iconUrl (const DemoProduct& product, const std::string& baseUrl)
{
    return baseUrl + "images/products/" + lowerCase (product.code) + ".png";
}

std::string pageUrl (const DemoProduct& product, const std::string& baseUrl)
{
    // The same lowercased code as the icon, under "portal/products/", and with no file extension.
    return baseUrl + "portal/products/" + lowerCase (product.code);
}

//==============================================================================
std::string familiesPayload()
{
    std::string payload;

    // The items are concatenated with no wrapping element around them, in table order. The boolean
    // is sent as "1" or "0".
    for (const auto& family : families())
        payload += "<item>" + element ("id_family", std::to_string (family.id)) + element ("name", family.name)
                 + element ("ordering", std::to_string (family.ordering))
                 + element ("active", family.active ? "1" : "0") + "</item>";

    return payload;
}

std::string ownedProductsPayload (const std::vector<int>& productIds, const std::string& baseUrl)
{
    // The ids come from the account row or from a caller, and productList filters out the unknown
    // ones.
    return productList (productIds, baseUrl);
}

std::string freeProductsPayload (const std::string& baseUrl)
{
    // Unlike the owned-products payload, this one puts the "products" list inside one extra "item"
    // element.
    return "<item>" + productList (freeProducts(), baseUrl) + "</item>";
}

std::string productRecord (const DemoProduct& product, const std::string& baseUrl)
{
    std::string links;

    // Each link path is appended to baseUrl as it stands, and its type is sent in its stored
    // letter case. A product without links gives an empty "context_menu_items" element.
    for (const auto& link : product.links)
        links += "<item>" + element ("name", link.name) + element ("url", baseUrl + link.path)
               + element ("type", link.type) + "</item>";

    // Any negative upgradeTo, not only -1, gives an empty "upgrade_to". The numbers go out through
    // std::to_string, and "description" comes before "short_description".
    return "<item>" + element ("id", std::to_string (product.id)) + element ("ProductCode", product.code)
         + element ("ProductName", product.name) + element ("family", product.family)
         + element ("version", product.version) + element ("build_number", std::to_string (product.build))
         + element ("ordering", std::to_string (product.ordering)) + element ("icon_url", iconUrl (product, baseUrl))
         + element ("product_page_url", pageUrl (product, baseUrl))
         + element ("description", product.description)
         + element ("short_description", product.shortDescription)
         + element ("upgrade_to", product.upgradeTo >= 0 ? std::to_string (product.upgradeTo) : std::string())
         + element ("discontinued", product.discontinued ? "1" : "0")
         + "<context_menu_items>" + links + "</context_menu_items></item>";
}
} // namespace DemoCatalogue

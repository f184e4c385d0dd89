#pragma once

#include <string>

class DevBackend;

/** The pictures of the development backend, drawn with JUCE and served as PNG:

    - "/avatar/<32 hexadecimal digits>": an account picture, coloured after the digits;
    - "/avatar/" (the app adds "?s=200&d=mp"): the generic account placeholder;
    - "/images/<name>.png": a product picture, coloured after the name (which may hold
      folders, as the demo catalogue's "products/<code>" and "avatars/<person>" do).

    The size of an avatar is the query's "s" (16 to 512 pixels, else 200). Anything else
    below "/avatar/" or "/images/" answers 404.
*/
namespace DemoImages
{
/** Draws the placeholder at once and registers the pages on the backend. */
void registerPages (DevBackend& backend);

/** The PNG bytes of each kind of picture. */
std::string makeAvatarPng (const std::string& hexDigits, int size);
std::string makePlaceholderPng (int size);
std::string makeProductPng (const std::string& name);

constexpr int defaultAvatarSize = 200;
constexpr int productImageSize = 300;
} // namespace DemoImages

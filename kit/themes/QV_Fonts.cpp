#include "kit/themes/QV_Fonts.h"

#include <VexoBinaryData.h>

#include <array>
#include <mutex>

namespace QV_Fonts
{
namespace
{
    constexpr int numStyles = thinItalic + 1;

    /** One typeface per embedded face, each read at the first request for a font of it and
        shared by all fonts after it: reading a face costs a copy and a parse of its file, and
        the first page needs only a few of the ten. The framework deletes it when it shuts
        down, before its leak checks. */
    class EmbeddedTypefaces final : private juce::DeletedAtShutdown
    {
    public:
        EmbeddedTypefaces() = default;

        ~EmbeddedTypefaces() override
        {
            clearSingletonInstance();
        }

        /** Any thread: each face is read once, under its own once-flag, and never changed
            after. */
        juce::Typeface::Ptr get (int index)
        {
            const auto slot = (size_t) index;
            std::call_once (loaded[slot], [this, slot] { typefaces[slot] = read (slot); });
            return typefaces[slot];
        }

        // Not the single-threaded variant: getInstance() creates the object under a lock.
        JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)

    private:
        static juce::Typeface::Ptr read (size_t index)
        {
            struct FaceData
            {
                const char* data;
                int size;
            };

            // In the order of Style.
            static const std::array<FaceData, numStyles> faces { {
                { VexoBinaryData::RobotoRegular_ttf, VexoBinaryData::RobotoRegular_ttfSize },
                { VexoBinaryData::RobotoItalic_ttf, VexoBinaryData::RobotoItalic_ttfSize },
                { VexoBinaryData::RobotoBold_ttf, VexoBinaryData::RobotoBold_ttfSize },
                { VexoBinaryData::RobotoBoldItalic_ttf, VexoBinaryData::RobotoBoldItalic_ttfSize },
                { VexoBinaryData::RobotoLight_ttf, VexoBinaryData::RobotoLight_ttfSize },
                { VexoBinaryData::RobotoLightItalic_ttf, VexoBinaryData::RobotoLightItalic_ttfSize },
                { VexoBinaryData::RobotoMedium_ttf, VexoBinaryData::RobotoMedium_ttfSize },
                { VexoBinaryData::RobotoMediumItalic_ttf, VexoBinaryData::RobotoMediumItalic_ttfSize },
                { VexoBinaryData::RobotoThin_ttf, VexoBinaryData::RobotoThin_ttfSize },
                { VexoBinaryData::RobotoThinItalic_ttf, VexoBinaryData::RobotoThinItalic_ttfSize },
            } };

            return juce::Typeface::createSystemTypefaceFor (faces[index].data, (size_t) faces[index].size);
        }

        std::array<std::once_flag, numStyles> loaded;
        std::array<juce::Typeface::Ptr, numStyles> typefaces;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedTypefaces)
    };

    JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)
} // namespace

juce::Font getCustomFont (float height, Style style)
{
    const auto index = static_cast<int> (style);

    if (! juce::isPositiveAndBelow (index, numStyles))
        return {};

    return juce::Font (EmbeddedTypefaces::getInstance()->get (index)).withHeight (height);
}
} // namespace QV_Fonts

#include "kit/QV_Fonts.h"

#include <VexoBinaryData.h>

#include <array>

namespace QV_Fonts
{
namespace
{
    constexpr int numStyles = thinItalic + 1;

    /** One typeface per embedded face, read at the first request for a font and shared by all
        fonts after it. The framework deletes it when it shuts down, before its leak checks. */
    class EmbeddedTypefaces final : private juce::DeletedAtShutdown
    {
    public:
        EmbeddedTypefaces()
        {
            struct FaceData
            {
                const char* data;
                int size;
            };

            // In the order of Style.
            const std::array<FaceData, numStyles> faces { {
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

            for (size_t i = 0; i < faces.size(); ++i)
                typefaces[i] = juce::Typeface::createSystemTypefaceFor (faces[i].data, (size_t) faces[i].size);
        }

        ~EmbeddedTypefaces() override
        {
            clearSingletonInstance();
        }

        /** Never changed after construction, so it may be read from any thread. */
        juce::Typeface::Ptr get (int index) const
        {
            return typefaces[(size_t) index];
        }

        // Not the single-threaded variant: getInstance() creates the object under a lock.
        JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)

    private:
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

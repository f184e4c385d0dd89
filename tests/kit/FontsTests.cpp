/*
 * Checks that QV_Fonts::getCustomFont hands out the embedded Roboto faces with the right style
 * name, height and typeface, and, by measuring a drawn lower-case l, that weights thicken and
 * italics slant. The faces table drives a parameterised suite and the loops of the other tests.
 * measureStem draws the glyph 100 high and uses cutAcross to find the stroke's span at two
 * heights. Further tests check that styles outside the table fall back to the default font, and
 * that each face's typeface is shared, also when it is first asked for on several threads at once.
 */
#include "kit/themes/QV_Fonts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace
{
// One row of the table: the style to ask for, the style name the font must report, a rank that
// orders stroke widths, and whether the stroke must slant.
struct Face
{
    QV_Fonts::Style style;
    const char* styleName;
    int weight; // 0 thin ... 4 bold
    bool italic;
};

// Ten faces, five upright and five italic, with each rank from 0 to 4 once per slant; the
// heavier-strokes test asserts exactly that.
const Face faces[] = {
    { QV_Fonts::regular, "Regular", 2, false },     { QV_Fonts::italic, "Italic", 2, true },
    { QV_Fonts::bold, "Bold", 4, false },           { QV_Fonts::boldItalic, "Bold Italic", 4, true },
    { QV_Fonts::light, "Light", 1, false },         { QV_Fonts::lightItalic, "Light Italic", 1, true },
    { QV_Fonts::medium, "Medium", 3, false },       { QV_Fonts::mediumItalic, "Medium Italic", 3, true },
    { QV_Fonts::thin, "Thin", 0, false },           { QV_Fonts::thinItalic, "Thin Italic", 0, true },
};

// Both values are in the units of the 100-high glyph drawn by measureStem.
struct Stem
{
    float width; // across the stroke, at a quarter of its height
    float slant; // how far the middle of the stroke moves between a quarter and three quarters
};

// Steps across the outline's bounds at row y in 0.01 steps and returns the span from the first
// point inside to the last, with inner gaps not split; a row that misses the outline gives the
// default empty range at 0.
juce::Range<float> cutAcross (const juce::Path& outline, float y)
{
    const auto bounds = outline.getBounds();
    juce::Range<float> inside;
    bool found = false;

    for (auto x = bounds.getX(); x <= bounds.getRight(); x += 0.01f)
    {
        if (! outline.contains (x, y))
            continue;

        // The first hit opens the range at x and later hits only move its end, so the start stays
        // the leftmost hit.
        inside = found ? inside.withEnd (x) : juce::Range<float> (x, x);
        found = true;
    }

    return inside;
}

// The stroke of a lower-case l, drawn 100 high: its width shows the weight, its slant the italic.
Stem measureStem (QV_Fonts::Style style)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (QV_Fonts::getCustomFont (100.0f, style), "l", 0.0f, 0.0f);

    juce::Path outline;
    glyphs.createPath (outline);

    const auto bounds = outline.getBounds();
    // Path y grows downward, so the cut at three quarters of the height lies near the baseline and
    // the cut at a quarter lies near the top.
    const auto low = cutAcross (outline, bounds.getY() + bounds.getHeight() * 0.75f);
    const auto high = cutAcross (outline, bounds.getY() + bounds.getHeight() * 0.25f);

    // Width comes from the low cut; slant is how far the midpoint moves, for example low 10..20
    // (mid 15) and high 16..26 (mid 21) give (16+26-10-20)/2 = 6, past the italic threshold of 5.
    return { low.getLength(), (high.getStart() + high.getEnd() - low.getStart() - low.getEnd()) / 2.0f };
}

// Lets gtest print a Face by its style name in failure messages and parameter listings instead of
// raw bytes.
void PrintTo (const Face& face, std::ostream* out)
{
    *out << face.styleName;
}

class EmbeddedFace : public ::testing::TestWithParam<Face>
{
};
} // namespace

TEST_P (EmbeddedFace, IsTheRobotoFaceOfItsStyleAtTheHeightAskedFor)
{
    const auto face = GetParam();
    const auto font = QV_Fonts::getCustomFont (27.5f, face.style);

    EXPECT_EQ (font.getTypefaceName(), "Roboto");
    EXPECT_EQ (font.getTypefaceStyle(), face.styleName);
    EXPECT_FLOAT_EQ (font.getHeight(), 27.5f);

    const auto stem = measureStem (face.style);

    // At height 100 an italic stroke must move more than 5 units, and an upright one stay within
    // 0.2 of vertical.
    if (face.italic)
        EXPECT_GT (stem.slant, 5.0f);
    else
        EXPECT_NEAR (stem.slant, 0.0f, 0.2f);
}

// Test names may hold only letters, digits and underscores, so "Bold Italic" becomes "BoldItalic".
INSTANTIATE_TEST_SUITE_P (QV_Fonts, EmbeddedFace, ::testing::ValuesIn (faces), [] (const auto& info)
                          { return juce::String (info.param.styleName).removeCharacters (" ").toStdString(); });

TEST (QV_Fonts, StrokesGetHeavierFromThinToBoldInUprightAndItalicFaces)
{
    for (const bool italic : { false, true })
    {
        std::map<int, float> widthByWeight;

        for (const auto& face : faces)
            if (face.italic == italic)
                widthByWeight[face.weight] = measureStem (face.style).width;

        // Five entries means every rank 0 to 4 was seen; without this, operator[] below would
        // insert zero widths and compare against them.
        ASSERT_EQ (widthByWeight.size(), 5u);

        // Each rank must be more than 0.5 units wider than the rank below it, at the 100-high
        // glyph.
        for (int weight = 1; weight < 5; ++weight)
            EXPECT_GT (widthByWeight[weight], widthByWeight[weight - 1] + 0.5f)
                << (italic ? "italic" : "upright") << " weight " << weight;
    }
}

// 10, -1 and 1000 match no style in the table, so the font must equal a default-constructed one
// with its own height, not the 20 asked for.
TEST (QV_Fonts, AStyleOutsideTheTableGivesTheDefaultFontAtItsDefaultHeight)
{
    const juce::Font defaultFont;

    for (const int value : { 10, -1, 1000 })
    {
        const auto font = QV_Fonts::getCustomFont (20.0f, static_cast<QV_Fonts::Style> (value));

        EXPECT_EQ (font, defaultFont) << value;
        EXPECT_FLOAT_EQ (font.getHeight(), defaultFont.getHeight()) << value;
        EXPECT_NE (font.getHeight(), 20.0f) << value;
    }
}

TEST (QV_Fonts, EveryFontOfAFaceSharesOneTypefaceAndFacesDoNotShare)
{
    std::set<juce::Typeface*> typefaces;

    for (const auto& face : faces)
    {
        const auto small = QV_Fonts::getCustomFont (9.0f, face.style);
        const auto large = QV_Fonts::getCustomFont (40.0f, face.style);

        EXPECT_EQ (small.getTypefacePtr(), large.getTypefacePtr()) << face.styleName;
        EXPECT_FLOAT_EQ (small.getHeight(), 9.0f);
        EXPECT_FLOAT_EQ (large.getHeight(), 40.0f);
        typefaces.insert (small.getTypefacePtr().get());
    }

    // As many distinct pointers as faces means no two faces share a typeface.
    EXPECT_EQ (typefaces.size(), std::size (faces));
}

// Run alone (as ctest does) this is the process's first request for a font: the threads race
// to create the shared typefaces, and must still end up with one per face.
TEST (QV_Fonts, FontsAskedForOnSeveralThreadsAtOnceShareTheirTypefaces)
{
    constexpr int numThreads = 8;
    std::vector<std::vector<juce::Typeface::Ptr>> seen (numThreads);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back (
            [&seen, t]
            {
                // Each thread records the typefaces in table order, so comparing a thread's vector
                // with thread 0's compares the pointers face by face.
                for (const auto& face : faces)
                    seen[(size_t) t].push_back (QV_Fonts::getCustomFont (12.0f, face.style).getTypefacePtr());
            });

    for (auto& thread : threads)
        thread.join();

    // A face created twice by racing threads would show up here as a differing pointer.
    for (int t = 1; t < numThreads; ++t)
        EXPECT_EQ (seen[(size_t) t], seen[0]);
}

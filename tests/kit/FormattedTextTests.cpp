/*
 * Tests QV_FormattedText, a component that joins a list of TextInfo runs into one
 * juce::AttributedString and draws it. The fixture registers two colour themes in a
 * QV_GraphicThemes registry, can load a translations file into it, and keeps alive a
 * left-justified text whose reference it hands back. Tests read the attributed string through
 * attributesOf, and the rendered image through meanColumnOf and inkBounds. Together they cover the
 * run factories, translation of each run, the accessibility title and description, justification,
 * word wrap, recolouring, and the ellipsis shown when a text does not fit.
 */
#include "tests/support/KitTestHelpers.h"
#include "tests/support/KitViewsTestSupport.h"

#include "kit/text/QV_FormattedText.h"

#include <gtest/gtest.h>

namespace
{
using KitViewsTestSupport::inkBounds;
using TextInfo = QV_FormattedText::TextInfo;

// An opaque window background in the current theme, so a text that painted that background would
// leave non-transparent pixels where the background test expects none.
const juce::Colour opaqueBackground { 0xff336699 };

class FormattedTextTest : public ::testing::Test
{
protected:
    FormattedTextTest()
    {
        // "Bright" starts as the current theme; the recolouring and theme-change tests switch to
        // "Dark".
        KitTestHelpers::addTheme (themes, "Bright", { { QV_ColourIds::windowBackgroundColour, opaqueBackground } });
        KitTestHelpers::addTheme (themes, "Dark", { { QV_ColourIds::windowBackgroundColour, juce::Colours::black } });
        themes.setCurrentColourTheme ("Bright");
    }

    void loadTranslations (const juce::String& fileContents)
    {
        // The second argument makes keys match regardless of case, which the "INSTALL ALL"
        // translation case relies on.
        themes.translations = std::make_unique<juce::LocalisedStrings> (fileContents, true);
    }

    /** A left-justified text of the runs at the size, held by the fixture. */
    QV_FormattedText& leftJustifiedText (std::vector<TextInfo> runs, const juce::String& name, int width, int height)
    {
        // Replacing heldText destroys the text from any earlier call, so only the latest returned
        // reference stays valid.
        heldText = std::make_unique<QV_FormattedText> (std::move (runs), juce::Justification::left, name, themes);
        // Layout and rendering depend on the size, so it is set before the reference is handed
        // out.
        heldText->setSize (width, height);
        return *heldText;
    }

    QV_GraphicThemes themes;
    std::unique_ptr<QV_FormattedText> heldText;
};

struct Attribute
{
    juce::Range<int> range;
    juce::Font font;
    juce::Colour colour;
};

// Copies each attribute's range, font and colour in order, so tests can compare them as plain
// values.
std::vector<Attribute> attributesOf (const QV_FormattedText& text)
{
    std::vector<Attribute> attributes;
    const auto& attributed = text.getAttributedText();

    for (int i = 0; i < attributed.getNumAttributes(); ++i)
    {
        const auto& attribute = attributed.getAttribute (i);
        attributes.push_back ({ attribute.range, attribute.font, attribute.colour });
    }

    return attributes;
}

/** The mean column of the pixels drawn exactly in this colour, or -1 when there are none. */
float meanColumnOf (const juce::Image& image, juce::Colour colour, int& count)
{
    double sum = 0.0;
    count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) == colour)
            {
                sum += x;
                ++count;
            }

    return count > 0 ? (float) (sum / count) : -1.0f;
}

} // namespace

//==============================================================================
TEST (QV_FormattedTextRuns, SizedFactoriesUseTheirHeightInTheFaceAskedFor)
{
    struct Factory
    {
        const char* name;
        // Same signature as the QV_FormattedText sized factories, so each one can be stored and
        // called through this pointer.
        TextInfo (*make) (juce::String, juce::Colour, QV_Fonts::Style);
        float height;
    };

    const Factory factories[] = {
        { "titleText", QV_FormattedText::titleText, 37.0f },
        { "largeText", QV_FormattedText::largeText, 23.0f },
        { "standardText", QV_FormattedText::standardText, 20.0f },
        { "mediumText", QV_FormattedText::mediumText, 16.0f },
    };

    for (const auto& factory : factories)
    {
        for (const auto face : { QV_Fonts::bold, QV_Fonts::lightItalic })
        {
            const auto run = factory.make ("Welcome", juce::Colours::orange, face);

            EXPECT_EQ (run.text, "Welcome") << factory.name;
            EXPECT_EQ (run.colour, juce::Colours::orange) << factory.name;
            EXPECT_FLOAT_EQ (run.font.getHeight(), factory.height) << factory.name;
            // Typefaces are shared across heights, so one made at height 1 identifies the face
            // whatever the factory's height.
            EXPECT_EQ (run.font.getTypefacePtr(), QV_Fonts::getCustomFont (1.0f, face).getTypefacePtr()) << factory.name;
        }
    }
}

TEST (QV_FormattedTextRuns, AStyledRunKeepsItsFontAndAPlainRunIsBlackRegular20)
{
    const juce::Font font ("Some Face", 31.0f, juce::Font::underlined);
    const auto styled = QV_FormattedText::makeStyledText ("About", juce::Colours::green, font);
    EXPECT_EQ (styled.text, "About");
    EXPECT_EQ (styled.colour, juce::Colours::green);
    EXPECT_EQ (styled.font, font);

    // A default-constructed run is empty, black and in the regular face at height 20.
    const TextInfo plain;
    EXPECT_TRUE (plain.text.isEmpty());
    EXPECT_EQ (plain.colour, juce::Colours::black);
    EXPECT_EQ (plain.font, QV_Fonts::getCustomFont (20.0f, QV_Fonts::regular));
}

//==============================================================================
TEST_F (FormattedTextTest, HoldsItsRunsAsOneAttributedTextWithOneAttributePerRun)
{
    const auto bold = QV_Fonts::getCustomFont (23.0f, QV_Fonts::bold);
    const auto thin = QV_Fonts::getCustomFont (16.0f, QV_Fonts::thin);

    const QV_FormattedText text ({ QV_FormattedText::makeStyledText ("Cannot contact server.", juce::Colours::red, bold),
                                   QV_FormattedText::makeStyledText ("\nPlease retry", juce::Colours::blue, thin) },
                                 juce::Justification::centred,
                                 "Offline Message",
                                 themes);

    const auto& attributed = text.getAttributedText();
    EXPECT_EQ (text.getName(), "Offline Message");
    // Runs are joined in order with no separator; a newline inside a run stays part of the text.
    EXPECT_EQ (attributed.getText(), "Cannot contact server.\nPlease retry");
    EXPECT_EQ (attributed.getJustification(), juce::Justification::centred);
    EXPECT_EQ (attributed.getWordWrap(), juce::AttributedString::byWord);
    EXPECT_EQ (attributed.getReadingDirection(), juce::AttributedString::natural);
    EXPECT_EQ (attributed.getLineSpacing(), 0.0f);

    const auto attributes = attributesOf (text);
    ASSERT_EQ (attributes.size(), 2u);
    // "Cannot contact server." is 22 characters and "\nPlease retry" is 13, so the ranges are
    // 0..22 and 22..35.
    EXPECT_EQ (attributes[0].range, juce::Range<int> (0, 22));
    EXPECT_EQ (attributes[0].font, bold);
    EXPECT_EQ (attributes[0].colour, juce::Colours::red);
    EXPECT_EQ (attributes[1].range, juce::Range<int> (22, 35));
    EXPECT_EQ (attributes[1].font, thin);
    EXPECT_EQ (attributes[1].colour, juce::Colours::blue);
}

TEST_F (FormattedTextTest, AnEmptyListEmptiesTheTextAndKeepsTheAccessibilityTexts)
{
    auto& text = leftJustifiedText (
        { QV_FormattedText::standardText ("Log Out", juce::Colours::black, QV_Fonts::regular) }, "Message", 200, 40);

    // Clears the runs, but the title and description keep "Log Out" from the run set before.
    text.setText ({});

    EXPECT_TRUE (text.getAttributedText().getText().isEmpty());
    EXPECT_EQ (text.getAttributedText().getNumAttributes(), 0);
    EXPECT_EQ (text.getTitle(), "Log Out");
    EXPECT_EQ (text.getDescription(), "Log Out");
    EXPECT_TRUE (inkBounds (KitTestHelpers::render (text)).isEmpty());
}

TEST_F (FormattedTextTest, RunsPassThroughTheTranslationsWhenAFileWasLoaded)
{
    struct Case
    {
        const char* translationFile; // null: none loaded
        const char* expectedText;
    };

    // With no file the runs stay as given; a key that matches, in any case, replaces the first
    // run; a file without the key changes nothing.
    const Case cases[] = {
        { nullptr, "Install All, Log Out" },
        { "language: Test\n\"Install All\" = \"Tout installer\"\n", "Tout installer, Log Out" },
        { "language: Test\n\"INSTALL ALL\" = \"Tout installer\"\n", "Tout installer, Log Out" }, // keys ignore case
        { "language: Test\n", "Install All, Log Out" },
    };

    for (const auto& c : cases)
    {
        // The fixture lasts across the loop, so each case must load its file or clear the earlier
        // one.
        if (c.translationFile != nullptr)
            loadTranslations (c.translationFile);
        else
            themes.translations.reset();

        const auto bold = QV_Fonts::getCustomFont (20.0f, QV_Fonts::bold);
        const QV_FormattedText text ({ QV_FormattedText::makeStyledText ("Install All", juce::Colours::red, bold),
                                       QV_FormattedText::standardText (", ", juce::Colours::black, QV_Fonts::regular),
                                       QV_FormattedText::standardText ("Log Out", juce::Colours::black, QV_Fonts::thin) },
                                     juce::Justification::left,
                                     "Translated",
                                     themes);

        const auto expected = juce::String (c.expectedText);
        EXPECT_EQ (text.getAttributedText().getText(), expected);

        const auto attributes = attributesOf (text);
        ASSERT_EQ (attributes.size(), 3u);
        // The position of ", " gives the first run's shown length, for example 14 for "Tout
        // installer" against 11 for "Install All", so the bold attribute must follow the
        // translation.
        const auto firstRunLength = expected.indexOf (", ");
        EXPECT_EQ (attributes[0].range, juce::Range<int> (0, firstRunLength)) << "the run's attribute covers its translation";
        EXPECT_EQ (attributes[0].font, bold);
        EXPECT_EQ (attributes[0].colour, juce::Colours::red);
        // The last attribute ending at the text's end shows that the ranges were computed on the
        // translated text.
        EXPECT_EQ (attributes[2].range.getEnd(), expected.length());

        EXPECT_EQ (text.getTitle(), "Log Out");
    }
}

TEST_F (FormattedTextTest, ThreeRunsDrawAsOneParagraphEachInItsColourAndTheLastNamesTheComponent)
{
    // Only the third run has a translation, so the drawn text differs from the title checked at
    // the end.
    loadTranslations ("language: Test\n\"Thirdly\" = \"Enfin\"\n");
    const auto bold = QV_Fonts::getCustomFont (30.0f, QV_Fonts::bold);

    auto& text = leftJustifiedText ({ QV_FormattedText::makeStyledText ("MMMM ", juce::Colours::red, bold),
                                      QV_FormattedText::makeStyledText ("MMMM ", juce::Colour (0xff00ff00), bold),
                                      QV_FormattedText::makeStyledText ("Thirdly", juce::Colours::blue, bold) },
                                    "Paragraph",
                                    600,
                                    60);

    const auto image = KitTestHelpers::render (text);
    int reds = 0, greens = 0, blues = 0;
    const auto redColumn = meanColumnOf (image, juce::Colours::red, reds);
    const auto greenColumn = meanColumnOf (image, juce::Colour (0xff00ff00), greens);
    const auto blueColumn = meanColumnOf (image, juce::Colours::blue, blues);

    EXPECT_GT (reds, 50);
    EXPECT_GT (greens, 50);
    EXPECT_GT (blues, 50);
    // Red, green and blue mean columns in that order show that the runs are drawn left to right in
    // list order.
    EXPECT_LT (redColumn, greenColumn);
    EXPECT_LT (greenColumn, blueColumn);
    // At a 30-high font, ink under 40 pixels tall means the three runs share one line of the
    // 600-wide box.
    EXPECT_LT (inkBounds (image).getHeight(), 40) << "one line";

    EXPECT_EQ (text.getAttributedText().getText(), "MMMM MMMM Enfin");
    // The title and description take the last run's untranslated text, "Thirdly", while the drawn
    // text shows "Enfin".
    EXPECT_EQ (text.getTitle(), "Thirdly");
    EXPECT_EQ (text.getDescription(), "Thirdly");
}

TEST_F (FormattedTextTest, PaintsNoBackgroundSoTheParentShowsThrough)
{
    auto& text = leftJustifiedText (
        { QV_FormattedText::standardText ("x", juce::Colours::black, QV_Fonts::regular) }, "Text", 100, 40);

    const auto image = KitTestHelpers::render (text);
    // Both points lie away from the "x" at the left edge, so a fully transparent value of 0 shows
    // that no background was painted.
    EXPECT_EQ (image.getPixelAt (90, 35).getARGB(), 0u);
    EXPECT_EQ (image.getPixelAt (50, 20).getARGB(), 0u);
}

TEST_F (FormattedTextTest, SetTextColourRecoloursEveryRunAndKeepsTheirFonts)
{
    const auto bold = QV_Fonts::getCustomFont (20.0f, QV_Fonts::bold);
    const auto thin = QV_Fonts::getCustomFont (20.0f, QV_Fonts::thin);

    QV_FormattedText text ({ QV_FormattedText::makeStyledText ("one ", juce::Colours::red, bold),
                             QV_FormattedText::makeStyledText ("two ", juce::Colours::green, bold),
                             QV_FormattedText::makeStyledText ("three", juce::Colours::blue, thin) },
                           juce::Justification::left,
                           "Text",
                           themes);

    // The theme changes before setTextColour, so the white that results comes from the call and
    // not from the theme.
    themes.setCurrentColourTheme ("Dark");
    text.setTextColour (juce::Colours::white);

    const auto attributes = attributesOf (text);
    // The first two runs now share font and colour, and merge.
    ASSERT_EQ (attributes.size(), 2u);
    // "one " and "two " are 4 characters each, merged into 0..8 in bold; "three" keeps 8..13 in
    // thin.
    EXPECT_EQ (attributes[0].range, juce::Range<int> (0, 8));
    EXPECT_EQ (attributes[0].font, bold);
    EXPECT_EQ (attributes[1].range, juce::Range<int> (8, 13));
    EXPECT_EQ (attributes[1].font, thin);

    for (const auto& attribute : attributes)
        EXPECT_EQ (attribute.colour, juce::Colours::white);

    EXPECT_EQ (text.getAttributedText().getText(), "one two three");
}

TEST_F (FormattedTextTest, AThemeChangeAloneLeavesTheColoursOfTheRuns)
{
    auto& text = leftJustifiedText ({ QV_FormattedText::standardText ("one ", juce::Colours::red, QV_Fonts::bold),
                                      QV_FormattedText::standardText ("two", juce::Colours::green, QV_Fonts::bold) },
                                    "Text",
                                    200,
                                    40);

    // Switching the theme alone must leave the run colours as they were, both in the attributes
    // and in the rendered pixels.
    themes.setCurrentColourTheme ("Dark");

    const auto attributes = attributesOf (text);
    ASSERT_EQ (attributes.size(), 2u);
    EXPECT_EQ (attributes[0].colour, juce::Colours::red);
    EXPECT_EQ (attributes[1].colour, juce::Colours::green);

    int reds = 0;
    meanColumnOf (KitTestHelpers::render (text), juce::Colours::red, reds);
    EXPECT_GT (reds, 10);
}

TEST_F (FormattedTextTest, LaysTheTextOutByItsJustificationAndWrapsAtWords)
{
    auto& text = leftJustifiedText (
        { QV_FormattedText::standardText ("Retry", juce::Colours::black, QV_Fonts::bold) }, "Text", 300, 100);

    // Left-justified ink starts within 5 pixels of the left edge.
    EXPECT_LT (inkBounds (KitTestHelpers::render (text)).getX(), 5);

    text.setJustification (juce::Justification::bottomRight);
    EXPECT_EQ (text.getAttributedText().getJustification(), juce::Justification::bottomRight);
    const auto bottomRight = inkBounds (KitTestHelpers::render (text));
    // After bottomRight, the ink must reach within 10 pixels of the right and bottom edges of the
    // 300 by 100 box.
    EXPECT_GT (bottomRight.getRight(), 290);
    EXPECT_GT (bottomRight.getBottom(), 90);

    text.setJustification (juce::Justification::topLeft);
    text.setText ({ QV_FormattedText::standardText ("There are actions in progress. Please wait the completion",
                                                    juce::Colours::black,
                                                    QV_Fonts::regular) });
    text.setSize (120, 200);

    const auto wrapped = inkBounds (KitTestHelpers::render (text));
    EXPECT_LE (wrapped.getRight(), 120);
    // At 120 wide the sentence wraps, and ink taller than three 20-high lines shows that it did.
    EXPECT_GT (wrapped.getHeight(), 3 * 20) << "several lines";
}

// A text that does not fit shows its beginning, ending in "...": a name of one word wider than
// its row must not leave the row to the version after it, nor a paragraph taller than its
// bounds to one of its middle lines, whatever the justification. A text that fits is whole.
TEST_F (FormattedTextTest, ATextThatDoesNotFitShowsItsBeginningEllipsised)
{
    const juce::Colour nameColour { 0xffcc2200 };
    const juce::Colour versionColour { 0xff0022cc };

    juce::String words;

    // "w0 w1 ... w199 " is far taller than the 40-high box of the paragraph case.
    for (int i = 0; i < 200; ++i)
        words << "w" << i << " ";

    const struct
    {
        const char* name;
        std::vector<TextInfo> runs;
        juce::Justification justification;
        int width, height;
        const char* shownStart;
        // shownStart is a prefix the shown text must begin with; whole means the shown text must
        // be the entire attributed text.
        bool whole;
    } cases[] = {
        { "one word and a version, bottom-left",
          { QV_FormattedText::largeText (juce::String::repeatedString ("N", 300) + " ", nameColour, QV_Fonts::bold),
            QV_FormattedText::largeText ("V. 1.4.2 ", versionColour, QV_Fonts::regular) },
          juce::Justification::bottomLeft,
          400,
          23,
          "NNNN",
          false },
        { "one word, centred",
          { QV_FormattedText::largeText (juce::String::repeatedString ("N", 300), nameColour, QV_Fonts::bold) },
          juce::Justification::centred,
          400,
          23,
          "NNNN",
          false },
        { "a paragraph taller than its bounds, centred-left",
          { QV_FormattedText::mediumText (words, nameColour, QV_Fonts::regular) },
          juce::Justification::centredLeft,
          300,
          40,
          "w0 w1 ",
          false },
        { "a name and a version that fit",
          { QV_FormattedText::largeText ("Velmora Grand ", nameColour, QV_Fonts::bold),
            QV_FormattedText::largeText ("V. 1.4.2 ", versionColour, QV_Fonts::regular) },
          juce::Justification::bottomLeft,
          400,
          23,
          "Velmora Grand V. 1.4.2",
          true },
        { "two lines in a box of three",
          { QV_FormattedText::mediumText ("w0 w1 w2 w3 w4 w5", nameColour, QV_Fonts::regular) },
          juce::Justification::topLeft,
          100,
          80,
          "w0 w1",
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QV_FormattedText text (c.runs, c.justification, "Text", themes);
        text.setSize (c.width, c.height);

        const auto shown = text.getShownText();
        EXPECT_TRUE (shown.startsWith (c.shownStart)) << shown;

        if (c.whole)
        {
            // A text that fits is shown whole, so the ellipsis checks below are skipped.
            EXPECT_EQ (shown, text.getAttributedText().getText());
            continue;
        }

        EXPECT_TRUE (shown.endsWith ("...")) << shown;
        // Shorter than the full text, so the "..." replaces part of it rather than being added to
        // it.
        EXPECT_LT (shown.length(), text.getAttributedText().getText().length());

        // What is drawn is that beginning, within the bounds: the name's ink from the left edge,
        // and nothing of what came after it.
        const auto image = KitTestHelpers::render (text);
        int namePixels = 0, versionPixels = 0;
        meanColumnOf (image, nameColour, namePixels);
        meanColumnOf (image, versionColour, versionPixels);
        EXPECT_GT (namePixels, 0);
        // No version-coloured pixels means nothing after the cut was drawn, which includes the
        // version run.
        EXPECT_EQ (versionPixels, 0);
        // Left-justified cases must draw from within 5 pixels of the left edge; other
        // justifications only need the ink to start inside the width.
        EXPECT_LT (inkBounds (image).getX(), c.justification.testFlags (juce::Justification::left) ? 5 : c.width);

        juce::TextLayout layout;
        juce::AttributedString drawn (text.getAttributedText());
        drawn.setText (shown);
        // Lays out the shown string again with the text's attributes at the component's width, to
        // check that the ellipsised text itself fits.
        layout.createLayout (drawn, (float) c.width);

        for (const auto& line : layout)
            EXPECT_LE (line.getLineBoundsX().getLength(), (float) c.width + 0.5f);
    }
}

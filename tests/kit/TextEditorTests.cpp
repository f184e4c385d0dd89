/*
 * Checks the text editor: how it is built (font, indents, a pencil button child), the theme
 * colours it copies onto itself, its hint and its pencil, how it draws, when it picks the theme up
 * (on a parent change or on its own setLookAndFeel), how it behaves under another look-and-feel,
 * and where its pencil sits and how it handles clicks. KitButtonsTest provides the parent, the
 * look-and-feel and the theme. Pixel checks count the pixels matching a colour within a tolerance
 * inside given areas.
 */
#include "KitButtonsTestHelpers.h"

#include "kit/text/QV_TextEditor.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "kit/themes/QV_Fonts.h"
#include "tests/support/TestSupport.h"

using namespace KitButtonsTestHelpers;

namespace
{
class TextEditorTest : public KitButtonsTest
{
protected:
    TextEditorTest()
    {
        // The editor fills a 300 x 40 parent. The pixel areas and the pencil bounds below assume
        // that size.
        placeFillingTheParent (editor, 300, 40);
    }

    /** Where the hint or the text lies, clear of the pencil. */
    const juce::Rectangle<int> textArea { 18, 4, 220, 32 };

    // The arguments are the initial text, the hint and the component name, as the name and hint
    // checks below and the "filled" editor show.
    QV_TextEditor editor { "", "User ID / E-Mail", "Username Editor" };
};
} // namespace

TEST_F (TextEditorTest, IsBuiltWithItsFontLayoutAndAnInertPencil)
{
    EXPECT_EQ (editor.getName(), "Username Editor");
    EXPECT_EQ (editor.getEmptyText(), "User ID / E-Mail");
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 20.0f);
    EXPECT_EQ (editor.getFont().getTypefacePtr(), QV_Fonts::getCustomFont (20.0f, QV_Fonts::bold).getTypefacePtr());
    EXPECT_EQ (editor.getJustificationType(), juce::Justification::centredLeft);
    // A left indent of 20 with no top indent. The text is centred vertically through the
    // centredLeft justification.
    EXPECT_EQ (editor.getLeftIndent(), 20);
    EXPECT_EQ (editor.getTopIndent(), 0);

    auto& pencil = editor.getPencilButton();
    EXPECT_EQ (pencil.getName(), "Action Button");
    EXPECT_EQ (pencil.getParentComponent(), &editor);
    EXPECT_TRUE (pencil.isVisible());
    EXPECT_FLOAT_EQ (pencil.getIconScale(), 0.3f);
    EXPECT_NE (pencil.getIcon(), nullptr);
    EXPECT_FALSE (pencil.isCircular());
    EXPECT_FALSE (pencil.hasOutline());
    EXPECT_EQ (pencil.getMargin(), 0.0f);

    // A non-empty first argument becomes the editor's text.
    QV_TextEditor filled ("Standalone", "Standalone Path", "Standalone  Editor");
    EXPECT_EQ (filled.getText(), "Standalone");
}

TEST_F (TextEditorTest, CopiesTheThemeColoursOntoItselfItsHintAndItsPencil)
{
    struct Copied
    {
        int editorId;
        juce::Colour colour;
    };

    // Both outline colours are set, to the default transparent colour, so the editor draws no
    // framework outline of either kind.
    for (const auto& c : { Copied { juce::TextEditor::backgroundColourId, Bright::textField },
                           Copied { juce::TextEditor::outlineColourId, juce::Colour() },
                           Copied { juce::TextEditor::textColourId, Bright::foreground },
                           Copied { juce::TextEditor::highlightedTextColourId, Bright::foreground },
                           Copied { juce::TextEditor::focusedOutlineColourId, juce::Colour() } })
    {
        // isColourSpecified shows the colour is stored on the editor itself and not looked up from
        // the look-and-feel.
        EXPECT_TRUE (editor.isColourSpecified (c.editorId)) << std::hex << c.editorId;
        EXPECT_EQ (editor.findColour (c.editorId), c.colour) << std::hex << c.editorId;
    }

    // The hint is installed as the framework's empty-text, in the same outline colour the pencil
    // gets.
    EXPECT_EQ (editor.getTextToShowWhenEmpty(), "User ID / E-Mail");
    EXPECT_EQ (editor.getPencilButton().findColour (juce::TextButton::textColourOffId), Bright::outline);
}

TEST_F (TextEditorTest, FillsARoundedBackgroundInTheTextFieldColour)
{
    const auto image = KitTestHelpers::render (editor);

    // (150, 37) lies near the bottom edge inside the fill. (0, 0) lies outside the rounded corner
    // and stays transparent.
    EXPECT_TRUE (pixelIs (image, 150, 37, Bright::textField));
    EXPECT_TRUE (pixelIs (image, 0, 0, {})) << "outside the rounded corner";
}

TEST_F (TextEditorTest, ShowsTheHintInTheHintColourOnlyWhileEmpty)
{
    auto image = KitTestHelpers::render (editor);
    // Counts the hint-coloured pixels inside textArea, with a tolerance of 3.
    const auto hintPixels = countPixels (image, textArea, Bright::outline, 3);
    EXPECT_GT (hintPixels, 50);
    EXPECT_EQ (countPixels (image, textArea, Bright::foreground, 3), 0);

    // Typed text leaves hint-coloured pixels only where its anti-aliased edges pass that grey.
    editor.setText ("john@example.com");
    image = KitTestHelpers::render (editor);
    // After typing, fewer than a tenth of the hint's pixel count may remain in the hint colour.
    EXPECT_LT (countPixels (image, textArea, Bright::outline, 3), hintPixels / 10);
    EXPECT_GT (countPixels (image, textArea, Bright::foreground, 3), 50);
}

TEST_F (TextEditorTest, DrawsThePencilInTheHintColour)
{
    const auto image = KitTestHelpers::render (editor);
    // The pencil occupies the right 40 x 40. A looser tolerance of 8 still finds its strokes in
    // the hint colour.
    EXPECT_GT (countPixels (image, { 260, 0, 40, 40 }, Bright::outline, 8), 3);
}

TEST_F (TextEditorTest, KeepsTheOldThemeUntilItsNextParentChange)
{
    // Switching the theme alone leaves the copied colours in place, as the background check below
    // shows.
    themes.setCurrentColourTheme (QV_ColourThemeIds::dark);

    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), Bright::textField);
    EXPECT_GT (countPixels (KitTestHelpers::render (editor), textArea, Bright::outline, 3), 10);

    // Taking the editor out and putting it back is a parent change, and that recopies the current
    // theme's colours.
    parent.removeChildComponent (&editor);
    parent.addAndMakeVisible (editor);

    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), Dark::textField);
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), Dark::foreground);
    const auto image = KitTestHelpers::render (editor);
    EXPECT_GT (countPixels (image, textArea, Dark::outline, 3), 10);
    EXPECT_TRUE (pixelIs (image, 150, 37, Dark::textField));
}

TEST_F (TextEditorTest, TakesTheColoursWhenALookAndFeelIsSetOnItself)
{
    // An editor with no parent and no look-and-feel has copied nothing yet.
    QV_TextEditor loose ("", "Password", "Password Editor");
    EXPECT_FALSE (loose.isColourSpecified (juce::TextEditor::backgroundColourId));

    loose.setLookAndFeel (&lookAndFeel);
    EXPECT_EQ (loose.findColour (juce::TextEditor::backgroundColourId), Bright::textField);
    // Detached before the local editor goes.
    loose.setLookAndFeel (nullptr);
}

TEST_F (TextEditorTest, UnderAForeignLookAndFeelIsTheFrameworkEditor)
{
    // Another look-and-feel with a grey background, which the editor should take as is.
    juce::LookAndFeel_V4 foreign;
    foreign.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff808080));

    {
        // The block makes sure the editor and its parent are gone before `foreign` is destroyed.
        // Inside it, the child is removed and the look-and-feel cleared first.
        juce::Component foreignParent;
        foreignParent.setLookAndFeel (&foreign);
        QV_TextEditor plain ("", "Credits", "Credits Editor");
        plain.setBounds (0, 0, 300, 40);
        foreignParent.addAndMakeVisible (plain);

        EXPECT_FALSE (plain.isColourSpecified (juce::TextEditor::backgroundColourId));
        // No hint is installed, and no colours are copied.
        EXPECT_TRUE (plain.getTextToShowWhenEmpty().isEmpty());
        // (1, 1) lies inside the rounded corner of the kit background. Here it is grey, so a plain
        // framework fill is drawn instead.
        EXPECT_TRUE (pixelIs (KitTestHelpers::render (plain), 1, 1, juce::Colour (0xff808080))) << "no rounded corner";

        foreignParent.removeChildComponent (&plain);
        foreignParent.setLookAndFeel (nullptr);
    }
}

//==============================================================================
namespace
{
struct PencilCase
{
    const char* name;
    bool readOnly;
    bool disabled;
    bool withCallback;
    // An empty rectangle means the pencil gets no space.
    juce::Rectangle<int> pencilBounds;
};

void PrintTo (const PencilCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextEditorPencil : public KitButtonsTest,
                         public ::testing::WithParamInterface<PencilCase>
{
protected:
    // The parent gets its size and the editor is added without bounds, so each case can set its
    // flags before the first layout.
    TextEditorPencil()
    {
        parent.setSize (300, 40);
        parent.addAndMakeVisible (editor);
    }

    QV_TextEditor editor { "", "VST3 Path", "VST3  Editor" };
};

// An editable editor puts a 40 x 40 pencil at the right end, x = 300 - 40 = 260. Read-only or
// disabled editors hide it unless a callback is attached.
const PencilCase pencilCases[] = {
    { "Editable", false, false, false, { 260, 0, 40, 40 } },
    { "ReadOnly", true, false, false, {} },
    { "Disabled", false, true, false, {} },
    { "ReadOnlyWithCallback", true, false, true, { 260, 0, 40, 40 } },
    { "DisabledWithCallback", false, true, true, { 260, 0, 40, 40 } },
};
} // namespace

TEST_P (TextEditorPencil, SitsAtTheRightEndOnlyWhenEditableOrGivenAnAction)
{
    const auto& c = GetParam();
    int runs = 0;

    // Set up before the editor is first laid out, as the pages do.
    editor.setReadOnly (c.readOnly);
    // Disabling the parent disables the editor inside it.
    parent.setEnabled (! c.disabled);

    if (c.withCallback)
        editor.attachPencilButtonCallback ([&runs] { ++runs; });

    // Resizing to 280 and back to 300 shows the pencil is placed again on each resize and ends at
    // x 260.
    for (const auto width : { 300, 280, 300 })
        editor.setBounds (0, 0, width, 40);

    auto& pencil = editor.getPencilButton();
    // Checks both ways: hidden when expected, and present when expected.
    EXPECT_EQ (pencil.getBounds().isEmpty(), c.pencilBounds.isEmpty());

    if (! c.pencilBounds.isEmpty())
    {
        EXPECT_EQ (pencil.getBounds(), c.pencilBounds);
    }

    // A disabled parent disables the pencil too, as it does any framework button.
    if (c.withCallback && ! c.disabled)
    {
        // The callback runs asynchronously after the click, hence the pump.
        pencil.triggerClick();
        EXPECT_TRUE (TestSupport::pumpUntil ([&runs] { return runs == 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P (Setups,
                          TextEditorPencil,
                          ::testing::ValuesIn (pencilCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (TextEditorTest, InertPencilLetsClicksThroughAndAnAttachedOneTakesThem)
{
    auto& pencil = editor.getPencilButton();
    // (280, 20) lies inside the pencil's 260..300 span.
    const juce::Point<int> onThePencil { 280, 20 };
    ASSERT_TRUE (pencil.getBounds().contains (onThePencil));

    // An inert pencil passes hit testing on to another part of the editor, stays out of
    // accessibility and focus, and has no click handler.
    const auto checkInert = [&]
    {
        EXPECT_NE (editor.getComponentAt (onThePencil), &pencil);
        EXPECT_TRUE (editor.getComponentAt (onThePencil) != nullptr);
        EXPECT_FALSE (pencil.isAccessible());
        EXPECT_FALSE (pencil.getWantsKeyboardFocus());
        EXPECT_TRUE (pencil.getDescription().isEmpty());
        EXPECT_FALSE (pencil.onClick);
    };

    checkInert();

    // Attaching even an empty callback turns the pencil into a clickable, focusable and accessible
    // button.
    editor.attachPencilButtonCallback ([] {});
    EXPECT_EQ (editor.getComponentAt (onThePencil), &pencil);
    EXPECT_TRUE (pencil.isAccessible());
    EXPECT_TRUE (pencil.getWantsKeyboardFocus());
    EXPECT_EQ (pencil.getTitle(), "Action Button");
    EXPECT_EQ (pencil.getDescription(), "Pencil Icon callback");

    // An empty function detaches the callback and makes the pencil inert again.
    editor.attachPencilButtonCallback ({});
    checkInert();
}

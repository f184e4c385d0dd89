/*
 * Checks what the kit's buttons paint in each state, in one parameterised suite per concern. Each
 * ButtonKind gives a factory, bounds, a point inside the fill and the colour expected there. The
 * fixture places the button in a parent and lets a switch finish its slide, and sampleIn renders
 * the button in a chosen state and reads that pixel. The second suite puts kit buttons under a
 * plain juce::LookAndFeel_V4 with a grey button colour and checks whether they fall back to the
 * framework's background.
 */
#include "KitButtonsTestHelpers.h"

#include "kit/buttons/QV_DownloadButton.h"
#include "kit/buttons/QV_HyperLinkButton.h"
#include "kit/buttons/QV_IconAndTextButton.h"
#include "kit/buttons/QV_IconButton.h"
#include "kit/buttons/QV_ImageButton.h"
#include "kit/buttons/QV_SwitchToggle.h"
#include "kit/buttons/QV_TextButton.h"
#include "kit/buttons/QV_ToggleButton.h"
#include "tests/support/TestSupport.h"

using namespace KitButtonsTestHelpers;

namespace
{
/** One kind of kit button, with a point of its fill away from edges, caption and knob. */
struct ButtonKind
{
    const char* name;
    std::function<std::unique_ptr<juce::Button>()> make;
    juce::Rectangle<int> bounds;
    juce::Point<int> samplePoint;
    juce::Colour fill;
    bool fadesWhenDisabled;
};

// Google Test prints this name for a parameter in failure messages instead of a dump of its bytes.
void PrintTo (const ButtonKind& kind, std::ostream* os)
{
    *os << kind.name;
}

// Icon buttons are built with null icons, so the sample point shows only the fill. The image
// button's sample point is expected to show the red of its own image.
const ButtonKind buttonKinds[] = {
    { "TextButton",
      [] { return std::make_unique<QV_TextButton> ("", "Text"); },
      { 0, 0, 200, 40 },
      { 8, 20 },
      Bright::accent,
      true },
    { "ToggleButton",
      [] { return switchedOn<QV_ToggleButton> ("", "Toggle"); },
      { 0, 0, 200, 40 },
      { 30, 20 },
      Bright::foreground,
      false },
    { "IconButton",
      [] { return switchedOn<QV_IconButton> (nullptr, 0.4f, "Icon"); },
      { 0, 0, 40, 40 },
      { 20, 20 },
      Bright::foreground,
      true },
    { "IconAndTextButton",
      [] { return switchedOn<QV_IconAndTextButton> ("", nullptr, 0.5f, "Icon And Text"); },
      { 0, 0, 200, 40 },
      { 100, 20 },
      Bright::foreground,
      true },
    { "DownloadButton",
      [] { return switchedOn<QV_DownloadButton> ("", "Download"); },
      { 0, 0, 200, 40 },
      { 100, 20 },
      Bright::foreground,
      false },
    { "SwitchToggle",
      [] { return switchedOn<QV_SwitchToggle> ("Switch"); },
      { 0, 0, 40, 20 },
      { 8, 10 },
      Bright::accent,
      false },
    { "ImageButton",
      [] { return std::make_unique<QV_ImageButton> ("Image", filledImage (40, 40, juce::Colours::red)); },
      { 0, 0, 40, 40 },
      { 20, 20 },
      juce::Colours::red,
      false },
};

class KitButtonStates : public KitButtonsTest,
                        public ::testing::WithParamInterface<ButtonKind>
{
protected:
    KitButtonStates()
    {
        // GetParam is called in the constructor, which the parameterised fixture allows, so the
        // button exists before any test body runs.
        parent.setBounds (GetParam().bounds);
        button = GetParam().make();
        place (*button, GetParam().bounds);

        // A switch set on shows its knob at the on end once its slide has been painted.
        if (auto* switchToggle = dynamic_cast<QV_SwitchToggle*> (button.get()))
        {
            // The pump waits until the switch has taken its on target. Each render then moves its
            // slide on, until no steps are left.
            TestSupport::pumpUntil ([switchToggle] { return switchToggle->getTargetPosition() == 1.0f; });

            while (switchToggle->getStepsLeft() > 0)
                KitTestHelpers::render (*button);
        }
    }

    juce::Colour sampleIn (juce::Button::ButtonState state)
    {
        button->setState (state);
        const auto point = GetParam().samplePoint;
        // The whole button is rendered afresh for each state, so the pixel reflects only the state
        // just set.
        return KitTestHelpers::render (*button).getPixelAt (point.x, point.y);
    }

    std::unique_ptr<juce::Button> button;
};
} // namespace

TEST_P (KitButtonStates, DarkensWhileHoveredAndMoreWhilePressed)
{
    const auto fill = GetParam().fill;

    EXPECT_TRUE (sameColour (sampleIn (juce::Button::buttonNormal), fill, 2));
    EXPECT_TRUE (sameColour (sampleIn (juce::Button::buttonOver), fill.overlaidWith (hoverOverlay), 2));
    // Pressed also counts as hovered; the press overlay wins.
    EXPECT_TRUE (sameColour (sampleIn (juce::Button::buttonDown), fill.overlaidWith (pressOverlay), 2));
    // Checks that the hover and press overlays give colours more than the tolerance apart, so the
    // two checks above cannot both pass with one colour.
    EXPECT_FALSE (sameColour (fill.overlaidWith (hoverOverlay), fill.overlaidWith (pressOverlay), 2));
}

TEST_P (KitButtonStates, FadesToAThirdOfItsAlphaWhenAParentIsDisabledOnlyWhereItsKindDoes)
{
    const auto fill = GetParam().fill;
    // Disabling the parent disables the button too, as the assertion confirms.
    parent.setEnabled (false);
    ASSERT_FALSE (button->isEnabled());

    // An alpha of 76 out of 255, about 0.3, is the faded value. Kinds that do not fade expect
    // their full fill.
    const auto expected = GetParam().fadesWhenDisabled ? fill.withAlpha ((juce::uint8) 76) : fill;
    const auto actual = sampleIn (juce::Button::buttonNormal);
    EXPECT_TRUE (sameColour (actual, expected, 3)) << actual.toDisplayString (true);
}

INSTANTIATE_TEST_SUITE_P (EveryKind,
                          KitButtonStates,
                          ::testing::ValuesIn (buttonKinds),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
namespace
{
/** A kind of button under a look-and-feel that is not the kit's, with what its fallback
    drawing shows at a point: the framework's button background, or nothing. */
struct ForeignCase
{
    const char* name;
    std::function<std::unique_ptr<juce::Button>()> make;
    juce::Rectangle<int> bounds;
    juce::Point<int> samplePoint;
    bool drawsFrameworkBackground;
};

void PrintTo (const ForeignCase& c, std::ostream* os)
{
    *os << c.name;
}

const ForeignCase foreignCases[] = {
    { "TextButtonEvenWhenOn",
      [] { return switchedOn<QV_TextButton> ("", "Text"); },
      { 0, 0, 200, 40 },
      { 20, 20 },
      true },
    { "IconButton",
      [] { return std::make_unique<QV_IconButton> (nullptr, 0.4f, "Icon"); },
      { 0, 0, 40, 40 },
      { 20, 20 },
      true },
    { "IconAndTextButton",
      [] { return std::make_unique<QV_IconAndTextButton> ("", nullptr, 0.5f, "Icon And Text"); },
      { 0, 0, 200, 40 },
      { 100, 20 },
      true },
    { "HyperLinkButton",
      [] { return std::make_unique<QV_HyperLinkButton> ("", juce::URL ("https://example.com"), "Link"); },
      { 0, 0, 200, 40 },
      { 20, 20 },
      true },
    // The framework's toggle button: a tick box at the left and the caption, no pill.
    { "ToggleButton",
      [] { return switchedOn<QV_ToggleButton> ("", "Toggle"); },
      { 0, 0, 200, 40 },
      { 150, 20 },
      false },
    { "DownloadButton",
      [] { return switchedOn<QV_DownloadButton> ("", "Download"); },
      { 0, 0, 200, 40 },
      { 150, 20 },
      false },
    // The switch's off track takes the framework colour of its state, unfaded.
    { "SwitchToggle", [] { return std::make_unique<QV_SwitchToggle> ("Switch"); }, { 0, 0, 40, 20 }, { 30, 10 }, true },
};

class KitButtonsUnderAForeignLookAndFeel : public ::testing::TestWithParam<ForeignCase>
{
protected:
    // Grey is set as the framework's button colour, so any framework background drawn at the
    // sample point is exactly this grey.
    KitButtonsUnderAForeignLookAndFeel() { foreign.setColour (juce::TextButton::buttonColourId, grey); }

    const juce::Colour grey { 0xff808080 };
    juce::LookAndFeel_V4 foreign;
};
} // namespace

TEST_P (KitButtonsUnderAForeignLookAndFeel, FallBackToTheFrameworkDrawing)
{
    const auto& c = GetParam();
    juce::Component parent;
    // The button takes the foreign look-and-feel from its parent, so the kit's own drawing is not
    // used.
    parent.setLookAndFeel (&foreign);
    auto button = c.make();
    button->setBounds (c.bounds);
    parent.addAndMakeVisible (*button);

    const auto image = KitTestHelpers::render (*button);
    // A default juce::Colour is transparent black, meaning nothing was drawn at that point.
    EXPECT_TRUE (pixelIs (image, c.samplePoint.x, c.samplePoint.y, c.drawsFrameworkBackground ? grey : juce::Colour()));

    parent.removeChildComponent (button.get());
    parent.setLookAndFeel (nullptr);
}

INSTANTIATE_TEST_SUITE_P (EveryKind,
                          KitButtonsUnderAForeignLookAndFeel,
                          ::testing::ValuesIn (foreignCases),
                          [] (const auto& info) { return std::string (info.param.name); });

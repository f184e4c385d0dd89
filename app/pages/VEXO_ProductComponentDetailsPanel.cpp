// The card's text column (DetailsPanel) and its badges (ExtraLabel).

#include "kit/base/QV_ChildComponents.h"
#include "app/pages/VEXO_ProductComponent.h"

#include "kit/images/QV_ImagesHelpers.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_Fonts.h"
#include "services/Product.h"

namespace
{
// The status dot is this many pixels across, whatever the size of statusDotArea; paint centres it
// in that area.
constexpr int statusDotSize = 12;
// The progress track is this high, centred vertically in progressBarArea.
constexpr int progressTrackHeight = 8;

// The picture is as high as the panel: 76 points in a card of full height. Kept with as many
// pixels as the sharpest display has to a point (at most two), and no more: a thousand
// pictures kept at twice their size on a display of one pixel to a point would hold four
// times the memory they can show.
constexpr int pictureSide = 76;

// Takes the largest scale among the displays, clamped to 1 to 2, times pictureSide. A display
// scale of 1.5 gives 114 pixels, one of 3 gives 152 (the clamp), and scales below 1 give 76.
int largestPictureSide()
{
    // Starting at 1.0 keeps the result at least pictureSide when there are no displays or when
    // every display scale is below 1.
    double scale = 1.0;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        scale = juce::jmax (scale, display.scale);

    return juce::roundToInt (pictureSide * juce::jlimit (1.0, 2.0, scale));
}

// Adds or removes the child, then lays the parent out again. The panel's resized decides the rows
// by which children are shown, so a change of membership must be followed by a layout.
void showChildOf (juce::Component& parent, juce::Component& child, bool shouldShow)
{
    QV_ChildComponents::showOrRemove (parent, child, shouldShow);
    parent.resized();
}

// Shown means parented to the panel, not visible. Both resized and paint test it this way.
bool isShownIn (const juce::Component& parent, const juce::Component& child)
{
    return child.getParentComponent() == &parent;
}
} // namespace

//==============================================================================
VEXO_ProductComponent::DetailsPanel::DetailsPanel (Product* productToShow, QV_GraphicThemes& themes,
                                                   VEXO_ProductCardJob& cardJob)
    : QV_Component ("Product Details Panel", themes),
      product (productToShow),
      productName ({}, juce::Justification::bottomLeft, "Product Name", themes),
      productDescription ({}, juce::Justification::centredLeft, "Product Description", themes),
      productStatus ({}, juce::Justification::centredLeft, "Product Status", themes),
      progression ({}, juce::Justification::centredRight, "Progression", themes),
      textColour (themes.getColourById (QV_ColourIds::labelMainColour)),
      job (cardJob)
{
    // The icon gets bounds of the square side by the full height, which are not square when the
    // panel is narrower than high; stretchToFit fills them either way.
    productIcon.setImagePlacement (juce::RectanglePlacement::stretchToFit);

    // With no product, no picture is asked for, pictureName stays empty and updateVisualState sets
    // no texts.
    if (product != nullptr)
    {
        // Read, decoded (or fetched first) off the message thread and shown when ready; until
        // then the icon stays empty. A picture another card shows already comes at once.
        pictureName = imageKey (*product);
        productIcon.setImage (QV_ImagesHelpers::getPictureForView (
            themes, pictureName, product->imageUrl, "jpg", largestPictureSide(), *this,
            [this] (juce::Image image) { productIcon.setImage (image); }));
    }

    // The first rebuild is posted rather than run. updateNowIfPending lets the builder run it at
    // once.
    triggerAsyncUpdate();
}

VEXO_ProductComponent::DetailsPanel::~DetailsPanel()
{
    // Drops a rebuild that was posted but has not run yet.
    cancelPendingUpdate();
}

juce::String VEXO_ProductComponent::DetailsPanel::imageKey (const Product& product)
{
    // For example, an identifier of 42 whose version text is "1.2.3" gives "42_123".
    return juce::String (product.id) + "_" + product.version.toString (false).removeCharacters (".");
}

//==============================================================================
void VEXO_ProductComponent::DetailsPanel::setUpdatingFlag (bool updating, float progress, bool waiting)
{
    // setDownloadProgress returns the state before the change, so each flag and fraction can be
    // compared. A change of waiting rebuilds, since it hides or shows the description.
    const auto before = job.setDownloadProgress (waiting, updating, progress);

    if (before.waiting != waiting)
        triggerAsyncUpdate();

    showProgressChange (before.updating != updating, before.updatingFraction != progress,
                        [] (DetailsPanel& panel) { panel.showPercentage(); });
}

void VEXO_ProductComponent::DetailsPanel::setInstallingFlag (bool installing, float progress)
{
    // An installing fraction is only drawn as a bar, with no text, so a change of fraction alone
    // needs just a repaint.
    const auto before = job.setInstallerProgress (installing, progress);

    showProgressChange (before.installing != installing, before.installingFraction != progress,
                        [] (DetailsPanel& panel) { panel.repaint(); });
}

void VEXO_ProductComponent::DetailsPanel::showProgressChange (bool flagChanged, bool fractionChanged,
                                                              void (*showFraction) (DetailsPanel&))
{
    // A rebuild reads the job snapshot itself, so it also covers a fraction that changed together
    // with the flag.
    if (flagChanged)
    {
        triggerAsyncUpdate();
    }
    else if (fractionChanged)
    {
        // Each change of fraction posts its own call, unlike the coalesced rebuild. The copied
        // SafePointer is null once the panel is deleted, so a call that arrives late does nothing.
        juce::MessageManager::callAsync (
            [panel = self, showFraction]
            {
                if (panel != nullptr)
                    showFraction (*panel.getComponent());
            });
    }
}

void VEXO_ProductComponent::DetailsPanel::showPercentage()
{
    // Reads the latest fraction, not the one that posted this call; 0.456 shows as "46%".
    const auto percent = juce::roundToInt (job.snapshot().progress.updatingFraction * 100.0f);
    progression.setText ({ QV_FormattedText::standardText (
        juce::String (percent) + "%", textColour.withAlpha ((juce::uint8) 0x99), QV_Fonts::regular) });
    repaint();
}

void VEXO_ProductComponent::DetailsPanel::handleAsyncUpdate()
{
    updateVisualState();
}

//==============================================================================
void VEXO_ProductComponent::DetailsPanel::updateVisualState()
{
    // While a job is waiting, downloading or installing, the description is hidden and the bar is
    // painted in its row.
    const auto progress = job.snapshot().progress;
    const bool jobShown = progress.waiting || progress.updating || progress.installing;

    showChildOf (*this, productIcon, true);
    showChildOf (*this, productName, true);
    showChildOf (*this, productDescription, ! jobShown);
    showChildOf (*this, productStatus, true);
    // The percentage appears only while downloading; an installation shows the bar without it.
    showChildOf (*this, progression, progress.updating);

    if (product != nullptr)
    {
        productName.setText (
            { QV_FormattedText::largeText (product->name + " ", textColour, QV_Fonts::bold),
              QV_FormattedText::largeText (product->version.toString (true) + " ", textColour, QV_Fonts::regular) });
        productDescription.setText ({ QV_FormattedText::mediumText (
            product->shortDescription, textColour.withAlpha ((juce::uint8) 0xb2), QV_Fonts::regular) });
        productStatus.setText (
            { QV_FormattedText::standardText (statusText, textColour.withAlpha ((juce::uint8) 0x99), QV_Fonts::bold) });
    }

    resized();
    repaint();
}

void VEXO_ProductComponent::DetailsPanel::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* newTheme)
{
    // A null theme leaves transparent black. The posted rebuild sets the texts again in the new
    // colour.
    textColour = newTheme != nullptr ? newTheme->getColourById (QV_ColourIds::labelMainColour) : juce::Colour();
    triggerAsyncUpdate();
}

void VEXO_ProductComponent::DetailsPanel::resized()
{
    auto width = getWidth();
    auto height = getHeight();

    // Example, a panel 400 by 76: icon 76 by 76, then a gap of 20 so the text starts at x 96 with
    // width 304; top 5 leaves 71 high, row 23. Name at 5, description at 28, status at 53 with a
    // 23 by 23 dot area.
    const auto side = juce::jmin (width, height);
    productIcon.setBounds (0, 0, side, height);
    auto x = side;
    width -= side;

    const auto gap = juce::jmin (width, 20);
    x += gap;
    width -= gap;

    const auto top = juce::jmin (height, 5);
    auto y = top;
    height -= top;
    // Each row is a third of the height left below the top margin.
    const auto row = (int) (height * 0.33);

    if (isShownIn (*this, productName))
    {
        const auto h = juce::jmin (height, row);
        productName.setBounds (x, y, width, h);
        y += h;
        height -= h;
    }

    if (isShownIn (*this, productDescription))
    {
        const auto h = juce::jmin (height, row);
        // progressBarArea is only updated here, so while the description is hidden, paint draws
        // the bar in the row the description last had.
        progressBarArea = { x, y, width, h };
        productDescription.setBounds (progressBarArea);
        y += h;
        height -= h;
    }

    const auto h = juce::jmin (height, row);
    // The status row is pinned to the bottom of what is left, not placed right below the previous
    // row.
    const auto statusTop = y + height - h;
    const auto dot = juce::jmin (h, width);
    statusDotArea = { x, statusTop, dot, h };
    productStatus.setBounds (x + dot, statusTop, width - dot, h);

    // The percentage shares the status row, justified to the right so it ends the line.
    if (isShownIn (*this, progression))
        progression.setBounds (productStatus.getBounds());
}

void VEXO_ProductComponent::DetailsPanel::paint (juce::Graphics& g)
{
    if (isShownIn (*this, productStatus))
    {
        g.setColour (statusColour);
        g.fillEllipse ((float) (statusDotArea.getX() + (statusDotArea.getWidth() - statusDotSize) / 2),
                       (float) (statusDotArea.getY() + (statusDotArea.getHeight() - statusDotSize) / 2),
                       (float) statusDotSize, (float) statusDotSize);
    }

    const auto progress = job.snapshot().progress;

    // There is no track or bar unless a download or an installation is running.
    if (! progress.updating && ! progress.installing)
        return;

    const juce::Rectangle<int> track (progressBarArea.getX(),
                                      progressBarArea.getY() + (progressBarArea.getHeight() - progressTrackHeight) / 2,
                                      progressBarArea.getWidth(), progressTrackHeight);
    const auto background = graphicThemes.getColourById (QV_ColourIds::textEditorBackgroundColour);
    // Each colour channel is divided by 1.4, so 200 becomes 142; the alpha is kept.
    const auto darken = [] (juce::uint8 c) { return (juce::uint8) (c / 1.4); };
    g.setColour (juce::Colour (darken (background.getRed()), darken (background.getGreen()),
                               darken (background.getBlue()), background.getAlpha()));
    g.fillRect (track);

    const auto fraction = progress.updating ? progress.updatingFraction : progress.installingFraction;
    // An installing fraction of -1 gives a negative width, which is clamped to 0: only the track
    // shows.
    const auto barWidth = juce::jmax (0, (int) (track.getWidth() * fraction));

    g.setColour (statusColour);
    g.fillRect (track.withWidth (barWidth));
}

//==============================================================================
VEXO_ProductComponent::ExtraLabel::ExtraLabel (juce::String text, juce::Colour colour, QV_GraphicThemes& themes)
    : QV_Component (text, themes),
      label (text,
             QV_Label::Style { juce::Colours::white, juce::Justification::centredLeft,
                               QV_Fonts::getCustomFont (16.0f, QV_Fonts::regular) },
             text + " label"),
      tagColour (colour)
{
    // Badges take no clicks, so clicks pass to the card under them.
    setInterceptsMouseClicks (false, false);
    label.setInterceptsMouseClicks (false, false);
    updateVisualState();
}

VEXO_ProductComponent::ExtraLabel::~ExtraLabel() = default;

int VEXO_ProductComponent::ExtraLabel::getTagWidth() const
{
    // "DISCONTINUED" has 12 characters, 11 without the "I", giving 110; "FREE" gives 40.
    const auto characters = label.getText().removeCharacters ("I").length();
    return 10 * juce::jmax (characters, 4);
}

void VEXO_ProductComponent::ExtraLabel::updateVisualState()
{
    label.setVisible (true);

    // The label is added only once. addChildComponent does not make it visible, hence the
    // setVisible above.
    if (label.getParentComponent() != this)
        addChildComponent (label);

    resized();
}

void VEXO_ProductComponent::ExtraLabel::resized()
{
    label.setBounds (4, 0, juce::jmax (getWidth() - 4, 0), getHeight());
}

void VEXO_ProductComponent::ExtraLabel::paint (juce::Graphics& g)
{
    const auto tag = (float) getTagWidth();
    const auto height = (float) getHeight();

    juce::Path shape;
    shape.addRectangle (0.0f, 0.0f, tag, height);
    // The point sticks out 0.3 of the height past the tag, 9 pixels on a badge 30 high, with its
    // tip at mid-height.
    shape.addTriangle (tag, 0.0f, tag, height, tag + 0.3f * height, (float) (getHeight() / 2));

    g.setColour (tagColour);
    g.fillPath (shape);
}

// The look's drawing, measured in pixels of components painted into images, and
// the colours it leaves set.

#include "display/Look.h"
#include "display/Palette.h"
#include "plugin/JuceCompat.h"

#include <gtest/gtest.h>

namespace
{

// Paints only the background, in its resting state, into a cleared image of the button's own size,
// so a pixel still at alpha 0 is one the look never touched. Callers set the bounds first, since
// the image takes its size from them.
juce::Image paintButtonBackground (Look& look, juce::Button& button)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    look.drawButtonBackground (g, button, juce::Colours::red, false, false);
    return image;
}

// Looks at alpha alone and stops at the first pixel that has some; an image without pixels counts
// as transparent.
bool isFullyTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// The largest gap in any one channel, from 0 to 255, so a single channel that is far off cannot be
// averaged away: (10, 20, 30, 255) against (14, 18, 30, 250) gives 5.
int channelDifference (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

TEST (Look, WideButtonDrawsCapsAndStretchedMiddle)
{
    Look look;
    juce::TextButton button ("STONE");
    // The wide drawing needs both this property and a width of more than twice the height; 120 by
    // 40 is three times.
    button.getProperties().set ("wideButton", true);
    button.setBounds (0, 0, 120, 40);

    for (bool on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        button.setToggleState (on, juce::dontSendNotification);
        const auto image = paintButtonBackground (look, button);
        const auto& pill = on ? look.pillOnImage : look.pillOffImage;

        // The middle (40..80) is the pill's x = 200 column, stretched: every column alike.
        for (int y = 2; y < 38; y += 3)
            for (int x = 42; x < 78; x += 5)
                EXPECT_EQ (image.getPixelAt (x, y).getARGB(), image.getPixelAt (60, y).getARGB()) << x << "," << y;

        // The caps are the pill's end squares, scaled from 200 to 40 pixels.
        const auto left = pill.getClippedImage ({ 0, 0, 200, 200 }).rescaled (40, 40, juce::Graphics::highResamplingQuality);
        // The right cap is cut from x = 200 on, so the picture's two end squares meet at the
        // column that the middle stretches.
        const auto right = pill.getClippedImage ({ 200, 0, 200, 200 }).rescaled (40, 40, juce::Graphics::highResamplingQuality);
        // Samples keep 4 pixels clear of the cap's edges, and the tolerance of 24 leaves room for
        // differences in scaling.
        for (int y = 4; y < 36; y += 4)
            for (int x = 4; x < 36; x += 4)
            {
                EXPECT_LE (channelDifference (image.getPixelAt (x, y), left.getPixelAt (x, y)), 24) << x << "," << y;
                // The right cap starts at 80, the width of 120 less a cap of 40.
                EXPECT_LE (channelDifference (image.getPixelAt (80 + x, y), right.getPixelAt (x, y)), 24) << x << "," << y;
            }
    }
}

TEST (Look, ButtonsThatAreNotWideGetNoBackground)
{
    Look look;
    juce::TextButton plain ("x"), narrow ("y");
    plain.setBounds (0, 0, 120, 40);
    narrow.getProperties().set ("wideButton", true);
    narrow.setBounds (0, 0, 80, 40); // exactly twice as wide as high: not wide
    // Each button lacks one condition: this one is wide enough but has no property, the other has
    // the property but not the width.
    EXPECT_TRUE (isFullyTransparent (paintButtonBackground (look, plain)));
    EXPECT_TRUE (isFullyTransparent (paintButtonBackground (look, narrow)));
}

TEST (Look, ButtonTextIndents)
{
    struct Case { int w, h; bool left, right; juce::Rectangle<int> area; };
    // A set flag cuts that side's indent from 5 to 2 and leaves the other edge alone: with left
    // set the area runs from 2 to 95, where the plain case runs from 5 to 95.
    const Case cases[] = {
        { 100, 30, false, false, { 5, 4, 90, 24 } },
        { 100, 30, true, false, { 2, 4, 93, 24 } },
        { 30, 30, false, true, { 5, 4, 23, 24 } },
        { 86, 33, false, false, { 5, 4, 76, 27 } },
        { 40, 4, false, false, { 0, 1, 40, 4 } }, // too low for an indent
    };
    for (auto& c : cases)
        EXPECT_EQ (Look::buttonTextArea (c.w, c.h, c.left, c.right), c.area) << c.w << "x" << c.h;
}

TEST (Look, RotaryKnobIsRaisedAndPointerSpansItsFace)
{
    Look look;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setBounds (0, 0, 100, 100);

    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        // Position 0.5 between the angles -1 and 1 gives -1 + 0.5 * 2 = 0, which is upright. The
        // block ends the Graphics before any pixel is read.
        juce::Graphics g (image);
        // Pointing straight up.
        look.drawRotarySlider (g, 0, 0, 100, 100, 0.5f, -1.0f, 1.0f, slider);
    }

    const auto pointer = lumeto::palette::lightGrey;
    // From 12.6 to 29 pixels above the centre (50, 49).
    for (int y : { 21, 25, 30, 35 })
        EXPECT_LE (channelDifference (image.getPixelAt (50, y), pointer), 8) << y;
    // The pointer covers rows 20 to about 36 (49 - 29 and 49 - 12.6), so these two rows lie just
    // beyond its ends and must show the knob instead.
    for (int y : { 17, 39 })
        EXPECT_GT (channelDifference (image.getPixelAt (50, y), pointer), 40) << y;

    // The knob is drawn into (0, -10, 100, 100): the picture's row 10 lands on row 0.
    const auto knob = look.knobImage.rescaled (100, 100, juce::Graphics::highResamplingQuality);
    // Both samples avoid the pointer, so they compare the bare knob picture, ten rows further down
    // in the source.
    EXPECT_LE (channelDifference (image.getPixelAt (50, 80), knob.getPixelAt (50, 90)), 24);
    EXPECT_LE (channelDifference (image.getPixelAt (10, 50), knob.getPixelAt (10, 60)), 24);
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxTextColourId), lumeto::palette::midGrey);
}

TEST (Look, ImageButtonHoverAreas)
{
    // A square loses a tenth of its size on each side.
    EXPECT_EQ (Look::imageButtonHoverArea (100, 100), juce::Rectangle<float> (10.0f, 10.0f, 80.0f, 80.0f));
    // A pill loses 3 percent of its width at each end and 15 percent of its height above and
    // below: 100 by 40 gives 3 and 6.
    const auto pill = Look::imageButtonHoverArea (100, 40);
    EXPECT_FLOAT_EQ (pill.getX(), 3.0f);
    EXPECT_FLOAT_EQ (pill.getRight(), 97.0f);
    EXPECT_FLOAT_EQ (pill.getY(), 6.0f);
    EXPECT_FLOAT_EQ (pill.getBottom(), 34.0f);
    // At exactly twice the height the ends lose 5 percent instead, 4 of 80 pixels.
    const auto tight = Look::imageButtonHoverArea (80, 40);
    EXPECT_FLOAT_EQ (tight.getX(), 4.0f);
    EXPECT_FLOAT_EQ (tight.getRight(), 76.0f);
}

TEST (Look, SquareImageButtonSitsOnADiscWithItsSymbolInTheMiddle)
{
    Look look;
    juce::ImageButton button;
    button.setBounds (0, 0, 100, 100);
    juce::Image symbol (juce::Image::ARGB, 50, 50, true);
    symbol.clear (symbol.getBounds(), juce::Colours::white);

    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        // With a transparent overlay and full opacity the symbol's white must come through
        // unchanged, which allows the exact comparison below.
        look.drawImageButton (g, &symbol, 0, 0, 100, 100, juce::Colours::transparentBlack, 1.0f, button);
    }
    EXPECT_EQ (image.getPixelAt (50, 50), juce::Colours::white);       // symbol at 30..70
    EXPECT_NE (image.getPixelAt (20, 50), juce::Colours::white);       // disc around it
    // The check for not white would also pass on an empty pixel; the high alpha proves that the
    // disc was painted.
    EXPECT_GT (image.getPixelAt (20, 50).getAlpha(), 200);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);                 // outside the disc
}

TEST (Look, LabelFontFollowsLabelFontHeight)
{
    Look look;
    juce::Label label;
    // Starts at a height other than the look's, so a label that kept its own font would fail.
    label.setFont (lumeto::compat::plainFont (30.0f));
    look.labelFontHeight = 11.7f;
    const auto font = look.getLabelFont (label);
    EXPECT_FLOAT_EQ (font.getHeight(), 11.7f);
    // Asking for the font also writes the new height back to the label, so this check has to
    // follow the getLabelFont call.
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 11.7f);
}

TEST (Look, ColoursThatHoldAfterConstruction)
{
    Look look;
    struct Case { int id; juce::uint32 argb; };
    const Case cases[] = {
        { juce::Label::textColourId, 0xffd2d3d3 },
        { juce::PopupMenu::backgroundColourId, 0xd91a1a1a },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xffa08818 },
        { juce::AlertWindow::textColourId, 0xfffafbfb },
        { juce::AlertWindow::backgroundColourId, 0xff414242 }, // the second setting holds
        { juce::AlertWindow::outlineColourId, 0xfffafbfb },
        { juce::TextButton::textColourOffId, 0xffaaacb1 },
        { juce::TextButton::textColourOnId, 0xfffae670 },
        { juce::TextEditor::focusedOutlineColourId, 0xff685a0e },
        { juce::TooltipWindow::backgroundColourId, 0xff282929 },
        { juce::FileBrowserComponent::filenameBoxTextColourId, 0xfffafbfb },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
    };
    for (auto& c : cases)
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;

    // Constructing a Look also installs it as the default for components that have no look of
    // their own.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &look);
}

TEST (Look, TypefaceIsTheEmbeddedSpartan)
{
    // Nothing is called on it, but it must exist before the font below looks up its typeface,
    // which goes through the default look.
    Look look;
    const auto typeface = lumeto::compat::plainFont (20.0f).getTypefacePtr();
    ASSERT_NE (typeface, nullptr);
    EXPECT_TRUE (typeface->getName().containsIgnoreCase ("Spartan")) << typeface->getName();
}

} // namespace

/*
 * Draws the plugin's widgets in its own style: the constructor installs the embedded typeface,
 * fills in the colour table and loads the knob and button pictures, and the draw methods then read
 * these whenever the framework paints a component. Where GDI supplies the typeface, a wrapper
 * rescales it by metrics read from the font data, so text heights match those on other systems.
 * The text and hover rectangles are worked out in methods of their own, apart from the drawing. A
 * slider's lit state also reaches its value text, through a colour set while the knob is being
 * painted.
 */
#include "display/Look.h"

#include "display/Palette.h"
#include "plugin/JuceCompat.h"

#include <LumetoAssets.h>

#include <optional>

namespace
{
    // The image cache finds a picture by the address of its data, so asking again for the same
    // asset can share the decoded image instead of decoding it anew.
    juce::Image loadImage (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

   #if LUMETO_GDI_TYPEFACE
    // A typeface's units per em and its horizontal header's ascender and descender
    // (font units, the descender negative), read from the font file's tables.
    struct HeaderMetrics
    {
        int unitsPerEm = 0, ascender = 0, descender = 0;
    };

    // Walks the font's table directory and picks out the two tables it needs. The result is empty
    // if either is missing, cut short or unusable, and the caller then keeps the plain GDI
    // typeface.
    std::optional<HeaderMetrics> readHeaderMetrics (const juce::uint8* font, size_t size)
    {
        // Font files are big-endian. A read past the end gives -1, which no real 16-bit value can
        // be, so callers can tell it from a stored 0.
        auto read16 = [&] (size_t at) { return at + 2 <= size ? (int) ((font[at] << 8) | font[at + 1]) : -1; };
        // Past the end this gives 0, which matches neither table tag, so a truncated directory
        // entry is passed over.
        auto read32 = [&] (size_t at) { return at + 4 <= size ? ((size_t) read16 (at) << 16) | (size_t) read16 (at + 2) : (size_t) 0; };
        // Turns the unsigned reading into two's complement: 0xFF06 is 65286, and less 65536 that
        // is -250, a typical descender.
        auto signed16 = [] (int value) { return value >= 0x8000 ? value - 0x10000 : value; };

        HeaderMetrics metrics;
        bool head = false, hhea = false;
        // If the data is too short to hold the count this is -1, and the loop does not run at all.
        const int tables = read16 (4);
        for (int i = 0; i < tables; ++i)
        {
            // The directory starts after a 12-byte header and has 16 bytes per entry: the tag at
            // 0, the table's offset at 8. The third entry, i = 2, is at byte 44.
            const size_t entry = 12 + 16 * (size_t) i;
            const auto tag = read32 (entry);
            const auto offset = read32 (entry + 8);
            // The test above zero covers two cases at once: a read past the end, which is -1, and
            // a stored 0, which would make the scale zero.
            if (tag == 0x68656164u && read16 (offset + 18) > 0) // 'head'
            {
                metrics.unitsPerEm = read16 (offset + 18);
                head = true;
            }
            else if (tag == 0x68686561u && read16 (offset + 6) >= 0) // 'hhea'
            {
                // The descender lies just after the ascender, so the check that it could be read
                // covers both.
                metrics.ascender = signed16 (read16 (offset + 4));
                metrics.descender = signed16 (read16 (offset + 6));
                // The typeface divides by ascender minus descender, so a header whose height is
                // zero or negative is turned down here.
                hhea = metrics.ascender > metrics.descender;
            }
        }
        return head && hhea ? std::optional<HeaderMetrics> (metrics) : std::nullopt;
    }

    // GDI scales a typeface's outlines and advances to its Windows line height (the
    // OS/2 table's Windows ascent plus descent); other systems scale them to the
    // horizontal header's ascender minus descender. For League Spartan the first is
    // 1.62 times the second, so every text came out at 0.62 of the height asked for.
    // This typeface gives GDI's outlines, advances and ascent at the header's line
    // height, so a font of a given height is as large as on the other systems.
    class HeaderScaledTypeface final : public juce::Typeface
    {
    public:
        HeaderScaledTypeface (juce::Typeface::Ptr gdiTypeface, const HeaderMetrics& metrics)
            : juce::Typeface (gdiTypeface->getName(), gdiTypeface->getStyle()), gdi (gdiTypeface)
        {
            // With 1000 units per em, ascender 700 and descender -200 the header height is 900. If
            // GDI's line is 1.8 em high its factor is 1 / 1.8, and the scale becomes 1000 / (900 /
            // 1.8) = 2: the outlines have to double.
            const auto headerHeight = (float) (metrics.ascender - metrics.descender);
            // GDI's line height in ems is the reciprocal of its height-to-points factor.
            scale = (float) metrics.unitsPerEm / (gdi->getHeightToPointsFactor() * headerHeight);
            // A fraction of the line height, not of the em: 700 / 900 = 0.78 in the same example,
            // leaving 0.22 for the descent.
            ascent = (float) metrics.ascender / headerHeight;
        }

        float getAscent() const override { return ascent; }
        float getDescent() const override { return 1.0f - ascent; }
        // GDI's own factor cancels out against the one in scale, leaving units per em over header
        // height.
        float getHeightToPointsFactor() const override { return gdi->getHeightToPointsFactor() * scale; }
        float getStringWidth (const juce::String& text) override { return gdi->getStringWidth (text) * scale; }

        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
        {
            // Offsets, string widths and outlines must all take the same scale, or the letters
            // would be spaced for another size than they are drawn at.
            gdi->getGlyphPositions (text, glyphs, xOffsets);
            for (auto& x : xOffsets)
                x *= scale;
        }

        bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
        {
            // On failure the path is passed back without scaling, along with GDI's answer.
            if (! gdi->getOutlineForGlyph (glyphNumber, path))
                return false;
            // Scaling about the origin leaves the baseline at y = 0, so glyphs grow without
            // shifting up or down.
            path.applyTransform (juce::AffineTransform::scale (scale));
            return true;
        }

    private:
        // Every measurement and outline is forwarded to this typeface, so the counted reference
        // keeps it alive as long as the wrapper.
        juce::Typeface::Ptr gdi;
        float scale = 1.0f, ascent = 0.8f;
    };
   #endif

    // May return null, when the system cannot make a typeface from the data; the caller has to
    // check. The metrics come from the same bytes the typeface was made from, so the two belong
    // together.
    juce::Typeface::Ptr loadTypeface (const void* data, size_t size)
    {
        auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);
       #if LUMETO_GDI_TYPEFACE
        if (typeface != nullptr)
            if (const auto metrics = readHeaderMetrics (static_cast<const juce::uint8*> (data), size))
                return new HeaderScaledTypeface (typeface, *metrics);
       #endif
        return typeface;
    }
}

Look::Look()
{
    juce::MemoryBlock fontData (LumetoAssets::LeagueSpartanMedium_otf, (size_t) LumetoAssets::LeagueSpartanMedium_otfSize);
    // If the typeface cannot be made, the framework's default sans serif stays in use and the rest
    // of the look still works.
    if (auto typeface = loadTypeface (fontData.getData(), fontData.getSize()))
        setDefaultSansSerifTypeface (typeface);

    // From here on, components without a look of their own are drawn by this object.
    juce::LookAndFeel::setDefaultLookAndFeel (this);

    using namespace lumeto;
    setColour (juce::Label::textColourId, palette::lightGrey);
    setColour (juce::PopupMenu::textColourId, palette::lightGrey);
    setColour (juce::PopupMenu::backgroundColourId, palette::smoke);
    setColour (juce::PopupMenu::headerTextColourId, palette::gold);
    setColour (juce::PopupMenu::highlightedTextColourId, palette::white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::deepGold);
    setColour (juce::ProgressBar::backgroundColourId, palette::gold);
    setColour (juce::ProgressBar::foregroundColourId, palette::white);
    setColour (juce::AlertWindow::textColourId, palette::white);
    setColour (juce::AlertWindow::backgroundColourId, palette::smoke);
    setColour (juce::AlertWindow::outlineColourId, palette::gold);
    setColour (juce::TextButton::buttonColourId, palette::white);
    setColour (juce::TextButton::buttonOnColourId, palette::bronze);
    setColour (juce::TextButton::textColourOffId, palette::blueGrey);
    setColour (juce::TextButton::textColourOnId, palette::lightGold);
    setColour (juce::ComboBox::outlineColourId, palette::paleGrey);
    setColour (juce::ScrollBar::thumbColourId, palette::white);
    setColour (juce::ScrollBar::backgroundColourId, palette::gold);
    setColour (juce::ScrollBar::trackColourId, palette::gold);
    setColour (juce::TextEditor::backgroundColourId, palette::charcoal);
    setColour (juce::TextEditor::highlightColourId, palette::gold);
    setColour (juce::TextEditor::focusedOutlineColourId, palette::darkBronze);
    setColour (juce::TextEditor::outlineColourId, palette::lightGrey);
    setColour (juce::TextEditor::textColourId, palette::white);
    setColour (juce::TextEditor::shadowColourId, palette::nearBlack);
    setColour (juce::ListBox::outlineColourId, palette::white);
    setColour (juce::ListBox::backgroundColourId, palette::nearBlack);
    setColour (juce::TableHeaderComponent::backgroundColourId, palette::nearBlack);
    setColour (juce::TableHeaderComponent::textColourId, palette::white);
    setColour (juce::TableHeaderComponent::outlineColourId, palette::nearBlack);
    setColour (juce::TableHeaderComponent::highlightColourId, palette::nearBlack);
    setColour (juce::FileChooserDialogBox::titleTextColourId, palette::white);
    setColour (juce::TooltipWindow::backgroundColourId, palette::nearBlack);
    setColour (juce::AlertWindow::textColourId, palette::white);
    setColour (juce::AlertWindow::outlineColourId, palette::white);
    setColour (juce::AlertWindow::backgroundColourId, palette::darkGrey);
    setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, palette::white);
    setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, palette::white);
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, palette::nearBlack);
    setColour (juce::FileBrowserComponent::filenameBoxTextColourId, palette::white);
    // The framework's outline is hidden because drawRotarySlider draws the frame of the value box
    // itself.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    knobImage = loadImage (LumetoAssets::knob_png, LumetoAssets::knob_pngSize);
    knobGlowImage = loadImage (LumetoAssets::knob_glow_png, LumetoAssets::knob_glow_pngSize);
    pillOffImage = loadImage (LumetoAssets::pill_off_png, LumetoAssets::pill_off_pngSize);
    pillOnImage = loadImage (LumetoAssets::pill_on_png, LumetoAssets::pill_on_pngSize);
    roundOffImage = loadImage (LumetoAssets::round_off_png, LumetoAssets::round_off_pngSize);
    roundOnImage = loadImage (LumetoAssets::round_on_png, LumetoAssets::round_on_pngSize);
}

Look::~Look() = default;

void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const int w = button.getWidth();
    const int h = button.getHeight();

    // Only buttons marked wide get a background: a pill stretched at its middle column.
    if (! (bool) button.getProperties()["wideButton"] || w <= 2 * h)
        return;

    // The caps are squares as high as the picture. For a 100 by 20 button and a 90 by 30 picture,
    // the left cap fills x 0 to 20, the right one 80 to 100, and source columns 30 to 60 are
    // stretched over the 60 pixels between.
    const auto& pill = button.getToggleState() ? pillOnImage : pillOffImage;
    const int iw = pill.getWidth();
    const int ih = pill.getHeight();

    g.drawImage (pill, 0, 0, h, h, 0, 0, ih, ih);
    g.drawImage (pill, w - h, 0, h, h, iw - ih, 0, ih, ih);
    // At least one source column is used, so a picture just twice as wide as it is high still has
    // something to stretch.
    g.drawImage (pill, h, 0, w - 2 * h, h, ih, 0, std::max (iw - 2 * ih, 1), ih);
}

// Keeps text clear of the rounded ends, with a smaller indent on a side joined to another button.
// At 100 by 30 the vertical indent is 3 and the corner 15, so a free side gets 15 / 3 = 5 pixels
// and a joined one 15 / 6 = 2 in integer division. With both sides free the area is 90 by 24 at
// (5, 4).
juce::Rectangle<int> Look::buttonTextArea (int width, int height, bool connectedOnLeft, bool connectedOnRight)
{
    const int yIndent = juce::roundToInt (0.1 * height);
    const int corner = std::min (width, height) / 2;

    // Buttons lower than 5 pixels have no indent to divide by; they get none.
    const int leftIndent = yIndent > 0 ? corner / (connectedOnLeft ? 2 * yIndent : yIndent) : 0;
    const int rightIndent = yIndent > 0 ? corner / (connectedOnRight ? 2 * yIndent : yIndent) : 0;

    return { leftIndent, yIndent + 1, width - leftIndent - rightIndent, height - 2 * yIndent };
}

void Look::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int h = button.getHeight();
    // At this size two lines fit the text area: a button 50 high gets an 18-pixel font, and two
    // lines take 36 of the 40 pixels left between the indents.
    g.setFont (lumeto::compat::plainFont (0.36f * (float) h));

    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (button.findColour (colourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const auto area = buttonTextArea (button.getWidth(), h, button.isConnectedOnLeft(), button.isConnectedOnRight());
    // The indents can use up the whole width of a narrow button, and then no text is drawn.
    // Otherwise it may wrap to two lines and be squeezed to half its width before it is cut short.
    if (area.getWidth() > 0)
        g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 2, 0.5f);
}

void Look::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
}

void Look::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                              bool isHighlighted, bool, bool hasSubMenu, const juce::String& text,
                              const juce::String& shortcutKeyText, const juce::Drawable*, const juce::Colour* textColour)
{
    const auto width = (float) area.getWidth();
    const auto height = (float) area.getHeight();

    // A separator is just a line along the bottom edge; returning here keeps the text and
    // highlight steps away from it.
    if (isSeparator)
    {
        g.setColour (lumeto::palette::pale60);
        g.drawLine (0.0f, height, width, height);
        return;
    }

    // A short rule over the middle fifth of the row's top edge. It comes before the highlight,
    // which paints over it on the selected row.
    g.setColour (lumeto::palette::pale30);
    g.drawLine (0.4f * width, 0.0f, 0.6f * width, 0.0f);

    // A colour given for the item beats the menu's default, and the highlight colour beats both.
    auto colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (area);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    g.setColour (colour);
    // This must follow setColour, which would replace the opacity again. The arrow and the texts
    // below all inherit the fade.
    if (! isActive)
        g.setOpacity (0.3f);

    auto font = getPopupMenuFont();
    font.setHeight (0.64f * height);
    font.setBold (false);
    g.setFont (font);

    auto r = area;
    if (hasSubMenu)
    {
        // In a row 25 high the font is 16 and the arrow 9.6 high, its tip 5.76 from the base,
        // inside the 9-pixel strip. Taking the strip out of r keeps the item's text from running
        // under the arrow.
        const float arrow = font.getHeight() * 0.6f;
        const auto strip = r.removeFromRight ((int) arrow);
        const float centreY = (float) (area.getY() + area.getHeight() / 2);
        juce::Path triangle;
        triangle.addTriangle ((float) strip.getX(), centreY - arrow / 2.0f, (float) strip.getX(), centreY + arrow / 2.0f,
                              (float) strip.getX() + 0.6f * arrow, centreY);
        g.fillPath (triangle);
    }

    g.drawFittedText (text, r, juce::Justification::centred, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centred, true);
    }
}

void Look::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName)
{
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawFittedText (sectionName, area, juce::Justification::centred, 1);
}

juce::Font Look::getLabelFont (juce::Label& label)
{
    // Asking for the font also sets it on the label, so a font given to a label elsewhere is
    // replaced as soon as the look is asked.
    label.setFont (lumeto::compat::plainFont (labelFontHeight));
    return label.getFont();
}

void Look::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                             float startAngle, float endAngle, juce::Slider& slider)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The smaller half-side decides, so the pointer stays inside an area that isn't square. At 100
    // by 100 the radius is 50 and k is 50 - 22 = 28.
    const int radius = std::min (width / 2, height / 2);
    const float k = (float) radius - 0.22f * (float) width;

    // The knob sits a tenth of its width higher than the rotary area, so its text
    // box tucks in under it.
    const juce::Rectangle<int> knobArea (0, (int) (-0.1 * width), width, width);
    g.drawImage (knobImage, knobArea.toFloat());

    // Position runs from 0 to 1 and is mapped linearly on to the arc, so 0.5 points halfway
    // between the two end angles.
    const float angle = startAngle + position * (endAngle - startAngle);
    juce::Path pointer;
    // Built pointing straight up from the origin: with k = 28 the bar runs from y = -29 to -12.6,
    // leaving the middle of the knob free.
    pointer.addRectangle (-2.0f, -1.0f - k, 4.0f, 0.55f * k + 1.0f);
    // The rotation has to come before the move: it turns about the origin, which is the knob's
    // centre only until the path is shifted into place.
    pointer.applyTransform (juce::AffineTransform::rotation (angle)
                                .translated ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f - 1.0f));

    // A disabled slider never lights up. The value text's colour hangs on this flag too, and
    // setting a colour the slider already has changes nothing, so the value box is rebuilt only
    // when the state flips.
    const bool lit = slider.isMouseOverOrDragging() && slider.isEnabled();
    g.setColour (lit ? lumeto::palette::gold : lumeto::palette::lightGrey);
    g.fillPath (pointer);

    // The glow goes on last so that it covers the pointer as well as the knob.
    if (lit)
        g.drawImage (knobGlowImage, knobArea.toFloat());

    // Changing the colour makes the slider rebuild its value box, which is how the
    // value text follows the lit state.
    slider.setColour (juce::Slider::textBoxTextColourId, lit ? lumeto::palette::lightGold : lumeto::palette::midGrey);

    // The well is placed just under the rotary area, which assumes a text box below the knob. With
    // a height of 80 and a box 20 high, the outline spans y 83 to 97 and the fill 82 to 96; the
    // fill is drawn second, one pixel up and left, so it overlaps part of the outline.
    if (slider.getTextBoxPosition() != juce::Slider::NoTextBox)
    {
        const auto tw = (float) slider.getTextBoxWidth();
        const auto th = (float) slider.getTextBoxHeight();
        const double cx = x + slider.getWidth() / 2.0;
        const float corner = 0.05f * (float) height;

        g.setColour (lit ? lumeto::palette::faintGold : lumeto::palette::shade30);
        g.drawRoundedRectangle ((float) (cx - tw / 2.0), (float) height + 3.0f, tw, th - 6.0f, corner, 2.0f);
        g.setColour (lumeto::palette::wellShade);
        g.fillRoundedRectangle ((float) (cx - tw / 2.0 - 1.0), (float) height + 2.0f, tw - 1.0f, th - 6.0f, corner);
    }
}

// The slider calls this whenever it rebuilds its value box, so the new label takes its colour from
// the hover state at that moment. The slider owns the label returned.
juce::Label* Look::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V2::createSliderTextBox (slider);
    label->setColour (juce::Label::textColourId,
                      slider.isMouseOverOrDragging() ? lumeto::palette::lightGold : lumeto::palette::midGrey);
    label->setMinimumHorizontalScale (0.7f);
    return label;
}

// Wide pills get a smaller share of side margin, as a fixed share would grow with their length. At
// 60 by 30 the margin is 5 %, or 3 pixels; from 63 wide it is 3 %, so 70 by 30 gives 2.1. Square
// buttons lose a tenth on each side.
juce::Rectangle<float> Look::imageButtonHoverArea (int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;

    if (width == height)
        return { 0.1f * w, 0.1f * w, 0.8f * w, 0.8f * w };

    const bool roomy = width >= 2 * height + 3;
    return { roomy ? 0.03f * w : 0.05f * w, 0.15f * h, roomy ? 0.94f * w : 0.9f * w, 0.7f * h };
}

void Look::drawImageButton (juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW, int imageH,
                            const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton& button)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const int w = button.getWidth();
    const int h = button.getHeight();
    const bool on = button.getToggleState();

    // Square buttons take the round picture and all others the pill, here stretched as a whole
    // rather than in three pieces.
    if (w == h)
        g.drawImage (on ? roundOnImage : roundOffImage, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) w));
    else
        g.drawImage (on ? pillOnImage : pillOffImage, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h));

    // A button without a symbol still gets its background and hover shade. If the image rectangle
    // fills a 100 by 100 button, the scaled symbol covers 0 to 40 and the move puts it at 30 to
    // 70.
    if (image != nullptr && image->isValid())
    {
        // The symbol at 40 % of the button, in its middle.
        const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                   .getTransformToFit (image->getBounds().toFloat(),
                                                       juce::Rectangle<int> (imageX, imageY, imageW, imageH).toFloat())
                                   .scaled (0.4f)
                                   .translated (0.3f * (float) w, 0.3f * (float) h);

        // An opaque overlay would cover the symbol completely, so its own colours are drawn only
        // when something of them can show through.
        if (! overlayColour.isOpaque())
        {
            g.setOpacity (button.isEnabled() ? imageOpacity : 0.3f * imageOpacity);
            g.drawImageTransformed (*image, transform, false);
        }

        // The last argument uses the symbol's alpha as a stencil for the overlay colour. A
        // half-transparent overlay runs both steps and tints the symbol.
        if (! overlayColour.isTransparent())
        {
            g.setColour (overlayColour);
            g.drawImageTransformed (*image, transform, true);
        }
    }

    // Drawn over the symbol, so the shade lightens the whole face. The corner radius is at least
    // half the area's height, which rounds a square button's area into a circle and a pill's ends
    // into half circles.
    if (button.isMouseOverOrDragging() && button.isEnabled())
    {
        const auto area = imageButtonHoverArea (w, h);
        g.setColour (lumeto::palette::pale20);
        g.fillRoundedRectangle (area, w == h ? 0.5f * (float) w : 0.5f * (float) h);
    }
}

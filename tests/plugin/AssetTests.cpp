// The compiled-in artwork decodes with the sizes and formats the editor, the look
// and the phase screen draw with, and the pictures carry what the drawing code
// expects where it expects it.

#include <LumetoAssets.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// A missing resource is recorded as a failure but does not stop the test: ASSERT_ macros need a
// void function, so the caller gets a null Image and must cope with it. Decoding goes through
// JUCE's ImageCache, so a repeated request may share pixels with an earlier one; treat the result
// as read-only.
juce::Image decode (const char* name)
{
    int size = 0;
    const char* data = LumetoAssets::getNamedResource (name, size);
    EXPECT_NE (data, nullptr) << name;
    return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}

TEST (Assets, EveryPictureDecodesWithItsSizeAndFormat)
{
    struct Case { const char* name; int width, height; bool alpha; };
    std::vector<Case> cases = {
        { "logo_png", 1000, 213, true },       { "panel_texture_jpg", 200, 200, false },
        { "power_off_png", 100, 100, true },   { "power_on_png", 100, 100, true },
        { "knob_png", 300, 300, true },        { "knob_glow_png", 300, 300, true },
        { "pill_off_png", 400, 200, true },    { "pill_on_png", 400, 200, true },
        { "round_off_png", 200, 200, true },   { "round_on_png", 200, 200, true },
    };
    // The cases keep raw pointers into these strings, so all 12 names must be in place before the
    // first c_str() is taken. A later push_back could reallocate the vector and leave the earlier
    // pointers dangling.
    static std::vector<std::string> screenNames;
    for (int model = 0; model < 4; ++model)
        for (int level = 0; level < 3; ++level)
            screenNames.push_back ("screen_" + std::to_string (model) + "_" + std::to_string (level) + "_png");
    for (auto& name : screenNames)
        cases.push_back ({ name.c_str(), 300, 300, true });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = decode (c.name);
        // A null image ends the whole test here, leaving the remaining pictures unchecked; wrong
        // sizes or formats are only recorded and the loop goes on.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_EQ (image.hasAlphaChannel(), c.alpha);
    }

    // The font is checked for presence and a plausible byte count only; it is not parsed.
    int fontSize = 0;
    EXPECT_NE (LumetoAssets::getNamedResource ("LeagueSpartanMedium_otf", fontSize), nullptr);
    EXPECT_GT (fontSize, 10000);
}

TEST (Assets, LogoLetteringIsOnTheLeftAndTheRestIsEmpty)
{
    const auto logo = decode ("logo_png");
    const juce::Image::BitmapData pixels (logo, juce::Image::BitmapData::readOnly);
    // The bounds start inside out, so a picture with no visible pixel leaves maxX at -1, below
    // minX, and stops at the ASSERT_GE.
    int minX = logo.getWidth(), minY = logo.getHeight(), maxX = -1, maxY = -1;

    for (int y = 0; y < logo.getHeight(); ++y)
        for (int x = 0; x < logo.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() > 40)
            {
                minX = std::min (minX, x);
                minY = std::min (minY, y);
                maxX = std::max (maxX, x);
                maxY = std::max (maxY, y);
            }

    ASSERT_GE (maxX, minX);
    // With a width of 1000, the lettering must start within the first 60 columns and leave at
    // least the right quarter empty.
    EXPECT_LT (minX, 60);
    EXPECT_LT (maxX, 750);
    EXPECT_GT (maxX - minX, 400);
    EXPECT_GT (maxY - minY, 60);
}

// Brightness of the screen picture around a design-space point (units of 0.75 px
// from the centre, y downwards).
float brightnessAt (const juce::Image& image, double ux, double uy)
{
    // For example, (64, 0) lands on pixel (198, 150), since 64 * 0.75 = 48. Averaging the 3 x 3
    // block around it keeps one stray pixel from deciding the result.
    const int x = (int) std::lround (150.0 + ux * 0.75), y = (int) std::lround (150.0 + uy * 0.75);
    float sum = 0.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += image.getPixelAt (x + dx, y + dy).getBrightness();
    return sum / 9.0f;
}

TEST (Assets, ScreenCellsSitWhereTheGlowGeometryExpectsThem)
{
    const int cellCounts[] = { 2, 3, 4, 6 };

    for (int model = 0; model < 4; ++model)
    {
        SCOPED_TRACE (model);
        juce::Image levels[3];
        for (int level = 0; level < 3; ++level)
            levels[level] = decode (("screen_" + std::to_string (model) + "_" + std::to_string (level) + "_png").c_str());

        const int n = cellCounts[model];
        for (int j = 0; j < n; ++j)
        {
            // Clockwise from straight up, 64 units out.
            const double angle = 2.0 * juce::MathConstants<double>::pi * j / n;
            // With four cells, j = 1 gives 90 degrees and the point (64, 0), directly right of the
            // centre. Cosine is negated because y grows downwards.
            const double cx = 64.0 * std::sin (angle), cy = -64.0 * std::cos (angle);
            const float unlit = brightnessAt (levels[0], cx, cy);
            const float half = brightnessAt (levels[1], cx, cy);
            const float full = brightnessAt (levels[2], cx, cy);
            // Each level must be brighter than the one before by more than 0.05 on a 0 to 1 scale.
            EXPECT_LT (unlit + 0.05f, half) << "cell " << j;
            EXPECT_LT (half + 0.05f, full) << "cell " << j;

            // Halfway between two cells, on the same circle, the lit picture is dark glass.
            const double between = angle + juce::MathConstants<double>::pi / n;
            // The gap is sampled 110 units out: with two cells, j = 0 gives pixel (233, 150). The
            // limit is relative to the brightness of cell j itself.
            const double bx = 110.0 * std::sin (between), by = -110.0 * std::cos (between);
            EXPECT_LT (brightnessAt (levels[2], bx, by), full * 0.6f) << "between " << j;
        }

        // Transparent beyond the bezel, opaque on the glass.
        EXPECT_EQ (levels[0].getPixelAt (2, 2).getAlpha(), 0);
        EXPECT_EQ (levels[0].getPixelAt (150, 150).getAlpha(), 255);
        EXPECT_EQ (levels[0].getPixelAt (150, 150 - 120).getAlpha(), 255); // on the ring
    }
}

TEST (Assets, PillMiddleColumnStretchesCleanly)
{
    for (auto name : { "pill_off_png", "pill_on_png" })
    {
        SCOPED_TRACE (name);
        const auto pill = decode (name);
        // Columns up to 50 px either side of column 200 must match it exactly, alpha included, in
        // every fifth row. Any difference would show as a seam where the stretched column meets
        // its neighbours.
        for (int y = 0; y < 200; y += 5)
            for (int x : { 150, 199, 201, 250 })
                EXPECT_EQ (pill.getPixelAt (x, y).getARGB(), pill.getPixelAt (200, y).getARGB()) << x << "," << y;
    }
}

} // namespace

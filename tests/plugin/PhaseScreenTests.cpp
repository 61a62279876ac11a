// The phase screen driven headless, as the editor drives it: bounds, a background
// snapshot, timer ticks and paints at a chosen display scale. The tests look at the
// pixels it paints and at what it asks to repaint.

#include "display/PhaseScreen.h"
#include "plugin/LumetoProcessor.h"

#include <LumetoAssets.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

const juce::Colour backgroundColour { 0xff3060c0 }; // a colour the artwork never has

juce::Image solidBackground (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.fillAll (backgroundColour);
    return image;
}

// Single pixels of two colours in turn, like a chessboard: any resampling of it
// mixes them, so only a picture drawn one to one shows them pure.
const juce::Colour checkerColours[2] = { backgroundColour, juce::Colour (0xffc0a020) };

juce::Image checkerBackground (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixelAt (x, y, checkerColours[(x + y) & 1]);
    return image;
}

struct ScreenRig
{
    LumetoProcessor processor;
    std::unique_ptr<PhaseScreen> screen;

    explicit ScreenRig (int width = 200, int height = 200)
    {
        processor.prepareToPlay (48000.0, 1024);
        screen = std::make_unique<PhaseScreen> (processor);
        screen->setSize (width, height);
    }

    // Silent audio until the renderer publishes the model (the switch fades through dry).
    void publishModel (int model)
    {
        processor.apvts.getParameter ("Model")->setValueNotifyingHost ((float) model / 3.0f);
        juce::AudioBuffer<float> block (2, 1024);
        juce::MidiBuffer midi;
        for (int i = 0; i < 4; ++i)
        {
            block.clear();
            processor.processBlock (block, midi);
        }
        ASSERT_EQ (processor.displayModel(), model);
    }

    void tick (int count = 1, float peak = 0.0f)
    {
        for (int i = 0; i < count; ++i)
        {
            if (peak > 0.0f)
                processor.peakLevel().store (peak);
            screen->timerCallback();
        }
    }

    juce::Image paint (float scale)
    {
        const int w = std::max (1, (int) std::ceil ((float) screen->getWidth() * scale));
        const int h = std::max (1, (int) std::ceil ((float) screen->getHeight() * scale));
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        screen->paint (g);
        return image;
    }
};

// The largest difference of any byte of two images of the same size.
int largestByteDifference (const juce::Image& a, const juce::Image& b)
{
    EXPECT_EQ (a.getBounds(), b.getBounds());
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int i = 0; i < a.getWidth() * da.pixelStride; ++i)
            largest = std::max (largest, std::abs ((int) da.getLinePointer (y)[i] - (int) db.getLinePointer (y)[i]));
    return largest;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    return a.getBounds() == b.getBounds() && largestByteDifference (a, b) == 0;
}

} // namespace

TEST (PhaseScreen, FrameSizeFollowsWidthAndDisplayScale)
{
    struct Case { int width, height; float scale; int frameSize; };
    const Case cases[] = {
        { 200, 200, 2.0f, 320 },   // 400 limited to 320
        { 200, 200, 1.0f, 200 },
        { 200, 200, 0.5f, 200 },   // scales below 1 count as 1
        { 100, 100, 3.0f, 200 },   // and above 2 as 2
        { 150, 150, 1.5f, 225 },
        { 125, 125, 1.5f, 188 },   // 187.5: halfway goes to the even neighbour
        { 135, 135, 1.5f, 202 },   // 202.5
        { 0, 0, 1.0f, 1 },         // nothing wide still gets a 1 x 1 frame
        { 200, 300, 1.0f, 200 },   // not square: the width decides
        { 300, 200, 1.0f, 300 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height << " at " << c.scale);
        ScreenRig rig (c.width, c.height);
        rig.paint (c.scale);
        EXPECT_EQ (rig.screen->getFrameSize(), c.frameSize);
        EXPECT_EQ (rig.screen->getFrame().getWidth(), c.frameSize);
        EXPECT_EQ (rig.screen->getFrame().getHeight(), c.frameSize);
    }
}

TEST (PhaseScreen, AtFullSizeTheBackgroundIsDrawnCrispAndTheFrameClippedToTheDisc)
{
    ScreenRig rig (200, 200);
    rig.screen->background = checkerBackground (400);
    const auto image = rig.paint (2.0f);
    ASSERT_EQ (rig.screen->getFrameSize(), 320);

    // The disc is 0.9017 of the width across: radius 90.17 px here, 180.3 on the
    // image. Outside it, where the frame's bezel and its resampled background lie,
    // every pixel is the background's own; inside, the dark glass.
    const float centre = 200.0f, discRadius = 200.0f * 1.046f / 0.87f * 0.75f;
    int outside = 0, mismatched = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
        {
            const float distance = std::hypot ((float) x + 0.5f - centre, (float) y + 0.5f - centre);
            const auto pixel = image.getPixelAt (x, y);
            if (distance > discRadius + 1.0f)
            {
                ++outside;
                if (pixel.getARGB() != checkerColours[(x + y) & 1].getARGB())
                    ++mismatched;
            }
            else if (distance < 0.8f * discRadius)
            {
                ASSERT_LT (pixel.getBlue(), 60) << x << "," << y;
                ASSERT_EQ (pixel.getAlpha(), 255) << x << "," << y;
            }
        }
    EXPECT_GT (outside, 50000);
    EXPECT_EQ (mismatched, 0);
}

TEST (PhaseScreen, BelowFullSizeTheFrameCarriesTheBackgroundAndTheBezelIsClipped)
{
    ScreenRig rig (200, 200);
    rig.screen->background = solidBackground (200);
    const auto image = rig.paint (1.0f);
    ASSERT_EQ (rig.screen->getFrameSize(), 200);

    const auto& frame = rig.screen->getFrame();
    const float discRadius = 200.0f * 1.046f / 0.87f * 0.75f * 0.5f;
    for (float angle = 0.0f; angle < 6.28f; angle += 0.5f)
    {
        const auto outside = frame.getPixelAt ((int) (100.0f + (discRadius + 3.0f) * std::cos (angle)),
                                               (int) (100.0f + (discRadius + 3.0f) * std::sin (angle)));
        EXPECT_EQ (outside.getARGB(), backgroundColour.getARGB()) << angle;
    }
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), backgroundColour.getARGB());
}

TEST (PhaseScreen, WithoutBackgroundTheFrameIsTransparentOutsideTheDisc)
{
    ScreenRig rig (200, 200);
    rig.paint (1.0f);
    const auto& frame = rig.screen->getFrame();
    EXPECT_EQ (frame.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (frame.getPixelAt (100, 100).getAlpha(), 255);
}

TEST (PhaseScreen, UnlitFrameIsTheUnlitPictureOverTheBackground)
{
    // What the layer must be: the background, then the unlit picture in its square,
    // clipped to the disc.
    ScreenRig rig (200, 200);
    rig.screen->background = solidBackground (200);
    rig.paint (1.0f);

    juce::Image expected (juce::Image::ARGB, 200, 200, true, juce::SoftwareImageType());
    {
        juce::Graphics g (expected);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (rig.screen->background, { 0.0f, 0.0f, 200.0f, 200.0f }, juce::RectanglePlacement::stretchToFit);
        const float side = 200.0f * 1.046f / 0.87f, diameter = 0.75f * side;
        juce::Path disc;
        disc.addEllipse (100.0f - diameter / 2, 100.0f - diameter / 2, diameter, diameter);
        g.reduceClipRegion (disc, juce::AffineTransform());
        g.drawImage (juce::ImageCache::getFromMemory (LumetoAssets::screen_0_0_png, LumetoAssets::screen_0_0_pngSize),
                     { 100.0f - side / 2, 100.0f - side / 2, side, side }, juce::RectanglePlacement::stretchToFit);
    }
    EXPECT_TRUE (samePixels (rig.screen->getFrame(), expected));
}

TEST (PhaseScreen, LevelBlendIsContinuousAcrossHalfLit)
{
    ScreenRig rig (200, 200);
    rig.screen->background = solidBackground (200);

    auto frameAt = [&] (float level)
    {
        rig.screen->setGlowLevel (level);
        rig.paint (1.0f);
        return rig.screen->getFrame().createCopy();
    };

    const auto below = frameAt (std::nextafter (0.5f, 0.0f));
    const auto half = frameAt (0.5f);
    const auto above = frameAt (std::nextafter (0.5f, 1.0f));
    const auto full = frameAt (1.0f);

    // 0.5 is layer 1 from below (weight 256) and from above (weight 0): no jump.
    EXPECT_LE (largestByteDifference (below, half), 1);
    EXPECT_LE (largestByteDifference (half, above), 1);
    EXPECT_GT (largestByteDifference (half, full), 60);
}

TEST (PhaseScreen, SecondSwitchWithinACrossfadeStartsFromThePictureThenShown)
{
    ScreenRig rig (200, 200);
    rig.screen->background = solidBackground (200);
    rig.tick();
    rig.paint (1.0f);
    const auto stone = rig.screen->getFrame().createCopy();

    rig.publishModel (1);
    rig.tick();
    EXPECT_EQ (rig.screen->getCrossfade(), 0.0f);
    rig.tick (3);
    EXPECT_FLOAT_EQ (rig.screen->getCrossfade(), 0.25f);
    rig.paint (1.0f);
    const auto between = rig.screen->getFrame().createCopy();
    EXPECT_GT (largestByteDifference (between, stone), 2);

    // A second switch before the first one ended: the new crossfade starts from
    // the mixed picture, not from either model's own.
    rig.publishModel (2);
    rig.tick();
    EXPECT_EQ (rig.screen->getShownModel(), 2);
    EXPECT_EQ (rig.screen->getCrossfade(), 0.0f);
    rig.paint (1.0f);
    EXPECT_TRUE (samePixels (rig.screen->getFrame(), between));

    // Steps of 1/12 in single precision (twelve of them sum to just under 1, so a
    // thirteenth ends it), about 0.4 s, then the new model's picture alone.
    rig.tick (12);
    EXPECT_LT (rig.screen->getCrossfade(), 1.0f);
    EXPECT_GT (rig.screen->getCrossfade(), 0.9999f);
    rig.tick();
    EXPECT_EQ (rig.screen->getCrossfade(), 1.0f);
    rig.paint (1.0f);
    ScreenRig plain (200, 200);
    plain.screen->background = rig.screen->background;
    plain.publishModel (2);
    plain.tick();
    plain.paint (1.0f);
    EXPECT_TRUE (samePixels (rig.screen->getFrame(), plain.screen->getFrame()));
}

TEST (PhaseScreen, SwitchBeforeTheFirstPaintHasNoCrossfade)
{
    ScreenRig rig (200, 200);
    rig.publishModel (3);
    rig.tick();
    EXPECT_EQ (rig.screen->getShownModel(), 3);
    EXPECT_EQ (rig.screen->getCrossfade(), 1.0f);
}

TEST (PhaseScreen, ResizeEndsACrossfade)
{
    ScreenRig rig (200, 200);
    rig.paint (1.0f);
    rig.publishModel (1);
    rig.tick (4);
    ASSERT_LT (rig.screen->getCrossfade(), 1.0f);
    rig.screen->setSize (240, 240);
    rig.paint (1.0f);
    EXPECT_EQ (rig.screen->getCrossfade(), 1.0f);
    EXPECT_EQ (rig.screen->getFrameSize(), 240);
}

TEST (PhaseScreen, NewBackgroundRebuildsTheFrame)
{
    ScreenRig rig (200, 200);
    rig.screen->background = solidBackground (200);
    rig.paint (1.0f);
    EXPECT_EQ (rig.screen->getFrame().getPixelAt (1, 1).getARGB(), backgroundColour.getARGB());

    juce::Image other (juce::Image::ARGB, 200, 200, true);
    juce::Graphics (other).fillAll (juce::Colour (0xff208020));
    rig.screen->background = other;
    rig.paint (1.0f);
    EXPECT_EQ (rig.screen->getFrame().getPixelAt (1, 1).getARGB(), 0xff208020u);
}

TEST (PhaseScreen, GlowFollowsTheInputLevelAndFadesWithOn)
{
    ScreenRig rig (200, 200);

    // Loud input (above -4 dBFS) brings the glow to full within a few ticks; at the
    // target it drops by 0.92 and rises again, a gentle flicker.
    rig.tick (20, 0.8f);
    EXPECT_GE (rig.screen->getLevel(), 0.92f);
    EXPECT_LE (rig.screen->getLevel(), 1.0f);

    // -17 dBFS is half way between -30 and -4.
    ScreenRig half (200, 200);
    half.tick (40, std::pow (10.0f, -17.0f / 20.0f));
    EXPECT_GE (half.screen->getLevel(), 0.46f);
    EXPECT_LE (half.screen->getLevel(), 0.5f);

    // Switched off during loud input: the glow decays by 0.92 per tick and falls
    // below 0.003 after about 70 ticks (2.3 s).
    rig.processor.apvts.getParameter ("On")->setValueNotifyingHost (0.0f);
    int ticks = 0, repaintsBefore = 0;
    while (rig.screen->getLevel() > 0.003f && ticks < 200)
    {
        repaintsBefore = rig.screen->getRepaintCount();
        rig.tick (1, 0.8f);
        ++ticks;
    }
    EXPECT_GE (ticks, 68);
    EXPECT_LE (ticks, 72);

    // The tick that falls silent still repaints, then the screen stays still.
    const int repaints = rig.screen->getRepaintCount();
    EXPECT_EQ (repaints, repaintsBefore + 1);
    rig.tick (30, 0.8f);
    EXPECT_EQ (rig.screen->getRepaintCount(), repaints);
}

TEST (PhaseScreen, SilenceRepaintsNothingAfterTheFirstIdleTick)
{
    ScreenRig rig (200, 200);
    rig.tick();
    EXPECT_EQ (rig.screen->getRepaintCount(), 1);
    rig.tick (50);
    EXPECT_EQ (rig.screen->getRepaintCount(), 1);
    EXPECT_EQ (rig.screen->getLevel(), 0.0f);

    // Active glow repaints every tick.
    rig.tick (10, 0.5f);
    EXPECT_EQ (rig.screen->getRepaintCount(), 11);
}

// A host may write NaN or infinity as a control's raw value. The screen holds the
// last finite value of each control it reads (its default before any), so it
// paints exactly what a screen that only ever saw those values paints.
TEST (PhaseScreen, NonFiniteControlsHoldTheirLastFiniteValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case { const char* id; float defaultValue; std::vector<float> values; };
    const Case cases[] = {
        { "Depth", 0.5f, { nan, 0.1f, inf, nan, 0.9f } },
        { "Depth", 0.5f, { 1.0f, -inf, -inf, 0.3f } },
        { "Color", 0.8f, { inf, 0.0f, nan, -inf, 1.0f } },
        { "Color", 0.8f, { 0.2f, nan, nan, 0.6f } },
        { "On", 1.0f, { nan, 1.0f, nan, -inf } },
    };

    for (auto& c : cases)
    {
        ScreenRig host (200, 200), clean (200, 200);
        host.screen->background = clean.screen->background = solidBackground (200);
        float lastFinite = c.defaultValue;

        for (size_t step = 0; step < c.values.size(); ++step)
        {
            SCOPED_TRACE (testing::Message() << c.id << ", step " << step << ": " << c.values[step]);
            if (std::isfinite (c.values[step]))
                lastFinite = c.values[step];
            host.processor.apvts.getRawParameterValue (c.id)->store (c.values[step]);
            clean.processor.apvts.getRawParameterValue (c.id)->store (lastFinite);

            // Loud input, so the glow is lit and shaded with the smoothed controls.
            host.tick (4, 0.8f);
            clean.tick (4, 0.8f);
            ASSERT_GT (clean.screen->getLevel(), 0.5f);
            EXPECT_TRUE (samePixels (host.paint (1.0f), clean.paint (1.0f)));
        }
    }
}

TEST (PhaseScreen, RepaintedAreaIsTheSquareAroundTheDisc)
{
    struct Case { int w, h; juce::Rectangle<int> area; };
    // Side 0.9017 w + 2, centred, widened to whole pixels and kept inside the bounds.
    const Case cases[] = {
        { 200, 200, { 8, 8, 184, 184 } },
        { 320, 320, { 14, 14, 292, 292 } },
        { 200, 300, { 8, 58, 184, 184 } },
        { 200, 100, { 8, 0, 184, 100 } },
        { 0, 0, { 0, 0, 0, 0 } },
    };
    for (auto& c : cases)
        EXPECT_EQ (PhaseScreen::repaintArea (c.w, c.h), c.area) << c.w << " x " << c.h;
}

TEST (PhaseScreen, PhaseTurnsWithTheModulationRate)
{
    const float atFifth = PhaseScreen::phaseStep (0.2f);
    EXPECT_NEAR (atFifth, juce::MathConstants<float>::twoPi / 120.0f, 1e-6f);
    EXPECT_NEAR (PhaseScreen::phaseStep (20.0f) / atFifth, 5.012f, 0.001f);
    EXPECT_NEAR (PhaseScreen::phaseStep (0.02f) / atFifth, 0.447f, 0.001f);
    EXPECT_NEAR (PhaseScreen::phaseStep (0.0f) / atFifth, 0.157f, 0.001f);
    EXPECT_EQ (PhaseScreen::phaseStep (0.0f), PhaseScreen::phaseStep (-5.0f));
    EXPECT_EQ (PhaseScreen::phaseStep (0.0f), PhaseScreen::phaseStep (0.001f));

    // Through the timer at the default 0.1 Hz, published by the renderer.
    ScreenRig rig (200, 200);
    rig.publishModel (0);
    rig.tick (10);
    EXPECT_NEAR (rig.screen->getPhase(), 10.0f * PhaseScreen::phaseStep (rig.processor.displayRateHz()), 1e-4f);
    EXPECT_NEAR (rig.processor.displayRateHz(), 0.1f, 0.001f);
}

TEST (PhaseScreen, ControlsAreSmoothedPerTick)
{
    ScreenRig rig (200, 200);
    EXPECT_EQ (rig.screen->getShownDepth(), 0.75f);
    rig.tick();
    // Depth's default 0.5 and Color's 0.8, 15 % of the way from 0.75.
    EXPECT_FLOAT_EQ (rig.screen->getShownDepth(), 0.75f + (0.5f - 0.75f) * 0.15f);
    EXPECT_FLOAT_EQ (rig.screen->getShownColor(), 0.75f + (0.8f - 0.75f) * 0.15f);
    EXPECT_EQ (rig.screen->getShownOn(), 1.0f);
}

TEST (PhaseScreen, StrongGlowIsWarmAndTheRestNearBlack)
{
    for (int model = 0; model < 4; ++model)
    {
        SCOPED_TRACE (model);
        ScreenRig rig (200, 200);
        rig.publishModel (model);
        rig.tick (20, 0.8f);
        rig.paint (1.6f);
        ASSERT_EQ (rig.screen->getFrameSize(), 320);
        EXPECT_GT (rig.screen->getFieldCacheSize (model), 60000u);

        const auto& frame = rig.screen->getFrame();
        int strong = 0, dark = 0, inside = 0;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 320; ++x)
            {
                const float dx = (float) x + 0.5f - 160.0f, dy = (float) y + 0.5f - 160.0f;
                if (std::sqrt (dx * dx + dy * dy) >= 0.97f * 144.3f)
                    continue;
                ++inside;
                const auto p = frame.getPixelAt (x, y);
                EXPECT_EQ (p.getAlpha(), 255);
                if (p.getRed() > 200)
                {
                    ++strong;
                    ASSERT_GE (p.getRed(), p.getGreen()) << x << "," << y;
                    ASSERT_GE (p.getGreen(), p.getBlue()) << x << "," << y;
                }
                if (p.getRed() < 40 && p.getGreen() < 40 && p.getBlue() < 40)
                    ++dark;
            }

        // A lit glow covers a good part of the disc, the rest stays near black.
        EXPECT_GT (strong, inside / 20);
        EXPECT_GT (dark, inside / 5);
        // The brightest pixel is nearly white-gold.
        int brightest = 0;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 320; ++x)
                brightest = std::max (brightest, (int) frame.getPixelAt (x, y).getRed());
        EXPECT_GE (brightest, 250);
    }
}

TEST (PhaseScreen, IdleGlowBuildsNoFieldCache)
{
    ScreenRig rig (200, 200);
    rig.tick (5);
    rig.paint (1.0f);
    EXPECT_EQ (rig.screen->getFieldCacheSize (0), 0u);
    rig.tick (5, 0.8f);
    rig.paint (1.0f);
    EXPECT_GT (rig.screen->getFieldCacheSize (0), 0u);
}

TEST (PhaseScreen, FieldCacheCoversExactlyTheDisc)
{
    const int cellCounts[] = { 2, 3, 4, 6 };
    for (int model = 0; model < 4; ++model)
    {
        const auto points = PhaseScreen::buildFieldPoints (model, 320);
        // The disc's area on a 320 frame: pi (0.75 * 320 * 1.046 / 0.87 / 2)^2.
        const double expected = juce::MathConstants<double>::pi * std::pow (0.75 * 320.0 * 1.046 / 0.87 / 2.0, 2.0);
        EXPECT_NEAR ((double) points.size(), expected, expected * 0.005) << model;

        for (size_t i = 1; i < points.size(); ++i)
            ASSERT_TRUE (points[i - 1].y < points[i].y || (points[i - 1].y == points[i].y && points[i - 1].x < points[i].x));

        for (auto& p : points)
        {
            ASSERT_LT (p.radius, 1.0f);
            ASSERT_GE (p.nearWeight, 0.5f);
            ASSERT_LE (p.nearWeight, 1.0f);
            ASSERT_LT (p.nearest, cellCounts[model]);
            ASSERT_LT (p.secondNearest, cellCounts[model]);
        }
    }

    // STONE's cells sit straight up and down, 64 units from the centre: at each
    // cell's centre that cell is the nearest and the core is dimmed by half.
    const auto stone = PhaseScreen::buildFieldPoints (0, 320);
    const double unitScale = 320.0 * 1.046 / 0.87 / 400.0;
    const int topY = (int) std::floor (160.0 - 64.0 * unitScale), bottomY = (int) std::floor (160.0 + 64.0 * unitScale);
    int found = 0;
    for (auto& p : stone)
        if (p.x == 160 && (p.y == topY || p.y == bottomY))
        {
            ++found;
            EXPECT_EQ (p.nearest, p.y == topY ? 0 : 1);
            EXPECT_NEAR (p.coreDim, 0.5f, 1e-6f);
            // The other cell's edge is 128 - 36 units away: weight exp(-92 / 22).
            EXPECT_NEAR (p.nearWeight, 1.0f / (1.0f + (float) std::exp (-92.0 / 22.0)), 0.002f);
        }
    EXPECT_EQ (found, 2);
}

TEST (PhaseScreen, DisplayActiveWhileTheScreenExists)
{
    LumetoProcessor processor;
    EXPECT_FALSE (processor.displayActive.load());
    {
        PhaseScreen screen (processor);
        EXPECT_TRUE (processor.displayActive.load());
    }
    EXPECT_FALSE (processor.displayActive.load());
}

// Paint shades four pixels at a time (eight where the processor has AVX2); each
// width must give the same bytes as the plain one-by-one form, for every model
// and a spread of frames, and at frame sizes whose rows end in runs shorter than
// four or touch the frame's edge.
class GlowLanesMatch : public testing::TestWithParam<PhaseScreen::GlowLanes> {};

TEST_P (GlowLanesMatch, ThePlainFormExactly)
{
    const auto lanes = GetParam();

    ScreenRig rig (200, 200);
    rig.screen->background = solidBackground (200);
    rig.paint (1.6f);
    const auto start = rig.screen->getFrame().createCopy();

    struct Frame { float phase, level, depth, color; };
    const Frame frames[] = { { 0.0f, 1.0f, 0.5f, 0.8f }, { 1.3f, 0.5f, 0.0f, 0.0f }, { 4.7f, 0.01f, 1.0f, 1.0f },
                             { 6.2f, 0.75f, 0.25f, 0.6f } };

    for (int model = 0; model < 4; ++model)
    {
        const auto points = PhaseScreen::buildFieldPoints (model, 320);
        const auto quads = PhaseScreen::groupInFours (points);
        for (auto& f : frames)
        {
            SCOPED_TRACE (testing::Message() << "model " << model << ", phase " << f.phase << ", level " << f.level);
            auto fast = start.createCopy(), plain = start.createCopy();
            PhaseScreen::shadeGlow (fast, quads, model, f.phase, f.level, f.depth, f.color, lanes);
            PhaseScreen::shadeGlowPixelByPixel (plain, points, model, f.phase, f.level, f.depth, f.color);
            EXPECT_EQ (largestByteDifference (fast, plain), 0);
            EXPECT_GT (largestByteDifference (fast, start), 0);
        }
    }

    for (const int size : { 1, 2, 3, 5, 6, 9, 37, 121 })
    {
        SCOPED_TRACE (testing::Message() << "frame of " << size);
        const auto points = PhaseScreen::buildFieldPoints (3, size);
        juce::Image fast (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
        fast.clear (fast.getBounds(), juce::Colour (0xff406080));
        auto plain = fast.createCopy();
        PhaseScreen::shadeGlow (fast, PhaseScreen::groupInFours (points), 3, 2.0f, 1.0f, 0.5f, 0.8f, lanes);
        PhaseScreen::shadeGlowPixelByPixel (plain, points, 3, 2.0f, 1.0f, 0.5f, 0.8f);
        EXPECT_EQ (largestByteDifference (fast, plain), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (PhaseScreen, GlowLanesMatch,
                          testing::Values (PhaseScreen::GlowLanes::sse2, PhaseScreen::GlowLanes::widest),
                          [] (const auto& lanes) { return lanes.param == PhaseScreen::GlowLanes::sse2 ? "FourWide" : "Widest"; });

// The quads hold every point once, in the order of the rows, each on its own
// pixel: a quad is a run of neighbours on one row.
TEST (PhaseScreen, FieldQuadsHoldEveryPointOnce)
{
    for (const int size : { 1, 7, 320 })
    {
        const auto points = PhaseScreen::buildFieldPoints (1, size);
        std::vector<FieldPoint> regrouped;

        for (const auto& quad : PhaseScreen::groupInFours (points))
        {
            ASSERT_GE (quad.count, 1);
            ASSERT_LE (quad.count, 4);
            for (int lane = 0; lane < quad.count; ++lane)
                regrouped.push_back (quad.point (lane));
        }

        ASSERT_EQ (regrouped.size(), points.size()) << size;
        for (size_t i = 0; i < points.size(); ++i)
        {
            ASSERT_EQ (regrouped[i].x, points[i].x);
            ASSERT_EQ (regrouped[i].y, points[i].y);
            ASSERT_EQ (regrouped[i].falloff, points[i].falloff);
            ASSERT_EQ (regrouped[i].secondNearest, points[i].secondNearest);
        }
    }
}

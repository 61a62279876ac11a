/*
 * Draws an animated round picture whose glow follows the peak level, model, rate and controls read
 * from the processor. A timer ticks about 30 times a second, smooths those values and asks for a
 * repaint while the glow is active or a model fade is owed. paint() then builds one square frame
 * in a fixed order: blendLevel() lays down the artwork, shadeGlow() lights it in place and
 * blendCrossfade() mixes in the previous model's picture. Artwork layers and per-pixel geometry
 * are cached per model and dropped when the frame size or background changes.
 */
#include "display/PhaseScreen.h"
#include "display/GlowLanes.h"

#include "plugin/LumetoProcessor.h"
#include "plugin/Parameters.h"

#include <LumetoAssets.h>

#include <algorithm>
#include <iterator>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace
{

// At or below this level no glow is shaded. A full level fading by 0.92 a tick gets there after 70
// ticks, a little over two seconds.
constexpr float activityThreshold = 0.003f;
// Shading cost grows with the square of the side; at 320 the disc covers about 65,000 pixels.
constexpr int maxFrameSize = 320;
constexpr double twoPi = 6.283185307179586;

// The picture square's side for a target of this width, and the disc's diameter in it.
constexpr float pictureSide (float width) { return width * 1.046f / 0.87f; }
constexpr float discDiameter (float width) { return 0.75f * pictureSide (width); }

// The fixed geometry of one model. Lengths are in picture units, 400 to the side of the picture
// square and 150 to the disc's radius.
struct ModelShape
{
    int cells;
    int swirlArms;
    // The squared distance from the cells at which the falloff reaches 1: 272.25 is 16.5 units
    // squared, 144 is 12 squared.
    double haloWidth;
    // Phase in radians added to the swirl between centre and rim, which bends its arms into
    // spirals.
    float spiralTwist;
    // Fractions of the disc's radius. The swirl is masked out up to hubStart and full from
    // hubStart + hubWidth on, 0.34 for the first row.
    double hubStart, hubWidth;
};

// Indexed by the model number, as artwork, layers and fieldCache are, so the order of the rows
// must match theirs.
constexpr ModelShape modelShapes[4] = {
    { 2, 2, 272.25, 4.0f, 0.04, 0.3 },  // STONE
    { 3, 3, 272.25, 4.0f, 0.04, 0.3 },  // DPLUS
    { 4, 2, 144.0, 2.0f, 0.16, 0.22 },  // BIPHA
    { 6, 3, 144.0, 2.0f, 0.16, 0.22 },  // MF12
};

template <typename T>
T clamp01 (T x) { return std::clamp (x, T (0), T (1)); }

// The slope is zero at both ends, so fades start and stop softly. It expects s within 0 to 1.
template <typename T>
T smoothstep (T s) { return s * s * (T (3) - T (2) * s); }

// The two lookup tables of the shading, shared by every screen and built once on
// first use (a function-local static is initialised thread-safely).
struct GlowTables
{
    std::array<float, 4096> cosTable;
    // One entry more than 8 * 128, because an argument just below 8 rounds up to index 1024.
    std::array<float, 1025> expTable;

    GlowTables()
    {
        for (size_t i = 0; i < cosTable.size(); ++i)
            cosTable[i] = (float) std::cos (twoPi * (double) i / 4096.0);
        for (size_t i = 0; i < expTable.size(); ++i)
            expTable[i] = (float) std::exp (-(double) i / 128.0);
    }
};

const GlowTables& glowTables()
{
    static const GlowTables tables;
    return tables;
}

inline float tableCos (const float* cosTable, float z)
{
    // 651.8986 is 4096 / (2 pi). Adding 262144, which is 64 whole turns, keeps the index positive
    // for negative angles before the mask wraps it: -pi/2 gives 261120, and entry 3072, the cosine
    // of 3 pi/2.
    return cosTable[(int) (z * 651.8986f + 262144.0f + 0.5f) & 4095];
}

inline float tableExp (const float* expTable, float z)
{
    // z must not be negative. From 8 on the result is cut to zero, where the true value is already
    // below 0.0004.
    return z < 8.0f ? expTable[(int) (z * 128.0f + 0.5f)] : 0.0f;
}

juce::Path discPath (float targetSize)
{
    const float diameter = discDiameter (targetSize);
    juce::Path disc;
    disc.addEllipse (targetSize * 0.5f - diameter * 0.5f, targetSize * 0.5f - diameter * 0.5f, diameter, diameter);
    return disc;
}

// The cache hands back the same decoded image for the same data, so several screens share the
// pixels. Data that cannot be decoded gives a null image, which paint() tests for.
juce::Image loadImage (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// The raw parameter values are in real units but the default is stored as 0 to 1, hence the
// conversion. The id has to be one the tree holds.
float defaultValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    auto* parameter = parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

// A host may write a value that is not a number. Holding the last finite one, as
// the renderer does, keeps the smoothed controls finite: one such value would
// otherwise stay in them and leave the screen dark until it is reopened.
float keepFinite (float incoming, float& lastFinite)
{
    if (std::isfinite (incoming))
        lastFinite = incoming;
    return lastFinite;
}

} // namespace

PhaseScreen::PhaseScreen (LumetoProcessor& owner)
    : processor (owner)
{
    setInterceptsMouseClicks (false, false);
    setOpaque (true);
    processor.displayActive.store (true);

    using namespace LumetoAssets;
    artwork = { { { loadImage (screen_0_0_png, screen_0_0_pngSize), loadImage (screen_0_1_png, screen_0_1_pngSize),
                    loadImage (screen_0_2_png, screen_0_2_pngSize) },
                  { loadImage (screen_1_0_png, screen_1_0_pngSize), loadImage (screen_1_1_png, screen_1_1_pngSize),
                    loadImage (screen_1_2_png, screen_1_2_pngSize) },
                  { loadImage (screen_2_0_png, screen_2_0_pngSize), loadImage (screen_2_1_png, screen_2_1_pngSize),
                    loadImage (screen_2_2_png, screen_2_2_pngSize) },
                  { loadImage (screen_3_0_png, screen_3_0_pngSize), loadImage (screen_3_1_png, screen_3_1_pngSize),
                    loadImage (screen_3_2_png, screen_3_2_pngSize) } } };

    // These point into the parameter tree, so the processor has to outlive the screen.
    onValue = processor.apvts.getRawParameterValue (lumeto::ParamIDs::on);
    depthValue = processor.apvts.getRawParameterValue (lumeto::ParamIDs::depth);
    colorValue = processor.apvts.getRawParameterValue (lumeto::ParamIDs::color);
    // keepFinite() falls back on these if the very first value read is not finite.
    finiteOn = defaultValue (processor.apvts, lumeto::ParamIDs::on);
    finiteDepth = defaultValue (processor.apvts, lumeto::ParamIDs::depth);
    finiteColor = defaultValue (processor.apvts, lumeto::ParamIDs::color);

    // No paint size can equal zero, so the first paint always allocates the frame.
    frameSize = 0;
    startTimer (33);
}

PhaseScreen::~PhaseScreen()
{
    processor.displayActive.store (false);
}

// The smallest whole-pixel box round the disc, with one pixel to spare on each side for its soft
// edge. For 300 by 300 the disc is 270.5 wide, the edges fall at 13.7 and 286.3, and the box runs
// from 13 to 287.
juce::Rectangle<int> PhaseScreen::repaintArea (int width, int height)
{
    const float side = discDiameter ((float) width) + 2.0f;
    const float left = (float) width * 0.5f - side * 0.5f;
    const float top = (float) height * 0.5f - side * 0.5f;
    const int x0 = (int) std::floor (left), y0 = (int) std::floor (top);
    const int x1 = (int) std::ceil (left + side), y1 = (int) std::ceil (top + side);
    return juce::Rectangle<int> (x0, y0, x1 - x0, y1 - y0).getIntersection ({ 0, 0, width, height });
}

void PhaseScreen::requestRepaint()
{
    ++repaintCount;
    repaint (repaintArea (getWidth(), getHeight()));
}

// Radians to advance per tick, assuming 30 ticks a second. At 0.2 Hz this is a quarter turn a
// second; the 0.35 power squeezes the range, so ten times the rate moves only about 2.2 times as
// fast. The floor of 0.001 keeps a zero rate moving slowly.
float PhaseScreen::phaseStep (float rateHz)
{
    constexpr float twoPiF = juce::MathConstants<float>::twoPi;
    return 0.25f * twoPiF * std::pow (std::max (rateHz, 0.001f) / 0.2f, 0.35f) / 30.0f;
}

void PhaseScreen::timerCallback()
{
    const float on = keepFinite (onValue->load(), finiteOn);
    const float depth = keepFinite (depthValue->load(), finiteDepth);
    const float color = keepFinite (colorValue->load(), finiteColor);
    const int publishedModel = processor.displayModel();
    const float rate = processor.displayRateHz();
    // Reading the peak also resets it, so the next tick sees only what arrived since this one.
    const float peak = processor.peakLevel().exchange (0.0f);

    // Loudness in dB above -30 dBFS; silence reads as -70.
    const float loudness = peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) + 30.0f : -70.0f;

    // The shading uses the phase only as twice its value inside a cosine, so wrapping at one turn
    // leaves no jump.
    phase = std::fmod (phase + phaseStep (rate), juce::MathConstants<float>::twoPi);

    // Each tick closes 15 percent of the gap, about 80 percent after ten ticks, so switches and
    // knob jumps fade in instead of snapping.
    shownOn += ((on > 0.5f ? 1.0f : 0.0f) - shownOn) * 0.15f;
    shownDepth += (depth - shownDepth) * 0.15f;
    shownColor += (color - shownColor) * 0.15f;

    const int model = std::clamp (publishedModel, 0, 3);

    if (model == shownModel)
    {
        if (crossfade < 1.0f)
        {
            // The fade takes about 12 ticks, 0.4 seconds. The pending flag keeps it moving in
            // silence, when the level alone would ask for no repaint.
            crossfade = std::min (crossfade + 1.0f / 12.0f, 1.0f);
            repaintPending = true;
        }
    }
    else
    {
        if (hasPainted)
        {
            // A real copy is needed because the next paint overwrites frame in place. If a fade is
            // still running, frame holds the mixture on show, so the new fade starts from there.
            previousFrame = frame.createCopy();
            crossfade = 0.0f;
        }

        repaintPending = true;
        shownModel = model;
    }

    // The light is full from -4 dBFS up, since 26 of the 30 dB above the floor suffice. A peak of
    // 0.1 is -20 dBFS, so 10 / 26 gives 0.38.
    const float target = clamp01 (loudness / 26.0f) * shownOn;

    // The glow jumps up, closing 60 percent of the gap a tick, and falls slowly by 8 percent a
    // tick, so short hits stay visible.
    if (level < target)
        level += (target - level) * 0.6f;
    else
        level = level * 0.92f;

    // wasActive buys one more repaint after the level has sunk to the threshold; without it the
    // last faint glow would stay on screen.
    if (level > activityThreshold || wasActive)
    {
        wasActive = level > activityThreshold;
        repaintPending = false;
        requestRepaint();
    }
    else
    {
        const bool owed = repaintPending;
        wasActive = false;
        repaintPending = false;

        if (owed)
            requestRepaint();
    }
}

void PhaseScreen::paint (juce::Graphics& g)
{
    if (artwork[(size_t) shownModel][0].isNull())
        return;

    const float width = (float) getWidth();
    const float height = (float) getHeight();

    const float scale = std::clamp (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f, 2.0f);
    // The frame is rendered in physical pixels up to the cap: a width of 200 at scale 1.5 gives
    // 300, at scale 2 it stops at 320 and is stretched.
    const int size = std::clamp ((int) std::nearbyint (scale * width), 1, maxFrameSize);

    // Image comparison looks at the shared pixel object and not its contents, so a new background
    // has to arrive as a different image.
    if (size != frameSize || ! (background == backgroundInUse))
    {
        frameSize = size;
        backgroundInUse = background;
        // The saved previous frame has the old size or background, so a running fade ends here.
        crossfade = 1.0f;
        // The blending and shading write raw bytes, so the image is asked for in ordinary memory.
        frame = juce::Image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());

        for (auto& cache : fieldCache)
            cache = {};
        for (auto& modelLayers : layers)
            for (auto& layer : modelLayers)
                layer = {};
    }

    if (layers[(size_t) shownModel][0].isNull())
        buildLayers (shownModel);

    // This overwrites the whole frame, so it must run before the glow, which reads and changes the
    // pixels in place. Without it the light of successive paints would pile up.
    blendLevel();

    if (level > activityThreshold)
    {
        // The geometry depends only on model and size, so it is computed once, the first time a
        // model lights up.
        if (fieldCache[(size_t) shownModel].empty())
            fieldCache[(size_t) shownModel] = groupInFours (buildFieldPoints (shownModel, frameSize));

        shadeGlow (frame, fieldCache[(size_t) shownModel], shownModel, phase, level, shownDepth, shownColor);
    }

    if (crossfade < 1.0f)
        blendCrossfade();
    else
        previousFrame = {};

    hasPainted = true;

    const juce::Rectangle<float> bounds (0.0f, 0.0f, width, height);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);

    // At full size the frame is coarser than the screen: the crisp background
    // supplies everything outside the disc.
    if (frameSize == maxFrameSize && background.isValid())
    {
        g.drawImage (background, bounds, juce::RectanglePlacement::stretchToFit);

        const float diameter = discDiameter (width);
        juce::Path disc;
        disc.addEllipse (width * 0.5f - diameter * 0.5f, height * 0.5f - diameter * 0.5f, diameter, diameter);
        // The clip comes after the background is drawn, so that only the frame below is confined
        // to the disc.
        g.reduceClipRegion (disc, juce::AffineTransform());
    }

    g.drawImage (frame, bounds, juce::RectanglePlacement::stretchToFit);
}

// Makes the three brightness steps blendLevel() mixes. Layer i holds the background with artwork
// pictures 0 to i stacked inside the disc, so the lit parts are added over the unlit picture.
void PhaseScreen::buildLayers (int model)
{
    const int n = frameSize;
    const float side = pictureSide ((float) n);
    // The picture is about 1.2 times the frame's side and centred, so its margins hang over the
    // edges and are cut off.
    const juce::Rectangle<float> square ((float) n * 0.5f - side * 0.5f, (float) n * 0.5f - side * 0.5f, side, side);

    for (int i = 0; i < 3; ++i)
    {
        juce::Image layer (juce::Image::ARGB, n, n, true, juce::SoftwareImageType());
        juce::Graphics g (layer);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);

        if (background.isValid())
            g.drawImage (background, juce::Rectangle<float> (0.0f, 0.0f, (float) n, (float) n), juce::RectanglePlacement::stretchToFit);

        g.reduceClipRegion (discPath ((float) n), juce::AffineTransform());

        for (int k = 0; k <= i; ++k)
            g.drawImage (artwork[(size_t) model][(size_t) k], square, juce::RectanglePlacement::stretchToFit);

        layers[(size_t) model][(size_t) i] = layer;
    }
}

// Two neighbouring layers mixed by the level on raw bytes with an 8-bit weight:
// 0 to 0.5 goes from unlit to half lit, 0.5 to 1 from half to fully lit.
void PhaseScreen::blendLevel()
{
    const bool high = level > 0.5f;
    // At level 0.75 the weight is 128, half of layer 1 and half of layer 2. At exactly 0.5 the
    // lower branch gives 256, which is layer 1 unchanged, so the two halves meet without a step.
    const int weight = std::clamp (juce::roundToInt (256.0f * (high ? 2.0f * level - 1.0f : 2.0f * level)), 0, 256);
    const auto& modelLayers = layers[(size_t) shownModel];

    const juce::Image::BitmapData out (frame, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData lower (modelLayers[high ? 1u : 0u], juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData upper (modelLayers[high ? 2u : 1u], juce::Image::BitmapData::readOnly);
    const int rowBytes = frameSize * out.pixelStride;
    const int lowerWeight = 256 - weight;

    for (int y = 0; y < frameSize; ++y)
    {
        auto* dst = out.getLinePointer (y);
        const auto* a = lower.getLinePointer (y);
        const auto* b = upper.getLinePointer (y);

        // All four bytes get the same weight, alpha too, so premultiplied pixels stay valid. The
        // weights add up to 256 and the 128 rounds: 100 and 200 at equal weight give 150.
        for (int i = 0; i < rowBytes; ++i)
            dst[i] = (juce::uint8) ((a[i] * lowerWeight + b[i] * weight + 128) >> 8);
    }
}

void PhaseScreen::blendCrossfade()
{
    // The byte loop below needs both images to have the same size.
    if (previousFrame.isNull() || previousFrame.getBounds() != frame.getBounds())
        return;

    // A quarter of the way through, smoothstep gives 0.156, so the new picture weighs 40 of 256
    // and the old one 216.
    const int weight = juce::roundToInt (256.0f * smoothstep (crossfade));
    const int previousWeight = 256 - weight;
    const juce::Image::BitmapData previous (previousFrame, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (frame, juce::Image::BitmapData::readWrite);
    const int rowBytes = frameSize * out.pixelStride;

    for (int y = 0; y < frameSize; ++y)
    {
        auto* dst = out.getLinePointer (y);
        const auto* before = previous.getLinePointer (y);

        for (int i = 0; i < rowBytes; ++i)
            dst[i] = (juce::uint8) ((before[i] * previousWeight + dst[i] * weight + 128) >> 8);
    }
}

// Counts pixels, not quads, as a row's last quad may be partly filled. It is zero until the model
// has been painted with a glow.
size_t PhaseScreen::getFieldCacheSize (int model) const noexcept
{
    size_t pixels = 0;

    for (const auto& quad : fieldCache[(size_t) model])
        pixels += (size_t) quad.count;

    return pixels;
}

// Works out, for each pixel inside the disc, everything about the glow that does not change with
// time. Points come out row by row from left to right, the order groupInFours() relies on.
std::vector<FieldPoint> PhaseScreen::buildFieldPoints (int model, int size)
{
    const auto& shape = modelShapes[std::clamp (model, 0, 3)];
    const double unitScale = (double) size * 1.046 / 0.87 / 400.0;
    const double centre = (double) size / 2.0;

    std::vector<FieldPoint> points;
    // 0.79 is just above pi / 4, the share of a square a full circle fills, so the vector never
    // has to grow.
    points.reserve ((size_t) (0.79 * (double) size * (double) size) + 16);

    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            // The half moves to the pixel's centre; dividing by unitScale turns pixels into
            // picture units.
            const double px = ((double) x + 0.5 - centre) / unitScale;
            const double py = ((double) y + 0.5 - centre) / unitScale;
            const double radius = std::sqrt (px * px + py * py) / 150.0;

            if (radius >= 1.0)
                continue;

            double sum = 0.0, best = 0.0, second = 0.0, nearestDistance = 1000.0;
            int bestIndex = 0, secondIndex = 0;

            for (int j = 0; j < shape.cells; ++j)
            {
                const double beta = twoPi * (double) j / (double) shape.cells;
                // Turns the pixel into the cell's own axes. Cell 0 lies straight above the centre
                // and the others follow at equal angles, their middles 64 units out.
                const double across = px * std::cos (beta) + py * std::sin (beta);
                const double along = px * std::sin (beta) - py * std::cos (beta) - 64.0;
                const double qx = std::abs (across) - 15.0;
                const double qy = std::abs (along) - 29.0;
                const double outside = std::hypot (std::max (qx, 0.0), std::max (qy, 0.0));
                // Signed distance to a rounded box 44 by 72 units with corners of radius 7,
                // negative inside. At the disc's centre qy is 35, so d is 28; in the middle of a
                // cell it is -22.
                const double d = outside + std::min (std::max (qx, qy), 0.0) - 7.0;

                sum += std::exp (-d / 5.0);
                // The tiny addition keeps the weights above zero even far away, so the division
                // for nearWeight is always defined.
                const double weight = std::exp (-std::max (d, 0.0) / 22.0) + 0.000001;

                if (weight > best)
                {
                    // The old best moves down to second before it is replaced.
                    second = best;
                    secondIndex = bestIndex;
                    best = weight;
                    bestIndex = j;
                }
                else if (weight > second)
                {
                    second = weight;
                    secondIndex = j;
                }

                nearestDistance = std::min (nearestDistance, d);
            }

            // A smooth minimum of the distances, which lets neighbouring halos melt together
            // without a crease. Four cells each 28 away give 28 - 5 ln 4, about 21. The inner
            // floor keeps the logarithm finite, the outer one makes the inside of a cell zero.
            const double smoothDistance = std::max (0.0, -5.0 * std::log (std::max (sum, 1e-12)));
            const double squared = smoothDistance * smoothDistance;

            FieldPoint p;
            p.x = x;
            p.y = y;
            p.radius = (float) radius;
            p.angle = (float) std::atan2 (py, px);
            p.falloff = (float) (squared / shape.haloWidth);
            p.halo = (float) std::exp (-squared / (4.8 * shape.haloWidth));
            // Dims the inside of a cell: 1 from 4.2 units outside, 0.825 on the outline, 0.5 from
            // 7.8 units inside.
            p.coreDim = (float) (1.0 - 0.5 * clamp01 (0.35 - nearestDistance / 12.0));
            // A thin line of light along the outline, down to under 1 percent five units away.
            p.rim = (float) std::exp (-nearestDistance * nearestDistance / 5.0);
            p.hubMask = (float) smoothstep (clamp01 ((radius - shape.hubStart) / shape.hubWidth));
            p.edgeFade = (float) clamp01 (4.0 * (1.0 - radius));
            // 150 * (1 - radius) * unitScale is the distance to the rim in pixels, so the first
            // factor rises to 1 over two pixels and softens the disc's edge at every frame size.
            p.vignette = (float) (std::min (1.0, 75.0 * (1.0 - radius) * unitScale) * smoothstep (clamp01 ((radius - 0.25) / 0.75)));
            // Lies between 0.5, where two cells are equally near, and almost 1, so light passes
            // from cell to cell without a seam.
            p.nearWeight = (float) (best / (best + second));
            p.nearest = bestIndex;
            p.secondNearest = secondIndex;
            points.push_back (p);
        }
    }

    return points;
}

namespace
{

// The values a point and a quad's lane hold alike, member by member.
struct SharedValue
{
    float FieldPoint::* point;
    float (FieldQuad::* lanes)[4];
};

// Both copying directions, groupInFours() and FieldQuad::point(), run through this one list. A
// float added to the two types has to be added here as well, or it is lost on the way.
constexpr SharedValue sharedValues[] = {
    { &FieldPoint::radius, &FieldQuad::radius },     { &FieldPoint::angle, &FieldQuad::angle },
    { &FieldPoint::falloff, &FieldQuad::falloff },   { &FieldPoint::halo, &FieldQuad::halo },
    { &FieldPoint::coreDim, &FieldQuad::coreDim },   { &FieldPoint::rim, &FieldQuad::rim },
    { &FieldPoint::hubMask, &FieldQuad::hubMask },   { &FieldPoint::edgeFade, &FieldQuad::edgeFade },
    { &FieldPoint::vignette, &FieldQuad::vignette }, { &FieldPoint::nearWeight, &FieldQuad::nearWeight },
};

} // namespace

// Packs neighbouring pixels into lanes for the vector code. Pixels of a quad must be consecutive
// in one row, because they are loaded and stored as one block: a row of ten becomes quads of 4, 4
// and 2.
std::vector<FieldQuad> PhaseScreen::groupInFours (const std::vector<FieldPoint>& points)
{
    std::vector<FieldQuad> quads;
    quads.reserve (points.size() / 4 + 1024);

    for (const auto& p : points)
    {
        // A quad takes the next pixel of its row; any other pixel starts a new one.
        const bool continues = ! quads.empty() && quads.back().count < 4 && quads.back().y == p.y
                            && quads.back().x + quads.back().count == p.x;

        if (! continues)
        {
            quads.emplace_back();
            quads.back().x = p.x;
            quads.back().y = p.y;
        }

        auto& q = quads.back();
        const int lane = q.count++;
        for (const auto& value : sharedValues)
            (q.*value.lanes)[lane] = p.*value.point;
        q.nearest[lane] = p.nearest;
        q.secondNearest[lane] = p.secondNearest;
    }

    quads.shrink_to_fit();
    return quads;
}

// Undoes the packing for one lane, which must be below count.
FieldPoint FieldQuad::point (int lane) const
{
    FieldPoint p;
    p.x = x + lane;
    p.y = y;
    for (const auto& value : sharedValues)
        p.*value.point = (this->*value.lanes)[lane];
    p.nearest = nearest[lane];
    p.secondNearest = secondNearest[lane];
    return p;
}

namespace
{

// Red rises fastest and blue slowest under strong light, giving a warm yellow;
// elsewhere the picture is drawn towards the near-black tint.
constexpr GlowChannel glowChannels[3] = { { juce::PixelARGB::indexR, 10.0f, 1.5f, 1.9f },
                                          { juce::PixelARGB::indexG, 7.0f, 0.95f, 1.6f },
                                          { juce::PixelARGB::indexB, 1.0f, 0.04f, 0.8f } };

// One pixel of the glow, step by step: the reference for the lane form below.
void shadePixel (const GlowFrame& f, const FieldPoint& p, juce::uint8* pixel)
{
    constexpr float halfPi = juce::MathConstants<float>::halfPi;

    // Mixes the lights of the two nearest cells, so the pulse blends across the space between
    // them.
    const float light = p.nearWeight * f.cellLight[p.nearest] + (1.0f - p.nearWeight) * f.cellLight[p.secondNearest];

    // A first wave running along the radius bends the angle of the second, which gives the swirl
    // its wavering arms.
    const float t1 = tableCos (f.cosTable, 5.0f * p.radius - f.twicePhase + p.angle - halfPi);
    const float t2 = tableCos (f.cosTable, t1 * f.wobble + (p.angle + f.swirlPhase) * f.arms + p.radius * f.twist);

    const float b = 0.5f + 0.5f * t2;
    const float b2 = b * b;
    // Higher powers sharpen the crests. At full swirl with the colour control at 0 this reaches
    // 0.5 + 0.3 + 0.3 = 1.1, hence the limit to 1 below.
    const float v = 0.5f * b + 0.3f * b2 + f.curve * (b2 * b2);

    // The spread runs from 0.8 to 1.35, so the halo reaches further out where the swirl is bright.
    const float spread = 0.8f + 0.55f * std::min (v, 1.0f) * p.hubMask;
    const float e1 = tableExp (f.expTable, p.falloff / (spread * spread));

    const float core = (0.95f * v * p.hubMask + 0.5f * light + 0.12f) * p.coreDim * e1
                     + (0.7f * v * p.hubMask + 0.3f) * 0.17f * p.halo;
    const float edgeGlow = 0.32f * (0.9f * light + 0.1f) * p.rim * p.hubMask
                         + 0.5f * p.hubMask * p.coreDim * e1 * std::max (v - 0.75f, 0.0f);
    // Near 1 far from the cells or under a bright swirl, and down to about 0.28 close to a cell
    // where the swirl is dark. The tint below uses one minus this, so it deepens the gaps between
    // the arms.
    const float e2 = tableExp (f.expTable, 1.28f * e1 * clamp01 (1.0f - 1.15f * v - 0.3f * light));

    const float strength = f.strengthScale * p.edgeFade;
    const float bright = 1.15f * core * std::sqrt (std::sqrt (core)); // core^1.25
    const float glow2 = 1.9f * edgeGlow + 0.3f * bright * bright;
    const float e3 = tableExp (f.expTable, strength * bright);

    const float mix = f.level * p.edgeFade * (1.0f - p.hubMask * e2);
    // Darkens the picture towards the rim, by up to three quarters at full level, and under strong
    // light, so the added glow keeps its contrast.
    const float gain = (1.0f - 0.75f * f.level * p.vignette) * (0.4f + 0.6f * e3);

    for (const auto& ch : glowChannels)
    {
        // The share of the picture that survives; the rest goes to white. With strength * bright
        // at 0.1 and no edge glow, red moves 63 percent of the way, green 50 and blue 10. As the
        // share stays within 0 to 1, the sum cannot pass 255 and the cast needs no clamp.
        const float ec = tableExp (f.expTable, (ch.c * bright + ch.d * glow2) * strength);
        const float in = (float) pixel[ch.index];
        pixel[ch.index] = (juce::uint8) (int) (((1.0f - mix) * in + mix * ch.tint) * gain * ec + 255.0f * (1.0f - ec));
    }

    pixel[juce::PixelARGB::indexA] = 255;
}

#if defined(__SSE2__) || defined(_M_X64)
 #define LUMETO_GLOW_FOUR_AT_A_TIME 1

// One quad to a vector.
struct Sse2Ops
{
    using Float = __m128;
    using Int = __m128i;
    static constexpr size_t quadsPerVector = 1;

    static Float set1 (float x) { return _mm_set1_ps (x); }
    static Float add (Float a, Float b) { return _mm_add_ps (a, b); }
    static Float sub (Float a, Float b) { return _mm_sub_ps (a, b); }
    static Float mul (Float a, Float b) { return _mm_mul_ps (a, b); }
    static Float div (Float a, Float b) { return _mm_div_ps (a, b); }
    static Float min (Float a, Float b) { return _mm_min_ps (a, b); }
    static Float max (Float a, Float b) { return _mm_max_ps (a, b); }
    static Float sqrt (Float a) { return _mm_sqrt_ps (a); }
    // Yields all ones or all zeros per lane, so floatAnd() with the result keeps a value or clears
    // it.
    static Float lessThan (Float a, Float b) { return _mm_cmplt_ps (a, b); }
    static Float floatAnd (Float a, Float b) { return _mm_and_ps (a, b); }
    static Int asInt (Float a) { return _mm_castps_si128 (a); }
    // Rounds towards zero like the int casts in shadePixel(), so table indices are picked the same
    // way.
    static Int truncate (Float a) { return _mm_cvttps_epi32 (a); }
    static Float toFloat (Int a) { return _mm_cvtepi32_ps (a); }
    static Int intSet1 (int x) { return _mm_set1_epi32 (x); }
    static Int bitAnd (Int a, Int b) { return _mm_and_si128 (a, b); }
    static Int bitOr (Int a, Int b) { return _mm_or_si128 (a, b); }
    static Int shiftLeft (Int a, int bits) { return _mm_sll_epi32 (a, _mm_cvtsi32_si128 (bits)); }
    static Int shiftRight (Int a, int bits) { return _mm_srl_epi32 (a, _mm_cvtsi32_si128 (bits)); }

    // SSE2 cannot load from four separate addresses, so the indices go through memory.
    static Float fetch (const float* table, Int index)
    {
        alignas (16) int i[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (i), index);
        return _mm_setr_ps (table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
    }

    static Float fetchCells (const float* cellLight, const FieldQuad* const* q, int const (FieldQuad::* cells)[4])
    {
        const int (&c)[4] = q[0]->*cells;
        return _mm_setr_ps (cellLight[c[0]], cellLight[c[1]], cellLight[c[2]], cellLight[c[3]]);
    }

    // This load needs the member's array aligned to 16 bytes.
    static Float loadField (const FieldQuad* const* q, float const (FieldQuad::* member)[4])
    {
        return _mm_load_ps (q[0]->*member);
    }

    // Four neighbouring 32-bit pixels; a row may start at any address, so the unaligned forms are
    // used.
    static Int loadPixels (juce::uint8* const* p) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p[0])); }
    static void storePixels (juce::uint8* const* p, Int v) { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p[0]), v); }
};
#endif

} // namespace

namespace
{

// The values one frame's glow shares between its pixels.
GlowFrame glowFrame (int model, float phase, float level, float depth, float color)
{
    const auto& shape = modelShapes[std::clamp (model, 0, 3)];
    const auto& tables = glowTables();
    constexpr float twoPiF = juce::MathConstants<float>::twoPi;

    GlowFrame f {};
    std::copy (std::begin (glowChannels), std::end (glowChannels), f.channels);
    f.alphaIndex = juce::PixelARGB::indexA;
    f.cosTable = tables.cosTable.data();
    f.expTable = tables.expTable.data();
    f.arms = (float) shape.swirlArms;
    f.twist = shape.spiralTwist;

    // Each cell pulses with the swirl; cells a whole arm apart glow together.
    for (int k = 0; k < shape.cells; ++k)
    {
        // The quarter turn is there because cell 0 is at the top while angle 0 points right. With
        // as many cells as arms all cells pulse together; with twice as many, neighbours pulse in
        // opposition. Squaring sharpens the pulse.
        const float c = 0.5f + 0.5f * std::cos (f.arms * (twoPiF * ((float) k / (float) shape.cells - 0.25f) + 2.0f * phase / f.arms) + 2.2f);
        f.cellLight[k] = c * c;
    }

    // The swirl's sway in radians: a depth of 1 with two arms moves it by up to 0.9 either way.
    f.wobble = depth * 0.45f * f.arms;
    f.curve = color * 0.25f + 0.3f;
    f.twicePhase = 2.0f * phase;
    f.swirlPhase = 2.0f * phase / f.arms;
    f.level = level;
    f.strengthScale = 1.8f * level;
    return f;
}

} // namespace

void PhaseScreen::shadeGlow (juce::Image& image, const std::vector<FieldQuad>& quads, int model, float phase,
                             float level, float depth, float color, GlowLanes lanes)
{
    const GlowFrame f = glowFrame (model, phase, level, depth, color);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::readWrite);

   #if LUMETO_GLOW_FOUR_AT_A_TIME
    // Whole quads inside the image, in its 32-bit pixel layout, go a few at a
    // time (twice as many eight wide); a row's last few pixels, and any other
    // layout, go one by one.
    constexpr size_t sse2QuadsAtOnce = 4;
    // The wide form runs only if the caller allows it and the check for AVX2 succeeds.
    const bool avx2 = lanes == GlowLanes::widest && glowHasAvx2Lanes();
    const size_t quadsAtOnce = avx2 ? glowAvx2QuadsAtOnce : sse2QuadsAtOnce;
    const FieldQuad* batch[std::max (glowAvx2QuadsAtOnce, sse2QuadsAtOnce)] {};
    juce::uint8* pixels[std::max (glowAvx2QuadsAtOnce, sse2QuadsAtOnce)] {};
    size_t gathered = 0;

    for (const auto& quad : quads)
    {
        // A vector store writes four pixels at once, so a quad that would cross the right edge
        // must not take this path.
        if (quad.count == 4 && quad.x + 4 <= out.width && out.pixelStride == 4)
        {
            batch[gathered] = &quad;
            pixels[gathered] = out.getPixelPointer (quad.x, quad.y);

            if (++gathered == quadsAtOnce)
            {
                if (avx2)
                    shadeQuadsWithAvx2 (f, batch, pixels, gathered);
                else
                    shadeQuadLanes<Sse2Ops, sse2QuadsAtOnce> (f, batch, pixels);

                gathered = 0;
            }

            continue;
        }

        for (int lane = 0; lane < quad.count; ++lane)
            shadePixel (f, quad.point (lane), out.getPixelPointer (quad.x + lane, quad.y));
    }

    // Full quads that did not make up a batch: ten quads in batches of four leave two. Quads cover
    // different pixels, so doing these last changes nothing.
    for (size_t j = 0; j < gathered; ++j)
        shadeQuadLanes<Sse2Ops, 1> (f, batch + j, pixels + j);
   #else
    for (const auto& quad : quads)
        for (int lane = 0; lane < quad.count; ++lane)
            shadePixel (f, quad.point (lane), out.getPixelPointer (quad.x + lane, quad.y));
   #endif
}

// Takes every point through shadePixel() without packing, so the points may come in any order.
// They must fit inside the image.
void PhaseScreen::shadeGlowPixelByPixel (juce::Image& image, const std::vector<FieldPoint>& points, int model,
                                         float phase, float level, float depth, float color)
{
    const GlowFrame f = glowFrame (model, phase, level, depth, color);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::readWrite);

    for (const auto& p : points)
        shadePixel (f, p, out.getPixelPointer (p.x, p.y));
}

#pragma once

// The round animated display in the middle of the window. It shows the running
// model's cells behind dark glass, lit with the input level while the effect is
// on, and runs a warm swirl over them that turns with the modulation rate, wobbles
// with Depth and changes its brightness curve with Color. A model change
// crossfades to the new picture over about 0.4 s.
//
// The picture is rendered in software into a frame of at most 320 x 320 pixels
// and stretched over the component. Everything slow (the artwork composed over
// the background, the distance field around the cells) is cached per model and
// frame size; a frame then only blends bytes and shades the glow from two tables,
// several pixels at a time.
// The screen reads parameters and the renderer's display values on its own 33 ms
// timer and never reaches into the engine.

#include "display/GlowField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <vector>

class LumetoProcessor;

class PhaseScreen final : public juce::Component,
                          public juce::Timer
{
public:
    explicit PhaseScreen (LumetoProcessor& processor);
    ~PhaseScreen() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // To a screen reader, a picture: its title and one line of description say
    // what it shows; it is not a control.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
    }

    // The editor's background behind the screen, at display resolution. Assign a
    // new snapshot and repaint after every layout; null is allowed.
    juce::Image background;

    // The square around the disc that a tick repaints, for a component of this size.
    static juce::Rectangle<int> repaintArea (int width, int height);

    // The glow geometry of every pixel of the disc, row by row, for one model and
    // a frame of side frameSize.
    static std::vector<FieldPoint> buildFieldPoints (int model, int frameSize);

    // The same points as paint caches them: each row's run cut into fours.
    static std::vector<FieldQuad> groupInFours (const std::vector<FieldPoint>& points);

    // Shades the glow of one frame into the image at the cache's pixels, four
    // neighbours at a time where the processor has SSE2, eight with AVX2 unless
    // told to keep to SSE2. This is how paint runs it.
    enum class GlowLanes { sse2, widest };
    static void shadeGlow (juce::Image& image, const std::vector<FieldQuad>& quads, int model, float phase,
                           float level, float depth, float color, GlowLanes lanes = GlowLanes::widest);

    // The plain reference form: the same glow, one pixel at a time, from the points.
    static void shadeGlowPixelByPixel (juce::Image& image, const std::vector<FieldPoint>& points, int model,
                                       float phase, float level, float depth, float color);

    // How far one tick turns the swirl, in radians, at a modulation rate in hertz.
    static float phaseStep (float rateHz);

    // For tools and tests: puts the glow envelope where the audio would have
    // brought it, so a picture at an exact level can be made.
    void setGlowLevel (float newLevel) noexcept { level = newLevel; }

    // Read-outs for tests and tools.
    int getFrameSize() const noexcept { return frameSize; }
    int getShownModel() const noexcept { return shownModel; }
    float getLevel() const noexcept { return level; }
    float getPhase() const noexcept { return phase; }
    float getCrossfade() const noexcept { return crossfade; }
    float getShownDepth() const noexcept { return shownDepth; }
    float getShownColor() const noexcept { return shownColor; }
    float getShownOn() const noexcept { return shownOn; }
    const juce::Image& getFrame() const noexcept { return frame; }
    // Pixels in the model's field cache; 0 until the glow first needs it.
    size_t getFieldCacheSize (int model) const noexcept;
    int getRepaintCount() const noexcept { return repaintCount; }

private:
    void buildLayers (int model);
    void blendLevel();
    void blendCrossfade();
    void requestRepaint();

    LumetoProcessor& processor;
    std::array<std::array<juce::Image, 3>, 4> artwork;
    std::array<std::vector<FieldQuad>, 4> fieldCache;
    std::array<std::array<juce::Image, 3>, 4> layers;
    juce::Image frame;
    juce::Image backgroundInUse;
    juce::Image previousFrame;
    int frameSize = 0;
    int shownModel = 0;
    bool wasActive = true;
    bool repaintPending = true;
    bool hasPainted = false;
    float crossfade = 1.0f;
    float level = 0.0f;
    float phase = 0.0f;
    float shownOn = 1.0f;
    float shownDepth = 0.75f;
    float shownColor = 0.75f;

    // The three parameters' raw values, looked up once, and the last finite value
    // read from each (its default before any).
    std::atomic<float>* onValue = nullptr;
    std::atomic<float>* depthValue = nullptr;
    std::atomic<float>* colorValue = nullptr;
    float finiteOn = 1.0f;
    float finiteDepth = 0.0f;
    float finiteColor = 0.0f;
    int repaintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseScreen)
};

// The phase screen's costs on the message thread: one full paint of a 320 x 320
// frame with an active glow, the field cache that the glow needs once per model
// and frame size, and an idle timer tick.

#include "display/PhaseScreen.h"
#include "plugin/LumetoProcessor.h"

#include <benchmark/benchmark.h>

namespace
{

juce::Image panel (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics (image).fillAll (juce::Colour (0xffa08818));
    return image;
}

// A screen 200 pixels wide painted at a display scale of 1.6: a 320-pixel frame.
struct LitScreen
{
    LumetoProcessor processor;
    PhaseScreen screen { processor };
    juce::Image target { juce::Image::ARGB, 320, 320, true };

    explicit LitScreen (int model)
    {
        processor.apvts.getParameter ("Model")->setValueNotifyingHost ((float) model / 3.0f);
        processor.prepareToPlay (48000.0, 1024);
        juce::AudioBuffer<float> block (2, 1024);
        juce::MidiBuffer midi;
        for (int i = 0; i < 4; ++i)
        {
            block.clear();
            processor.processBlock (block, midi);
        }

        screen.setSize (200, 200);
        screen.background = panel (320);
        for (int i = 0; i < 10; ++i)
        {
            processor.peakLevel().store (0.8f);
            screen.timerCallback();
        }
        paint(); // layers and field cache
    }

    void paint()
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (1.6f));
        screen.paint (g);
    }
};

void fullGlowPaint (benchmark::State& state)
{
    LitScreen lit ((int) state.range (0));

    for (auto _ : state)
    {
        lit.screen.setGlowLevel (1.0f);
        lit.paint();
        benchmark::DoNotOptimize (lit.target.getPixelAt (160, 160));
    }

    state.SetLabel (lumeto::modelNames[(int) state.range (0)].toStdString());
}

void fieldCacheBuild (benchmark::State& state)
{
    const int model = (int) state.range (0);
    size_t quads = 0;

    for (auto _ : state)
    {
        const auto points = PhaseScreen::buildFieldPoints (model, 320);
        const auto cache = PhaseScreen::groupInFours (points);
        quads = cache.size();
        benchmark::DoNotOptimize (cache.data());
    }

    state.counters["points"] = (double) PhaseScreen::buildFieldPoints (model, 320).size();
    state.counters["kB"] = (double) (quads * sizeof (FieldQuad)) / 1024.0;
    state.SetLabel (lumeto::modelNames[model].toStdString());
}

void idleTick (benchmark::State& state)
{
    LumetoProcessor processor;
    PhaseScreen screen (processor);
    screen.setSize (200, 200);
    screen.timerCallback(); // the one repaint after the glow falls silent

    for (auto _ : state)
        screen.timerCallback();

    if (screen.getRepaintCount() != 1)
        state.SkipWithError ("an idle tick asked for a repaint");
}

BENCHMARK (fullGlowPaint)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (fieldCacheBuild)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (idleTick)->Unit (benchmark::kNanosecond);

} // namespace

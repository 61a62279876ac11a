// The window's costs on the message thread: opening it (construction, layout and
// the first full paint) at the default and the largest size, and one second of
// animation, 30 screen ticks each repainting the lit screen at 900 x 350.

#include "editor/LumetoEditor.h"
#include "plugin/LumetoProcessor.h"

#include <benchmark/benchmark.h>

namespace
{

void openAndPaint (benchmark::State& state)
{
    const int width = (int) state.range (0);
    LumetoProcessor processor;
    processor.storeEditorSize (width, width * 350 / 900);
    juce::Image target (juce::Image::RGB, width, width * 350 / 900, true);

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::Graphics g (target);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (10, 10));
    }

    state.SetLabel (std::to_string (width) + " x " + std::to_string (width * 350 / 900));
}

void secondOfAnimation (benchmark::State& state)
{
    LumetoProcessor processor;
    std::unique_ptr<LumetoEditor> editor (dynamic_cast<LumetoEditor*> (processor.createEditor()));
    auto& screen = editor->getScreen();
    juce::Image target (juce::Image::RGB, screen.getWidth(), screen.getHeight(), true);

    auto tickAndPaint = [&]
    {
        processor.peakLevel().store (0.8f);
        screen.timerCallback();
        juce::Graphics g (target);
        screen.paint (g);
    };
    tickAndPaint(); // layers and the field cache, once per size

    for (auto _ : state)
        for (int tick = 0; tick < 30; ++tick)
            tickAndPaint();

    // One iteration is one second of animation, so 10 ms per iteration is 1 % of a core.
    state.SetLabel ("one iteration = 1 s of animation");
}

BENCHMARK (openAndPaint)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond);
BENCHMARK (secondOfAnimation)->Unit (benchmark::kMillisecond);

} // namespace

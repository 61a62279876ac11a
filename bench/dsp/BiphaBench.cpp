#include "dsp/BiphaEngine.h"
#include "BenchSignals.h"

#include <benchmark/benchmark.h>

namespace
{

// The stereo BIPHA pair at 48 kHz, knob about 4 (0.8 Hz), Depth 1, Color 1, on
// full-scale noise: the whole sweep including the tanh law below control 0, full
// feedback and the output trim. One iteration renders one block; the counter
// reports the time per stereo sample.
void biphaStereoPair (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    lumeto::BiphaEngine left;
    lumeto::BiphaEngine right;
    left.prepare (sampleRate);
    right.prepare (sampleRate);

    const double knob = lumeto::biphaKnobFromRate (0.8, sampleRate);
    const auto in = lumeto::bench::stereoNoise (blockSize, 7);

    // Start both oscillators, then put the right one a quarter cycle ahead.
    lumeto::renderBiphaPair (left, right, 0.0f, 0.0f, 1.0f, 1.0f, knob);
    right.setPhase (left.getPhase() + 0.25);

    lumeto::bench::renderStereoBlocks (state, in, [&] (float l, float r)
    {
        return lumeto::renderBiphaPair (left, right, l, r, 1.0f, 1.0f, knob);
    });
}

BENCHMARK (biphaStereoPair)->Unit (benchmark::kMicrosecond);

} // namespace

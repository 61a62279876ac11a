#include "dsp/Mf12Engine.h"
#include "BenchSignals.h"

#include <benchmark/benchmark.h>

namespace
{

// The stereo MF12 pair at 48 kHz, sweeping at 0.5 Hz, Depth 0.75, Color 1, on
// full-scale noise. One iteration renders one block; the counter reports the
// time per stereo sample.
void mf12StereoPair (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    lumeto::Mf12Engine left;
    lumeto::Mf12Engine right;
    left.prepare (sampleRate);
    right.prepare (sampleRate);
    right.setPhase (0.25);

    const auto in = lumeto::bench::stereoNoise (blockSize, 7);

    lumeto::bench::renderStereoBlocks (state, in, [&] (float l, float r)
    {
        return lumeto::renderMf12Pair (left, right, l, r, 0.75f, 1.0f, 0.5);
    });
}

BENCHMARK (mf12StereoPair)->Unit (benchmark::kMicrosecond);

} // namespace

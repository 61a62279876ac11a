#include "dsp/DplusEngine.h"
#include "BenchSignals.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct DplusBenchSetup
{
    lumeto::DplusEngine left, right;
    lumeto::bench::StereoNoise in = lumeto::bench::stereoNoise (blockSize, 11);

    DplusBenchSetup()
    {
        left.prepare (sampleRate);
        right.prepare (sampleRate);
    }
};

// The stereo DPLUS pair (four twelve-stage paths) at 48 kHz with the knob at
// 50.3, Depth 0.5, Color 1, on full-scale noise. One iteration renders one
// block; the counter reports the time per stereo sample.
void dplusStereoPair (benchmark::State& state)
{
    DplusBenchSetup s;

    lumeto::bench::renderStereoBlocks (state, s.in, [&] (float l, float r)
    {
        return lumeto::renderDplusPair (s.left, s.right, l, r, 0.5f, 1.0f, 50.3);
    });
}

// The same with the knob, Depth and Color gliding every sample, as while the
// smoothers ramp: every cached table value is recomputed on every sample.
void dplusStereoPairGliding (benchmark::State& state)
{
    DplusBenchSetup s;
    double knob = 50.0;
    float depth = 0.5f, color = 0.9f;

    lumeto::bench::renderStereoBlocks (state, s.in, [&] (float l, float r)
    {
        knob = knob < 60.0 ? knob + 1.0e-4 : 40.0;
        depth = depth < 0.9f ? depth + 1.0e-5f : 0.1f;
        color = color < 1.0f ? color + 1.0e-5f : 0.5f;
        return lumeto::renderDplusPair (s.left, s.right, l, r, depth, color, knob);
    });
}

BENCHMARK (dplusStereoPair)->Unit (benchmark::kMicrosecond);
BENCHMARK (dplusStereoPairGliding)->Unit (benchmark::kMicrosecond);

} // namespace

#include "dsp/DplusEngine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct DplusBenchSetup
{
    lumeto::DplusEngine left, right;
    std::vector<float> inLeft, inRight, outLeft, outRight;

    DplusBenchSetup()
        : inLeft (blockSize), inRight (blockSize), outLeft (blockSize), outRight (blockSize)
    {
        left.prepare (sampleRate);
        right.prepare (sampleRate);

        std::mt19937 rng (11);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int i = 0; i < blockSize; ++i)
        {
            inLeft[(size_t) i] = noise (rng);
            inRight[(size_t) i] = noise (rng);
        }
    }
};

void setCounters (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_stereo_sample"] = benchmark::Counter (
        static_cast<double> (state.iterations() * blockSize),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The stereo DPLUS pair (four twelve-stage paths) at 48 kHz with the knob at
// 50.3, Depth 0.5, Color 1, on full-scale noise. One iteration renders one
// block; the counter reports the time per stereo sample.
void dplusStereoPair (benchmark::State& state)
{
    DplusBenchSetup s;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto out = lumeto::renderDplusPair (s.left, s.right, s.inLeft[(size_t) i], s.inRight[(size_t) i],
                                                      0.5f, 1.0f, 50.3);
            s.outLeft[(size_t) i] = out.left;
            s.outRight[(size_t) i] = out.right;
        }

        benchmark::DoNotOptimize (s.outLeft.data());
        benchmark::DoNotOptimize (s.outRight.data());
        benchmark::ClobberMemory();
    }

    setCounters (state);
}

// The same with the knob, Depth and Color gliding every sample, as while the
// smoothers ramp: every cached table value is recomputed on every sample.
void dplusStereoPairGliding (benchmark::State& state)
{
    DplusBenchSetup s;
    double knob = 50.0;
    float depth = 0.5f, color = 0.9f;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            knob = knob < 60.0 ? knob + 1.0e-4 : 40.0;
            depth = depth < 0.9f ? depth + 1.0e-5f : 0.1f;
            color = color < 1.0f ? color + 1.0e-5f : 0.5f;
            const auto out = lumeto::renderDplusPair (s.left, s.right, s.inLeft[(size_t) i], s.inRight[(size_t) i],
                                                      depth, color, knob);
            s.outLeft[(size_t) i] = out.left;
            s.outRight[(size_t) i] = out.right;
        }

        benchmark::DoNotOptimize (s.outLeft.data());
        benchmark::DoNotOptimize (s.outRight.data());
        benchmark::ClobberMemory();
    }

    setCounters (state);
}

BENCHMARK (dplusStereoPair)->Unit (benchmark::kMicrosecond);
BENCHMARK (dplusStereoPairGliding)->Unit (benchmark::kMicrosecond);

} // namespace

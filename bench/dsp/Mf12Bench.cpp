#include "dsp/Mf12Engine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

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

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> inLeft (blockSize), inRight (blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        inLeft[(size_t) i] = noise (rng);
        inRight[(size_t) i] = noise (rng);
    }

    std::vector<float> outLeft (blockSize), outRight (blockSize);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto out = lumeto::renderMf12Pair (left, right, inLeft[(size_t) i], inRight[(size_t) i],
                                                     0.75f, 1.0f, 0.5);
            outLeft[(size_t) i] = out.left;
            outRight[(size_t) i] = out.right;
        }

        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_stereo_sample"] = benchmark::Counter (
        static_cast<double> (state.iterations() * blockSize),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (mf12StereoPair)->Unit (benchmark::kMicrosecond);

} // namespace

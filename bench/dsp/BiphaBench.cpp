#include "dsp/BiphaEngine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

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

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> inLeft (blockSize), inRight (blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        inLeft[(size_t) i] = noise (rng);
        inRight[(size_t) i] = noise (rng);
    }

    // Start both oscillators, then put the right one a quarter cycle ahead.
    lumeto::renderBiphaPair (left, right, 0.0f, 0.0f, 1.0f, 1.0f, knob);
    right.setPhase (left.getPhase() + 0.25);

    std::vector<float> outLeft (blockSize), outRight (blockSize);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto out = lumeto::renderBiphaPair (left, right, inLeft[(size_t) i], inRight[(size_t) i],
                                                      1.0f, 1.0f, knob);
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

BENCHMARK (biphaStereoPair)->Unit (benchmark::kMicrosecond);

} // namespace

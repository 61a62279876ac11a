// Cost of the STONE model per sample at 48 kHz with the sweep running and the
// feedback at its highest (Color 1), on noise, so the solver and the clippers
// work as they do on real material.

#include "dsp/StoneEngine.h"
#include "BenchSignals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    constexpr double kSampleRate = 48000.0;
    constexpr double kRateHz = 0.5;
    constexpr float kDepth = 0.5f;
    constexpr float kColor = 1.0f;
    constexpr int kNoiseLength = 1 << 16;
} // namespace

static void StoneEngineStep (benchmark::State& state)
{
    const auto noise = lumeto::bench::noiseTable (kNoiseLength, 1.0f, 1);
    lumeto::StoneEngine engine;
    engine.prepare (kSampleRate, lumeto::StoneChannel::left);
    engine.setSynchronised (false);
    size_t index = 0;

    for (auto _ : state)
    {
        engine.setRate (static_cast<float> (kRateHz));
        benchmark::DoNotOptimize (engine.process (noise[index], kDepth, kColor));
        index = (index + 1) & (kNoiseLength - 1);
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (StoneEngineStep);

static void StoneStereoPairWithShelf (benchmark::State& state)
{
    const auto noiseLeft = lumeto::bench::noiseTable (kNoiseLength, 1.0f, 2);
    const auto noiseRight = lumeto::bench::noiseTable (kNoiseLength, 1.0f, 3);
    lumeto::StoneEngine left, right;
    left.prepare (kSampleRate, lumeto::StoneChannel::left);
    right.prepare (kSampleRate, lumeto::StoneChannel::right);
    right.setPhase (0.25f);

    lumeto::Biquad shelf;
    shelf.coefficients = lumeto::stoneShelfCoefficients (kSampleRate);
    size_t index = 0;

    for (auto _ : state)
    {
        const auto out = lumeto::renderStonePair (left, right, shelf, noiseLeft[index], noiseRight[index],
                                                  kDepth, kColor, kRateHz);
        benchmark::DoNotOptimize (out);
        index = (index + 1) & (kNoiseLength - 1);
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (StoneStereoPairWithShelf);

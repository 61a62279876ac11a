#pragma once

// Inputs and reporting shared by the DSP benchmarks: fixed noise tables, so every
// run measures the same material, and the per-sample figure the models are
// compared by.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace lumeto::bench
{

// Uniform noise on -level..level from a fixed seed.
inline std::vector<float> noiseTable (size_t length, float level, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-level, level);
    std::vector<float> noise (length);

    for (auto& sample : noise)
        sample = distribution (generator);

    return noise;
}

struct StereoNoise
{
    std::vector<float> left, right;
};

// Full-scale noise for both channels, drawn left, right, left, ... from one seed.
inline StereoNoise stereoNoise (size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    StereoNoise noise { std::vector<float> (length), std::vector<float> (length) };

    for (size_t i = 0; i < length; ++i)
    {
        noise.left[i] = distribution (generator);
        noise.right[i] = distribution (generator);
    }

    return noise;
}

// Items processed, and the time per stereo sample (shown in ns) for benchmarks
// that render samplesPerIteration stereo samples per iteration.
inline void reportTimePerStereoSample (benchmark::State& state, int samplesPerIteration)
{
    state.SetItemsProcessed (state.iterations() * samplesPerIteration);
    state.counters["ns_per_stereo_sample"] = benchmark::Counter (
        static_cast<double> (state.iterations() * samplesPerIteration),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Renders one block of `in` per iteration through render (left, right) -> a
// stereo sample, keeping the output alive so nothing is optimised away.
template <typename Render>
inline void renderStereoBlocks (benchmark::State& state, const StereoNoise& in, Render&& render)
{
    const size_t blockSize = in.left.size();
    std::vector<float> outLeft (blockSize), outRight (blockSize);

    for (auto _ : state)
    {
        for (size_t i = 0; i < blockSize; ++i)
        {
            const auto out = render (in.left[i], in.right[i]);
            outLeft[i] = out.left;
            outRight[i] = out.right;
        }

        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    reportTimePerStereoSample (state, static_cast<int> (blockSize));
}


// Hands render (left, right) a fresh chunk of half-scale noise per iteration, as
// a host would: the copy is timed too (pausing the clock costs more than the
// copy on this machine). Reports the time per stereo sample.
template <typename Render>
inline void renderNoiseChunks (benchmark::State& state, int chunk, Render&& render)
{
    const auto source = noiseTable ((size_t) chunk * 16 * 2, 0.5f, 1);
    std::vector<float> left ((size_t) chunk), right ((size_t) chunk);
    size_t offset = 0;

    for (auto _ : state)
    {
        std::copy (source.begin() + (long) offset, source.begin() + (long) offset + chunk, left.begin());
        std::copy (source.begin() + (long) offset + chunk, source.begin() + (long) offset + 2 * chunk, right.begin());
        offset = (offset + 2 * (size_t) chunk) % source.size();

        render (left.data(), right.data());
        benchmark::DoNotOptimize (left.data());
    }

    reportTimePerStereoSample (state, chunk);
}

} // namespace lumeto::bench

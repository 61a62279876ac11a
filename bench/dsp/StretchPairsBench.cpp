// Each model's engine pair alone, the way the renderer drives it at a steady
// rate: stretches of 64 samples, both oscillators over the whole stretch first,
// the stretch's sweep with the fastest math, then the filters. Same settings as
// rendererChunk (48 kHz, 0.5 Hz, Depth 0.5, Color 1, chunks of 512), so
// rendererChunk/<model>/3 over this is the renderer's own overhead: sanitising,
// the model and level pass, smoothing, steering, gains, the mix and the copy.

#include "dsp/PhaserRenderer.h"
#include "BenchSignals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

using namespace lumeto;

constexpr double sampleRate = 48000.0;
constexpr int chunk = 512;
constexpr float depth = 0.5f;
constexpr float color = 1.0f;
constexpr double rateHz = 0.5;

// Runs render (left, right, count) over each chunk of fresh noise, a stretch at a time.
template <typename Render>
void runChunks (benchmark::State& state, Render&& render)
{
    bench::renderNoiseChunks (state, chunk, [&] (float* left, float* right)
    {
        for (int start = 0; start < chunk; start += maxStretchLength)
            render (left + start, right + start, maxStretchLength);
    });
}

const ControlMath& fastest() { return controlMathFor (fastestControlMathKind()); }

// STONE's two engines and the shelf after them, as the renderer holds them.
struct StonePair
{
    StonePair()
    {
        left.prepare (sampleRate, StoneChannel::left);
        right.prepare (sampleRate, StoneChannel::right);
        shelf.coefficients = stoneShelfCoefficients (sampleRate);
    }

    StereoSample filter (float l, float r, const StageSet::Tuning& tuningLeft, const StageSet::Tuning& tuningRight)
    {
        return shelveStonePair (shelf, StoneEngine::filterPair (left, right, l, r, depth, color, tuningLeft, tuningRight));
    }

    StoneEngine left, right;
    Biquad shelf;
};

void stoneStretches (benchmark::State& state)
{
    StonePair stone;
    StoneEngine& left = stone.left;
    StoneEngine& right = stone.right;
    const ControlMath& math = fastest();
    float phases[2][maxStretchLength];
    StageSet::Tuning tunings[2][maxStretchLength];
    std::vector<float> depthRow (maxStretchLength, depth);
    std::vector<float> colorRow (maxStretchLength, color);

    runChunks (state, [&] (float* l, float* r, int count)
    {
        left.setRate ((float) rateHz);
        right.setRate ((float) rateHz);
        StoneEngine::advanceSweepPair (left, right, depthRow.data(), colorRow.data(), count, phases[0], phases[1]);
        left.tuneStretch (phases[0], depthRow.data(), count, math, tunings[0]);
        right.tuneStretch (phases[1], depthRow.data(), count, math, tunings[1]);
        for (int i = 0; i < count; ++i)
        {
            const auto out = stone.filter (l[i], r[i], tunings[0][i], tunings[1][i]);
            l[i] = out.left;
            r[i] = out.right;
        }
    });
}

// STONE's filters alone at one fixed tuning: no oscillator, no sweep math. Its
// feedback loop is solved anew on every sample and each sample needs the last
// one's stage states, so this is the floor that no work on the control path
// can go below.
void stoneFiltersAlone (benchmark::State& state)
{
    StonePair stone;
    float phases[2] = { stone.left.advanceSweep (depth, color), stone.right.advanceSweep (depth, color) };
    StageSet::Tuning tunings[2];
    stone.left.tuneStretch (&phases[0], &depth, 1, fastest(), &tunings[0]);
    stone.right.tuneStretch (&phases[1], &depth, 1, fastest(), &tunings[1]);

    runChunks (state, [&] (float* l, float* r, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto out = stone.filter (l[i], r[i], tunings[0], tunings[1]);
            l[i] = out.left;
            r[i] = out.right;
        }
    });
}

// STONE's control path alone, in its two halves: both oscillators over a
// stretch, then both engines' tunings for it. Added to stoneFiltersAlone they
// make stoneStretches, so these say where the difference goes.
void stoneSweepsAlone (benchmark::State& state)
{
    StonePair stone;
    float phases[2][maxStretchLength];
    std::vector<float> depthRow (maxStretchLength, depth);
    std::vector<float> colorRow (maxStretchLength, color);

    runChunks (state, [&] (float*, float*, int count)
    {
        stone.left.setRate ((float) rateHz);
        stone.right.setRate ((float) rateHz);
        StoneEngine::advanceSweepPair (stone.left, stone.right, depthRow.data(), colorRow.data(), count, phases[0],
                                       phases[1]);
        benchmark::DoNotOptimize (phases);
    });
}

void stoneTuningsAlone (benchmark::State& state)
{
    StonePair stone;
    const ControlMath& math = fastest();
    float phases[2][maxStretchLength];
    StageSet::Tuning tunings[2][maxStretchLength];
    std::vector<float> depthRow (maxStretchLength, depth);
    std::vector<float> colorRow (maxStretchLength, color);
    stone.left.setRate ((float) rateHz);
    stone.right.setRate ((float) rateHz);
    StoneEngine::advanceSweepPair (stone.left, stone.right, depthRow.data(), colorRow.data(), maxStretchLength,
                                   phases[0], phases[1]);

    runChunks (state, [&] (float*, float*, int count)
    {
        stone.left.tuneStretch (phases[0], depthRow.data(), count, math, tunings[0]);
        stone.right.tuneStretch (phases[1], depthRow.data(), count, math, tunings[1]);
        benchmark::DoNotOptimize (tunings);
    });
}

void dplusStretches (benchmark::State& state)
{
    DplusEngine left, right;
    left.prepare (sampleRate);
    right.prepare (sampleRate);
    const ControlMath& math = fastest();
    const double knob = dplusRateIndexFromHz (rateHz);
    DplusEngine::SweepRecord sweeps[2][maxStretchLength];
    double targets[2][maxStretchLength];
    std::vector<float> depthRow (maxStretchLength, depth);

    runChunks (state, [&] (float* l, float* r, int count)
    {
        DplusEngine::advanceSweepPair (left, right, knob, depthRow.data(), count, sweeps[0], sweeps[1]);
        left.tuneStretch (sweeps[0], count, math, targets[0]);
        right.tuneStretch (sweeps[1], count, math, targets[1]);
        for (int i = 0; i < count; ++i)
        {
            const auto out = DplusEngine::filterPair (left, right, l[i], r[i], sweeps[0][i], sweeps[1][i],
                                                      targets[0][i], targets[1][i], (double) color * 85.0);
            l[i] = out.left;
            r[i] = out.right;
        }
    });
}

void biphaStretches (benchmark::State& state)
{
    BiphaEngine left, right;
    left.prepare (sampleRate);
    right.prepare (sampleRate);
    const ControlMath& math = fastest();
    const double knob = biphaKnobFromRate (rateHz, sampleRate);
    double controls[2][maxStretchLength];
    double coefficients[2][maxStretchLength];
    std::vector<float> depthRow (maxStretchLength, depth);

    runChunks (state, [&] (float* l, float* r, int count)
    {
        BiphaEngine::advanceSweepPair (left, right, knob, depthRow.data(), count, controls[0], controls[1]);
        left.tuneStretch (controls[0], count, math, coefficients[0]);
        right.tuneStretch (controls[1], count, math, coefficients[1]);
        for (int i = 0; i < count; ++i)
        {
            const auto out = BiphaEngine::filterPair (left, right, l[i], r[i], color, coefficients[0][i], coefficients[1][i]);
            l[i] = out.left;
            r[i] = out.right;
        }
    });
}

// MF12's two engines and their control values for a stretch, as the renderer
// holds them.
struct Mf12Pair
{
    Mf12Pair()
    {
        left.prepare (sampleRate);
        right.prepare (sampleRate);
    }

    // Both oscillators over count samples, and each sample's sweep width.
    void advance (int count)
    {
        Mf12Engine::advanceSweepPair (left, right, rateHz, count, phases[0], phases[1]);
        for (int i = 0; i < count; ++i)
            widths[i] = mf12Width (depth);
    }

    void tune (int count)
    {
        left.tuneStretch (phases[0], widths, count, math, coefficients[0]);
        right.tuneStretch (phases[1], widths, count, math, coefficients[1]);
    }

    Mf12Engine left, right;
    const ControlMath& math = fastest();
    double phases[2][maxStretchLength];
    double widths[maxStretchLength];
    double coefficients[2][maxStretchLength];
};

void mf12Stretches (benchmark::State& state)
{
    Mf12Pair mf12;

    runChunks (state, [&] (float* l, float* r, int count)
    {
        mf12.advance (count);
        mf12.tune (count);
        for (int i = 0; i < count; ++i)
        {
            const auto out = Mf12Engine::filterPair (mf12.left, mf12.right, l[i], r[i], color, mf12.coefficients[0][i],
                                             mf12.coefficients[1][i], mf12.math);
            l[i] = out.left;
            r[i] = out.right;
        }
    });
}

// MF12's control path alone: both engines' coefficients for a stretch (per
// engine and sample a power of two, a tangent and two divides).
void mf12TuningsAlone (benchmark::State& state)
{
    Mf12Pair mf12;
    mf12.advance (maxStretchLength);

    runChunks (state, [&] (float*, float*, int count)
    {
        mf12.tune (count);
        benchmark::DoNotOptimize (mf12.coefficients);
    });
}

BENCHMARK (stoneStretches)->Unit (benchmark::kMicrosecond);
BENCHMARK (stoneFiltersAlone)->Unit (benchmark::kMicrosecond);
BENCHMARK (stoneSweepsAlone)->Unit (benchmark::kMicrosecond);
BENCHMARK (stoneTuningsAlone)->Unit (benchmark::kMicrosecond);
BENCHMARK (dplusStretches)->Unit (benchmark::kMicrosecond);
BENCHMARK (biphaStretches)->Unit (benchmark::kMicrosecond);
BENCHMARK (mf12Stretches)->Unit (benchmark::kMicrosecond);
BENCHMARK (mf12TuningsAlone)->Unit (benchmark::kMicrosecond);

} // namespace

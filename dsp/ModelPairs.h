#pragma once

// Each model as the renderer runs it: its two engines (left and right channel)
// and whatever they share, behind one protocol, so the renderer's steps read the
// same for every model and the choice of model is made in one place.
//
// The protocol, per pair:
// - prepare, reset, the two oscillators' phases, and whether the host's tempo
//   steers them (only STONE's oscillator runs differently when it does);
// - renderSample: one stereo sample, control path and filters together;
// - a stretch in three steps, so the slow functions of the sweep are worked out
//   for many samples at once: advanceSweep (one sample's oscillators move on and
//   record their sweep) or advanceSweeps (the same for samples that nothing
//   steers), then tuneStretch (the recorded sweep's coefficients with the given
//   math), then filterSample (one sample's filters at those coefficients);
// - colorLevelDb and makeup: the output level Color sets and the fixed gain after it.
// What a stretch records is the pair's own, named for what each model keeps.

#include "dsp/BiphaEngine.h"
#include "dsp/ControlMath.h"
#include "dsp/DplusEngine.h"
#include "dsp/FilterPrimitives.h"
#include "dsp/Mf12Engine.h"
#include "dsp/Model.h"
#include "dsp/StoneEngine.h"

#include <algorithm>

namespace lumeto
{

// The oscillators' rate, in the form each model takes it, all from one Speed.
struct ModelRates
{
    double hz = 0.4;
    double biphaKnob = 1.0;
    double dplusRateIndex = 0.0;
};

class StonePair
{
public:
    static constexpr Model model = Model::stone;
    static constexpr float makeup = 1.6788040399551392f; // +4.5 dB
    static float colorLevelDb (float) noexcept { return 0.0f; }

    void prepare (double sampleRate) noexcept
    {
        left.prepare (sampleRate, StoneChannel::left);
        right.prepare (sampleRate, StoneChannel::right);
        shelf.coefficients = stoneShelfCoefficients (sampleRate);
        shelf.clear();
    }

    void reset() noexcept
    {
        left.reset();
        right.reset();
        shelf.clear();
    }

    void setSynchronised (bool synchronised) noexcept
    {
        left.setSynchronised (synchronised);
        right.setSynchronised (synchronised);
    }

    double leftPhase() const noexcept { return (double) left.getPhase(); }
    double rightPhase() const noexcept { return (double) right.getPhase(); }
    void setLeftPhase (double cycles) noexcept { left.setPhase ((float) cycles); }
    void setRightPhase (double cycles) noexcept { right.setPhase ((float) cycles); }

    StereoSample renderSample (float dryLeft, float dryRight, float depth, float color, const ModelRates& rates) noexcept
    {
        return renderStonePair (left, right, shelf, dryLeft, dryRight, depth, color, rates.hz);
    }

    void advanceSweep (int index, float depth, float color, const ModelRates& rates) noexcept
    {
        setRate (rates);
        phases[0][index] = left.advanceSweep (depth, color);
        phases[1][index] = right.advanceSweep (depth, color);
    }

    void advanceSweeps (int index, const float* depths, const float* colors, int count, const ModelRates& rates) noexcept
    {
        setRate (rates);
        StoneEngine::advanceSweepPair (left, right, depths, colors, count, phases[0] + index, phases[1] + index);
    }

    void tuneStretch (const float* depths, int count, const ControlMath& math) noexcept
    {
        left.tuneStretch (phases[0], depths, count, math, tunings[0]);
        right.tuneStretch (phases[1], depths, count, math, tunings[1]);
    }

    StereoSample filterSample (int index, float dryLeft, float dryRight, float depth, float color, const ControlMath&) noexcept
    {
        const auto wet = StoneEngine::filterPair (left, right, dryLeft, dryRight, depth, color,
                                                  tunings[0][index], tunings[1][index]);
        return shelveStonePair (shelf, wet);
    }

private:
    void setRate (const ModelRates& rates) noexcept
    {
        const auto rate = static_cast<float> (rates.hz);
        left.setRate (rate);
        right.setRate (rate);
    }

    StoneEngine left, right;
    Biquad shelf;
    float phases[2][maxStretchLength];
    StageSet::Tuning tunings[2][maxStretchLength];
};

// Two engines of one kind, one per channel, and what the three models whose
// engines keep a double-precision phase do alike.
template <typename Engine>
class EnginePair
{
public:
    void prepare (double sampleRate)
    {
        left.prepare (sampleRate);
        right.prepare (sampleRate);
    }

    void reset() noexcept
    {
        left.reset();
        right.reset();
    }

    // Only STONE's oscillator runs differently under the host's tempo.
    void setSynchronised (bool) noexcept {}

    double leftPhase() const noexcept { return left.getPhase(); }
    double rightPhase() const noexcept { return right.getPhase(); }
    void setLeftPhase (double cycles) noexcept { left.setPhase (cycles); }
    void setRightPhase (double cycles) noexcept { right.setPhase (cycles); }

protected:
    Engine left, right;
};

class DplusPair : public EnginePair<DplusEngine>
{
public:
    static constexpr Model model = Model::dplus;
    static constexpr float makeup = 1.0f;
    static float colorLevelDb (float color) noexcept { return -2.5f * color; }

    StereoSample renderSample (float dryLeft, float dryRight, float depth, float color, const ModelRates& rates) noexcept
    {
        return renderDplusPair (left, right, dryLeft, dryRight, depth, color, rates.dplusRateIndex);
    }

    void advanceSweep (int index, float depth, float, const ModelRates& rates) noexcept
    {
        const double depthValue = static_cast<double> (depth) * 99.0;
        left.advanceSweep (rates.dplusRateIndex, depthValue, sweeps[0][index]);
        right.advanceSweep (rates.dplusRateIndex, depthValue, sweeps[1][index]);
    }

    void advanceSweeps (int index, const float* depths, const float*, int count, const ModelRates& rates) noexcept
    {
        DplusEngine::advanceSweepPair (left, right, rates.dplusRateIndex, depths, count, sweeps[0] + index,
                                       sweeps[1] + index);
    }

    void tuneStretch (const float*, int count, const ControlMath& math) noexcept
    {
        left.tuneStretch (sweeps[0], count, math, targets[0]);
        right.tuneStretch (sweeps[1], count, math, targets[1]);
    }

    StereoSample filterSample (int index, float dryLeft, float dryRight, float, float color, const ControlMath&) noexcept
    {
        return DplusEngine::filterPair (left, right, dryLeft, dryRight, sweeps[0][index], sweeps[1][index],
                                        targets[0][index], targets[1][index], static_cast<double> (color) * 85.0);
    }

private:
    DplusEngine::SweepRecord sweeps[2][maxStretchLength];
    double targets[2][maxStretchLength]; // the coefficient each sample glides toward
};

class BiphaPair : public EnginePair<BiphaEngine>
{
public:
    static constexpr Model model = Model::bipha;
    static constexpr float makeup = 1.5848932266235352f; // +4 dB

    static float colorLevelDb (float color) noexcept
    {
        return color >= 0.5f ? -2.0f * std::min ((color - 0.5f) * 4.0f, 1.0f) : 0.0f;
    }

    StereoSample renderSample (float dryLeft, float dryRight, float depth, float color, const ModelRates& rates) noexcept
    {
        return renderBiphaPair (left, right, dryLeft, dryRight, depth, color, rates.biphaKnob);
    }

    void advanceSweep (int index, float depth, float, const ModelRates& rates) noexcept
    {
        setBiphaSweepExtension (left, right, depth);
        const double depthAmount = biphaDepthAmount (depth);
        controls[0][index] = left.advanceSweep (rates.biphaKnob, depthAmount);
        controls[1][index] = right.advanceSweep (rates.biphaKnob, depthAmount);
    }

    void advanceSweeps (int index, const float* depths, const float*, int count, const ModelRates& rates) noexcept
    {
        BiphaEngine::advanceSweepPair (left, right, rates.biphaKnob, depths, count, controls[0] + index,
                                       controls[1] + index);
    }

    void tuneStretch (const float*, int count, const ControlMath& math) noexcept
    {
        left.tuneStretch (controls[0], count, math, coefficients[0]);
        right.tuneStretch (controls[1], count, math, coefficients[1]);
    }

    StereoSample filterSample (int index, float dryLeft, float dryRight, float, float color, const ControlMath&) noexcept
    {
        return BiphaEngine::filterPair (left, right, dryLeft, dryRight, color, coefficients[0][index],
                                        coefficients[1][index]);
    }

private:
    double controls[2][maxStretchLength]; // the smoothed sweep control of each sample
    double coefficients[2][maxStretchLength];
};

class Mf12Pair : public EnginePair<Mf12Engine>
{
public:
    static constexpr Model model = Model::mf12;
    static constexpr float makeup = 1.8197009563446045f; // +5.2 dB
    static float colorLevelDb (float color) noexcept { return 1.5f * std::min (2.0f * color, 1.0f); }

    StereoSample renderSample (float dryLeft, float dryRight, float depth, float color, const ModelRates& rates) noexcept
    {
        return renderMf12Pair (left, right, dryLeft, dryRight, depth, color, rates.hz);
    }

    void advanceSweep (int index, float depth, float, const ModelRates& rates) noexcept
    {
        phases[0][index] = left.advanceSweep (rates.hz);
        phases[1][index] = right.advanceSweep (rates.hz);
        widths[index] = mf12Width (depth);
    }

    void advanceSweeps (int index, const float* depths, const float*, int count, const ModelRates& rates) noexcept
    {
        Mf12Engine::advanceSweepPair (left, right, rates.hz, count, phases[0] + index, phases[1] + index);

        // Depth is smoothed, so one width mostly serves a whole run (a NaN
        // equals nothing and gets a run of its own).
        for (int i = 0; i < count;)
        {
            int end = i + 1;

            while (end < count && depths[end] == depths[i])
                ++end;

            std::fill (widths + index + i, widths + index + end, mf12Width (depths[i]));
            i = end;
        }
    }

    void tuneStretch (const float*, int count, const ControlMath& math) noexcept
    {
        left.tuneStretch (phases[0], widths, count, math, coefficients[0]);
        right.tuneStretch (phases[1], widths, count, math, coefficients[1]);
    }

    StereoSample filterSample (int index, float dryLeft, float dryRight, float, float color, const ControlMath& math) noexcept
    {
        return Mf12Engine::filterPair (left, right, dryLeft, dryRight, color, coefficients[0][index],
                                       coefficients[1][index], math);
    }

private:
    double phases[2][maxStretchLength];
    double widths[maxStretchLength]; // the sweep's width in octaves, the same on both channels
    double coefficients[2][maxStretchLength];
};

} // namespace lumeto

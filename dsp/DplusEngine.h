#pragma once

// DPLUS: twelve all-pass stages per path whose shared coefficient is a
// calibrated sine, read from the tables by a fractional knob position 0..99.
// Each engine runs two paths, A for its own channel and B for the other, with
// their feedback crossed (A hears B's last sum, B hears A's inverted); only A
// is heard. The input passes a fixed low-frequency filter designed at 48 kHz.

#include "dsp/ControlMath.h"
#include "dsp/DplusTables.h"
#include "dsp/FilterPrimitives.h"

#include <limits>

namespace lumeto
{

// Fractional table index for a rate in hertz, interpolating the logarithms of
// the rate table; rates outside the table give 0 or 99.
double dplusRateIndexFromHz (double rateHz) noexcept;

// The input filter for a sample rate: the 48 kHz prototype's poles and zeros
// carried over through the analog plane, gain at fs / 2 kept.
BiquadCoefficients dplusInputFilter (double sampleRate) noexcept;

class DplusEngine
{
public:
    static constexpr int numStages = 12;

    DplusEngine() { prepare (44100.0); }

    void prepare (double sampleRate);
    void reset() noexcept;

    // One sample. knob is the table position, depthValue 0..99 and colorValue
    // 0..85 as the renderer scales them. Returns path A's result.
    float process (float ownInput, float otherInput, double knob, double depthValue, double colorValue) noexcept;

    double getPhase() const noexcept { return phase; }

    // Refused until the first sample has chosen the calibrated start phase. The
    // caller passes a phase already reduced to one cycle.
    void setPhase (double cycles) noexcept
    {
        if (started)
            phase = cycles;
    }

    bool isStarted() const noexcept { return started; }

    // The smoothed all-pass coefficient of the last sample.
    double getModulation() const noexcept { return modulation; }

    // The same sample split in three, so a stretch of samples can have its sweep
    // worked out ahead of the paths. Per sample, the oscillator moves on; what the
    // sample's sweep needs is recorded.
    struct SweepRecord
    {
        double phase = 0.0;
        double scaledAmplitude = 0.0;
        double scaledOffset = 0.0;
        bool starts = false; // the oscillator started on this sample
    };

    void advanceSweep (double knob, double depthValue, SweepRecord& record) noexcept;
    // advanceSweep on both engines for count samples in a row, at Depth values 0 to 1.
    static void advanceSweepPair (DplusEngine& left, DplusEngine& right, double knob, const float* depths, int count,
                                  SweepRecord* leftRecords, SweepRecord* rightRecords) noexcept;

    // Then, for the whole stretch, the sweep's target coefficient of each sample.
    void tuneStretch (const SweepRecord* records, int count, const ControlMath& math, double* targets) const noexcept;

    // Then, per sample, both engines: the coefficient glides toward its target
    // and the paths run, the two engines' side by side.
    static StereoSample filterPair (DplusEngine& left, DplusEngine& right, float dryLeft, float dryRight,
                                    const SweepRecord& sweepLeft, const SweepRecord& sweepRight,
                                    double targetLeft, double targetRight, double colorValue) noexcept;

    const BiquadCoefficients& getInputFilter() const noexcept { return inputFilter.coefficients; }

private:
    // The smoothed coefficient for this sample's target.
    double glideModulation (double target, bool starts) noexcept;

    // The paths of several engines on one sample, each engine's steps in the
    // written order, the engines interleaved stage by stage.
    template <int numEngines>
    static void filterEngines (DplusEngine* const* engines, const float* ownInputs, const float* otherInputs,
                               const double* modulations, double colorValue, float* results) noexcept;

    void updateKnob (double knob) noexcept;
    void updateScaled (double depthValue) noexcept;
    void updateColor (double colorValue) noexcept;
    void startOscillator() noexcept;
    void sweepStep (double knob, double depthValue, SweepRecord& record, double& p) noexcept;

    // One coefficient set, two state pairs: pair 0 for path A, pair 1 for path B.
    Biquad inputFilter;

    // Paths A (index 0) and B (index 1) side by side, so one vector step serves
    // both: each path's previous input and previous sum, and each all-pass
    // stage's previous input and output.
    alignas (16) double previousInput[2] = {};
    alignas (16) double previousSum[2] = {};
    alignas (16) double stageInput[numStages][2] = {};
    alignas (16) double stageOutput[numStages][2] = {};
    double sampleRate = 44100.0;
    double smoothing = 0.0;
    double modulation = 0.0;
    double phase = 0.0;
    bool started = false;

    // Values that depend only on the knob, depth and colour, recomputed when
    // those move. NaN keys force the first computation.
    static constexpr double unset = std::numeric_limits<double>::quiet_NaN();
    double knobKey = unset;
    double depthKey = unset;
    double colorKey = unset;
    int tableIndex = 0;
    double tableWeight = 0.0;
    double rate = 0.0;
    double phaseIncrement = 0.0;
    double amplitude = 0.0;
    double offset = 0.0;
    double scaledAmplitude = 0.0;
    double scaledOffset = 0.0;
    double feedback = 0.0;
};

// One stereo sample of the model: the left engine hears the left input as its
// own and the right as the other, the right engine the reverse. Depth and Color
// (0..1, smoothed) become the depth value x 99 and the color value x 85.
StereoSample renderDplusPair (DplusEngine& left, DplusEngine& right,
                              float dryLeft, float dryRight,
                              float depth, float color, double dplusRateIndex) noexcept;

} // namespace lumeto

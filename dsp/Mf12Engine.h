#pragma once

// MF12: twelve inverting all-pass stages swept in octaves around 420 Hz by a
// triangle oscillator, with the last stage fed back into a tanh-saturated input.
// One engine per channel; everything inside runs in double precision.

#include "dsp/ControlMath.h"
#include "dsp/FilterPrimitives.h"

#include <limits>

namespace lumeto
{

class Mf12Engine
{
public:
    static constexpr int numStages = 12;

    void prepare (double sampleRate);
    void reset() noexcept;

    // One sample. rateHz is the sweep rate, width the sweep in octaves each way
    // of 420 Hz, feedback the share of the last stage fed back (0 to 0.8).
    float process (float x, double rateHz, double width, double feedback) noexcept;

    double getPhase() const noexcept { return phase; }

    // The caller passes a phase already reduced to one cycle.
    void setPhase (double cycles) noexcept { phase = cycles; }

    // The corner the stages were tuned to on the last sample, after the 0.45 x fs limit.
    double getCornerHz() const noexcept { return cornerHz; }

    // The same sample split in three, so a stretch of samples can have its sweep
    // worked out ahead of the loops: per sample the oscillator moves on and
    // returns its phase; then the stretch's coefficients come from the recorded
    // phases and widths with the given math; then, per sample, the stages run
    // at the coefficient worked out for it.
    double advanceSweep (double rateHz) noexcept;
    // advanceSweep on both engines for count samples in a row.
    static void advanceSweepPair (Mf12Engine& left, Mf12Engine& right, double rateHz, int count,
                                  double* leftPhases, double* rightPhases) noexcept;
    void tuneStretch (const double* phases, const double* widths, int count, const ControlMath& math,
                      double* coefficients) noexcept;
    // Then, per sample, both engines' stages at the coefficients worked out for
    // it; the math saturates both channels' inputs at once.
    static StereoSample filterPair (Mf12Engine& left, Mf12Engine& right, float dryLeft, float dryRight,
                                    float color, double coefficientLeft, double coefficientRight,
                                    const ControlMath& math) noexcept;

private:
    friend StereoSample renderMf12Pair (Mf12Engine&, Mf12Engine&, float, float, float, float, double) noexcept;

    double advanceCoefficient (double rateHz, double width) noexcept;
    double stepFor (double rateHz) noexcept;
    double saturate (float x, double feedback) const noexcept;
    double outputLevel (double feedback) noexcept;
    double updateLevel (double feedback) noexcept;

    NegAllpassStage stages[numStages];
    double sampleRate = 44100.0;
    double cornerLimit = 0.45 * 44100.0;
    double phase = 0.0;
    double lastStageOut = 0.0;
    double cornerHz = 420.0;

    // Caches: the power of two only when the exponent moved, the tangent only
    // when the limited corner moved, the level only when the feedback moved.
    // NaN never compares equal, so a NaN key forces a fresh computation.
    static constexpr double notCached = std::numeric_limits<double>::quiet_NaN();
    double stepRate = notCached;
    double phaseStep = 0.0;
    double lastExponent = notCached;
    double lastSwept = notCached;
    double coefficient = 0.0;
    double lastFeedback = notCached;
    double level = 0.0;
};

// One stereo sample of the model from the smoothed Depth and Color: Depth sets the
// sweep width (2.5 octaves at 0.75, 3 at 1), Color the feedback (up to 0.8).
StereoSample renderMf12Pair (Mf12Engine& left, Mf12Engine& right,
                             float dryLeft, float dryRight,
                             float depth, float color, double rateHz) noexcept;

// Sweep width in octaves for a smoothed Depth: 2.5 at 0.75, 3 at 1.
double mf12Width (float depth) noexcept;

} // namespace lumeto

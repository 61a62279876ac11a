#include "dsp/Mf12Engine.h"

#include <algorithm>
#include <cmath>

namespace lumeto
{

namespace
{
    constexpr double centreHz = 420.0;
    constexpr double inputDrive = 0.6;
    constexpr double minusLn10Over20 = -0.11512925464970229;
    constexpr double levelDbPerFeedback = 9.0;
    constexpr double feedbackPerColor = 0.8;
}

void Mf12Engine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    cornerLimit = 0.45 * sampleRate;
    reset();
}

void Mf12Engine::reset() noexcept
{
    for (auto& stage : stages)
        stage.clear();

    phase = 0.0;
    lastStageOut = 0.0;
    cornerHz = centreHz;

    // The next sample computes everything afresh for this rate.
    stepRate = notCached;
    lastExponent = notCached;
    lastSwept = notCached;
    lastFeedback = notCached;
}

namespace
{
    // -1 at phase 0, +1 at 0.5.
    double sweepTriangle (double phase) noexcept
    {
        return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
    }
}

double Mf12Engine::stepFor (double rateHz) noexcept
{
    // The rate rarely moves: keep its step per sample.
    if (rateHz != stepRate)
    {
        stepRate = rateHz;
        phaseStep = rateHz / sampleRate;
    }

    return phaseStep;
}

double Mf12Engine::advanceSweep (double rateHz) noexcept
{
    phase = wrapPhase (phase + stepFor (rateHz));
    return phase;
}

void Mf12Engine::advanceSweepPair (Mf12Engine& left, Mf12Engine& right, double rateHz, int count,
                                   double* leftPhases, double* rightPhases) noexcept
{
    // The phases stay in registers for the run instead of going through memory
    // on every sample.
    const double stepLeft = left.stepFor (rateHz);
    const double stepRight = right.stepFor (rateHz);
    double pLeft = left.phase;
    double pRight = right.phase;

    for (int k = 0; k < count; ++k)
    {
        pLeft = wrapPhase (pLeft + stepLeft);
        pRight = wrapPhase (pRight + stepRight);
        leftPhases[k] = pLeft;
        rightPhases[k] = pRight;
    }

    left.phase = pLeft;
    right.phase = pRight;
}

void Mf12Engine::tuneStretch (const double* phases, const double* widths, int count, const ControlMath& math,
                              double* coefficients) noexcept
{
    // advanceCoefficient's steps, each over the stretch.
    double values[maxStretchLength] = {};

    for (int k = 0; k < count; ++k)
        values[k] = sweepTriangle (phases[k]) * widths[k];

    math.exp2Double (values, values, count);

    for (int k = 0; k < count; ++k)
        values[k] = std::min (cornerLimit, centreHz * values[k]);

    // The corner shown is the stretch's last.
    if (count > 0)
        cornerHz = values[count - 1];

    for (int k = 0; k < count; ++k)
        values[k] = kPi * values[k] / sampleRate;

    math.tanDouble (values, values, count);

    for (int k = 0; k < count; ++k)
        coefficients[k] = NegAllpassStage::fromTangent (values[k]);
}

double Mf12Engine::advanceCoefficient (double rateHz, double width) noexcept
{
    advanceSweep (rateHz);

    const double tri = sweepTriangle (phase);
    const double exponent = tri * width;

    if (exponent != lastExponent)
    {
        lastExponent = exponent;
        const double swept = std::min (cornerLimit, centreHz * std::exp2 (exponent));

        if (swept != lastSwept)
        {
            lastSwept = swept;
            coefficient = NegAllpassStage::fromTangent (std::tan (kPi * swept / sampleRate));
        }
    }

    cornerHz = lastSwept;
    return coefficient;
}

double Mf12Engine::saturate (float x, double feedback) const noexcept
{
    return std::tanh ((lastStageOut * feedback + x) * inputDrive) / inputDrive;
}

// The output is turned down 9 dB per unit of feedback.
// Called on every sample: the cached case is small enough to be inlined, the
// exponential stays out of line.
double Mf12Engine::outputLevel (double feedback) noexcept
{
    return feedback == lastFeedback ? level : updateLevel (feedback);
}

[[gnu::noinline]] double Mf12Engine::updateLevel (double feedback) noexcept
{
    lastFeedback = feedback;
    level = 0.5 * std::exp (levelDbPerFeedback * feedback * minusLn10Over20);
    return level;
}

float Mf12Engine::process (float x, double rateHz, double width, double feedback) noexcept
{
    const double a = advanceCoefficient (rateHz, width);
    const double input = saturate (x, feedback);

    double z = input;
    for (auto& stage : stages)
        z = stage.process (z, a);

    lastStageOut = z;
    return static_cast<float> ((input + z) * outputLevel (feedback));
}

double mf12Width (float depth) noexcept
{
    // Up to 0.75 the sweep widens to 2.5 octaves; the last quarter adds half an octave.
    const float lowerTerm = 2.5f * std::min (depth / 0.75f, 1.0f);
    const float upperTerm = 0.5f * std::max ((depth - 0.75f) * 4.0f, 0.0f);
    return static_cast<double> (lowerTerm) + static_cast<double> (upperTerm);
}

StereoSample Mf12Engine::filterPair (Mf12Engine& left, Mf12Engine& right, float dryLeft, float dryRight,
                                     float color, double aLeft, double aRight, const ControlMath& math) noexcept
{
    // saturate() for both channels, with one call of the math's tanh.
    const double feedback = static_cast<double> (color) * feedbackPerColor;
    const DoublePair saturated = math.tanhPair ((left.lastStageOut * feedback + dryLeft) * inputDrive,
                                                (right.lastStageOut * feedback + dryRight) * inputDrive);
    const double inLeft = saturated.first / inputDrive;
    const double inRight = saturated.second / inputDrive;

    double zLeft = inLeft;
    double zRight = inRight;
    for (int i = 0; i < Mf12Engine::numStages; ++i)
    {
        zLeft = left.stages[i].process (zLeft, aLeft);
        zRight = right.stages[i].process (zRight, aRight);
    }

    left.lastStageOut = zLeft;
    right.lastStageOut = zRight;

    StereoSample out;
    out.left = static_cast<float> ((inLeft + zLeft) * left.outputLevel (feedback));
    out.right = static_cast<float> ((inRight + zRight) * right.outputLevel (feedback));
    return out;
}

StereoSample renderMf12Pair (Mf12Engine& left, Mf12Engine& right,
                             float dryLeft, float dryRight,
                             float depth, float color, double rateHz) noexcept
{
    const double width = mf12Width (depth);

    // The same steps as process(), with the two channels' chains interleaved so
    // their independent stage updates overlap.
    const double aLeft = left.advanceCoefficient (rateHz, width);
    const double aRight = right.advanceCoefficient (rateHz, width);
    return Mf12Engine::filterPair (left, right, dryLeft, dryRight, color, aLeft, aRight, controlMathFor (ControlMathKind::exact));
}

} // namespace lumeto

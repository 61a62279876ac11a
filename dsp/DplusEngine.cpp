#include "dsp/DplusEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace lumeto
{

namespace
{
    // The input filter as designed at 48 kHz, highest power of z first.
    constexpr double prototypeRate = 48000.0;
    constexpr double prototypeNumerator[3] = { 0.999835147135672, -1.999915368951555, 1.000080276944265 };
    constexpr double prototypeDenominator[3] = { 1.0, -1.99949979995141, 0.999499931628517 };
    constexpr double prototypeNyquistGain = 1.0002078173311695;

    // The start phase is calibrated for the 126-sample delay of the 48 kHz original.
    constexpr double startDelaySamples = 126.0;

    constexpr double smoothingSeconds = 0.0014777;
    constexpr double dryGain = 0.70715;
    constexpr double chainGain = 0.70713;

    using Complex = std::complex<double>;

    void quadraticRoots (const double (&p)[3], Complex& r1, Complex& r2) noexcept
    {
        const double a = p[0], b = p[1], c = p[2];
        const Complex root = std::sqrt (Complex (b * b - 4.0 * a * c, 0.0));
        r1 = (Complex (-b, 0.0) + root) / (2.0 * a);
        r2 = (Complex (-b, 0.0) - root) / (2.0 * a);
    }

    // z at 48 kHz -> s by the inverse bilinear transform -> z at the new rate.
    Complex remap (Complex r, double sampleRate) noexcept
    {
        const Complex s = 2.0 * prototypeRate * (r - 1.0) / (r + 1.0);
        return (2.0 * sampleRate + s) / (2.0 * sampleRate - s);
    }

    // Linear interpolation between table rows i and i + 1.
    double interpolate (const double (&table)[dplusTableSize], int i, double w) noexcept
    {
        return table[i] * (1.0 - w) + table[i + 1] * w;
    }

    // Limits to 0..top; NaN reads as 0 so it can never index the tables.
    double limitPosition (double x, double top) noexcept
    {
        return x > top ? top : (x >= 0.0 ? x : 0.0);
    }
}

double dplusRateIndexFromHz (double rateHz) noexcept
{
    const double* T = dplusRateTable;

    if (rateHz <= T[0])
        return 0.0;

    if (rateHz >= T[dplusTableSize - 1])
        return 99.0;

    // First i in 0..97 with rateHz <= T[i + 1], else 98. The table rises, so a
    // binary search over T[1..98] finds it.
    const int i = static_cast<int> (std::lower_bound (T + 1, T + dplusTableSize - 1, rateHz) - (T + 1));
    return i + std::log (rateHz / T[i]) / std::log (T[i + 1] / T[i]);
}

BiquadCoefficients dplusInputFilter (double sampleRate) noexcept
{
    Complex z1, z2, p1, p2;
    quadraticRoots (prototypeNumerator, z1, z2);
    quadraticRoots (prototypeDenominator, p1, p2);

    z1 = remap (z1, sampleRate);
    z2 = remap (z2, sampleRate);
    p1 = remap (p1, sampleRate);
    p2 = remap (p2, sampleRate);

    BiquadCoefficients c;
    c.b0 = 1.0;
    c.b1 = -(z1.real() + z2.real());
    c.b2 = (z1 * z2).real();
    c.a1 = -(p1.real() + p2.real());
    c.a2 = (p1 * p2).real();

    // Keep the prototype's gain at fs / 2.
    const double scale = prototypeNyquistGain / ((1.0 - c.b1 + c.b2) / (1.0 - c.a1 + c.a2));
    c.b0 *= scale;
    c.b1 *= scale;
    c.b2 *= scale;
    return c;
}

void DplusEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    inputFilter.coefficients = dplusInputFilter (sampleRate);
    smoothing = 1.0 - std::exp (-1.0 / (sampleRate * smoothingSeconds));
    knobKey = unset; // the phase increment depends on the rate
    reset();
}

void DplusEngine::reset() noexcept
{
    inputFilter.clear();

    for (auto* path : { &pathA, &pathB })
    {
        path->previousInput = 0.0;
        path->previousSum = 0.0;

        for (auto& stage : path->stages)
            stage.clear();
    }

    started = false;
}

void DplusEngine::updateKnob (double knob) noexcept
{
    knobKey = knob;
    const double q = limitPosition (knob, 99.0);
    tableIndex = std::min (static_cast<int> (q), 98);
    tableWeight = q - tableIndex;

    const int i = tableIndex;
    const double w = tableWeight;
    rate = std::exp (std::log (dplusRateTable[i]) * (1.0 - w) + std::log (dplusRateTable[i + 1]) * w);
    phaseIncrement = rate / sampleRate;
    amplitude = interpolate (dplusAmpTable, i, w);
    offset = interpolate (dplusOffsetTable, i, w);
}

void DplusEngine::updateScaled (double depthValue) noexcept
{
    depthKey = depthValue;
    scaledAmplitude = amplitude * depthValue / 50.0;
    scaledOffset = depthValue * offset / 50.0;
}

void DplusEngine::updateColor (double colorValue) noexcept
{
    colorKey = colorValue;
    const double e = limitPosition (colorValue, 99.0);
    const int j = std::min (static_cast<int> (e), 98);
    feedback = interpolate (dplusFeedbackTable, j, e - j);
}

void DplusEngine::startOscillator() noexcept
{
    // Start near the top of the sine, placed so the sweep lines up with the
    // calibration measured through the original's delay.
    const double correction = interpolate (dplusPhaseTable, tableIndex, tableWeight);
    const double start = offset / (2.0 * kPi * amplitude) + (0.25 - startDelaySamples * rate / prototypeRate) + correction;
    phase = start - std::floor (start);
}

DplusEngine::SweepRecord DplusEngine::advanceSweep (double knob, double depthValue) noexcept
{
    if (knob != knobKey)
    {
        updateKnob (knob);
        updateScaled (depthValue);
    }
    else if (depthValue != depthKey)
    {
        updateScaled (depthValue);
    }

    SweepRecord record;
    record.starts = ! started;

    if (! started)
    {
        startOscillator();
        started = true;
    }

    record.phase = phase;
    record.scaledAmplitude = scaledAmplitude;
    record.scaledOffset = scaledOffset;

    phase += phaseIncrement;

    if (phase >= 1.0)
        phase -= 1.0;

    return record;
}

void DplusEngine::tuneStretch (const SweepRecord* records, int count, const ControlMath& math,
                               double* modulations) noexcept
{
    double sines[maxStretchLength] = {};

    for (int k = 0; k < count; ++k)
        sines[k] = 2.0 * kPi * records[k].phase;

    math.sinDouble (sines, sines, count);

    for (int k = 0; k < count; ++k)
    {
        const double target = records[k].scaledAmplitude * sines[k] + records[k].scaledOffset;

        if (records[k].starts)
            modulation = target; // no glide from a stale coefficient

        modulation = modulation + (target - modulation) * smoothing;
        modulations[k] = modulation;
    }
}

float DplusEngine::process (float ownInput, float otherInput, double knob, double depthValue, double colorValue) noexcept
{
    if (knob != knobKey)
    {
        updateKnob (knob);
        updateScaled (depthValue);
    }
    else if (depthValue != depthKey)
    {
        updateScaled (depthValue);
    }

    double target;

    if (started)
    {
        target = scaledAmplitude * std::sin (2.0 * kPi * phase) + scaledOffset;
    }
    else
    {
        startOscillator();
        target = scaledAmplitude * std::sin (2.0 * kPi * phase) + scaledOffset;
        started = true;
        modulation = target; // no glide from a stale coefficient
    }

    modulation = modulation + (target - modulation) * smoothing;
    const float out = filter (ownInput, otherInput, modulation, colorValue);

    phase += phaseIncrement;

    if (phase >= 1.0)
        phase -= 1.0;

    return out;
}

float DplusEngine::filter (float ownInput, float otherInput, double u, double colorValue) noexcept
{
    if (colorValue != colorKey)
        updateColor (colorValue);

    // Both feedback terms come from the previous sample's sums.
    const double feedbackA = pathB.previousSum * feedback;
    const double feedbackB = -feedback * pathA.previousSum;

    // The paths do not read each other within a sample, so they run side by
    // side, stage by stage, which lets the two dependency chains overlap.
    const double xA = pathA.previousInput;
    const double xB = pathB.previousInput;
    pathA.previousInput = ownInput;
    pathB.previousInput = otherInput;

    const double filteredA = inputFilter.process (xA, 0);
    const double filteredB = inputFilter.process (xB, 1);
    double zA = filteredA + feedbackA;
    double zB = filteredB + feedbackB;

    for (int k = 0; k < numStages; ++k)
    {
        zA = pathA.stages[k].process (zA, u);
        zB = pathB.stages[k].process (zB, u);
    }

    pathA.previousSum = filteredA + zA;
    pathB.previousSum = filteredB + zB;

    return static_cast<float> (filteredA * dryGain + zA * chainGain);
}

StereoSample renderDplusPair (DplusEngine& left, DplusEngine& right,
                              float dryLeft, float dryRight,
                              float depth, float color, double dplusRateIndex) noexcept
{
    const double depthValue = static_cast<double> (depth) * 99.0;
    const double colorValue = static_cast<double> (color) * 85.0;

    StereoSample out;
    out.left = left.process (dryLeft, dryRight, dplusRateIndex, depthValue, colorValue);
    out.right = right.process (dryRight, dryLeft, dplusRateIndex, depthValue, colorValue);
    return out;
}

} // namespace lumeto

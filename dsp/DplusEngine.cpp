/*
 * Models a stereo phaser in which one engine filters two cross-coupled paths, one fed by its own
 * channel and one by the opposite channel. Control runs first: knob and depth become a phase,
 * amplitude and offset per sample, a sine turns these into a target coefficient, and a one-pole
 * glide smooths it. The audio then passes a shared input filter design and a chain of all-pass
 * stages, with feedback taken from the previous sample's sums. Table lookups are cached by their
 * last knob, depth and color. An engine must be prepared before use, and sweep and filter steps
 * must run in sample order.
 */
#include "dsp/DplusEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 // Selects the two-lane branch of filterEngines. Both branches must keep the same arithmetic in
 // the same order, so a change to one belongs in the other too.
 #define LUMETO_DPLUS_LANES 1
#else
 #define LUMETO_DPLUS_LANES 0
#endif

namespace lumeto
{

namespace
{
    // The input filter as designed at 48 kHz, highest power of z first.
    constexpr double prototypeRate = 48000.0;
    constexpr double prototypeNumerator[3] = { 0.999835147135672, -1.999915368951555, 1.000080276944265 };
    constexpr double prototypeDenominator[3] = { 1.0, -1.99949979995141, 0.999499931628517 };
    // The prototype's gain at z = -1, where the middle terms change sign: 3.9998308 / 3.9989997 =
    // 1.0002078. It must be worked out again if the coefficients above change.
    constexpr double prototypeNyquistGain = 1.0002078173311695;

    // The start phase is calibrated for the 126-sample delay of the 48 kHz original.
    constexpr double startDelaySamples = 126.0;

    constexpr double smoothingSeconds = 0.0014777;
    // The two gains nearly match, so where the chain inverts the signal the sum almost cancels
    // (0.00002 remains), and where it is in phase the sum reaches 1.41428.
    constexpr double dryGain = 0.70715;
    constexpr double chainGain = 0.70713;

    using Complex = std::complex<double>;

    // Both prototype polynomials have a slightly negative discriminant, so the root is taken in
    // complex arithmetic; a real square root would give NaN. The results are conjugate pairs.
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
        // Points near z = 1 keep their analog frequency: a real root at 0.99975 gives s of about
        // -12, which becomes about 0.999875 at 96 kHz. At 48 kHz the mapping returns its input.
        const Complex s = 2.0 * prototypeRate * (r - 1.0) / (r + 1.0);
        return (2.0 * sampleRate + s) / (2.0 * sampleRate - s);
    }

    // Linear interpolation between table rows i and i + 1.
    double interpolate (const double (&table)[dplusTableSize], int i, double w) noexcept
    {
        // Reads row i + 1, so i may be at most the last row minus one; callers cap it at 98 and
        // let w reach 1 instead.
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

    // Catches zero and negative rates too, so the logarithm below never sees them.
    if (rateHz <= T[0])
        return 0.0;

    if (rateHz >= T[dplusTableSize - 1])
        return 99.0;

    // First i in 0..97 with rateHz <= T[i + 1], else 98. The table rises, so a
    // binary search over T[1..98] finds it.
    const int i = static_cast<int> (std::lower_bound (T + 1, T + dplusTableSize - 1, rateHz) - (T + 1));
    // The fraction is logarithmic, the inverse of updateKnob's interpolation: between rows of 1
    // and 4 Hz, a rate of 2 Hz lies at 0.5.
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
    // Expands (1 - z1/z)(1 - z2/z). The roots are conjugates, so the imaginary parts cancel and
    // taking the real part loses nothing.
    c.b1 = -(z1.real() + z2.real());
    c.b2 = (z1 * z2).real();
    c.a1 = -(p1.real() + p2.real());
    c.a2 = (p1 * p2).real();

    // Keep the prototype's gain at fs / 2.
    const double scale = prototypeNyquistGain / ((1.0 - c.b1 + c.b2) / (1.0 - c.a1 + c.a2));
    // Only the numerator is scaled, which leaves the poles where they are. The bilinear transform
    // keeps z = -1 fixed at any rate, so the gains can be compared there.
    c.b0 *= scale;
    c.b1 *= scale;
    c.b2 *= scale;
    return c;
}

void DplusEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    inputFilter.coefficients = dplusInputFilter (sampleRate);
    // One-pole step per sample for the glide's time constant: at 48 kHz the exponent is -1 /
    // 70.93, giving about 0.0140.
    smoothing = 1.0 - std::exp (-1.0 / (sampleRate * smoothingSeconds));
    // The other keys can stay: sweepStep rescales the depth values whenever it updates the knob,
    // and the feedback does not depend on the rate.
    knobKey = unset; // the phase increment depends on the rate
    reset();
}

void DplusEngine::reset() noexcept
{
    inputFilter.clear();

    for (int path = 0; path < 2; ++path)
    {
        previousInput[path] = 0.0;
        previousSum[path] = 0.0;

        for (int k = 0; k < numStages; ++k)
            stageInput[k][path] = stageOutput[k][path] = 0.0;
    }

    // Phase and modulation need no clearing, because the next sweep step recomputes the phase and
    // marks its record, which makes the glide jump to its target.
    started = false;
}

void DplusEngine::updateKnob (double knob) noexcept
{
    // The key holds the knob as passed, before limiting; otherwise an out-of-range knob would
    // never match and the logarithms would run on every sample.
    knobKey = knob;
    const double q = limitPosition (knob, 99.0);
    // Capping the row at 98 keeps row i + 1 inside the table: a knob of 99 gives row 98 with
    // weight 1, which is exactly the last row.
    tableIndex = std::min (static_cast<int> (q), 98);
    tableWeight = q - tableIndex;

    const int i = tableIndex;
    const double w = tableWeight;
    rate = std::exp (std::log (dplusRateTable[i]) * (1.0 - w) + std::log (dplusRateTable[i + 1]) * w);
    phaseIncrement = rate / sampleRate;
    amplitude = interpolate (dplusAmpTable, i, w);
    offset = interpolate (dplusOffsetTable, i, w);
}

// Relies on amplitude and offset being current, so it must follow updateKnob when the knob
// changes. A depth of 50 gives the table values unchanged, and 99 gives 1.98 times them.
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

// Needs updateKnob to have run for the current knob. It uses the unscaled offset and amplitude, so
// the start phase does not depend on depth.
void DplusEngine::startOscillator() noexcept
{
    // Start near the top of the sine, placed so the sweep lines up with the
    // calibration measured through the original's delay.
    const double correction = interpolate (dplusPhaseTable, tableIndex, tableWeight);
    // The delay is a fixed time, so it is divided by the prototype rate and not the current one:
    // at 1 Hz it takes 0.002625 of a cycle off the 0.25.
    const double start = offset / (2.0 * kPi * amplitude) + (0.25 - startDelaySamples * rate / prototypeRate) + correction;
    // Taking the floor also wraps negative values upward, so -0.1 becomes 0.9.
    phase = start - std::floor (start);
}

void DplusEngine::advanceSweep (double knob, double depthValue, SweepRecord& record) noexcept
{
    sweepStep (knob, depthValue, record, phase);
}

void DplusEngine::advanceSweepPair (DplusEngine& left, DplusEngine& right, double knob, const float* depths,
                                    int count, SweepRecord* leftRecords, SweepRecord* rightRecords) noexcept
{
    // The phases stay in registers for the run instead of going through memory
    // on every sample.
    double pLeft = left.phase;
    double pRight = right.phase;

    for (int k = 0; k < count; ++k)
    {
        const double depthValue = static_cast<double> (depths[k]) * 99.0;
        left.sweepStep (knob, depthValue, leftRecords[k], pLeft);
        right.sweepStep (knob, depthValue, rightRecords[k], pRight);
    }

    // A start inside the run is not lost, since sweepStep copies the new start phase into the
    // local variable that is written back here.
    left.phase = pLeft;
    right.phase = pRight;
}

// One sample of the sweep, on the engine's phase or on a copy the caller holds.
void DplusEngine::sweepStep (double knob, double depthValue, SweepRecord& record, double& p) noexcept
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

    // Taken before the flag changes, so only the first record after a reset is marked.
    record.starts = ! started;

    if (! started)
    {
        startOscillator();
        p = phase;
        started = true;
    }

    // The record takes the phase before it advances, so the first sample sounds at the start phase
    // itself.
    record.phase = p;
    record.scaledAmplitude = scaledAmplitude;
    record.scaledOffset = scaledOffset;

    // A single subtraction keeps the phase below 1 as long as the rate is below the sample rate.
    // The sine then gets angles within one turn, the range the vector forms need.
    p += phaseIncrement;

    if (p >= 1.0)
        p -= 1.0;
}

namespace
{
    // The sweep's target coefficient, given the sine of its phase.
    double targetFor (const DplusEngine::SweepRecord& sweep, double sine) noexcept
    {
        return sweep.scaledAmplitude * sine + sweep.scaledOffset;
    }

    // The same with the standard library's sine.
    double exactTargetFor (const DplusEngine::SweepRecord& sweep) noexcept
    {
        return targetFor (sweep, std::sin (2.0 * kPi * sweep.phase));
    }
} // namespace

// Changes no engine state, so it can run after the whole stretch has been recorded. The count must
// not exceed maxStretchLength, the size of the local buffer.
void DplusEngine::tuneStretch (const SweepRecord* records, int count, const ControlMath& math,
                               double* targets) const noexcept
{
    double sines[maxStretchLength] = {};

    for (int k = 0; k < count; ++k)
        sines[k] = 2.0 * kPi * records[k].phase;

    // Works in place: the array holds angles going in and sines coming out. The vector forms load
    // a batch before they store it, so this overlap is harmless.
    math.sinDouble (sines, sines, count);

    for (int k = 0; k < count; ++k)
        targets[k] = targetFor (records[k], sines[k]);
}

// Carries state from sample to sample, so it must be called once per sample and in order. With
// smoothing 0.014, a step from 0 to 1 gives 0.014, then about 0.0278.
double DplusEngine::glideModulation (double target, bool starts) noexcept
{
    if (starts)
        modulation = target; // no glide from a stale coefficient

    modulation = modulation + (target - modulation) * smoothing;
    return modulation;
}

float DplusEngine::process (float ownInput, float otherInput, double knob, double depthValue, double colorValue) noexcept
{
    SweepRecord sweep;
    advanceSweep (knob, depthValue, sweep);
    const double u = glideModulation (exactTargetFor (sweep), sweep.starts);

    DplusEngine* engine = this;
    float result = 0.0f;
    filterEngines<1> (&engine, &ownInput, &otherInput, &u, colorValue, &result);
    return result;
}

StereoSample DplusEngine::filterPair (DplusEngine& left, DplusEngine& right, float dryLeft, float dryRight,
                                      const SweepRecord& sweepLeft, const SweepRecord& sweepRight,
                                      double targetLeft, double targetRight, double colorValue) noexcept
{
    DplusEngine* const engines[2] = { &left, &right };
    const float own[2] = { dryLeft, dryRight };
    // The inputs are swapped for path B, so each engine hears the opposite channel there.
    const float other[2] = { dryRight, dryLeft };
    const double modulations[2] = { left.glideModulation (targetLeft, sweepLeft.starts),
                                    right.glideModulation (targetRight, sweepRight.starts) };
    float results[2];
    filterEngines<2> (engines, own, other, modulations, colorValue, results);
    return { results[0], results[1] };
}

template <int numEngines>
void DplusEngine::filterEngines (DplusEngine* const* engines, const float* ownInputs, const float* otherInputs,
                                 const double* modulations, double colorValue, float* results) noexcept
{
#if LUMETO_DPLUS_LANES
    // In each engine path A is lane 0 and path B lane 1: the input filter's and
    // each stage's step on both lanes at once, the same operations in the same
    // order as one path alone.
    __m128d filtered[numEngines], z[numEngines], a[numEngines];

    for (int e = 0; e < numEngines; ++e)
    {
        DplusEngine& engine = *engines[e];

        if (colorValue != engine.colorKey)
            engine.updateColor (colorValue);

        // Both feedback terms come from the previous sample's sums.
        const double feedbackA = engine.previousSum[1] * engine.feedback;
        // The coupling is crossed and has opposite signs: with feedback 0.5 and previous sums A =
        // 0.2 and B = 0.4, path A receives 0.2 and path B -0.1.
        const double feedbackB = -engine.feedback * engine.previousSum[0];

        // The aligned load needs this array on a 16-byte boundary, as do the stage and sum arrays
        // below. It reads the previous sample's inputs before they are replaced, which delays the
        // signal by one sample.
        const __m128d x = _mm_load_pd (engine.previousInput);
        engine.previousInput[0] = ownInputs[e];
        engine.previousInput[1] = otherInputs[e];

        Biquad& input = engine.inputFilter;
        const auto& c = input.coefficients;
        filtered[e] = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (c.b0), x), _mm_loadu_pd (input.s1));
        // The first state takes in the old second state, so it has to be stored before the second
        // one is overwritten.
        _mm_storeu_pd (input.s1, _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_set1_pd (c.b1), x),
                                                         _mm_mul_pd (_mm_set1_pd (c.a1), filtered[e])),
                                             _mm_loadu_pd (input.s2)));
        _mm_storeu_pd (input.s2, _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (c.b2), x),
                                             _mm_mul_pd (_mm_set1_pd (c.a2), filtered[e])));

        // Feedback joins after the input filter, and filtered stays free of it for the dry part of
        // the output.
        z[e] = _mm_add_pd (filtered[e], _mm_setr_pd (feedbackA, feedbackB));
        a[e] = _mm_set1_pd (modulations[e]);
    }

    // With the engines in the inner loop, their independent steps can overlap while each one waits
    // for its own previous stage.
    for (int k = 0; k < numStages; ++k)
    {
        for (int e = 0; e < numEngines; ++e)
        {
            DplusEngine& engine = *engines[e];
            // First-order all-pass, y = a * z + previous input - a * previous output: the gain is
            // 1 at any frequency, +1 at DC and -1 at half the sample rate, and only the phase
            // moves with a.
            const __m128d y = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (a[e], z[e]), _mm_load_pd (engine.stageInput[k])),
                                          _mm_mul_pd (a[e], _mm_load_pd (engine.stageOutput[k])));
            _mm_store_pd (engine.stageInput[k], z[e]);
            _mm_store_pd (engine.stageOutput[k], y);
            z[e] = y;
        }
    }

    for (int e = 0; e < numEngines; ++e)
    {
        _mm_store_pd (engines[e]->previousSum, _mm_add_pd (filtered[e], z[e]));
        // Only path A, the low lane, is heard; path B reaches the output solely through the
        // feedback.
        results[e] = static_cast<float> (_mm_cvtsd_f64 (filtered[e]) * dryGain + _mm_cvtsd_f64 (z[e]) * chainGain);
    }
#else
    // The engines share no state, so finishing one before starting the next gives the same result
    // as interleaving them.
    for (int e = 0; e < numEngines; ++e)
    {
        DplusEngine& engine = *engines[e];
        const double u = modulations[e];

        if (colorValue != engine.colorKey)
            engine.updateColor (colorValue);

        const double feedbackA = engine.previousSum[1] * engine.feedback;
        const double feedbackB = -engine.feedback * engine.previousSum[0];
        const double xA = engine.previousInput[0];
        const double xB = engine.previousInput[1];
        engine.previousInput[0] = ownInputs[e];
        engine.previousInput[1] = otherInputs[e];

        const double filtered[2] = { engine.inputFilter.process (xA, 0), engine.inputFilter.process (xB, 1) };
        double z[2] = { filtered[0] + feedbackA, filtered[1] + feedbackB };

        for (int k = 0; k < numStages; ++k)
        {
            for (int path = 0; path < 2; ++path)
            {
                const double y = u * z[path] + engine.stageInput[k][path] - u * engine.stageOutput[k][path];
                engine.stageInput[k][path] = z[path];
                engine.stageOutput[k][path] = y;
                z[path] = y;
            }
        }

        for (int path = 0; path < 2; ++path)
            engine.previousSum[path] = filtered[path] + z[path];

        results[e] = static_cast<float> (filtered[0] * dryGain + z[0] * chainGain);
    }
#endif
}

StereoSample renderDplusPair (DplusEngine& left, DplusEngine& right,
                              float dryLeft, float dryRight,
                              float depth, float color, double dplusRateIndex) noexcept
{
    // Full depth becomes 99, the same scale advanceSweepPair uses, while full color stops at 85
    // and so never reaches the feedback table's last rows.
    const double depthValue = static_cast<double> (depth) * 99.0;
    const double colorValue = static_cast<double> (color) * 85.0;

    // The same steps as each engine's process(), the two engines side by side.
    DplusEngine::SweepRecord sweepLeft, sweepRight;
    left.advanceSweep (dplusRateIndex, depthValue, sweepLeft);
    right.advanceSweep (dplusRateIndex, depthValue, sweepRight);
    return DplusEngine::filterPair (left, right, dryLeft, dryRight, sweepLeft, sweepRight, exactTargetFor (sweepLeft),
                                    exactTargetFor (sweepRight), colorValue);
}

} // namespace lumeto

/*
 * Holds the engine to fixed reference numbers, to properties such as continuity and limits, and to
 * a second signal path built from the same filters. Tests of the curve use an engine as
 * constructed; the others prepare it for a sample rate, step it sample by sample and then read the
 * phase, control or coefficient it has reached. Some drive a left and right engine through
 * renderBiphaPair with depth and color from 0 to 1, while others call process directly and pass
 * the scaled amounts themselves. Each test builds its own engines, so no state passes between
 * them.
 */
#include "dsp/BiphaEngine.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace lumeto;
using namespace lumeto::test;

namespace
{

// Amplitude of a sine of the given frequency after it has passed `step`, measured
// by correlation over a whole number of cycles once the filter has settled.
double measureGain (const std::function<double (double)>& step, double frequency, double sampleRate)
{
    const double w = 2.0 * kPi * frequency / sampleRate;
    // One second lets the start-up transient die away. The measuring loop carries on from the same
    // n, so the sine has no jump that would start a new transient.
    const int settle = (int) sampleRate;
    // At least 50 cycles, and about a second or more: 21.85 Hz at 48 kHz gives 50 cycles in 109818
    // samples. The length is rounded to whole samples, and the long run keeps the error from that
    // fraction small.
    const double cycles = std::max (50.0, std::ceil (frequency));
    const int length = (int) std::lround (cycles * sampleRate / frequency);

    for (int n = 0; n < settle; ++n)
        step (std::sin (w * n));

    double sinSum = 0.0, cosSum = 0.0;

    for (int n = settle; n < settle + length; ++n)
    {
        const double y = step (std::sin (w * n));
        sinSum += y * std::sin (w * n);
        cosSum += y * std::cos (w * n);
    }

    // For an output A sin(wn + p) the sums come to about A cos(p) and A sin(p) times length / 2.
    // Their hypotenuse times 2 / length is therefore A, whatever phase shift the filter adds, and
    // with an input of amplitude 1 that is the gain.
    return 2.0 * std::hypot (sinSum, cosSum) / length;
}

} // namespace

//==============================================================================
// Knob-to-rate curve and its inverse

TEST (BiphaKnob, CurveHitsItsCalibrationPoints)
{
    struct Case { double knob; double hz; };
    const Case cases[] = {
        { 1.0, 0.010877682133721032 },
        { 4.0, 0.8043215819775702 },
        { 7.0, 6.358610175151119 },
        { 10.0, 21.43447951328317 },
    };

    // The tolerance is relative, so the slow end near 0.01 Hz is held as tightly as the fast end
    // near 21 Hz.
    for (const auto& c : cases)
        EXPECT_NEAR (biphaKnobToHz (c.knob), c.hz, c.hz * 1e-14) << "knob " << c.knob;
}

// The lower knob is the nearest double under 4, so a difference between the two results is a step
// in the curve and not its slope. A step would make the rate jump as the knob is turned through 4.
TEST (BiphaKnob, BothBranchesMeetAtKnobFour)
{
    const double below = biphaKnobToHz (std::nextafter (4.0, 0.0));
    const double at = biphaKnobToHz (4.0);

    EXPECT_NEAR (below, 0.8043215819775702, 1e-12);
    EXPECT_NEAR (below, at, 1e-12);
}

// The 9000 steps of 0.001 cover knob 1 to 10. The rise must be strict, because a flat or falling
// stretch would leave a rate with more than one knob position and the inverse without a single
// answer.
TEST (BiphaKnob, CurveRisesThroughout)
{
    double previous = biphaKnobToHz (1.0);

    for (int i = 1; i <= 9000; ++i)
    {
        // Worked out from i each time, so rounding does not build up over the steps.
        const double knob = 1.0 + i * 0.001;
        const double hz = biphaKnobToHz (knob);
        ASSERT_GT (hz, previous) << "knob " << knob;
        previous = hz;
    }
}

TEST (BiphaKnob, KnobFromRateGivesTheRateBack)
{
    struct Case { double rateHz; double sampleRate; };
    const Case cases[] = {
        { 0.02, 48000.0 }, { 0.4, 44100.0 }, { 0.8043215819775702, 48000.0 },
        { 2.0, 48000.0 },  { 5.0, 96000.0 }, { 12.5, 88200.0 },
        { 20.0, 192000.0 }, { 19.9, 48000.0 },
    };

    for (const auto& c : cases)
    {
        const double knob = biphaKnobFromRate (c.rateHz, c.sampleRate);
        // The curve gives its rates for 48 kHz, so the request is scaled before it is compared: 5
        // Hz at 96 kHz needs the knob position that gives 2.5 Hz.
        const double expected = c.rateHz * 48000.0 / c.sampleRate;

        // Strictly inside the range, so a knob that was merely limited to an end cannot pass for
        // an inverse.
        EXPECT_GT (knob, 1.0) << c.rateHz << " Hz at " << c.sampleRate;
        EXPECT_LT (knob, 10.0) << c.rateHz << " Hz at " << c.sampleRate;
        EXPECT_NEAR (biphaKnobToHz (knob), expected, expected * 1e-9) << c.rateHz << " Hz at " << c.sampleRate;
    }
}

// The limit applies after scaling to 48 kHz. 20 Hz at 44.1 kHz becomes 21.77 Hz, above the top of
// 21.43, and 0.02 Hz at 96 kHz becomes 0.01 Hz, below the bottom of 0.01088. The ends are compared
// exactly, since a limited knob is the bound itself.
TEST (BiphaKnob, KnobIsLimitedAtBothEnds)
{
    struct Case { const char* name; double rateHz; double sampleRate; double knob; };
    const Case cases[] = {
        { "zero rate", 0.0, 48000.0, 1.0 },
        { "below the bottom", 0.005, 48000.0, 1.0 },
        { "0.02 Hz at 96 kHz scales below the bottom", 0.02, 96000.0, 1.0 },
        { "above the top", 25.0, 48000.0, 10.0 },
        { "20 Hz at 44.1 kHz scales past the top", 20.0, 44100.0, 10.0 },
        { "a fast sync rate at 96 kHz", 45.0, 96000.0, 10.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (biphaKnobFromRate (c.rateHz, c.sampleRate), c.knob) << c.name;
}

// The oscillator's measured speed, in cycles per second of real time, for a knob.
static double measureSweepRate (double knob, double sampleRate)
{
    BiphaEngine engine;
    engine.prepare (sampleRate);
    // The first sample starts the oscillator and moves the phase off 0 by more than one step, so
    // it is taken before the count begins.
    engine.process (0.0f, knob, 10.0, 0.0);

    const double start = engine.getPhase();
    const int length = (int) (sampleRate * 3.0);
    double unwrapped = 0.0;
    double previous = start;

    for (int n = 0; n < length; ++n)
    {
        engine.process (0.0f, knob, 10.0, 0.0);
        const double p = engine.getPhase();
        // When the phase wraps, the missing cycle is added back: from 0.9999 to 0.0002 counts as
        // 0.0003. This holds as long as the phase moves less than a whole cycle per sample.
        unwrapped += p >= previous ? p - previous : p + 1.0 - previous;
        previous = p;
    }

    return unwrapped / length * sampleRate;
}

// Runs the inverse curve and the oscillator together, so a scaling by sample rate that is left out
// or done twice in either one shows up. The last case expects about 19.69 Hz, less than the 20 Hz
// asked for.
TEST (BiphaKnob, SweepRunsAtTheRequestedRateAtAnySampleRate)
{
    struct Case { double rateHz; double sampleRate; double expectedHz; };
    const Case cases[] = {
        { 0.5, 48000.0, 0.5 },
        { 2.0, 44100.0, 2.0 },
        { 5.0, 96000.0, 5.0 },
        { 12.0, 192000.0, 12.0 },
        // 20 Hz at 44.1 kHz is past the knob's top: knob 10 runs 21.434... Hz at 48 kHz.
        { 20.0, 44100.0, 21.43447951328317 * 44100.0 / 48000.0 },
    };

    for (const auto& c : cases)
    {
        const double knob = biphaKnobFromRate (c.rateHz, c.sampleRate);
        EXPECT_NEAR (measureSweepRate (knob, c.sampleRate), c.expectedHz, c.expectedHz * 1e-8)
            << c.rateHz << " Hz at " << c.sampleRate;
    }
}

TEST (BiphaKnob, KnobTenRunsAtTheTopRate)
{
    // The curve test above checks the number; this one checks that the running oscillator reaches
    // it.
    EXPECT_NEAR (measureSweepRate (10.0, 48000.0), 21.43447951328317, 1e-7);
}

//==============================================================================
// Control-to-coefficient curve

TEST (BiphaCurve, SplinePassesThroughEveryMeasuredPoint)
{
    // No prepare is needed: the curve does not depend on the sample rate and is ready once the
    // engine is constructed.
    const BiphaEngine engine;

    for (int k = 0; k < BiphaEngine::numPoints; ++k)
        EXPECT_NEAR (engine.coefficientForControl (0.01 * k), biphaCurve[k], 1e-12) << "point " << k;
}

TEST (BiphaCurve, SecondDerivativesSolveTheNaturalSplineSystem)
{
    const BiphaEngine engine;

    // A natural spline has zero second derivative at both ends; these two values close the system
    // of rows checked below.
    EXPECT_EQ (engine.getCurvature (0), 0.0);
    EXPECT_EQ (engine.getCurvature (100), 0.0);

    for (int k = 1; k < 100; ++k)
    {
        const double lhs = engine.getCurvature (k - 1) + 4.0 * engine.getCurvature (k) + engine.getCurvature (k + 1);
        // The points are 0.01 apart, and 0.0001 is that spacing squared.
        const double rhs = 6.0 * (biphaCurve[k + 1] - 2.0 * biphaCurve[k] + biphaCurve[k - 1]) / 0.0001;
        // Dividing by 0.0001 can make the right side large, so the tolerance grows with it above 1
        // and stays absolute below.
        EXPECT_NEAR (lhs, rhs, 1e-10 * std::max (1.0, std::abs (rhs))) << "row " << k;
    }
}

TEST (BiphaCurve, SplineSlopeHasNoKinkAtThePoints)
{
    // A wrong curvature shows as a corner in the sweep: the slope just left and
    // just right of a measured point would differ.
    const BiphaEngine engine;
    // A ten-thousandth of the point spacing. Even on a smooth curve the two one-sided slopes
    // differ by about h times the curvature, and the 1e-3 tolerance leaves room for that.
    const double h = 1e-6;

    // The two end points are left out, because beyond them the curve is no longer the spline: the
    // tanh law takes over below 0 and a held value above 1.
    for (int k = 1; k < 100; ++k)
    {
        const double x = 0.01 * k;
        const double leftSlope = (engine.coefficientForControl (x) - engine.coefficientForControl (x - h)) / h;
        const double rightSlope = (engine.coefficientForControl (x + h) - engine.coefficientForControl (x)) / h;
        EXPECT_NEAR (leftSlope, rightSlope, 1e-3) << "point " << k;
    }
}

// At control 0 the law gives tanh(-4.16324 / 2), about -0.9694, and the spline must begin there. A
// gap would make the coefficient jump each time a deep sweep crosses 0.
TEST (BiphaCurve, TanhLawMeetsTheFirstPointAtZero)
{
    const BiphaEngine engine;
    const double justBelow = engine.coefficientForControl (-1e-12);
    const double atZero = engine.coefficientForControl (0.0);

    EXPECT_NEAR (atZero, biphaCurve[0], 1e-15);
    EXPECT_NEAR (justBelow, biphaCurve[0], 1e-10);
}

// Below -0.5 the control is held, so -0.8 and -100 both give about -0.99995 and the coefficient
// stops short of -1. The value for -0.06 is written out as a number, so that the law's result is
// also checked against something other than the lambda.
TEST (BiphaCurve, BelowZeroFollowsTheTanhLawAndIsHeldAtMinusHalf)
{
    const BiphaEngine engine;
    const auto tanhLaw = [] (double ctl) { return std::tanh ((ctl * 13.028123888875998 - 4.163240263967227) / 2.0); };

    struct Case { double control; double expected; };
    const Case cases[] = {
        { -0.001, tanhLaw (-0.001) },
        { -0.06, -0.9858617971382576 },
        { -0.3, tanhLaw (-0.3) },
        { -0.5, tanhLaw (-0.5) },
        { -0.8, tanhLaw (-0.5) },
        { -100.0, tanhLaw (-0.5) },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (engine.coefficientForControl (c.control), c.expected, 1e-14) << "control " << c.control;
}

TEST (BiphaCurve, AboveOneIsHeldAtTheLastPoint)
{
    const BiphaEngine engine;

    // Infinity is included because a table position worked out from it before limiting would lie
    // outside the curve.
    for (const double ctl : { 1.0, 1.2, 50.0, std::numeric_limits<double>::infinity() })
        EXPECT_NEAR (engine.coefficientForControl (ctl), biphaCurve[100], 1e-12) << "control " << ctl;
}

// A control that is not a number takes the tanh law at its floor, never the curve.
TEST (BiphaCurve, NotANumberIsHeldAtTheFloorOfTheTanhLaw)
{
    const BiphaEngine engine;
    EXPECT_EQ (engine.coefficientForControl (std::numeric_limits<double>::quiet_NaN()), engine.coefficientForControl (-0.5));
    // Shows that the law still changes just above its floor, so the equality before it really
    // picks out -0.5.
    EXPECT_NE (engine.coefficientForControl (-0.5), engine.coefficientForControl (-0.4));
}

// A stretch's coefficients are the coefficients of its controls one by one, bit
// for bit, wherever a control sits in the stretch: on the points, between them,
// at both ends of the curve, below 0 and past 1, in stretches of odd and even
// length. With vector math the exponential below 0 may differ in its last bits,
// so there only the curve's samples are compared.
TEST (BiphaCurve, AStretchIsTunedAsItsSamplesOneByOne)
{
    const BiphaEngine engine;
    std::vector<double> controls;

    for (int k = 0; k <= 100; ++k)
        controls.push_back (0.01 * k);

    // The step does not divide the 0.01 spacing, so the controls fall at ever different places
    // between points. The range runs from below the -0.5 floor to past the end of the curve.
    for (double ctl = -0.61; ctl < 1.3; ctl += 0.000731)
        controls.push_back (ctl);

    // Edge values: both zeros, the closest neighbours of 0 and 1, a midpoint between points, the
    // infinities and not-a-number.
    for (const double ctl : { 0.0, -0.0, 1.0, 0.9999999999999999, 0.005, -1e-300, 1e-300, 0.6549,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN() })
        controls.push_back (ctl);

    for (const auto kind : { ControlMathKind::exact, ControlMathKind::sse2, ControlMathKind::avx2 })
    {
        const ControlMath& math = controlMathFor (kind);

        // A different length puts the same control at another place among its neighbours, and
        // length 1 leaves it with none. The buffer below holds maxStretchLength values, so no
        // length listed here may exceed that.
        for (const int length : { maxStretchLength, 37, 1 })
        {
            for (size_t start = 0; start < controls.size(); start += (size_t) length)
            {
                // The last stretch is cut to what is left of the controls, which also gives other
                // lengths.
                const int count = (int) std::min ((size_t) length, controls.size() - start);
                double coefficients[maxStretchLength];
                engine.tuneStretch (controls.data() + start, count, math, coefficients);

                for (int k = 0; k < count; ++k)
                {
                    const double ctl = controls[start + (size_t) k];

                    // Negative zero passes this test and is compared under every kind.
                    // Not-a-number fails it, so it is compared with exact math alone.
                    if (kind == ControlMathKind::exact || ctl >= 0.0)
                    {
                        EXPECT_EQ (coefficients[k], engine.coefficientForControl (ctl))
                            << "control " << ctl << ", math " << (int) kind << ", stretches of " << length;
                    }
                }
            }
        }
    }
}

//==============================================================================
// Sweep

namespace
{

// The starting values lie far outside any control or coefficient of the sweep, so the first sample
// replaces all four.
struct SweepRange
{
    double minControl = 1e9, maxControl = -1e9;
    double minCoefficient = 1e9, maxCoefficient = -1e9;
};

// One full cycle of a slow sweep (knob 2, about 25 s), so the 14 ms smoothing
// barely rounds the triangle's corners.
SweepRange measureSweep (float depth)
{
    BiphaEngine left, right;
    left.prepare (48000.0);
    right.prepare (48000.0);

    const double knob = 2.0;
    // The sweep begins at its bottom, so one cycle takes in the top and the bottom again. The
    // extra 0.1 s lets the smoothed control, which lags behind the triangle, still arrive at its
    // lowest value.
    const int length = (int) (48000.0 / biphaKnobToHz (knob)) + 4800;
    SweepRange range;

    for (int n = 0; n < length; ++n)
    {
        renderBiphaPair (left, right, 0.0f, 0.0f, depth, 0.0f, knob);
        range.minControl = std::min (range.minControl, left.getControl());
        range.maxControl = std::max (range.maxControl, left.getControl());
        range.minCoefficient = std::min (range.minCoefficient, left.getCoefficient());
        range.maxCoefficient = std::max (range.maxCoefficient, left.getCoefficient());
    }

    return range;
}

} // namespace

// Up to depth 0.75 the top stays at 0.5 and the bottom drops in proportion: half of 0.75 gives
// 0.25. From there to depth 1 both ends move outwards, by up to 0.15 at the top and 0.06 at the
// bottom, so depth 0.875, halfway, gives 0.575 and -0.03.
TEST (BiphaSweep, DepthSetsTheControlRange)
{
    struct Case { float depth; double bottom; double top; };
    const Case cases[] = {
        { 0.0f, 0.5, 0.5 },
        { 0.375f, 0.25, 0.5 },
        { 0.75f, 0.0, 0.5 },
        { 0.875f, -0.03, 0.575 },
        { 1.0f, -0.06, 0.65 },
    };

    for (const auto& c : cases)
    {
        const SweepRange range = measureSweep (c.depth);
        // The 2e-3 allows for the corners that the smoothing rounds off.
        EXPECT_NEAR (range.minControl, c.bottom, 2e-3) << "depth " << c.depth;
        EXPECT_NEAR (range.maxControl, c.top, 2e-3) << "depth " << c.depth;
    }
}

TEST (BiphaSweep, DepthZeroHoldsTheCoefficientAtTheMiddlePoint)
{
    const SweepRange range = measureSweep (0.0f);

    // Control 0.5 falls on point 50. Holding both the lowest and the highest value to it shows
    // that the coefficient stays still through the whole cycle.
    EXPECT_NEAR (range.minCoefficient, biphaCurve[50], 1e-12);
    EXPECT_NEAR (range.maxCoefficient, biphaCurve[50], 1e-12);
    EXPECT_NEAR (biphaCurve[50], -0.6085629429, 1e-15);
}

TEST (BiphaSweep, FullDepthStartsAtTheBottomOnTheTanhLaw)
{
    // After a reset the oscillator starts near phase 0, the bottom of the sweep,
    // and the smoothed control starts at its target.
    BiphaEngine left, right;
    left.prepare (48000.0);
    right.prepare (48000.0);
    renderBiphaPair (left, right, 0.0f, 0.0f, 1.0f, 0.0f, 1.0);

    const double ctl = left.getControl();
    EXPECT_NEAR (ctl, -0.06, 1e-5);
    // Worked out from the control the engine reports, so it can be held to 1e-14. The fixed number
    // below is for exactly -0.06, which the first sample has already left slightly, and gets a
    // wider tolerance.
    EXPECT_NEAR (left.getCoefficient(), std::tanh ((ctl * 13.028123888875998 - 4.163240263967227) / 2.0), 1e-14);
    EXPECT_NEAR (left.getCoefficient(), -0.9858617971382576, 1e-5);
}

TEST (BiphaSweep, ControlFollowsAStepWithA14MsTimeConstant)
{
    struct Case { double sampleRate; };
    const Case cases[] = { { 44100.0 }, { 48000.0 }, { 96000.0 } };

    for (const auto& c : cases)
    {
        BiphaEngine left, right;
        left.prepare (c.sampleRate);
        right.prepare (c.sampleRate);

        // Knob 1 barely moves the oscillator away from the bottom, so the target
        // is 0.5 at depth 0 and about 0 at depth 0.75.
        renderBiphaPair (left, right, 0.0f, 0.0f, 0.0f, 0.0f, 1.0);
        // The step has to begin from a settled 0.5, or the decay measured below would have another
        // starting height.
        ASSERT_NEAR (left.getControl(), 0.5, 1e-12);

        // 672 samples at 48 kHz and 617 at 44.1 kHz: the same time, not the same count.
        const int tau = (int) std::lround (0.014 * c.sampleRate);

        for (int n = 0; n < tau; ++n)
            renderBiphaPair (left, right, 0.0f, 0.0f, 0.75f, 0.0f, 1.0);

        // After one time constant a fall from 0.5 towards 0 has 1/e of its height left, about
        // 0.184.
        EXPECT_NEAR (left.getControl(), 0.5 * std::exp (-1.0), 2e-3) << c.sampleRate;
    }
}

//==============================================================================
// Feedback and output level

namespace
{

// The signal path rebuilt from the primitives and the engine's designed filters,
// with a given feedback gain.
struct ReferencePath
{
    Biquad a, b, c;
    OnePoleLowpass lowPass;
    AllpassStage stages[6];
    // The all-pass chain's output from the sample before: the feedback loop is one sample long.
    double previous = 0.0;

    // The engine must already be prepared, since its filters are copied here and not followed
    // later. The biquads take only coefficients and start empty, while the one-pole is copied
    // whole and has to be cleared of any state.
    explicit ReferencePath (const BiphaEngine& engine)
    {
        a.coefficients = engine.getHighPass();
        b.coefficients = engine.getInputLowPass();
        c.coefficients = engine.getFeedbackLowPass();
        lowPass = engine.getChainLowPass();
        lowPass.clear();
    }

    // The input is high-passed, low-passed and halved into s. The chain gets s through the
    // first-order low-pass, plus the filtered feedback, and its output is added to s. The value
    // kept for the next sample is the chain's output alone, without s.
    float process (float x, double coefficient, double feedbackGain)
    {
        const double s = b.process (a.process (x)) * 0.5;
        double z = lowPass.process (s) + c.process (previous) * feedbackGain;

        for (auto& stage : stages)
            z = stage.process (z, coefficient);

        previous = z;
        return (float) (s + z);
    }
};

} // namespace

// The feedback gain is -0.09 times the color amount: 5 gives -0.45 and 10.78 gives -0.9702. At 0
// the feedback vanishes, and at the top the loop stays just under a gain of 1.
TEST (BiphaFeedback, ColorSetsTheFeedbackGain)
{
    struct Case { const char* name; double colorAmount; double feedbackGain; };
    const Case cases[] = {
        { "Color 0: feed-forward only", 0.0, 0.0 },
        { "Color 0.375", 5.0, -0.45 },
        { "Color 0.75", 10.0, -0.9 },
        { "Color 1", 10.78, -0.9702 },
    };

    const auto input = uniformNoise (48000, 0.5f, 3, NoiseScaling::afterDraw);

    for (const auto& c : cases)
    {
        BiphaEngine engine;
        engine.prepare (48000.0);
        // The direct process call bypasses renderBiphaPair, so the widening that belongs to full
        // depth is set by hand.
        engine.setSweepExtension (0.15, 0.06);
        ReferencePath reference (engine);
        ReferencePath wrongGain (engine);

        double worst = 0.0, wrongWorst = 0.0;

        for (const float x : input)
        {
            const float y = engine.process (x, 7.0, 10.0, c.colorAmount);
            // The engine has to process the sample first, because getCoefficient then returns the
            // value used for that sample. The reference thus shares the engine's sweep, and the
            // comparison is about the signal path and its gain.
            const float expected = reference.process (x, engine.getCoefficient(), c.feedbackGain);
            const float other = wrongGain.process (x, engine.getCoefficient(), c.feedbackGain + 0.01);
            worst = std::max (worst, (double) std::abs (y - expected));
            wrongWorst = std::max (wrongWorst, (double) std::abs (y - other));
        }

        EXPECT_LT (worst, 1e-5) << c.name;
        // The comparison is sharp enough to tell a gain 0.01 away.
        EXPECT_GT (wrongWorst, 1e-3) << c.name;
    }
}

// The trim is linear in dB from 0 at color 0.75 to -3 at color 1, so 0.875 gives -1.5. The color
// amount still grows over that stretch, from 10 to 10.78, and is passed to the plain engines so
// that the level is the only difference.
TEST (BiphaFeedback, ColorAboveThreeQuartersTrimsTheOutput)
{
    struct Case { float color; double colorAmount; double expectedDb; };
    const Case cases[] = {
        { 0.5f, 10.0 * 0.5 / 0.75, 0.0 },
        { 0.75f, 10.0, 0.0 },
        { 0.875f, 10.39, -1.5 },
        { 1.0f, 10.78, -3.0 },
    };

    const auto inLeft = uniformNoise (24000, 0.5f, 11, NoiseScaling::afterDraw);
    const auto inRight = uniformNoise (24000, 0.5f, 12, NoiseScaling::afterDraw);

    for (const auto& c : cases)
    {
        // The pair at depth 1 against two engines stepped directly with the same
        // amounts and extensions, untrimmed.
        BiphaEngine left, right, plainLeft, plainRight;

        for (auto* e : { &left, &right, &plainLeft, &plainRight })
            e->prepare (48000.0);

        plainLeft.setSweepExtension (0.15, 0.06);
        plainRight.setSweepExtension (0.15, 0.06);

        double trimmedEnergy = 0.0, plainEnergy = 0.0;

        for (size_t n = 0; n < inLeft.size(); ++n)
        {
            const StereoSample out = renderBiphaPair (left, right, inLeft[n], inRight[n], 1.0f, c.color, 5.0);
            const float pl = plainLeft.process (inLeft[n], 5.0, 10.0, c.colorAmount);
            const float pr = plainRight.process (inRight[n], 5.0, 10.0, c.colorAmount);
            trimmedEnergy += (double) out.left * out.left + (double) out.right * out.right;
            plainEnergy += (double) pl * pl + (double) pr * pr;
        }

        // A constant gain on both channels scales the summed energy by its square, so 10 log10 of
        // the ratio gives the trim in dB whatever the noise was. -3 dB is an energy ratio of about
        // 0.5.
        EXPECT_NEAR (10.0 * std::log10 (trimmedEnergy / plainEnergy), c.expectedDb, 0.01) << "color " << c.color;
    }
}

//==============================================================================
// Filters

namespace
{

enum class Filter { highPass, inputLowPass, feedbackLowPass, chainLowPass };

// Measures one of the engine's filters on its own. The coefficients go into a fresh biquad, so no
// signal has passed through it before the measurement, and the engine serves only to design them
// for the rate.
double filterGain (Filter which, double sampleRate, double frequency)
{
    BiphaEngine engine;
    engine.prepare (sampleRate);

    Biquad biquad;
    OnePoleLowpass onePole = engine.getChainLowPass();
    onePole.clear();

    switch (which)
    {
        case Filter::highPass: biquad.coefficients = engine.getHighPass(); break;
        case Filter::inputLowPass: biquad.coefficients = engine.getInputLowPass(); break;
        case Filter::feedbackLowPass: biquad.coefficients = engine.getFeedbackLowPass(); break;
        // Nothing to copy: the one-pole was taken above and is measured by the early return below.
        case Filter::chainLowPass: break;
    }

    // Captured by reference, because the filter has to keep its state from one sample to the next.
    if (which == Filter::chainLowPass)
        return measureGain ([&] (double x) { return onePole.process (x); }, frequency, sampleRate);

    return measureGain ([&] (double x) { return biquad.process (x); }, frequency, sampleRate);
}

} // namespace

TEST (BiphaFilters, CornersScaleWithTheSampleRate)
{
    // At its corner a second-order section passes Q (the sections here are all
    // near 0.65, about -3.7 dB) and the first-order low-pass 1 / sqrt 2.
    struct Case { const char* name; Filter filter; bool isHighPass; double cornerAt48k; double gainAtCorner; };
    const Case cases[] = {
        { "A high-pass", Filter::highPass, true, 21.854420780151553, 0.6534419837807751 },
        { "B low-pass", Filter::inputLowPass, false, 19591.833490783963, 0.6513335741016377 },
        { "C feedback low-pass", Filter::feedbackLowPass, false, 11972.520276359566, 0.65137047 },
        { "first-order low-pass", Filter::chainLowPass, false, 19591.833490783963, std::sqrt (0.5) },
    };

    for (const double sampleRate : { 48000.0, 96000.0 })
    {
        // At 96 kHz every corner doubles, the high-pass moving from 21.85 to 43.71 Hz. The highest
        // low-pass corner, about 39184 Hz, still lies below half the rate.
        const double scale = sampleRate / 48000.0;

        for (const auto& c : cases)
        {
            const std::string name = std::string (c.name) + " at " + std::to_string ((int) sampleRate);
            const double corner = c.cornerAt48k * scale;

            EXPECT_NEAR (filterGain (c.filter, sampleRate, corner), c.gainAtCorner, 2e-3) << name;

            // Well inside the pass band the level is flat.
            const double passBand = c.isHighPass ? corner * 16.0 : corner / 16.0;
            EXPECT_NEAR (toDb (filterGain (c.filter, sampleRate, passBand)), 0.0, 0.05) << name;

            // A 1 % shift of the corner would move the level at the old corner visibly.
            const double shifted = c.isHighPass ? corner * 0.99 : corner * 1.01;
            // The margin equals the tolerance of the corner check, so a corner 1 % off could not
            // have passed it.
            EXPECT_GT (std::abs (filterGain (c.filter, sampleRate, shifted) - c.gainAtCorner), 2e-3) << name;
        }
    }
}

TEST (BiphaFilters, HighPassRemovesDcAndLowPassesKeepIt)
{
    BiphaEngine engine;
    engine.prepare (48000.0);

    Biquad a, b, c;
    a.coefficients = engine.getHighPass();
    b.coefficients = engine.getInputLowPass();
    c.coefficients = engine.getFeedbackLowPass();
    double ya = 0.0, yb = 0.0, yc = 0.0;

    // A constant 1 for one second: after the transients have died away, each output is the
    // filter's gain at 0 Hz.
    for (int n = 0; n < 48000; ++n)
    {
        ya = a.process (1.0);
        yb = b.process (1.0);
        yc = c.process (1.0);
    }

    EXPECT_NEAR (ya, 0.0, 1e-9);
    EXPECT_NEAR (yb, 1.0, 1e-9);
    EXPECT_NEAR (yc, 1.0, 1e-9);
}

// A digital filter's coefficients depend on the corner divided by the sample rate. The corners
// scale with the rate, so that ratio is fixed and the designs differ by rounding alone.
TEST (BiphaFilters, CoefficientsAreTheSameAtEveryRate)
{
    BiphaEngine at48;
    at48.prepare (48000.0);

    for (const double sampleRate : { 44100.0, 96000.0, 192000.0 })
    {
        BiphaEngine other;
        other.prepare (sampleRate);

        const BiquadCoefficients* pairs[][2] = {
            { &at48.getHighPass(), &other.getHighPass() },
            { &at48.getInputLowPass(), &other.getInputLowPass() },
            { &at48.getFeedbackLowPass(), &other.getFeedbackLowPass() },
        };

        for (const auto& p : pairs)
        {
            EXPECT_NEAR (p[0]->b0, p[1]->b0, 1e-12) << sampleRate;
            EXPECT_NEAR (p[0]->b1, p[1]->b1, 1e-12) << sampleRate;
            EXPECT_NEAR (p[0]->b2, p[1]->b2, 1e-12) << sampleRate;
            EXPECT_NEAR (p[0]->a1, p[1]->a1, 1e-12) << sampleRate;
            EXPECT_NEAR (p[0]->a2, p[1]->a2, 1e-12) << sampleRate;
        }

        EXPECT_NEAR (at48.getChainLowPass().b, other.getChainLowPass().b, 1e-12) << sampleRate;
        EXPECT_NEAR (at48.getChainLowPass().a1, other.getChainLowPass().a1, 1e-12) << sampleRate;
    }
}

//==============================================================================
// Oscillator start and phase requests

TEST (BiphaPhase, FirstSampleAfterResetStartsNearZero)
{
    BiphaEngine engine;
    engine.prepare (48000.0);
    const double f = biphaKnobToHz (4.0);

    EXPECT_FALSE (engine.isStarted());
    // The phase reads exactly 0 until a sample has been processed; the small start offset appears
    // with the first one.
    EXPECT_EQ (engine.getPhase(), 0.0);

    engine.process (0.0f, 4.0, 10.0, 0.0);

    // The phase read now has already taken the first sample's advance.
    const double firstPhase = engine.getPhase() - f / 48000.0;
    EXPECT_TRUE (engine.isStarted());
    EXPECT_NEAR (firstPhase, 0.000127, 1e-6);
    // This value is 7.57 steps of the oscillator, 7.57 * 0.80432 / 48000, so the offset is counted
    // in samples' worth of advance at the knob's rate.
    EXPECT_NEAR (firstPhase, 0.00012684821615771262, 1e-15);
}

TEST (BiphaPhase, RequestsBeforeTheFirstSampleAreRefused)
{
    BiphaEngine engine;
    engine.prepare (48000.0);

    // Ignored without an error: the engine has not started, so the phase stays 0.
    engine.setPhase (0.3);
    EXPECT_FALSE (engine.isStarted());
    EXPECT_EQ (engine.getPhase(), 0.0);

    engine.process (0.0f, 4.0, 10.0, 0.0);
    // 7.57 steps of start offset plus the first sample's own step. The refused 0.3 has left no
    // trace.
    EXPECT_NEAR (engine.getPhase(), 8.57 * biphaKnobToHz (4.0) / 48000.0, 1e-12);

    engine.setPhase (0.3);
    EXPECT_EQ (engine.getPhase(), 0.3);

    // A reset puts it back to not started.
    engine.reset();
    EXPECT_FALSE (engine.isStarted());
    engine.setPhase (0.6);
    // The accepted 0.3 is gone after the reset, and the new request is refused as it was on a
    // fresh engine.
    EXPECT_EQ (engine.getPhase(), 0.0);
}

TEST (BiphaPhase, BothChannelsStartAlikeAndTheRightOneCanThenBeOffset)
{
    BiphaEngine left, right;
    left.prepare (48000.0);
    right.prepare (48000.0);

    renderBiphaPair (left, right, 0.1f, 0.1f, 1.0f, 0.5f, 2.0);
    // Exact equality: both engines get the same input and settings, so they do the same
    // arithmetic.
    EXPECT_EQ (left.getPhase(), right.getPhase());
    EXPECT_EQ (left.getCoefficient(), right.getCoefficient());

    // Possible only now that the first sample has started the right engine. The left phase is
    // still close to 0, so the sum stays below 1 and needs no wrapping.
    right.setPhase (left.getPhase() + 0.5);

    // 0.1 s: long against the control smoothing, short against the 25 s cycle.
    for (int n = 0; n < 4800; ++n)
        renderBiphaPair (left, right, 0.1f, 0.1f, 1.0f, 0.5f, 2.0);

    // Half a cycle apart the triangle sits at the other end of its sweep.
    EXPECT_NEAR (right.getPhase() - left.getPhase(), 0.5, 1e-12);
    EXPECT_NEAR (left.getControl(), -0.06, 0.01);
    EXPECT_NEAR (right.getControl(), 0.65, 0.01);
    // The opposite ends of the control must also reach the coefficient, where the all-passes use
    // it.
    EXPECT_GT (right.getCoefficient() - left.getCoefficient(), 0.5);
}

//==============================================================================
// Extreme input

TEST (BiphaLimits, FullFeedbackStaysBoundedForExtremeInput)
{
    struct Case { float amplitude; };
    const Case cases[] = { { 1.0f }, { 1e3f }, { 1e6f }, { 1e12f }, { 1e30f } };

    for (const auto& c : cases)
    {
        BiphaEngine left, right;
        left.prepare (48000.0);
        right.prepare (48000.0);

        // Noise, then a full-scale square wave near where the feedback peaks.
        auto input = uniformNoise (48000, c.amplitude, 5, NoiseScaling::afterDraw);

        // The sign changes every 24 samples, which makes a cycle of 48 samples, or 1000 Hz.
        for (int n = 0; n < 48000; ++n)
            input.push_back ((n / 24) % 2 == 0 ? c.amplitude : -c.amplitude);

        float peak = 0.0f;

        for (const float x : input)
        {
            const StereoSample out = renderBiphaPair (left, right, x, -x, 1.0f, 1.0f, 9.0);
            // Checked before the peak is updated, because a not-a-number compares false and
            // std::max would pass over it.
            ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right)) << "amplitude " << c.amplitude;
            peak = std::max ({ peak, std::abs (out.left), std::abs (out.right) });
        }

        // With the controls fixed the path is linear, so the peak grows with the input and one
        // limit serves every amplitude. Even 20 times 1e30 fits well within a float.
        EXPECT_LT (peak / c.amplitude, 20.0f) << "amplitude " << c.amplitude;
    }
}

TEST (BiphaLimits, NonFiniteInputDoesNotCrashAndResetRecovers)
{
    BiphaEngine left, right;
    left.prepare (48000.0);
    right.prepare (48000.0);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const StereoSample bad = renderBiphaPair (left, right, nan, inf, 1.0f, 1.0f, 4.0);
    // The bad value must show in the output of each channel, since that is where a caller can see
    // it and decide to reset.
    EXPECT_FALSE (std::isfinite (bad.left));
    EXPECT_FALSE (std::isfinite (bad.right));

    // The renderer resets the model after a non-finite sample.
    left.reset();
    // Each engine keeps its own filter and feedback state, so both need the reset. A not-a-number
    // left in either feedback loop would go round in it for good.
    right.reset();
    float peak = 0.0f;

    for (int n = 0; n < 4800; ++n)
    {
        const StereoSample out = renderBiphaPair (left, right, 0.5f, -0.5f, 1.0f, 1.0f, 4.0);
        ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right));
        peak = std::max (peak, std::abs (out.left));
    }

    // The limit is loose on purpose: it asks that full feedback from a cleared state stays
    // moderate for an input of 0.5, not for an exact level.
    EXPECT_LT (peak, 10.0f);
}

/*
 * Drives a stereo pair of swept all-pass engines and checks their sweep, oscillator phase,
 * notches, level, saturation, stability and channel separation. The helpers at the top render
 * signals and reduce them to one measurement, and tables of named cases feed the parameterised
 * tests that compare it with expected numbers. Some tests step one engine through process, which
 * takes width in octaves and feedback directly; others use renderMf12Pair, which takes depth and
 * color and must arrive at the same result. An engine is prepared first and given a phase
 * afterwards, because preparing starts the sweep again from zero.
 */
#include "dsp/Mf12Engine.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using lumeto::Mf12Engine;
using lumeto::renderMf12Pair;
using lumeto::test::uniformNoise;

namespace
{

// Every table row carries a name: it names the test instance and is what a
// failure prints for the row.
template <typename Case>
std::string caseName (const testing::TestParamInfo<Case>& info)
{
    // googletest puts this string into the test's full name, so the names must be unique in their
    // table and made of letters, digits and underscores.
    return info.param.name;
}

// The defaulted second parameter drops this overload for types without a name member, so it can't
// compete for other types. googletest finds it because the case structs live in the same
// namespace; without it a failing row would print as raw bytes.
template <typename Case, typename = decltype (std::declval<const Case&>().name)>
std::ostream& operator<< (std::ostream& os, const Case& c)
{
    return os << c.name;
}

// Lowest and highest corner over a little more than one full sweep.
struct CornerRange
{
    // Starting from infinity and zero lets the first corner read replace both ends.
    double low = std::numeric_limits<double>::infinity();
    double high = 0.0;
};

CornerRange sweepCornerRange (double sampleRate, float depth, double rateHz)
{
    Mf12Engine left, right;
    left.prepare (sampleRate);
    right.prepare (sampleRate);

    CornerRange range;
    // A tenth of a cycle beyond the full one makes sure that both turning points are passed. At
    // 44.1 kHz and 1 Hz that is about 48510 samples. The rate must be above zero, since it
    // divides.
    const int samples = (int) std::ceil (1.1 * sampleRate / rateHz);
    for (int n = 0; n < samples; ++n)
    {
        // The input is silence because the corner follows the oscillator and the depth, not the
        // signal. Both engines get the same settings, so reading the left one is enough.
        renderMf12Pair (left, right, 0.0f, 0.0f, depth, 0.0f, rateHz);
        range.low = std::min (range.low, left.getCornerHz());
        range.high = std::max (range.high, left.getCornerHz());
    }
    return range;
}

// Impulse response of an engine whose sweep is held still (rate 0) at a chosen
// phase, with no feedback. After the impulse the saturator sees exact zeros, so
// the response is that of a linear filter.
std::vector<double> heldImpulseResponse (double sampleRate, double phase, double width)
{
    // The phase is set after prepare, which would otherwise put it back to zero.
    Mf12Engine engine;
    engine.prepare (sampleRate);
    engine.setPhase (phase);

    std::vector<double> response;
    int quiet = 0;
    // Stops after 4000 quiet samples in a row rather than at the first one, since a ringing
    // response can cross zero long before it has died. The cap of 2^18 samples ends the loop if it
    // never does.
    for (int n = 0; n < (1 << 18) && quiet < 4000; ++n)
    {
        // The impulse of 0.5 is bent slightly by the saturator, but that only scales the whole
        // response. Notch positions don't move, and the depth test in findNotches is relative to
        // the peak.
        const double y = engine.process (n == 0 ? 0.5f : 0.0f, 0.0, width, 0.0);
        response.push_back (y);
        quiet = std::abs (y) < 1.0e-12 ? quiet + 1 : 0;
    }
    return response;
}

// Evaluates the Fourier sum of the response at one frequency. The rotor is multiplied by a fixed
// step for each sample, so sine and cosine are computed once instead of for every term.
double magnitudeAt (const std::vector<double>& response, double hz, double sampleRate)
{
    const double w = 2.0 * lumeto::kPi * hz / sampleRate;
    const std::complex<double> step (std::cos (w), -std::sin (w));
    std::complex<double> rotor (1.0, 0.0), sum (0.0, 0.0);
    for (double h : response)
    {
        sum += h * rotor;
        rotor *= step;
    }
    return std::abs (sum);
}

// The frequencies where the output cancels, found on a fine log grid and
// refined by golden-section search.
std::vector<double> findNotches (const std::vector<double>& response, double sampleRate)
{
    constexpr int gridSize = 600;
    // The grid stops just short of Nyquist. At 44.1 kHz, 600 points from 1 Hz to about 22 kHz are
    // roughly 1.7 percent apart, and two notches closer together than a few steps would not be
    // told apart.
    const double lowHz = 1.0, highHz = 0.4999 * sampleRate;
    std::vector<double> freq (gridSize), mag (gridSize);
    for (int i = 0; i < gridSize; ++i)
    {
        freq[(size_t) i] = lowHz * std::pow (highHz / lowHz, i / (gridSize - 1.0));
        mag[(size_t) i] = magnitudeAt (response, freq[(size_t) i], sampleRate);
    }

    const double peak = *std::max_element (mag.begin(), mag.end());
    std::vector<double> notches;
    for (size_t i = 1; i + 1 < (size_t) gridSize; ++i)
    {
        // Strictly below the left neighbour but only not above the right one, so a flat pair
        // counts once: in 3, 1, 1, 3 the first 1 qualifies and the second doesn't.
        if (! (mag[i] < mag[i - 1] && mag[i] <= mag[i + 1]))
            continue;

        double a = freq[i - 1], b = freq[i + 1];
        const double ratio = 0.6180339887498949;
        // Each pass keeps 0.618 of the bracket, so sixty passes shrink it by a factor of about
        // 3e-13.
        for (int iter = 0; iter < 60; ++iter)
        {
            const double c = b - ratio * (b - a), d = a + ratio * (b - a);
            if (magnitudeAt (response, c, sampleRate) < magnitudeAt (response, d, sampleRate))
                b = d;
            else
                a = c;
        }
        const double f = 0.5 * (a + b);
        // Keeps a minimum only if it lies 60 dB under the peak, which separates real cancellation
        // from a shallow dip. Since the grid is walked upward, the list comes back in ascending
        // order, and the held-corner test indexes it on that basis.
        if (magnitudeAt (response, f, sampleRate) < 1.0e-3 * peak)
            notches.push_back (f);
    }
    return notches;
}

// Settled output for a constant input, the sweep held at 420 Hz (Depth 0).
float settledDcOutput (float input, float color)
{
    Mf12Engine left, right;
    left.prepare (44100.0);
    right.prepare (44100.0);
    float out = 0.0f;
    // One second at 44.1 kHz lets the stages settle. The oscillator still runs at 0.5 Hz, but with
    // Depth 0 it has no effect on the corner.
    for (int n = 0; n < 44100; ++n)
        out = renderMf12Pair (left, right, input, input, 0.0f, color, 0.5).left;
    return out;
}

//==============================================================================
// Sweep range read from the corner while the LFO runs a full cycle.

struct SweepCase
{
    std::string name;
    double sampleRate;
    float depth;
    // Expected ends of the sweep in Hz. The test allows each a relative error of 0.1 percent.
    double lowHz;
    double highHz;
};

class Mf12SweepRange : public testing::TestWithParam<SweepCase> {};

// The corner moves the same number of octaves either way from 420 Hz. At full depth that is three:
// 420 / 8 = 52.5 and 420 x 8 = 3360.
TEST_P (Mf12SweepRange, CornerSpansTheExpectedOctaves)
{
    const auto& c = GetParam();
    const auto range = sweepCornerRange (c.sampleRate, c.depth, 1.0);
    EXPECT_NEAR (range.low, c.lowHz, 1.0e-3 * c.lowHz);
    EXPECT_NEAR (range.high, c.highHz, 1.0e-3 * c.highHz);
}

// Depth is not linear over its whole range: 0.375 gives 1.25 octaves and 0.75 gives 2.5, but the
// last quarter adds just half an octave, so 0.875 gives 2.75. The top is held at 0.45 of the
// sample rate, which is 3600 Hz at 8 kHz and out of reach, but 3150 at 7 kHz and 2700 at 6 kHz.
INSTANTIATE_TEST_SUITE_P (Depths, Mf12SweepRange, testing::Values (
    SweepCase { "Depth0HoldsAt420", 44100.0, 0.0f, 420.0, 420.0 },
    SweepCase { "Depth0375IsOneAndAQuarterOctaves", 44100.0, 0.375f, 176.588247, 998.933977 },
    SweepCase { "Depth075IsTwoAndAHalfOctaves", 44100.0, 0.75f, 74.246212, 2375.878785 },
    SweepCase { "Depth0875IsTwoAndThreeQuarterOctaves", 48000.0, 0.875f, 62.433374, 2825.411955 },
    SweepCase { "Depth1IsThreeOctavesAt44k", 44100.0, 1.0f, 52.5, 3360.0 },
    SweepCase { "Depth1IsThreeOctavesAt96k", 96000.0, 1.0f, 52.5, 3360.0 },
    SweepCase { "Depth1BelowTheLimitAt8k", 8000.0, 1.0f, 52.5, 3360.0 },
    SweepCase { "Depth1LimitedAt7k", 7000.0, 1.0f, 52.5, 3150.0 },
    SweepCase { "Depth1LimitedAt6k", 6000.0, 1.0f, 52.5, 2700.0 }), caseName<SweepCase>);

//==============================================================================
// The corner the stages really sit at, measured from the output's notches with
// the sweep held still. Twelve stages give six notches; the two either side of
// the corner lie symmetrically about it on the tan (pi f / fs) scale.

struct HeldCornerCase
{
    std::string name;
    double sampleRate;
    double phase;
    // Octaves from 420 Hz to either end of the sweep, passed straight to process.
    double width;
    double cornerHz;
};

class Mf12HeldCorner : public testing::TestWithParam<HeldCornerCase> {};

TEST_P (Mf12HeldCorner, NotchesSitAroundTheCorner)
{
    const auto& c = GetParam();
    const auto response = heldImpulseResponse (c.sampleRate, c.phase, c.width);
    const auto notches = findNotches (response, c.sampleRate);

    // Has to be an ASSERT: the lines below index the third and fourth notch, which must exist.
    ASSERT_EQ (notches.size(), 6u);
    // At the middle two notches each of the twelve stages turns by 75 and 105 degrees, so their
    // tangents stand to the corner's as tan 37.5 = 0.767 and tan 52.5 = 1.303. The product of
    // those is 1, and the geometric mean of the two measured tangents is therefore the corner's
    // own.
    const double warped = std::sqrt (std::tan (lumeto::kPi * notches[2] / c.sampleRate)
                                     * std::tan (lumeto::kPi * notches[3] / c.sampleRate));
    const double measuredHz = c.sampleRate * std::atan (warped) / lumeto::kPi;
    EXPECT_NEAR (measuredHz, c.cornerHz, 2.0e-3 * c.cornerHz);
}

// The oscillator is a triangle in octaves: lowest at phase 0, through 420 Hz at 0.25, highest at
// 0.5. At 0.625 it has fallen halfway back to the middle, so a width of 2.5 leaves 1.25 octaves
// and 420 x 2^1.25 = 998.93 Hz.
INSTANTIATE_TEST_SUITE_P (Corners, Mf12HeldCorner, testing::Values (
    HeldCornerCase { "MiddleOfRiseIs420", 44100.0, 0.25, 3.0, 420.0 },
    HeldCornerCase { "BottomIs52Hz", 44100.0, 0.0, 3.0, 52.5 },
    HeldCornerCase { "TopIs3360Hz", 44100.0, 0.5, 3.0, 3360.0 },
    HeldCornerCase { "FallingQuarterAt48k", 48000.0, 0.625, 2.5, 998.933977 },
    HeldCornerCase { "TopAt8kIsNotLimited", 8000.0, 0.5, 3.0, 3360.0 },
    HeldCornerCase { "TopAt6kIsLimited", 6000.0, 0.5, 3.0, 2700.0 }), caseName<HeldCornerCase>);

TEST (Mf12Engine, ReportedCornerMatchesTheHeldSweep)
{
    Mf12Engine engine;
    engine.prepare (6000.0);
    engine.setPhase (0.5);
    // A sample must be processed before the corner is read, because that is when the new phase
    // takes effect. Rate 0 leaves the phase where it was set.
    engine.process (0.0f, 0.0, 3.0, 0.0);
    EXPECT_DOUBLE_EQ (engine.getCornerHz(), 2700.0);

    engine.prepare (44100.0);
    engine.setPhase (0.5);
    engine.process (0.0f, 0.0, 3.0, 0.0);
    EXPECT_DOUBLE_EQ (engine.getCornerHz(), 3360.0);
}

//==============================================================================
// LFO rate measured from the times the corner rises through 420 Hz.

struct RateCase
{
    std::string name;
    double sampleRate;
    double rateHz;
    // Number of whole periods to average over; slow rates use few because one cycle at 0.02 Hz
    // already takes 2205000 samples.
    int cycles;
};

class Mf12LfoRate : public testing::TestWithParam<RateCase> {};

TEST_P (Mf12LfoRate, CornerRepeatsAtTheRate)
{
    const auto& c = GetParam();
    Mf12Engine engine;
    engine.prepare (c.sampleRate);

    std::vector<double> crossings;
    double previous = std::log2 (engine.getCornerHz() / 420.0);
    // Runs until there is one crossing more than cycles, since n periods lie between n + 1
    // crossings.
    for (long n = 0; (int) crossings.size() <= c.cycles; ++n)
    {
        engine.process (0.0f, c.rateHz, 1.0, 0.0);
        const double octaves = std::log2 (engine.getCornerHz() / 420.0);
        // Takes rising crossings only, one per cycle, and interpolates between samples. With
        // previous = -0.25 and octaves = 0.75 the crossing is at n - 0.75, a quarter of the way on
        // from sample n - 1. The sweep is a straight line in octaves here, which is why the corner
        // is converted to log2 first.
        if (previous < 0.0 && octaves >= 0.0)
            crossings.push_back ((double) n - octaves / (octaves - previous));
        previous = octaves;
        // Ends the test with a failure if the oscillator stalls, where the loop would otherwise
        // run on forever.
        ASSERT_LT (n, (long) (c.sampleRate / c.rateHz * (c.cycles + 2)));
    }

    const double measuredHz = c.cycles * c.sampleRate / (crossings.back() - crossings.front());
    EXPECT_NEAR (measuredHz, c.rateHz, 1.0e-6 * c.rateHz);
}

INSTANTIATE_TEST_SUITE_P (Rates, Mf12LfoRate, testing::Values (
    RateCase { "SlowestAt44k", 44100.0, 0.02, 1 },
    RateCase { "HalfHertzAt44k", 44100.0, 0.5, 3 },
    RateCase { "ThreeHertzAt48k", 48000.0, 3.0, 10 },
    RateCase { "SevenHertzAt96k", 96000.0, 7.0, 10 },
    RateCase { "FastestAt48k", 48000.0, 20.0, 40 }), caseName<RateCase>);

//==============================================================================
// Phase: advanced before the waveform is read, wrapped to its fractional part.

struct PhaseStepCase
{
    std::string name;
    double start;
    double rateHz;
    double phaseAfter;
    double cornerAfterHz; // width 1
};

class Mf12PhaseStep : public testing::TestWithParam<PhaseStepCase> {};

TEST_P (Mf12PhaseStep, AdvancesThenReads)
{
    const auto& c = GetParam();
    Mf12Engine engine;
    engine.prepare (48000.0);
    engine.setPhase (c.start);
    EXPECT_EQ (engine.getPhase(), c.start);

    engine.process (0.0f, c.rateHz, 1.0, 0.0);
    // Exact equality works because the start values and steps in the table are sums of powers of
    // two, so the additions carry no rounding.
    EXPECT_EQ (engine.getPhase(), c.phaseAfter);
    EXPECT_NEAR (engine.getCornerHz(), c.cornerAfterHz, 1.0e-9 * c.cornerAfterHz);
}

// At 48 kHz a rate of 12000 Hz steps the phase by 0.25. 108000 Hz steps it by 2.25, so 0.5 becomes
// 2.75 and wraps to 0.75, which means that removing a single whole cycle would not be enough. At
// phase 0.125 the triangle is half an octave down, and 420 / sqrt 2 = 296.98.
INSTANTIATE_TEST_SUITE_P (Steps, Mf12PhaseStep, testing::Values (
    PhaseStepCase { "QuarterStepFromZero", 0.0, 12000.0, 0.25, 420.0 },
    PhaseStepCase { "ReachesTheTop", 0.375, 6000.0, 0.5, 840.0 },
    PhaseStepCase { "WrapsExactlyToZero", 0.875, 6000.0, 0.0, 210.0 },
    PhaseStepCase { "SeveralCyclesInOneStep", 0.5, 108000.0, 0.75, 420.0 },
    PhaseStepCase { "WholeCyclesLeaveThePhase", 0.125, 144000.0, 0.125, 296.984848 },
    PhaseStepCase { "RateZeroHolds", 0.625, 0.0, 0.625, 593.969696 }), caseName<PhaseStepCase>);

struct FirstSampleCase
{
    std::string name;
    double sampleRate;
    double rateHz;
    double cornerHz; // width 3
};

class Mf12FirstSampleAfterReset : public testing::TestWithParam<FirstSampleCase> {};

TEST_P (Mf12FirstSampleAfterReset, ReadsJustAboveTheBottom)
{
    const auto& c = GetParam();
    Mf12Engine engine;
    engine.prepare (c.sampleRate);
    // Moves the phase and fills the stages first, so the reset has something to undo.
    for (int n = 0; n < 1000; ++n)
        engine.process (0.3f, 5.0, 2.0, 0.8);

    engine.reset();
    EXPECT_EQ (engine.getPhase(), 0.0);
    engine.process (0.0f, c.rateHz, 3.0, 0.0);
    EXPECT_EQ (engine.getPhase(), c.rateHz / c.sampleRate);
    // The phase advances before it is read, so even the first sample is past the lowest point.
    // With width 3 the corner is 52.5 x 2^(12 p): for 20 Hz at 48 kHz, p = 0.000416667 and the
    // corner is 52.6823 Hz.
    EXPECT_GT (engine.getCornerHz(), 52.5);
    EXPECT_NEAR (engine.getCornerHz(), c.cornerHz, 1.0e-9 * c.cornerHz);
}

INSTANTIATE_TEST_SUITE_P (Rates, Mf12FirstSampleAfterReset, testing::Values (
    FirstSampleCase { "HalfHertzAt44k", 44100.0, 0.5, 52.504951285 },
    FirstSampleCase { "TwentyHertzAt48k", 48000.0, 20.0, 52.682266797 },
    FirstSampleCase { "SlowestAt96k", 96000.0, 0.02, 52.500090976 }), caseName<FirstSampleCase>);

// Sample-for-sample equality over a long noise probe would expose leftovers in the stages, the
// feedback path or the oscillator. The warm-up uses other settings than the probe, so a corner or
// level kept from it would show too.
TEST (Mf12Engine, ResetMatchesAFreshEngine)
{
    const auto warmUp = uniformNoise (20000, 1.0f, 1);
    const auto probe = uniformNoise (20000, 1.0f, 2);

    Mf12Engine used, fresh;
    used.prepare (44100.0);
    fresh.prepare (44100.0);
    for (float x : warmUp)
        used.process (x, 3.0, 3.0, 0.8);
    used.reset();

    for (size_t n = 0; n < probe.size(); ++n)
    {
        const float a = used.process (probe[n], 0.5, 2.5, 0.8);
        const float b = fresh.process (probe[n], 0.5, 2.5, 0.8);
        ASSERT_EQ (a, b) << "sample " << n;
    }
    EXPECT_EQ (used.getPhase(), fresh.getPhase());
}

TEST (Mf12Engine, PrepareClearsStateAndTakesTheNewRate)
{
    // Width 0 holds the corner at 420 Hz on both rates, so nothing tuned for
    // the old rate may survive just because the corner did not move.
    for (double width : { 3.0, 0.0 })
    {
        Mf12Engine engine, fresh;
        engine.prepare (44100.0);
        for (float x : uniformNoise (5000, 1.0f, 3))
            engine.process (x, 2.0, width, 0.8);

        // The engine is prepared again without a reset in between, so prepare alone has to clear
        // the old signal and phase.
        engine.prepare (96000.0);
        fresh.prepare (96000.0);
        for (float x : uniformNoise (5000, 1.0f, 4))
            ASSERT_EQ (engine.process (x, 2.0, width, 0.8), fresh.process (x, 2.0, width, 0.8)) << "width " << width;
        EXPECT_EQ (engine.getPhase(), fresh.getPhase());
        // 5000 steps of 2 / 96000 come to 0.104167, less than one cycle, so there is no wrap to
        // allow for. The small tolerance covers the rounding of 5000 additions.
        EXPECT_NEAR (engine.getPhase(), 5000 * 2.0 / 96000.0, 1.0e-12);
    }
}

//==============================================================================
// Level: a small signal far below the corner comes back at 2g / (1 - k),
// since the twelve inverting stages pass it unchanged and feed it back in phase.

struct LevelCase
{
    std::string name;
    float color;
    double gain;
};

class Mf12Level : public testing::TestWithParam<LevelCase> {};

TEST_P (Mf12Level, SmallDcInputGain)
{
    const auto& c = GetParam();
    // An input of a thousandth stays in the straight part of the saturation curve, and using both
    // signs would reveal an offset.
    for (float x : { 1.0e-3f, -1.0e-3f })
        EXPECT_NEAR (settledDcOutput (x, c.color) / x, c.gain, 1.0e-4 * c.gain) << "input " << x;
}

// From 2g / (1 - k): 1 / 1 at Color 0, 0.6607 / 0.6 = 1.101 halfway and 0.43652 / 0.2 = 2.183 at
// full Color. The halfway g is the geometric mean of the end values, sqrt (0.5 x 0.21826) =
// 0.33035, so the level moves evenly in decibels while the feedback moves linearly.
INSTANTIATE_TEST_SUITE_P (Colors, Mf12Level, testing::Values (
    LevelCase { "Color0ReturnsItsOwnLevel", 0.0f, 1.0 },            // g = 0.5, k = 0
    LevelCase { "HalfColor", 0.5f, 1.1011557 },                     // g = 0.33035, k = 0.4
    LevelCase { "Color1LevelFactor02183", 1.0f, 2.1825792 }),       // g = 0.21826, k = 0.8
    caseName<LevelCase>);

TEST (Mf12Engine, SlowSineFarBelowTheCornerKeepsItsLevel)
{
    Mf12Engine left, right;
    left.prepare (44100.0);
    right.prepare (44100.0);

    double peakIn = 0.0, peakOut = 0.0;
    for (int n = 0; n < 4 * 44100; ++n)
    {
        const float x = 0.01f * (float) std::sin (2.0 * lumeto::kPi * 1.0 * n / 44100.0);
        const float y = renderMf12Pair (left, right, x, x, 0.0f, 0.0f, 0.5).left;
        // Skips the first two seconds as settling time, then takes peaks over two whole cycles of
        // the 1 Hz sine, so both extremes are seen.
        if (n >= 2 * 44100)
        {
            peakIn = std::max (peakIn, (double) std::abs (x));
            peakOut = std::max (peakOut, (double) std::abs (y));
        }
    }
    EXPECT_NEAR (peakOut / peakIn, 1.0, 2.0e-3);
}

//==============================================================================
// Saturation: with no feedback the settled DC output is the saturated input itself.

struct SaturationCase
{
    std::string name;
    float input;
    double output;
};

class Mf12Saturation : public testing::TestWithParam<SaturationCase> {};

TEST_P (Mf12Saturation, SettledDcOutput)
{
    const auto& c = GetParam();
    EXPECT_NEAR (settledDcOutput (c.input, 0.0f), c.output, 2.0e-6 * std::abs (c.output));
}

// The values follow 5/3 x tanh (0.6 x): at 1 that is 1.6667 x 0.53705 = 0.89508, and for large
// inputs it levels off at 5/3. The tolerance is relative, so a row with output 0 would demand an
// exact match.
INSTANTIATE_TEST_SUITE_P (Inputs, Mf12Saturation, testing::Values (
    SaturationCase { "SmallIsUnchanged", 0.01f, 0.0099998800 },
    SaturationCase { "UnitIsSoftened", 1.0f, 0.8950826 },
    SaturationCase { "MinusThree", -3.0f, -1.5780100 },
    SaturationCase { "TenNearFiveThirds", 10.0f, 1.6666462 },
    SaturationCase { "HugeAtFiveThirds", 1.0e6f, 1.6666667 }), caseName<SaturationCase>);

TEST (Mf12Engine, SaturationCurveIsSmoothAndMonotonic)
{
    float previous = settledDcOutput (0.0f, 0.0f);
    EXPECT_EQ (previous, 0.0f);
    // 0.25 has an exact float form, so the loop reaches 12 without drift. Going much further would
    // break the strict comparison: near 12 a step still adds about 6.5e-7, only a few times the
    // float spacing of 1.2e-7 at this size.
    for (float x = 0.25f; x <= 12.0f; x += 0.25f)
    {
        const float y = settledDcOutput (x, 0.0f);
        EXPECT_GT (y, previous) << "input " << x;
        EXPECT_LT (y - previous, 0.25f) << "input " << x; // slope never above 1
        EXPECT_LT (y, 5.0f / 3.0f);
        previous = y;
    }
}

//==============================================================================
// Boundedness at full feedback for any finite input.

struct BoundCase
{
    std::string name;
    int seconds;
    // A plain function pointer, so the lambdas in the table can't capture anything; the noise is
    // handed in as an argument instead.
    float (*signal) (int n, const std::vector<float>& noise);
};

class Mf12Bounded : public testing::TestWithParam<BoundCase> {};

TEST_P (Mf12Bounded, StaysFiniteAndSmall)
{
    const auto& c = GetParam();
    constexpr double sampleRate = 44100.0;
    const int length = c.seconds * (int) sampleRate;
    const auto randomSamples = uniformNoise (length, 1.0f, 11);

    Mf12Engine left, right;
    left.prepare (sampleRate);
    right.prepare (sampleRate);
    // Half a cycle apart, one channel's corner is at the top while the other's is at the bottom.
    right.setPhase (0.5);

    float peak = 0.0f;
    for (int n = 0; n < length; ++n)
    {
        const float x = c.signal (n, randomSamples);
        const auto out = renderMf12Pair (left, right, x, -x, 1.0f, 1.0f, 7.0);
        // Checked before the peak is updated because std::max would skip a NaN: its comparison is
        // false, and the old peak would stand.
        ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right)) << "sample " << n;
        peak = std::max ({ peak, std::abs (out.left), std::abs (out.right) });
    }
    // The tanh keeps the chain's input within 5/3 and the level at full Color is
    // 0.22; a loop that ran away would grow far past this.
    EXPECT_LT (peak, 4.0f);
}

// The constant rows press on the saturator and the loop at DC, the alternating row at Nyquist. The
// noise rows read one entry per sample, so the noise has to be as long as the run.
INSTANTIATE_TEST_SUITE_P (Inputs, Mf12Bounded, testing::Values (
    BoundCase { "PlusOneMillion", 1, [] (int, const std::vector<float>&) { return 1.0e6f; } },
    BoundCase { "MinusOneMillion", 1, [] (int, const std::vector<float>&) { return -1.0e6f; } },
    BoundCase { "AlternatingMillion", 1, [] (int n, const std::vector<float>&) { return (n & 1) ? 1.0e6f : -1.0e6f; } },
    BoundCase { "LargestFloat", 1, [] (int n, const std::vector<float>&) { return (n % 3 == 0) ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max(); } },
    BoundCase { "FullScaleNoise", 30, [] (int n, const std::vector<float>& r) { return r[(size_t) n]; } },
    BoundCase { "LoudNoise", 5, [] (int n, const std::vector<float>& r) { return 1.0e6f * r[(size_t) n]; } }),
    caseName<BoundCase>);

TEST (Mf12Engine, NonFiniteInputIsReportedAndResetRecovers)
{
    Mf12Engine engine;
    engine.prepare (44100.0);
    engine.process (0.5f, 0.5, 3.0, 0.8);

    const float bad = engine.process (std::numeric_limits<float>::quiet_NaN(), 0.5, 3.0, 0.8);
    EXPECT_FALSE (std::isfinite (bad));

    // The NaN may live on in the feedback path and the stages, so the finite output below depends
    // on reset clearing them.
    engine.reset();
    for (float x : uniformNoise (1000, 1.0f, 5))
        ASSERT_TRUE (std::isfinite (engine.process (x, 0.5, 3.0, 0.8)));
}

//==============================================================================
// The stereo pair: each engine hears only its own channel, and the pair runs the
// same arithmetic as two engines stepped one by one.

struct PairCase
{
    std::string name;
    // depth and color are what renderMf12Pair takes; width and feedback are the same setting as
    // process takes it. A row is valid only if the two agree: in this table feedback is 0.8 x
    // color, and depth 0.75 stands for 2.5 octaves.
    float depth;
    float color;
    double width;
    double feedback;
};

class Mf12Pair : public testing::TestWithParam<PairCase> {};

TEST_P (Mf12Pair, MatchesTwoSeparateEngines)
{
    const auto& c = GetParam();
    const auto inLeft = uniformNoise (30000, 1.0f, 21);
    const auto inRight = uniformNoise (30000, 1.0f, 22);

    Mf12Engine pairLeft, pairRight, soloLeft, soloRight;
    for (auto* e : { &pairLeft, &pairRight, &soloLeft, &soloRight })
        e->prepare (48000.0);
    // A different start phase on the right exposes a pair that runs both channels from one
    // oscillator.
    pairRight.setPhase (0.3);
    soloRight.setPhase (0.3);

    for (size_t n = 0; n < inLeft.size(); ++n)
    {
        const auto out = renderMf12Pair (pairLeft, pairRight, inLeft[n], inRight[n], c.depth, c.color, 2.0);
        // Equality is exact, so the pair must do its arithmetic in the same order as process.
        // process gets no level argument, yet has to match, so the level must follow from the
        // feedback.
        ASSERT_EQ (out.left, soloLeft.process (inLeft[n], 2.0, c.width, c.feedback)) << "sample " << n;
        ASSERT_EQ (out.right, soloRight.process (inRight[n], 2.0, c.width, c.feedback)) << "sample " << n;
        ASSERT_EQ (pairLeft.getCornerHz(), soloLeft.getCornerHz());
        ASSERT_EQ (pairRight.getCornerHz(), soloRight.getCornerHz());
    }
}

INSTANTIATE_TEST_SUITE_P (Controls, Mf12Pair, testing::Values (
    PairCase { "Flat", 0.0f, 0.0f, 0.0, 0.0 },
    PairCase { "HalfwayToKnee", 0.375f, 0.25f, 1.25, 0.2 },
    PairCase { "AtKneeFullColor", 0.75f, 1.0f, 2.5, 0.8 },
    PairCase { "FullDepthHalfColor", 1.0f, 0.5f, 3.0, 0.4 }), caseName<PairCase>);

TEST (Mf12Engine, RightChannelIgnoresTheLeft)
{
    const auto inRight = uniformNoise (20000, 1.0f, 31);
    const auto loudLeft = uniformNoise (20000, 1.0e3f, 32);

    Mf12Engine quietL, quietR, loudL, loudR;
    for (auto* e : { &quietL, &quietR, &loudL, &loudR })
        e->prepare (44100.0);
    loudL.setPhase (0.7); // the left oscillator's position must not matter either
    // The two right engines share a phase, so their outputs can differ only through what happens
    // on the left.
    quietR.setPhase (0.2);
    loudR.setPhase (0.2);

    for (size_t n = 0; n < inRight.size(); ++n)
    {
        const auto quiet = renderMf12Pair (quietL, quietR, 0.0f, inRight[n], 0.9f, 1.0f, 0.8);
        const auto loud = renderMf12Pair (loudL, loudR, loudLeft[n], inRight[n], 0.9f, 1.0f, 0.8);
        ASSERT_EQ (quiet.right, loud.right) << "sample " << n;
        // Silence into a fresh engine must stay exactly zero even at full Color, which also shows
        // that the noise on the right doesn't leak to the left.
        ASSERT_EQ (quiet.left, 0.0f);
    }
}

} // namespace

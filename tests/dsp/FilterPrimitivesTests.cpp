// The filter primitives measured the way a listener meets them: a sine in, the
// level and phase of the sine that comes out.

#include "dsp/FilterPrimitives.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using namespace lumeto;
    using namespace lumeto::test;

    // Phase difference folded into -180..180.
    double phaseDifference (double a, double b)
    {
        // remainder rounds the quotient to the nearest integer, so the result takes the short way
        // round the circle: 179.9 against -179.9 differs by 359.8, which comes back as -0.2. A
        // plain subtraction would fail a probe whose phase sits beside the half-turn wrap.
        return std::remainder (a - b, 360.0);
    }

    // Response of a first-order section (n0 + n1 z^-1) / (1 + d1 z^-1), evaluated
    // on the unit circle; used as the reference for the direct-form stages.
    SineResponse firstOrderResponse (double n0, double n1, double d1, double hz, double sampleRate)
    {
        // One sample of delay is a unit phasor turned by -2 pi f / fs; at a quarter of the sample
        // rate that is -j. The frequency enters the formula through this value alone.
        const std::complex<double> zInv = std::polar (1.0, -2.0 * kPi * hz / sampleRate);
        const auto h = (n0 + n1 * zInv) / (1.0 + d1 * zInv);
        // arg yields radians between -pi and pi, so the angle is already wrapped and has to be
        // compared through phaseDifference.
        return { std::abs (h), std::arg (h) * 180.0 / kPi };
    }

    //==============================================================================
    // TptAllpass: flat magnitude, and the phase of an analog one-pole all-pass
    // whose corner is prewarped to the digital corner: -2 atan (tan (pi f / fs) / t).

    struct TptCase
    {
        // Becomes the suffix of the generated test's name, where googletest accepts letters,
        // digits and underscores and wants no duplicates within the suite.
        const char* name;
        double sampleRate;
        double cornerHz; // corner the coefficient is designed for; 0 means a = 0.5 given directly
        double probeHz;
    };

    class TptAllpassResponse : public ::testing::TestWithParam<TptCase> {};

    TEST_P (TptAllpassResponse, IsFlatWithTheDesignedPhase)
    {
        const auto& c = GetParam();
        const float fs = static_cast<float> (c.sampleRate);
        // A corner of 0 skips the design call and hands the stage 0.5 directly, so those rows
        // check the processing apart from the coefficient formula.
        const float a = c.cornerHz > 0.0 ? TptAllpass::coefficient (static_cast<float> (c.cornerHz), fs) : 0.5f;
        // A coefficient of 0.5 belongs to a corner at fs / 4, where t = tan (pi / 4) = 1. For a 1
        // kHz corner at 48 kHz, t is about 0.0655; a 250 Hz probe has tangent 0.0164, a ratio near
        // 0.25 and so an expected phase of about -28 degrees, while a 4 kHz probe lands near
        // -152.5.
        const double t = std::tan (kPi * (c.cornerHz > 0.0 ? c.cornerHz : c.sampleRate / 4.0) / c.sampleRate);
        const double expectedPhase = -2.0 * std::atan (std::tan (kPi * c.probeHz / c.sampleRate) / t) * 180.0 / kPi;

        TptAllpass stage;
        // The lambda captures the stage by reference, so its state carries over from sample to
        // sample throughout the measurement.
        const auto r = measureSine ([&] (double x) { return stage.process (static_cast<float> (x), a); },
                                    c.probeHz, c.sampleRate);

        EXPECT_NEAR (r.gain, 1.0, 1e-4);
        // The NearNyquist row expects about -179 degrees, close to the wrap, which is why the
        // angles are folded rather than subtracted directly. The limits are wider than for the
        // direct-form stages below because this stage is fed single precision.
        EXPECT_NEAR (phaseDifference (r.phaseDegrees, expectedPhase), 0.0, 0.02);
    }

    // The rows probe at, below and above the corner, so a stage that is right at its corner but
    // has the wrong slope of phase around it still fails.
    INSTANTIATE_TEST_SUITE_P (
        Cases, TptAllpassResponse,
        ::testing::Values (TptCase { "HalfCoefficientAtQuarterRate", 48000.0, 0.0, 12000.0 },
                           TptCase { "HalfCoefficientBelowQuarterRate", 48000.0, 0.0, 3000.0 },
                           TptCase { "AtCorner1k", 48000.0, 1000.0, 1000.0 },
                           TptCase { "OctavesBelowCorner", 48000.0, 1000.0, 250.0 },
                           TptCase { "OctavesAboveCorner", 48000.0, 1000.0, 4000.0 },
                           TptCase { "LowCorner44k", 44100.0, 95.6, 95.6 },
                           TptCase { "HighCorner96k", 96000.0, 8100.0, 8100.0 },
                           TptCase { "NearNyquist", 48000.0, 2000.0, 23000.0 }),
        [] (const auto& info) { return std::string (info.param.name); });

    // Repeats the first table row with tighter limits, 0.01 degrees and 1e-5 in gain against 0.02
    // and 1e-4. The expected angle is a literal, so a mistake in the table test's own formula
    // can't hide an error here.
    TEST (TptAllpass, QuarterTurnAtQuarterRateWithHalfCoefficient)
    {
        // The lag is exactly a quarter cycle at fs / 4 when a = 0.5.
        TptAllpass stage;
        const auto r = measureSine ([&] (double x) { return stage.process (static_cast<float> (x), 0.5f); },
                                    12000.0, 48000.0);
        EXPECT_NEAR (r.phaseDegrees, -90.0, 0.01);
        EXPECT_NEAR (r.gain, 1.0, 1e-5);
    }

    TEST (TptAllpass, PassesAConstantUnchangedOnceSettled)
    {
        // The allowance below widens as the coefficient shrinks: 1e-6 + 1e-7 / a is about 5.1e-5
        // at a = 0.002 but only 1.1e-6 at a = 0.999.
        for (float a : { 0.002f, 0.1f, 0.5f, 0.9f, 0.999f })
        {
            TptAllpass stage;
            float y = 0.0f;

            for (int n = 0; n < 20000; ++n)
                y = stage.process (0.7f, a);

            // In single precision the state stops creeping once (x - s) x a falls
            // below its rounding step, so small coefficients settle a little short.
            EXPECT_NEAR (y, 0.7f, 1e-6f + 1e-7f / a) << "a = " << a;
        }
    }

    // A stage that has been driven and then cleared must answer exactly like a new one. Comparing
    // against a second instance avoids writing the expected output down, and exact equality
    // catches even a tiny remnant of state.
    TEST (TptAllpass, ClearForgetsThePast)
    {
        TptAllpass stage;

        // A hundred samples at full level move the state well away from zero, so a clear that did
        // nothing would show in the next output.
        for (int n = 0; n < 100; ++n)
            stage.process (1.0f, 0.3f);

        stage.clear();
        TptAllpass fresh;
        EXPECT_EQ (stage.process (0.25f, 0.3f), fresh.process (0.25f, 0.3f));
    }

    //==============================================================================
    // The direct-form stages against their transfer functions.

    struct DirectFormCase
    {
        const char* name;
        // The coefficient goes to process with each sample rather than being stored in the stage,
        // and the same value builds the reference response.
        double a;
        double probeHz;
    };

    // Both TEST_P bodies below draw on this one table, so a new row adds a test for the plain
    // stage and one for the negated stage.
    class DirectFormStages : public ::testing::TestWithParam<DirectFormCase> {};

    TEST_P (DirectFormStages, AllpassStageIsFlatWithItsTransferPhase)
    {
        const auto& c = GetParam();
        const double fs = 48000.0;
        AllpassStage stage;
        const auto r = measureSine ([&] (double x) { return stage.process (x, c.a); }, c.probeHz, fs);
        // The reference is (a + z^-1) / (1 + a z^-1). Its numerator is the denominator with the
        // coefficients reversed, which makes the magnitude 1 at every frequency and leaves the
        // phase as the part that depends on a.
        const auto expected = firstOrderResponse (c.a, 1.0, c.a, c.probeHz, fs);

        EXPECT_NEAR (r.gain, 1.0, 1e-6);
        EXPECT_NEAR (phaseDifference (r.phaseDegrees, expected.phaseDegrees), 0.0, 1e-4);
    }

    TEST_P (DirectFormStages, NegAllpassStageIsFlatWithItsTransferPhase)
    {
        const auto& c = GetParam();
        const double fs = 48000.0;
        NegAllpassStage stage;
        const auto r = measureSine ([&] (double x) { return stage.process (x, c.a); }, c.probeHz, fs);
        // Here the reference is (a - z^-1) / (1 - a z^-1). At DC it equals (a - 1) / (1 - a) = -1,
        // so this stage inverts low frequencies, and a low probe can sit near the 180 degree wrap.
        const auto expected = firstOrderResponse (c.a, -1.0, -c.a, c.probeHz, fs);

        EXPECT_NEAR (r.gain, 1.0, 1e-6);
        EXPECT_NEAR (phaseDifference (r.phaseDegrees, expected.phaseDegrees), 0.0, 1e-4);
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, DirectFormStages,
        ::testing::Values (DirectFormCase { "NegativeCoefficientLow", -0.95, 200.0 },
                           DirectFormCase { "NegativeCoefficientMid", -0.6, 3000.0 },
                           DirectFormCase { "ZeroCoefficient", 0.0, 5000.0 },
                           DirectFormCase { "PositiveCoefficient", 0.4, 9000.0 },
                           DirectFormCase { "PositiveCoefficientHigh", 0.9, 20000.0 }),
        [] (const auto& info) { return std::string (info.param.name); });

    // With a = 0 the transfer function collapses to z^-1. No rounding is involved in that case, so
    // the comparison can be exact.
    TEST (AllpassStage, ZeroCoefficientIsAOneSampleDelay)
    {
        const auto input = uniformNoise<double> (256, 1.0, 7);
        AllpassStage stage;
        // The first output must be the cleared state, zero; from then on each output is the input
        // of the step before.
        double previous = 0.0;

        for (double x : input)
        {
            EXPECT_EQ (stage.process (x, 0.0), previous);
            previous = x;
        }
    }

    // With a = 0 the transfer function is -z^-1. The first comparison is against -0.0, which is
    // harmless because zeros of either sign compare equal.
    TEST (NegAllpassStage, ZeroCoefficientIsAnInvertedOneSampleDelay)
    {
        const auto input = uniformNoise<double> (256, 1.0, 8);
        NegAllpassStage stage;
        double previous = 0.0;

        for (double x : input)
        {
            EXPECT_EQ (stage.process (x, 0.0), -previous);
            previous = x;
        }
    }

    //==============================================================================
    // Coefficient designs: the corner frequency is where the phase turns a
    // quarter cycle, and requests above 0.45 x fs are held there.

    struct CornerCase
    {
        const char* name;
        double sampleRate;
        double cornerHz;
    };

    class CornerDesign : public ::testing::TestWithParam<CornerCase> {};

    // Designs the coefficient and measures at the same frequency, so the expected angle is -90
    // whatever the sample rate. That is far from the wrap and needs no folding.
    TEST_P (CornerDesign, TptAllpassLagsAQuarterCycleAtItsCorner)
    {
        const auto& c = GetParam();
        const float a = TptAllpass::coefficient (static_cast<float> (c.cornerHz), static_cast<float> (c.sampleRate));
        TptAllpass stage;
        const auto r = measureSine ([&] (double x) { return stage.process (static_cast<float> (x), a); },
                                    c.cornerHz, c.sampleRate, 40000, 40000);
        EXPECT_NEAR (r.phaseDegrees, -90.0, 0.05);
    }

    // The negated stage runs from 180 degrees at DC down to 0 at Nyquist, so it passes its quarter
    // cycle as a lead of +90 where the other stage lags by 90. The tighter limit suits its
    // double-precision path.
    TEST_P (CornerDesign, NegAllpassStageLeadsAQuarterCycleAtItsCorner)
    {
        const auto& c = GetParam();
        const double a = NegAllpassStage::coefficient (c.cornerHz, c.sampleRate);
        NegAllpassStage stage;
        const auto r = measureSine ([&] (double x) { return stage.process (x, a); }, c.cornerHz, c.sampleRate,
                                    40000, 40000);
        EXPECT_NEAR (r.phaseDegrees, 90.0, 1e-3);
    }

    // The last row asks for 21000 Hz at 48 kHz, under the limit of 0.45 x 48000 = 21600. A corner
    // above the limit would be held there and the phase at the requested frequency would no longer
    // be a quarter turn.
    INSTANTIATE_TEST_SUITE_P (
        Cases, CornerDesign,
        ::testing::Values (CornerCase { "Low44k", 44100.0, 100.0 },
                           CornerCase { "Mid48k", 48000.0, 880.0 },
                           CornerCase { "High48k", 48000.0, 8000.0 },
                           CornerCase { "Mid96k", 96000.0, 2670.0 },
                           CornerCase { "JustBelowLimit", 48000.0, 21000.0 }),
        [] (const auto& info) { return std::string (info.param.name); });

    // Exact equality shows that a request over the limit gives the very coefficient of the limit,
    // not one near it. The hold matters because tan (pi f / fs) has a pole at 0.5 fs and turns
    // negative beyond it.
    TEST (CornerLimit, RequestsAboveFortyFivePercentOfTheRateAreHeldThere)
    {
        for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0 })
        {
            const float fsF = static_cast<float> (fs);
            // The limit is formed in single precision, like the requests handed to the float
            // design. At 48 kHz it is 21600 Hz, and the lowest request above it is 22080.
            const float limitF = 0.45f * fsF;
            const float atLimit = TptAllpass::coefficient (limitF, fsF);

            for (float request : { 0.46f * fsF, 0.5f * fsF, 0.7f * fsF, 10.0f * fsF })
                EXPECT_EQ (TptAllpass::coefficient (request, fsF), atLimit) << fs << " Hz, request " << request;

            // The other side of the limit: 0.44 x fs, or 21120 Hz at 48 kHz, must still get its
            // own coefficient. Without this check a limit set too low would pass the loop above.
            EXPECT_NE (TptAllpass::coefficient (0.44f * fsF, fsF), atLimit) << fs;

            const double negAtLimit = NegAllpassStage::coefficient (0.45 * fs, fs);

            for (double request : { 0.46 * fs, 0.5 * fs, 10.0 * fs })
                EXPECT_EQ (NegAllpassStage::coefficient (request, fs), negAtLimit) << fs << " Hz, request " << request;

            EXPECT_NE (NegAllpassStage::coefficient (0.44 * fs, fs), negAtLimit) << fs;
        }
    }

    //==============================================================================
    struct ClipCase
    {
        const char* name;
        float input;
        float expected;
    };

    TEST (SoftClip, KnownPoints)
    {
        // The points agree with x (27 + x^2) / (27 + 9 x^2) held flat outside -3..3: at 1 that is
        // 28 / 36, and at 3 it is 108 / 108 = 1. The huge rows matter because squaring 1e30
        // overflows a float, and a ratio of two infinities is NaN, which EXPECT_NEAR rejects.
        const ClipCase cases[] = {
            { "zero", 0.0f, 0.0f },
            { "one", 1.0f, 28.0f / 36.0f },
            { "minusOne", -1.0f, -28.0f / 36.0f },
            { "kneeTop", 3.0f, 1.0f },
            { "kneeBottom", -3.0f, -1.0f },
            { "five", 5.0f, 1.0f },
            { "minusFive", -5.0f, -1.0f },
            { "huge", 1.0e30f, 1.0f },
            { "minusHuge", -1.0e30f, -1.0f },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (softClip (c.input), c.expected, 1e-7f) << c.name;
    }

    TEST (SoftClip, UnitSlopeAtZeroMonotonicAndLimited)
    {
        // Close to zero the curve's bend is negligible, so output over input reads the slope
        // directly.
        EXPECT_NEAR (softClip (1.0e-4f) / 1.0e-4f, 1.0f, 1e-5f);

        float previous = softClip (-4.0f);

        // Steps of 0.01 from -3.99 to 4, with -4 as the starting value. Counting in integers and
        // scaling keeps rounding from piling up along the way.
        for (int i = -399; i <= 400; ++i)
        {
            const float x = static_cast<float> (i) * 0.01f;
            const float y = softClip (x);

            // The curve is flat at the knee, so rounding may land one step past 1.
            EXPECT_LE (std::fabs (y), 1.0f + 1e-6f) << x;
            EXPECT_GE (y, previous - 1e-6f) << x;

            // Strict growth is asked for only inside 2.5, where a step of 0.01 raises the output
            // clearly. Nearer the knee the rise per step fades into rounding, and the slack of
            // 1e-6 above has to do.
            if (std::fabs (x) < 2.5f)
            {
                EXPECT_GT (y, previous) << x;
            }

            previous = y;
        }
    }

    //==============================================================================
    // analogToBiquad: the bilinear transform maps the analog frequency W to the
    // digital frequency fs / pi x atan (W / 2 fs), so a Butterworth section
    // (Q = 1/sqrt 2) is 3 dB down there.

    double warpedHz (double omega, double sampleRate)
    {
        // An analog corner of 12 kHz at 96 kHz gives W / 2 fs = 0.3927, whose arctangent is
        // 0.3742, so the digital corner lies near 11435 Hz. Probing at 12 kHz instead would miss
        // the 3 dB point.
        return sampleRate / kPi * std::atan (omega / (2.0 * sampleRate));
    }

    // Feeds a constant until the transient has died out and returns output over input, the gain at
    // DC. The level must not be zero, and the filter is left holding its settled state, so callers
    // clear it before the next measurement.
    double settledConstantGain (Biquad& filter, double level)
    {
        double y = 0.0;

        for (int n = 0; n < 200000; ++n)
            y = filter.process (level);

        return y / level;
    }

    // The sequence 1, -1, 1, -1 is a sine at half the sample rate. The absolute value drops the
    // sign, which depends on the filter's phase and on the sample the loop ends on.
    double settledNyquistGain (Biquad& filter)
    {
        double y = 0.0;

        for (int n = 0; n < 200000; ++n)
            y = filter.process ((n & 1) != 0 ? -1.0 : 1.0);

        return std::fabs (y);
    }

    struct SectionCase
    {
        const char* name;
        bool highPass;
        double cornerHz;
        double sampleRate;
    };

    class AnalogToBiquad : public ::testing::TestWithParam<SectionCase> {};

    TEST_P (AnalogToBiquad, GainsAtTheEndsAndAtTheWarpedCorner)
    {
        const auto& c = GetParam();
        const double omega = 2.0 * kPi * c.cornerHz;
        const double q = 1.0 / std::sqrt (2.0);
        Biquad filter;
        // The first two arguments are the numerator's s^2 and constant terms, the next two the
        // denominator's s and constant terms. The high-pass is s^2 over s^2 + (W / Q) s + W^2, and
        // the low-pass puts W^2 on top, which gives it unity gain at DC.
        filter.coefficients = c.highPass ? analogToBiquad (1.0, 0.0, omega / q, omega * omega, c.sampleRate)
                                         : analogToBiquad (0.0, omega * omega, omega / q, omega * omega, c.sampleRate);

        EXPECT_NEAR (settledConstantGain (filter, 0.5), c.highPass ? 0.0 : 1.0, 1e-9);
        filter.clear();
        EXPECT_NEAR (settledNyquistGain (filter), c.highPass ? 1.0 : 0.0, 1e-6);
        filter.clear();

        const auto r = measureSine ([&] (double x) { return filter.process (x); }, warpedHz (omega, c.sampleRate),
                                    c.sampleRate, 96000, 96000);
        // -3.0103 dB is 10 log10 (1/2), the half-power point.
        EXPECT_NEAR (toDb (r.gain), -3.0103, 0.01);
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, AnalogToBiquad,
        ::testing::Values (SectionCase { "HighPass30Hz", true, 30.0, 48000.0 },
                           SectionCase { "HighPass2k", true, 2000.0, 44100.0 },
                           SectionCase { "LowPass500Hz", false, 500.0, 48000.0 },
                           SectionCase { "LowPass12k", false, 12000.0, 96000.0 }),
        [] (const auto& info) { return std::string (info.param.name); });

    //==============================================================================
    struct ShelfCase
    {
        const char* name;
        double cornerHz;
        double gainDb;
        double sampleRate;
    };

    class LowShelf : public ::testing::TestWithParam<ShelfCase> {};

    TEST_P (LowShelf, FullGainBelowHalfAtTheCornerNoneAboveAndTheShapeBetween)
    {
        const auto& c = GetParam();
        Biquad filter;
        filter.coefficients = lowShelf (c.cornerHz, c.gainDb, c.sampleRate);

        // The gain is a ratio, so the level of 0.25 cancels out. A cut of 4 dB should come back as
        // -4 to within a millionth of a dB.
        EXPECT_NEAR (toDb (settledConstantGain (filter, 0.25)), c.gainDb, 1e-6);
        filter.clear();

        const auto atCorner = measureSine ([&] (double x) { return filter.process (x); }, c.cornerHz, c.sampleRate,
                                           96000, 96000);
        EXPECT_NEAR (toDb (atCorner.gain), c.gainDb / 2.0, 0.005);
        filter.clear();

        // 200 times the corner has to stay under Nyquist, so a row's corner must be below fs /
        // 400. The 100 Hz row probes at 20 kHz with Nyquist at 22.05 kHz, and at 44.1 kHz there is
        // room up to about 110 Hz.
        const auto high = measureSine ([&] (double x) { return filter.process (x); }, 200.0 * c.cornerHz,
                                       c.sampleRate);
        EXPECT_NEAR (toDb (high.gain), 0.0, 0.01);

        // Across the transition the shelf follows its analog prototype with shelf
        // slope 1, A (s^2 + sqrt(2A) s + A) / (A s^2 + sqrt(2A) s + 1), at the
        // prewarped frequency.
        const double A = std::pow (10.0, c.gainDb / 40.0);

        for (double ratio : { 1.0 / 3.0, 3.0 })
        {
            const double hz = ratio * c.cornerHz;
            // Frequency relative to the corner after prewarping, so w is 1 at the corner itself.
            const double w = std::tan (kPi * hz / c.sampleRate) / std::tan (kPi * c.cornerHz / c.sampleRate);
            const std::complex<double> sj (0.0, w);
            const double k = std::sqrt (2.0 * A);
            const double expected = std::abs (A * (sj * sj + k * sj + A) / (A * sj * sj + k * sj + 1.0));

            filter.clear();
            const auto r = measureSine ([&] (double x) { return filter.process (x); }, hz, c.sampleRate, 96000,
                                        96000);
            EXPECT_NEAR (toDb (r.gain), toDb (expected), 0.005) << hz << " Hz";
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, LowShelf,
        ::testing::Values (ShelfCase { "Cut4dBAt60Hz", 60.0, -4.0, 48000.0 },
                           ShelfCase { "Boost6dBAt100Hz", 100.0, 6.0, 44100.0 },
                           ShelfCase { "Cut12dBAt80Hz", 80.0, -12.0, 96000.0 }),
        [] (const auto& info) { return std::string (info.param.name); });

    //==============================================================================
    TEST (Biquad, TwoChannelsShareCoefficientsButNotState)
    {
        const auto left = uniformNoise<double> (2000, 1.0, 1);
        const auto right = uniformNoise<double> (2000, 1.0, 2);
        const auto coefficients = lowShelf (200.0, 8.0, 48000.0);

        // The shared filter takes both channels in turn, while each of the others hears one
        // signal. If the channels mixed state, the first samples would already differ, and the
        // coefficients being the same rules out any other cause.
        Biquad shared, aloneLeft, aloneRight;
        shared.coefficients = aloneLeft.coefficients = aloneRight.coefficients = coefficients;

        for (size_t n = 0; n < left.size(); ++n)
        {
            ASSERT_EQ (shared.process (left[n], 0), aloneLeft.process (left[n])) << n;
            ASSERT_EQ (shared.process (right[n], 1), aloneRight.process (right[n])) << n;
        }

        shared.clear();
        Biquad fresh;
        fresh.coefficients = coefficients;
        // Checks channel 1, so a clear that reset channel 0 alone would fail.
        EXPECT_EQ (shared.process (0.5, 1), fresh.process (0.5, 1));
    }

    TEST (OnePoleLowpass, UnityAtDcNothingAtNyquistHalfPowerAtTheWarpedCorner)
    {
        for (double cornerHz : { 20.0, 1000.0, 10000.0 })
        {
            const double fs = 48000.0;
            const double omega = 2.0 * kPi * cornerHz;
            OnePoleLowpass filter;
            // design takes the analog corner in radians per second and comes before the first
            // sample.
            filter.design (omega, fs);

            double y = 0.0;

            for (int n = 0; n < 200000; ++n)
                y = filter.process (0.3);

            EXPECT_NEAR (y, 0.3, 1e-9) << cornerHz;
            filter.clear();

            // At the 20 Hz corner the time constant is 48000 / 125.7, about 382 samples, so 20000
            // samples are more than fifty of them and the transient is gone.
            for (int n = 0; n < 20000; ++n)
                y = filter.process ((n & 1) != 0 ? -1.0 : 1.0);

            EXPECT_NEAR (y, 0.0, 1e-9) << cornerHz;
            filter.clear();

            // The 10 kHz corner lands near 8855 Hz after the transform, so the half-power point is
            // looked for there.
            const auto r = measureSine ([&] (double x) { return filter.process (x); }, warpedHz (omega, fs), fs,
                                        96000, 96000);
            EXPECT_NEAR (toDb (r.gain), -3.0103, 0.01) << cornerHz;
        }
    }

    // The oscillators' floor must be std::floor bit for bit, signed zeros, the
    // ends of the exact range and the values past them included.
    template <typename T>
    void expectFloorIsTheLibrarys()
    {
        // 2^52 for double and 2^23 for float: from here upward every value is a whole number and
        // floor changes nothing. The neighbour just below is big - 0.5, the largest value with a
        // fraction, and its negative must floor to -big.
        const T big = sizeof (T) == 8 ? T (4503599627370496.0) : T (8388608.0);
        std::vector<T> values = { T (0), -T (0), T (0.25), T (-0.25), T (1), T (-1), T (0.9999999), T (-1e-30),
                                  T (2.5), T (-2.5), big, -big, std::nextafter (big, T (0)),
                                  -std::nextafter (big, T (0)), big * 4, std::numeric_limits<T>::max(),
                                  -std::numeric_limits<T>::max(), std::numeric_limits<T>::denorm_min(),
                                  -std::numeric_limits<T>::denorm_min(), std::numeric_limits<T>::infinity(),
                                  -std::numeric_limits<T>::infinity() };

        // The offset of 0.001 keeps the multiples of 0.37 off the whole numbers: k = -100 gives
        // -36.999, which must go down to -37 where truncation would give -36.
        for (int k = -2000; k <= 2000; ++k)
            values.push_back (T (k) * T (0.37) + T (0.001));

        for (const T x : values)
        {
            const T expected = std::floor (x);
            const T got = floorOf (x);
            ASSERT_EQ (got, expected) << x;
            // -0.0 and 0.0 compare equal, so the sign needs its own check.
            ASSERT_EQ (std::signbit (got), std::signbit (expected)) << x;
        }

        // NaN equals nothing, itself included, so it can't go through the comparison loop.
        EXPECT_TRUE (std::isnan (floorOf (std::numeric_limits<T>::quiet_NaN())));
    }

    TEST (FloorOf, IsTheLibrarysFloorForDoubleAndFloat)
    {
        expectFloorIsTheLibrarys<double>();
        expectFloorIsTheLibrarys<float>();
    }

    // The oscillators' short cut must give x - floor (x) bit for bit, signed
    // zero included, for phases in their usual range and for anything else.
    TEST (WrapPhase, IsThePhaseLessItsFloorForEveryValue)
    {
        // Some rows have results that are easy to get wrong. -1e-17 gives -1e-17 + 1, which rounds
        // to exactly 1.0, so the result is not strictly below 1; -0.0 comes out as +0.0; and
        // infinity less its floor is NaN.
        const double values[] = { 0.0, -0.0, 1e-300, 0.25, 0.5, 0.9999999999999999, 1.0, 1.0000000000000002,
                                  1.5, 1.9999999999999998, 2.0, 2.5, 7.75, -1e-17, -0.25, -1.0, -3.5,
                                  4503599627370497.0, std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::infinity() };

        for (const double x : values)
        {
            const double expected = x - std::floor (x);
            const double got = wrapPhase (x);
            // Agreement on NaN is settled first, since the equality below could not hold for a NaN
            // result even when both sides agree.
            ASSERT_EQ (std::isnan (got), std::isnan (expected)) << x;

            if (! std::isnan (expected))
            {
                ASSERT_EQ (got, expected) << x;
                ASSERT_EQ (std::signbit (got), std::signbit (expected)) << x;
            }
        }

        EXPECT_TRUE (std::isnan (wrapPhase (std::numeric_limits<double>::quiet_NaN())));
    }
} // namespace

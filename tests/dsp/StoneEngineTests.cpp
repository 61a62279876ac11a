// STONE measured from the outside: where the corner and the notches go, how the
// loop resonates at each Color, how fast the sweep runs, and that nothing a host
// can feed it makes it blow up.

#include "dsp/StoneEngine.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
    using namespace lumeto;
    using namespace lumeto::test;

    constexpr double kFs = 48000.0;
    constexpr double kSweepLow = 290.0;
    constexpr double kSweepHigh = 2670.0;

    // The corner at sweep position e: exponential between the two sweep ends.
    double designCorner (double position)
    {
        return kSweepLow * std::pow (kSweepHigh / kSweepLow, position);
    }

    double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

    // Level of a one-zero, one-pole DC blocker with a 12 Hz corner at hz.
    double blockerGain (double hz)
    {
        const double pole = 1.0 - 2.0 * kPi * 12.0 / kFs;
        const auto zInv = std::polar (1.0, -2.0 * kPi * hz / kFs);
        return std::abs ((1.0 - zInv) / (1.0 - pole * zInv));
    }

    // Frequency where each of the four stages turns by `stageTurn` of a half cycle
    // for a stage corner fc: the chain's total turn there is 4 x that. Notches sit
    // where the chain turns 180 degrees (1/4 per stage) or 540 (3/4 per stage).
    double frequencyForStageTurn (double cornerHz, double stageTurn, double sampleRate)
    {
        return sampleRate / kPi
               * std::atan (std::tan (kPi * stageTurn / 2.0) * std::tan (kPi * cornerHz / sampleRate));
    }

    StoneEngine preparedEngine (double sampleRate = kFs, StoneChannel role = StoneChannel::left)
    {
        StoneEngine engine;
        engine.prepare (sampleRate, role);
        return engine;
    }

    // Level of a small sine through an engine whose oscillator is held at `phase`
    // (rate 0), after settling.
    double frozenGain (double hz, float phase, float depth, float color, float amplitude = 1.0e-4f,
                       int settle = 9000, int measure = 12000, float earlierDepth = -1.0f)
    {
        auto engine = preparedEngine (kFs);
        engine.setRate (0.0f);
        engine.setPhase (phase);
        int n = 0;

        const auto r = measureSine (
            [&] (double s)
            {
                // An earlier depth, if given, runs over the first third of the settling.
                const bool early = n++ < settle / 3;
                const float depthNow = earlierDepth >= 0.0f && early ? earlierDepth : depth;
                return engine.process (static_cast<float> (amplitude * s), depthNow, color);
            },
            hz, kFs, settle, measure);

        return r.gain / amplitude;
    }

    // Level of the phaser alone at hz: the output level with the DC blocker's
    // (separately tested) share taken out.
    double frozenPhaserGain (double hz, float phase, float depth, float color)
    {
        return frozenGain (hz, phase, depth, color) / blockerGain (hz);
    }

    // Frequency of least phaser level between lo and hi (golden-section search in
    // log frequency).
    double findNotch (double lo, double hi, float phase, float depth, float color)
    {
        const double ratio = 0.6180339887498949;
        double a = std::log (lo), b = std::log (hi);
        double x1 = b - ratio * (b - a), x2 = a + ratio * (b - a);
        double g1 = frozenPhaserGain (std::exp (x1), phase, depth, color);
        double g2 = frozenPhaserGain (std::exp (x2), phase, depth, color);

        for (int i = 0; i < 24; ++i)
        {
            if (g1 < g2)
            {
                b = x2;
                x2 = x1;
                g2 = g1;
                x1 = b - ratio * (b - a);
                g1 = frozenPhaserGain (std::exp (x1), phase, depth, color);
            }
            else
            {
                a = x1;
                x1 = x2;
                g1 = g2;
                x2 = a + ratio * (b - a);
                g2 = frozenPhaserGain (std::exp (x2), phase, depth, color);
            }
        }

        return std::exp (0.5 * (a + b));
    }

    //==============================================================================
    // The corner the stages are tuned to, over one whole oscillator cycle. The rate
    // fs / 65536 makes every phase step an exact binary fraction, so the cycle
    // passes exactly through its two peaks.

    struct SweepCase
    {
        const char* name;
        double sampleRate;
        float depth;
        double lowHz;
        double highHz;
    };

    void PrintTo (const SweepCase& c, std::ostream* os) { *os << c.name; }

    class StoneSweep : public ::testing::TestWithParam<SweepCase> {};

    TEST_P (StoneSweep, CornerCoversTheDesignedRangeOverOneCycle)
    {
        const auto& c = GetParam();
        auto engine = preparedEngine (c.sampleRate);
        const float rate = static_cast<float> (c.sampleRate / 65536.0);
        double lowest = 1.0e9, highest = 0.0;

        for (int n = 0; n < 65536 + 64; ++n)
        {
            engine.setRate (rate);
            engine.process (0.0f, c.depth, 0.0f);
            lowest = std::min (lowest, static_cast<double> (engine.getCornerHz()));
            highest = std::max (highest, static_cast<double> (engine.getCornerHz()));
        }

        EXPECT_NEAR (lowest, c.lowHz, 2e-4 + 2e-6 * c.lowHz);
        EXPECT_NEAR (highest, c.highHz, 2e-4 + 2e-6 * c.highHz);
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, StoneSweep,
        ::testing::Values (SweepCase { "Depth0HoldsTheCentre", kFs, 0.0f, 879.9431799, 879.9431799 },
                           SweepCase { "QuarterDepth", kFs, 0.25f, designCorner (0.25), designCorner (0.75) },
                           SweepCase { "HalfDepthSpansTheRange", kFs, 0.5f, 290.0, 2670.0 },
                           SweepCase { "FullDepth", kFs, 1.0f, designCorner (-0.5), designCorner (1.5) },
                           SweepCase { "FullDepth44k", 44100.0, 1.0f, designCorner (-0.5), designCorner (1.5) },
                           SweepCase { "FullDepth96k", 96000.0, 1.0f, designCorner (-0.5), designCorner (1.5) },
                           SweepCase { "FullDepthLimitedAt16k", 16000.0, 1.0f, designCorner (-0.5), 7200.0 }),
        [] (const auto& info) { return std::string (info.param.name); });

    TEST (StoneProfile, SetsTheSweepRange)
    {
        StageSetProfile narrow = smallStoneProfile;
        narrow.sweepLow = 500.0f;
        narrow.sweepHigh = 1000.0f;
        StoneEngine engine (narrow);
        engine.prepare (kFs, StoneChannel::left);
        double lowest = 1.0e9, highest = 0.0;

        for (int n = 0; n < 65536 + 64; ++n)
        {
            engine.setRate (static_cast<float> (kFs / 65536.0));
            engine.process (0.0f, 0.5f, 0.0f);
            lowest = std::min (lowest, static_cast<double> (engine.getCornerHz()));
            highest = std::max (highest, static_cast<double> (engine.getCornerHz()));
        }

        EXPECT_NEAR (lowest, 500.0, 1e-3);
        EXPECT_NEAR (highest, 1000.0, 1e-3);
    }

    //==============================================================================
    // The notches heard in the output, with the oscillator held still: they must
    // sit where four all-pass stages at the designed corner turn 180 and 540
    // degrees. Color 0, so the plain dry/wet mix forms them.

    struct NotchCase
    {
        const char* name;
        float depth;
        float phase;
        double cornerHz;
    };

    void PrintTo (const NotchCase& c, std::ostream* os) { *os << c.name; }

    class StoneNotches : public ::testing::TestWithParam<NotchCase> {};

    TEST_P (StoneNotches, SitWhereTheChainTurnsHalfACycle)
    {
        const auto& c = GetParam();

        for (double stageTurn : { 0.25, 0.75 })
        {
            const double expected = frequencyForStageTurn (c.cornerHz, stageTurn, kFs);
            const double found = findNotch (expected * 0.85, expected * 1.15, c.phase, c.depth, 0.0f);
            // The full-depth notches are shallow (0.1 dry against 0.9 wet), so their
            // flat bottom is found less sharply than the deep ones.
            EXPECT_NEAR (found / expected, 1.0, 5e-4) << "notch expected at " << expected << " Hz";
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, StoneNotches,
        ::testing::Values (NotchCase { "Depth0", 0.0f, 0.37f, 879.9431799 },
                           NotchCase { "HalfDepthBottom", 0.5f, 0.0f, 290.0 },
                           NotchCase { "HalfDepthTop", 0.5f, 0.5f, 2670.0 },
                           NotchCase { "FullDepthBottom", 1.0f, 0.0f, designCorner (-0.5) },
                           NotchCase { "FullDepthTop", 1.0f, 0.5f, designCorner (1.5) }),
        [] (const auto& info) { return std::string (info.param.name); });

    TEST (StoneDepth, ZeroDepthMakesTheOscillatorInaudible)
    {
        auto slow = preparedEngine();
        auto fast = preparedEngine();
        const auto input = uniformNoise (20000, 0.8f, 3);

        for (float x : input)
        {
            slow.setRate (0.1f);
            fast.setRate (17.0f);
            ASSERT_EQ (slow.process (x, 0.0f, 1.0f), fast.process (x, 0.0f, 1.0f));
        }

        EXPECT_NE (slow.getPhase(), fast.getPhase());
    }

    //==============================================================================
    // Feedback and trim from the sound. With the oscillator held at the centre
    // corner fc, each stage turns a quarter cycle at fc, so the chain A = +1 there,
    // and A = -1 at the first notch. For a small (linear) signal the loop gives
    // dry + wet x A / (1 - feedback x A), times the trim: two levels, two unknowns.

    struct ColorCase
    {
        const char* name;
        float color;
        double feedback;
        double trimDb;
    };

    void PrintTo (const ColorCase& c, std::ostream* os) { *os << c.name; }

    class StoneColor : public ::testing::TestWithParam<ColorCase> {};

    TEST_P (StoneColor, ResonanceAndLevelMatchFeedbackAndTrim)
    {
        const auto& c = GetParam();
        const double fc = designCorner (0.5);
        const double notch = frequencyForStageTurn (fc, 0.25, kFs);
        const double dry = 0.474, wet = 0.526;
        const double trim = dbToGain (c.trimDb);

        const double expectedPeak = trim * (dry + wet / (1.0 - c.feedback));
        const double expectedNotch = trim * std::fabs (dry - wet / (1.0 + c.feedback));

        EXPECT_NEAR (frozenGain (fc, 0.0f, 0.0f, c.color) / expectedPeak, 1.0, 0.003);
        EXPECT_NEAR (frozenGain (notch, 0.0f, 0.0f, c.color) / expectedNotch, 1.0, 0.003);
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, StoneColor,
        ::testing::Values (ColorCase { "Color0NoFeedbackTrimUp2_3dB", 0.0f, 0.0, 2.3 },
                           ColorCase { "Color0_25", 0.25f, 0.275, 1.7 },
                           ColorCase { "Color0_5", 0.5f, 0.55, 0.7 },
                           ColorCase { "Color0_75", 0.75f, 0.735, -0.3 },
                           ColorCase { "Color1", 1.0f, 0.92, -1.5 }),
        [] (const auto& info) { return std::string (info.param.name); });

    //==============================================================================
    // Any change reaches the sweep on the very next sample: after a phase jump, a
    // new rate, Depth, Color or sync, the running engine tunes its stages exactly
    // as a fresh engine started at the same phase with the new settings.

    struct ChangeCase
    {
        const char* name;
        float newPhase;  // negative: no jump
        float newRate;
        float newDepth;
        float newColor;
        bool newSync;
    };

    TEST (StoneSweepChanges, TakeEffectOnTheNextSample)
    {
        const float rate = 1.7f, depth = 0.6f, color = 0.8f;
        const ChangeCase cases[] = {
            { "nothing", -1.0f, rate, depth, color, false },
            { "phaseJump", 0.6180339f, rate, depth, color, false },
            { "smallPhaseNudge", -2.0f, rate, depth, color, false },
            { "rate", -1.0f, 13.0f, depth, color, false },
            { "depth", -1.0f, rate, 0.35f, color, false },
            { "colorChangesRateFactor", -1.0f, rate, depth, 0.2f, false },
            { "syncOn", -1.0f, rate, depth, color, true },
        };

        for (const auto& c : cases)
        {
            auto running = preparedEngine();

            for (int n = 0; n < 1000; ++n)
            {
                running.setRate (rate);
                running.process (0.1f, depth, color);
            }

            if (c.newPhase >= 0.0f)
                running.setPhase (c.newPhase);
            else if (c.newPhase < -1.5f)
                running.setPhase (running.getPhase() + 1.0e-4f);

            auto fresh = preparedEngine();
            fresh.setPhase (running.getPhase());

            for (auto* engine : { &running, &fresh })
            {
                engine->setRate (c.newRate);
                engine->setSynchronised (c.newSync);
                engine->process (0.1f, c.newDepth, c.newColor);
            }

            EXPECT_EQ (running.getPhase(), fresh.getPhase()) << c.name;
            EXPECT_EQ (running.getCornerHz(), fresh.getCornerHz()) << c.name;
        }
    }

    //==============================================================================
    // The sweep's period, read from the corner: the corner is lowest once per cycle.

    struct RateCase
    {
        const char* name;
        float color;
        bool synchronised;
        double rateFactor;
    };

    void PrintTo (const RateCase& c, std::ostream* os) { *os << c.name; }

    class StoneRate : public ::testing::TestWithParam<RateCase> {};

    TEST_P (StoneRate, PeriodFollowsColorUnlessSynchronised)
    {
        const auto& c = GetParam();
        const float rateHz = 2.0f;
        auto engine = preparedEngine();
        engine.setSynchronised (c.synchronised);

        std::vector<float> corners;

        for (int n = 0; n < 6 * static_cast<int> (kFs); ++n)
        {
            engine.setRate (rateHz);
            engine.process (0.0f, 0.5f, c.color);
            corners.push_back (engine.getCornerHz());
            ASSERT_GE (engine.getPhase(), 0.0f);
            ASSERT_LT (engine.getPhase(), 1.0f);
        }

        std::vector<size_t> troughs;

        for (size_t n = 1; n + 1 < corners.size(); ++n)
            if (corners[n] < corners[n - 1] && corners[n] <= corners[n + 1])
                troughs.push_back (n);

        ASSERT_GE (troughs.size(), 5u);
        const double period = static_cast<double> (troughs.back() - troughs.front())
                              / static_cast<double> (troughs.size() - 1);
        const double expected = kFs / (rateHz * c.rateFactor);
        EXPECT_NEAR (period / expected, 1.0, 0.002);
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, StoneRate,
        ::testing::Values (RateCase { "Color0FullRate", 0.0f, false, 1.0 },
                           RateCase { "Color0_25", 0.25f, false, 0.8 },
                           RateCase { "Color0_5SixTenths", 0.5f, false, 0.6 },
                           RateCase { "Color1SixTenths", 1.0f, false, 0.6 },
                           RateCase { "Color1SynchronisedFullRate", 1.0f, true, 1.0 },
                           RateCase { "Color0_5SynchronisedFullRate", 0.5f, true, 1.0 }),
        [] (const auto& info) { return std::string (info.param.name); });

    //==============================================================================
    // Above Depth 0.6 the mix leans to the chain. At the centre corner (phase 0.25
    // holds every depth there) dry + wet = 1 gives the peak, |dry - wet| the notch.

    struct MixCase
    {
        const char* name;
        float depth;
        double wetMix;
        float earlierDepth = -1.0f; // the depth before, when it moved
    };

    void PrintTo (const MixCase& c, std::ostream* os) { *os << c.name; }

    class StoneMix : public ::testing::TestWithParam<MixCase> {};

    TEST_P (StoneMix, NotchDepthFollowsTheMix)
    {
        const auto& c = GetParam();
        const double fc = designCorner (0.5);
        const double notch = frequencyForStageTurn (fc, 0.25, kFs);
        const double trim = dbToGain (2.3);
        const double dry = 1.0 - c.wetMix;

        EXPECT_NEAR (frozenGain (fc, 0.25f, c.depth, 0.0f, 1.0e-4f, 9000, 12000, c.earlierDepth) / trim, 1.0, 0.002);
        EXPECT_NEAR (frozenGain (notch, 0.25f, c.depth, 0.0f, 1.0e-4f, 9000, 12000, c.earlierDepth) / trim,
                     std::fabs (c.wetMix - dry), 0.002);
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, StoneMix,
        ::testing::Values (MixCase { "Depth0_3", 0.3f, 0.526 },
                           MixCase { "Depth0_55", 0.55f, 0.526 },
                           MixCase { "Depth0_6", 0.6f, 0.526 },
                           MixCase { "Depth0_7", 0.7f, 0.6195 },
                           MixCase { "Depth0_8", 0.8f, 0.713 },
                           MixCase { "Depth1", 1.0f, 0.9 },
                           MixCase { "Depth1AfterDepth0_3", 1.0f, 0.9, 0.3f },
                           MixCase { "Depth0_3AfterDepth1", 0.3f, 0.526, 1.0f }),
        [] (const auto& info) { return std::string (info.param.name); });

    //==============================================================================
    struct ConstantCase
    {
        const char* name;
        float level;
        float depth;
        float color;
    };

    TEST (StoneDcBlocker, ConstantInputDecaysToSilence)
    {
        const ConstantCase cases[] = {
            { "HalfLevelColor0", 0.5f, 0.5f, 0.0f },
            { "NegativeFullColor0_5", -1.0f, 1.0f, 0.5f },
            { "FullColor1", 1.0f, 0.5f, 1.0f },
            { "QuarterColor1FullDepth", 0.25f, 1.0f, 1.0f },
        };

        for (const auto& c : cases)
        {
            auto engine = preparedEngine();
            float largestTail = 0.0f;
            float largest = 0.0f;

            for (int n = 0; n < 2 * static_cast<int> (kFs); ++n)
            {
                engine.setRate (3.0f);
                const float y = std::fabs (engine.process (c.level, c.depth, c.color));
                largest = std::max (largest, y);

                if (n >= static_cast<int> (1.5 * kFs))
                    largestTail = std::max (largestTail, y);
            }

            EXPECT_GT (largest, 0.1f * std::fabs (c.level)) << c.name;
            EXPECT_LT (largestTail, 1e-5f) << c.name;
        }
    }

    // Chain turn of the four stages at hz for a stage corner fc, in radians.
    double chainTurn (double hz, double cornerHz)
    {
        return -8.0 * std::atan (std::tan (kPi * hz / kFs) / std::tan (kPi * cornerHz / kFs));
    }

    TEST (StoneDcBlocker, LowEndFallsLikeATwelveHertzHighPass)
    {
        // Depth 0, Color 0: the phaser's own level at f is |dry + wet e^(j turn)|;
        // what is left is the blocker, a first-order high-pass at 12 Hz (-3 dB there).
        const double fc = designCorner (0.5);
        const double trim = dbToGain (2.3);

        for (double hz : { 3.0, 6.0, 12.0, 24.0, 48.0 })
        {
            const double turn = chainTurn (hz, fc);
            const double phaser = std::hypot (0.474 + 0.526 * std::cos (turn), 0.526 * std::sin (turn));
            const double blocker = blockerGain (hz);
            const double measured = frozenGain (hz, 0.0f, 0.0f, 0.0f, 1.0e-3f, 48000, 96000) / (trim * phaser);
            EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (blocker), 0.005) << hz << " Hz";
        }
    }

    //==============================================================================
    // The sweep's shape: a triangle with rounded peaks, read from the corner with
    // the oscillator held at points of its cycle. It leaves the bottom faster than
    // a triangle would and eases into the peaks.

    struct ShapeCase
    {
        const char* name;
        float phase;
        double sweepValue; // -1 bottom, +1 top
    };

    TEST (StoneOscillator, RoundedTriangleAtPointsOfTheCycle)
    {
        const double eighth = std::sin (kPi / 4.0) * 0.45 + 0.5 * 0.55; // a triangle would be at 0.5
        const ShapeCase cases[] = {
            { "bottom", 0.0f, -1.0 },
            { "eighth", 0.125f, -eighth },
            { "quarter", 0.25f, 0.0 },
            { "threeEighths", 0.375f, eighth },
            { "top", 0.5f, 1.0 },
            { "fiveEighths", 0.625f, eighth },
            { "threeQuarters", 0.75f, 0.0 },
            { "sevenEighths", 0.875f, -eighth },
        };

        for (const auto& c : cases)
        {
            auto engine = preparedEngine();
            engine.setRate (0.0f);
            engine.setPhase (c.phase);
            engine.process (0.0f, 0.5f, 0.0f);
            EXPECT_NEAR (engine.getCornerHz() / designCorner (0.5 + 0.5 * c.sweepValue), 1.0, 2e-6) << c.name;
        }
    }

    //==============================================================================
    class StoneReset : public ::testing::Test
    {
    protected:
        // Puts state everywhere: stages, feedback memory, DC blocker, phase.
        static void runNoise (StoneEngine& engine)
        {
            for (float x : uniformNoise (10000, 1.0f, 11))
            {
                engine.setRate (5.0f);
                engine.process (x, 0.7f, 1.0f);
            }
        }

        static void expectSameOutput (StoneEngine& a, StoneEngine& b)
        {
            for (float x : uniformNoise (4000, 0.5f, 12))
            {
                a.setRate (1.3f);
                b.setRate (1.3f);
                ASSERT_EQ (a.process (x, 0.6f, 0.8f), b.process (x, 0.6f, 0.8f));
            }
        }
    };

    TEST_F (StoneReset, ResetGivesTheSoundOfAFreshEngine)
    {
        auto used = preparedEngine();
        runNoise (used);
        ASSERT_NE (used.getPhase(), 0.0f);

        used.reset();
        EXPECT_EQ (used.getPhase(), 0.0f);

        auto fresh = preparedEngine();
        expectSameOutput (used, fresh);
    }

    TEST_F (StoneReset, PrepareResetsAndTakesTheRole)
    {
        auto used = preparedEngine (44100.0, StoneChannel::left);
        runNoise (used);
        used.prepare (kFs, StoneChannel::right);
        EXPECT_EQ (used.getRole(), StoneChannel::right);
        EXPECT_EQ (used.getPhase(), 0.0f);

        auto fresh = preparedEngine (kFs, StoneChannel::right);
        expectSameOutput (used, fresh);
    }

    TEST_F (StoneReset, FirstSampleAfterResetSitsJustAboveTheBottomOfTheSweep)
    {
        for (float depth : { 0.25f, 0.5f, 1.0f })
        {
            auto engine = preparedEngine();
            runNoise (engine);
            engine.reset();
            engine.setRate (1.0f);
            engine.process (0.0f, depth, 0.0f);

            const double bottom = designCorner (0.5 - depth);
            EXPECT_GE (engine.getCornerHz(), bottom * 0.99999) << depth;
            EXPECT_NEAR (engine.getCornerHz() / bottom, 1.0, 1e-3) << depth;
        }
    }

    //==============================================================================
    // Whatever finite signal arrives, the output stays finite and within a bound
    // that follows from the structure: every stage input is clipped to 1 and the
    // last stage's all-pass can at most triple it, the dry path passes at most
    // 0.474 of the input, the DC blocker at most doubles, the trim adds 2.3 dB.
    // Afterwards the loop (gain below 1) and the blocker let it fall silent.

    struct BoundCase
    {
        const char* name;
        std::function<float (int, std::mt19937&)> input;
        float depth;
        float color;
        float rateHz;
        double seconds;
    };

    void PrintTo (const BoundCase& c, std::ostream* os) { *os << c.name; }

    class StoneBounded : public ::testing::TestWithParam<BoundCase> {};

    TEST_P (StoneBounded, StaysFiniteBoundedAndRecovers)
    {
        const auto& c = GetParam();
        auto engine = preparedEngine();
        std::mt19937 generator (5);
        const int length = static_cast<int> (c.seconds * kFs);
        double largestInput = 0.0;
        double worstExcess = -1.0e300;
        bool allFinite = true;

        for (int n = 0; n < length; ++n)
        {
            const float x = c.input (n, generator);
            engine.setRate (c.rateHz);
            const float y = engine.process (x, c.depth, c.color);
            largestInput = std::max (largestInput, static_cast<double> (std::fabs (x)));
            allFinite = allFinite && std::isfinite (y);
            worstExcess = std::max (worstExcess, std::fabs (y) - (1.3 * largestInput + 7.5));
        }

        EXPECT_TRUE (allFinite);
        EXPECT_LE (worstExcess, 0.0);

        float tail = 0.0f;

        for (int n = 0; n < static_cast<int> (kFs); ++n)
        {
            engine.setRate (c.rateHz);
            const float y = engine.process (0.0f, c.depth, c.color);
            ASSERT_TRUE (std::isfinite (y));

            if (n >= static_cast<int> (0.9 * kFs))
                tail = std::max (tail, std::fabs (y));
        }

        EXPECT_LE (tail, 1e-6 * largestInput + 1e-6);
    }

    float plusMillion (int, std::mt19937&) { return 1.0e6f; }
    float minusMillion (int, std::mt19937&) { return -1.0e6f; }
    float alternatingMillion (int n, std::mt19937&) { return (n & 1) != 0 ? -1.0e6f : 1.0e6f; }
    float impulseMillion (int n, std::mt19937&) { return n == 0 ? 1.0e6f : 0.0f; }

    float noiseOf (float amplitude, std::mt19937& g)
    {
        return std::uniform_real_distribution<float> (-amplitude, amplitude) (g);
    }

    float noiseMillion (int, std::mt19937& g) { return noiseOf (1.0e6f, g); }
    float noiseHuge (int, std::mt19937& g) { return noiseOf (1.0e30f, g); }
    float noiseFullScale (int, std::mt19937& g) { return noiseOf (1.0f, g); }
    float noiseDenormal (int, std::mt19937& g) { return noiseOf (1.0e-39f, g); }
    float squareFullScale (int n, std::mt19937&) { return (n / 480) % 2 != 0 ? -1.0f : 1.0f; }

    INSTANTIATE_TEST_SUITE_P (
        Cases, StoneBounded,
        ::testing::Values (BoundCase { "PlusMillion", plusMillion, 0.5f, 1.0f, 0.5f, 1.0 },
                           BoundCase { "MinusMillion", minusMillion, 1.0f, 1.0f, 5.0f, 1.0 },
                           BoundCase { "AlternatingMillion", alternatingMillion, 1.0f, 1.0f, 20.0f, 1.0 },
                           BoundCase { "ImpulseMillion", impulseMillion, 0.5f, 1.0f, 0.5f, 0.5 },
                           BoundCase { "NoiseMillion", noiseMillion, 1.0f, 1.0f, 20.0f, 2.0 },
                           BoundCase { "NoiseHuge", noiseHuge, 0.5f, 0.5f, 1.0f, 1.0 },
                           BoundCase { "FullScaleNoiseLongColor1", noiseFullScale, 1.0f, 1.0f, 20.0f, 20.0 },
                           BoundCase { "FullScaleNoiseColor1SlowDeep", noiseFullScale, 1.0f, 1.0f, 0.02f, 10.0 },
                           BoundCase { "FullScaleSquareColor1", squareFullScale, 0.8f, 1.0f, 0.3f, 5.0 },
                           BoundCase { "DenormalNoise", noiseDenormal, 0.5f, 1.0f, 2.0f, 1.0 }),
        [] (const auto& info) { return std::string (info.param.name); });

    //==============================================================================
    // The feedback loop is solved for the current sample. What is left of the
    // loop equation u = input + feedback x chain (u) after the two Newton steps,
    // on loud noise at full feedback. Without the solve (u from last sample's
    // output) the error is around 0.4 to 0.7 rms here; with a single step it is
    // several times the bounds below.

    struct ResidualCase
    {
        const char* name;
        float amplitude;
        float depth;
        double rmsBound;
        double maxBound;
    };

    void PrintTo (const ResidualCase& c, std::ostream* os) { *os << c.name; }

    class StoneLoopSolve : public ::testing::TestWithParam<ResidualCase> {};

    TEST_P (StoneLoopSolve, ResidualIsSmallOnLoudInput)
    {
        const auto& c = GetParam();
        auto engine = preparedEngine();
        const auto input = uniformNoise (static_cast<size_t> (5 * kFs), c.amplitude, 21);
        double sumSquares = 0.0, largest = 0.0;

        for (float x : input)
        {
            engine.setRate (5.0f);
            engine.process (x, c.depth, 1.0f);
            const double r = std::fabs (engine.getLastResidual());
            sumSquares += r * r;
            largest = std::max (largest, r);
        }

        EXPECT_LT (std::sqrt (sumSquares / static_cast<double> (input.size())), c.rmsBound);
        EXPECT_LT (largest, c.maxBound);
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, StoneLoopSolve,
        ::testing::Values (ResidualCase { "FullScaleHalfDepth", 1.0f, 0.5f, 0.02, 0.2 },
                           ResidualCase { "FullScaleFullDepth", 1.0f, 1.0f, 0.02, 0.2 },
                           ResidualCase { "Plus12dB", 4.0f, 1.0f, 0.011, 0.2 },
                           ResidualCase { "Plus40dB", 100.0f, 1.0f, 0.0025, 0.2 },
                           // At 1e6 the only error left is the rounding of u itself.
                           ResidualCase { "Million", 1.0e6f, 1.0f, 0.07, 0.07 }),
        [] (const auto& info) { return std::string (info.param.name); });

    //==============================================================================
    TEST (StoneShelf, CutsFourDecibelsBelowSixtyHertz)
    {
        for (double fs : { 44100.0, 48000.0, 96000.0 })
        {
            Biquad shelf;
            shelf.coefficients = stoneShelfCoefficients (fs);

            double y = 0.0;

            for (int n = 0; n < 200000; ++n)
                y = shelf.process (0.5, 1);

            EXPECT_NEAR (20.0 * std::log10 (y / 0.5), -4.0, 1e-6) << fs;

            for (auto [hz, db] : { std::pair { 60.0, -2.0 }, std::pair { 12000.0, 0.0 } })
            {
                shelf.clear();
                const double gain =
                    measureSine ([&] (double x) { return shelf.process (x, 0); }, hz, fs, 96000, 96000).gain;
                EXPECT_NEAR (20.0 * std::log10 (gain), db, 0.01) << fs << " Hz rate, " << hz << " Hz";
            }
        }
    }

    //==============================================================================
    // The stereo pair: each channel through its own engine, both through the shelf.

    struct PairCase
    {
        const char* name;
        float depth;
        float color;
        double rateHz;
        float rightPhase;
        float stageDrive;
    };

    void PrintTo (const PairCase& c, std::ostream* os) { *os << c.name; }

    class StonePair : public ::testing::TestWithParam<PairCase> {};

    TEST_P (StonePair, MatchesEachEngineOnItsOwnThroughTheShelf)
    {
        const auto& c = GetParam();
        StageSetProfile profile = smallStoneProfile;
        profile.stageDrive = c.stageDrive;

        StoneEngine left (profile), right (profile), soloLeft (profile), soloRight (profile);
        left.prepare (kFs, StoneChannel::left);
        soloLeft.prepare (kFs, StoneChannel::left);
        right.prepare (kFs, StoneChannel::right);
        soloRight.prepare (kFs, StoneChannel::right);
        right.setPhase (c.rightPhase);
        soloRight.setPhase (c.rightPhase);

        Biquad shelf, shelfLeft, shelfRight;
        shelf.coefficients = shelfLeft.coefficients = shelfRight.coefficients = stoneShelfCoefficients (kFs);

        const auto inLeft = uniformNoise (20000, 1.0f, 31);
        const auto inRight = uniformNoise (20000, 1.0f, 32);

        for (size_t n = 0; n < inLeft.size(); ++n)
        {
            const auto out = renderStonePair (left, right, shelf, inLeft[n], inRight[n], c.depth, c.color, c.rateHz);

            soloLeft.setRate (static_cast<float> (c.rateHz));
            soloRight.setRate (static_cast<float> (c.rateHz));
            const float l = soloLeft.process (inLeft[n], c.depth, c.color);
            const float r = soloRight.process (inRight[n], c.depth, c.color);

            ASSERT_EQ (out.left, static_cast<float> (shelfLeft.process (l))) << n;
            ASSERT_EQ (out.right, static_cast<float> (shelfRight.process (r))) << n;
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, StonePair,
        ::testing::Values (PairCase { "NoFeedback", 0.5f, 0.0f, 0.7, 0.0f, 1.0f },
                           PairCase { "MidColorSpread", 0.8f, 0.4f, 3.3, 0.25f, 1.0f },
                           PairCase { "FullColorOpposed", 1.0f, 1.0f, 19.9, 0.5f, 1.0f },
                           PairCase { "DrivenStages", 0.6f, 1.0f, 1.1, 0.1f, 2.5f }),
        [] (const auto& info) { return std::string (info.param.name); });

    TEST (StonePairAutomation, MatchesEachEngineOnItsOwnWhileEverythingMoves)
    {
        // Depth, Color (through 0, where the loop opens), rate and the right
        // phase all move, as under automation, spread glide and sync.
        StoneEngine left, right, soloLeft, soloRight;
        left.prepare (kFs, StoneChannel::left);
        soloLeft.prepare (kFs, StoneChannel::left);
        right.prepare (kFs, StoneChannel::right);
        soloRight.prepare (kFs, StoneChannel::right);

        Biquad shelf, shelfLeft, shelfRight;
        shelf.coefficients = shelfLeft.coefficients = shelfRight.coefficients = stoneShelfCoefficients (kFs);

        const auto inLeft = uniformNoise (30000, 1.0f, 33);
        const auto inRight = uniformNoise (30000, 1.0f, 34);

        for (size_t n = 0; n < inLeft.size(); ++n)
        {
            const int block = static_cast<int> (n / 1000);
            const float depth = 0.5f + 0.5f * std::sin (static_cast<float> (n) * 0.0007f);
            const float color = block % 3 == 0 ? 0.0f : std::fabs (std::sin (static_cast<float> (n) * 0.0003f));
            const double rateHz = block % 2 == 0 ? 0.9 : 0.9 + 0.001 * static_cast<double> (n % 1000);
            const bool sync = block % 5 == 4;
            left.setSynchronised (sync);
            right.setSynchronised (sync);
            soloLeft.setSynchronised (sync);
            soloRight.setSynchronised (sync);

            if (n % 7 == 0)
            {
                const float nudged = right.getPhase() + 1.0f / 48000.0f;
                const float wrapped = nudged - std::floor (nudged);
                right.setPhase (wrapped);
                soloRight.setPhase (wrapped);
            }

            const auto out = renderStonePair (left, right, shelf, inLeft[n], inRight[n], depth, color, rateHz);

            soloLeft.setRate (static_cast<float> (rateHz));
            soloRight.setRate (static_cast<float> (rateHz));
            const float l = soloLeft.process (inLeft[n], depth, color);
            const float r = soloRight.process (inRight[n], depth, color);

            ASSERT_EQ (out.left, static_cast<float> (shelfLeft.process (l))) << n;
            ASSERT_EQ (out.right, static_cast<float> (shelfRight.process (r))) << n;
        }
    }

    TEST (StonePairRouting, EachEngineHearsOnlyItsOwnChannel)
    {
        for (int side = 0; side < 2; ++side)
        {
            auto left = preparedEngine (kFs, StoneChannel::left);
            auto right = preparedEngine (kFs, StoneChannel::right);
            Biquad shelf;
            shelf.coefficients = stoneShelfCoefficients (kFs);
            double silentEnergy = 0.0, activeEnergy = 0.0;

            for (float x : uniformNoise (5000, 0.5f, 41))
            {
                const float inLeft = side == 0 ? x : 0.0f;
                const float inRight = side == 0 ? 0.0f : x;
                const auto out = renderStonePair (left, right, shelf, inLeft, inRight, 0.5f, 1.0f, 0.5);
                silentEnergy += side == 0 ? out.right * out.right : out.left * out.left;
                activeEnergy += side == 0 ? out.left * out.left : out.right * out.right;
            }

            EXPECT_EQ (silentEnergy, 0.0) << side;
            EXPECT_GT (activeEnergy, 100.0) << side;
        }
    }
    // The stretch path (both oscillators over a stretch, then the stretch's
    // tunings, then the loops) against each engine on its own, sample by sample,
    // from start phases a host's phase moves can leave: exactly on the triangle's
    // turning points, just short of a wrap, past one, negative, too large for a
    // fraction to remain, not finite.
    bool sameSample (float a, float b) { return a == b || (std::isnan (a) && std::isnan (b)); }

    TEST (StoneStretch, MatchesEachEngineOnItsOwnFromAnyStartPhase)
    {
        const float startPhases[] = { 0.0f, -0.0f, 0.25f, 0.5f, std::nextafter (0.5f, 0.0f), 0.9999f, 1.0f, 1.75f,
                                      -0.3f, -2.5f, -1.0e-9f, 8388607.5f, 3.0e7f, -3.0e7f, 1.0e10f, -1.0e10f,
                                      std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
        const double rates[] = { 20.0, 2999.0 };
        const int stretchLengths[] = { maxStretchLength, 37, 5, 1, maxStretchLength };
        const ControlMath& exact = controlMathFor (ControlMathKind::exact);

        for (float startPhase : startPhases)
            for (double rateHz : rates)
            {
                SCOPED_TRACE (::testing::Message() << "start phase " << startPhase << ", rate " << rateHz);
                StoneEngine left, right, soloLeft, soloRight;
                left.prepare (kFs, StoneChannel::left);
                right.prepare (kFs, StoneChannel::right);
                soloLeft.prepare (kFs, StoneChannel::left);
                soloRight.prepare (kFs, StoneChannel::right);
                left.setPhase (startPhase);
                soloLeft.setPhase (startPhase);
                right.setPhase (startPhase + 0.125f);
                soloRight.setPhase (startPhase + 0.125f);

                Biquad shelf, shelfLeft, shelfRight;
                shelf.coefficients = shelfLeft.coefficients = shelfRight.coefficients = stoneShelfCoefficients (kFs);

                const auto inLeft = uniformNoise (512, 1.0f, 51);
                const auto inRight = uniformNoise (512, 1.0f, 52);
                size_t n = 0;

                for (int count : stretchLengths)
                {
                    // Color holds for a run, steps, holds again (the rate factor
                    // changes with it); Depth steps once late in the stretch.
                    float depths[maxStretchLength], colors[maxStretchLength];

                    for (int k = 0; k < count; ++k)
                    {
                        colors[k] = k < count / 3 ? 0.2f : 0.9f;
                        depths[k] = k < count - 2 ? 0.8f : 0.3f;
                    }

                    float leftPhases[maxStretchLength], rightPhases[maxStretchLength];
                    StageSet::Tuning leftTunings[maxStretchLength], rightTunings[maxStretchLength];
                    left.setRate (static_cast<float> (rateHz));
                    right.setRate (static_cast<float> (rateHz));
                    StoneEngine::advanceSweepPair (left, right, depths, colors, count, leftPhases, rightPhases);
                    left.tuneStretch (leftPhases, depths, count, exact, leftTunings);
                    right.tuneStretch (rightPhases, depths, count, exact, rightTunings);

                    for (int k = 0; k < count; ++k, ++n)
                    {
                        const auto wet = StoneEngine::filterPair (left, right, inLeft[n], inRight[n], depths[k],
                                                                  colors[k], leftTunings[k], rightTunings[k]);
                        const auto out = shelveStonePair (shelf, wet);

                        soloLeft.setRate (static_cast<float> (rateHz));
                        soloRight.setRate (static_cast<float> (rateHz));
                        const float l = soloLeft.process (inLeft[n], depths[k], colors[k]);
                        const float r = soloRight.process (inRight[n], depths[k], colors[k]);

                        ASSERT_TRUE (sameSample (leftPhases[k], soloLeft.getPhase())) << "sample " << n;
                        ASSERT_TRUE (sameSample (rightPhases[k], soloRight.getPhase())) << "sample " << n;
                        ASSERT_TRUE (sameSample (leftTunings[k].cornerHz, soloLeft.getCornerHz())) << "sample " << n;
                        ASSERT_TRUE (sameSample (rightTunings[k].cornerHz, soloRight.getCornerHz())) << "sample " << n;
                        const auto soloLeftOut = static_cast<float> (shelfLeft.process (l));
                        const auto soloRightOut = static_cast<float> (shelfRight.process (r));
                        ASSERT_TRUE (sameSample (out.left, soloLeftOut)) << "sample " << n;
                        ASSERT_TRUE (sameSample (out.right, soloRightOut)) << "sample " << n;
                    }
                }
            }
    }
} // namespace

// The vector math of the control paths against the standard library: within
// 2 ulp over the ranges the engines feed each function, on every instruction
// set this processor runs, and the same result for a value wherever it sits in
// an array.

#include "dsp/ControlMath.h"
#include "dsp/FilterPrimitives.h"
#include "TestSignals.h"

#include <gtest/gtest.h>
#include <xsimd/xsimd.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace lumeto
{
namespace
{

// Distance in units in the last place, counting across zero.
template <typename T>
int64_t ulpDistance (T a, T b)
{
    using Bits = std::conditional_t<sizeof (T) == 4, int32_t, int64_t>;
    Bits ia, ib;
    std::memcpy (&ia, &a, sizeof a);
    std::memcpy (&ib, &b, sizeof b);

    if (ia < 0)
        ia = std::numeric_limits<Bits>::min() - ia;
    if (ib < 0)
        ib = std::numeric_limits<Bits>::min() - ib;

    const int64_t d = (int64_t) ia - (int64_t) ib;
    return d < 0 ? -d : d;
}

template <typename T>
struct FunctionRange
{
    const char* name;
    void (*const ControlMath::*vector) (const T*, T*, int) noexcept;
    T (*reference) (T);
    T low, high; // what the engines feed it
};

float stdSin (float x) { return std::sin (x); }
float stdExp (float x) { return std::exp (x); }
float stdTan (float x) { return std::tan (x); }
double stdSinD (double x) { return std::sin (x); }
double stdExpD (double x) { return std::exp (x); }
double stdExp2D (double x) { return std::exp2 (x); }
double stdTanD (double x) { return std::tan (x); }
double stdTanhD (double x) { return std::tanh (x); }

// STONE: the rounded triangle's quarter-turn sine, the corner's exponential
// (290 Hz x 9.2^position, position -0.5..1.5) and the tangent up to 0.45 pi.
const FunctionRange<float> floatRanges[] = {
    { "sin", &ControlMath::sinFloat, stdSin, -1.5707964f, 1.5707964f },
    { "exp", &ControlMath::expFloat, stdExp, 4.5f, 9.1f },
    { "tan", &ControlMath::tanFloat, stdTan, 0.0f, 0.45f * kPiF },
};

// DPLUS: a whole turn of sine. BIPHA: the tanh law's exponential for controls
// -0.5..0. MF12: three octaves each way, the same tangent, and the input's
// saturation, flat at +-1 well inside this range.
const FunctionRange<double> doubleRanges[] = {
    { "sin", &ControlMath::sinDouble, stdSinD, 0.0, 2.0 * kPi },
    { "exp", &ControlMath::expDouble, stdExpD, -10.7, -4.1 },
    { "exp2", &ControlMath::exp2Double, stdExp2D, -3.0, 3.0 },
    { "tan", &ControlMath::tanDouble, stdTanD, 0.0, 0.45 * kPi },
    { "tanh", &ControlMath::tanhDouble, stdTanhD, -25.0, 25.0 },
};

template <typename T>
int64_t worstUlps (const ControlMath& math, const FunctionRange<T>& range, T& worstAt)
{
    constexpr int points = 400001;
    std::vector<T> in (points), out (points);

    for (int k = 0; k < points; ++k)
        in[(size_t) k] = range.low + (range.high - range.low) * (T) ((double) k / (points - 1));

    (math.*range.vector) (in.data(), out.data(), points);
    int64_t worst = 0;

    for (int k = 0; k < points; ++k)
    {
        const int64_t d = ulpDistance (out[(size_t) k], range.reference (in[(size_t) k]));

        if (d > worst)
        {
            worst = d;
            worstAt = in[(size_t) k];
        }
    }

    return worst;
}

class VectorFunctions : public ::testing::TestWithParam<ControlMathKind>
{
protected:
    void SetUp() override
    {
        const auto path = test::vectorPathHere (GetParam());
        ASSERT_NE (path, test::VectorPath::missingInCi) << "the processor has the instruction set but the build has no kernels for it";
        if (path == test::VectorPath::skipped)
            GTEST_SKIP() << "this processor lacks the instruction set";
    }
};

TEST_P (VectorFunctions, WithinTwoUlpOfTheStandardLibraryOverTheEnginesRanges)
{
    const ControlMath& math = controlMathFor (GetParam());
    ASSERT_EQ (math.kind, GetParam());

    for (const auto& range : floatRanges)
    {
        float at = 0.0f;
        EXPECT_LE (worstUlps (math, range, at), 2) << "float " << range.name << " at " << at;
    }

    for (const auto& range : doubleRanges)
    {
        double at = 0.0;
        EXPECT_LE (worstUlps (math, range, at), 2) << "double " << range.name << " at " << at;
    }
}

TEST_P (VectorFunctions, DoubleSineKeepsItsLastBitsNextToHalfTurns)
{
    // DPLUS reads the sine of 2 pi x phase: phase 0.5 is pi itself, where the
    // result is pi's own rounding error and every bit of the reduction shows.
    const ControlMath& math = controlMathFor (GetParam());

    for (const double centre : { kPi, 2.0 * kPi })
    {
        std::vector<double> in;
        double below = centre, above = centre;

        for (int k = 0; k < 300; ++k)
        {
            in.push_back (below);
            in.push_back (above);
            below = std::nextafter (below, 0.0);
            above = std::nextafter (above, 10.0);
        }

        std::vector<double> out (in.size());
        math.sinDouble (in.data(), out.data(), (int) in.size());

        for (size_t k = 0; k < in.size(); ++k)
            ASSERT_LE (ulpDistance (out[k], std::sin (in[k])), 2) << in[k];
    }
}

TEST_P (VectorFunctions, SaturationHoldsAtTheFloatRangesEnds)
{
    // MF12's saturation hears any finite input; beyond the grid above it is +-1,
    // as the standard library's, and a NaN stays a NaN for the renderer to catch.
    const ControlMath& math = controlMathFor (GetParam());
    const double in[] = { 40.0, -40.0, 1e6, -1e6, 3.4e38 * 1.6, -3.4e38 * 1.6, 0.0, -0.0,
                          std::numeric_limits<double>::quiet_NaN() };
    double out[std::size (in)];
    math.tanhDouble (in, out, (int) std::size (in));

    for (size_t k = 0; k + 1 < std::size (in); ++k)
        EXPECT_EQ (out[k], std::tanh (in[k])) << in[k];

    EXPECT_TRUE (std::isnan (out[std::size (in) - 1]));
}

TEST_P (VectorFunctions, PairTanhIsTheArrayTanh)
{
    const ControlMath& math = controlMathFor (GetParam());

    for (double x = -12.0; x <= 12.0; x += 0.0137)
    {
        const double in[2] = { x, -0.5 * x + 0.01 };
        double out[2];
        math.tanhDouble (in, out, 2);
        const DoublePair pair = math.tanhPair (in[0], in[1]);
        ASSERT_EQ (pair.first, out[0]) << x;
        ASSERT_EQ (pair.second, out[1]) << x;
    }
}

TEST_P (VectorFunctions, AValueGivesTheSameResultAnywhereInAnArray)
{
    // Counts that leave every possible tail, against each value alone.
    const ControlMath& math = controlMathFor (GetParam());

    for (int count = 1; count <= 19; ++count)
    {
        std::vector<double> in ((size_t) count), out ((size_t) count);
        for (int k = 0; k < count; ++k)
            in[(size_t) k] = -2.9 + 0.31 * k;

        math.exp2Double (in.data(), out.data(), count);

        for (int k = 0; k < count; ++k)
        {
            double alone = 0.0;
            math.exp2Double (&in[(size_t) k], &alone, 1);
            ASSERT_EQ (out[(size_t) k], alone) << count << " " << k;
        }

        std::vector<float> inF ((size_t) count), outF ((size_t) count);
        for (int k = 0; k < count; ++k)
            inF[(size_t) k] = 0.07f * (float) k;

        math.tanFloat (inF.data(), outF.data(), count);

        for (int k = 0; k < count; ++k)
        {
            float alone = 0.0f;
            math.tanFloat (&inF[(size_t) k], &alone, 1);
            ASSERT_EQ (outF[(size_t) k], alone) << count << " " << k;
        }
    }
}

// The double exponentials take their whole number of octaves to an integer in
// a way of their own; everything else is the vector library's, so they must
// give its values bit for bit: across the whole range, at the rounding ties
// and the limits where the result becomes 0 or infinite, and for what is not
// finite. Compared with the library's own functions, two lanes at a time.
TEST_P (VectorFunctions, DoubleExponentialsAreTheLibrarysBitForBit)
{
    const ControlMath& math = controlMathFor (GetParam());
    std::vector<double> in;

    for (double x = -1200.0; x <= 1200.0; x += 0.0731)
        in.push_back (x);
    for (double whole = -1100.0; whole <= 1100.0; whole += 1.0)
        for (double offset : { -0.5, 0.5, -1e-12, 1e-12, std::nextafter (0.5, 0.0), std::nextafter (0.5, 1.0) })
            in.push_back (whole + offset);

    std::mt19937 generator (77);
    std::uniform_real_distribution<double> anywhere (-40.0, 40.0);
    for (int k = 0; k < 200000; ++k)
        in.push_back (anywhere (generator));

    for (double x : { 0.0, -0.0, 1e-310, -1e-310, 709.78, 709.79, -745.13, -745.14, 1023.99, 1024.0, -1074.0,
                      -1075.0, -1076.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max(),
                      -std::numeric_limits<double>::max() })
        in.push_back (x);

    if (in.size() % 2 != 0)
        in.push_back (0.25);

    using Pair = xsimd::batch<double, xsimd::sse2>;
    const struct
    {
        const char* name;
        void (*const ControlMath::*vector) (const double*, double*, int) noexcept;
        Pair (*library) (const Pair&);
    } functions[] = { { "exp", &ControlMath::expDouble, [] (const Pair& x) { return xsimd::exp (x); } },
                      { "exp2", &ControlMath::exp2Double, [] (const Pair& x) { return xsimd::exp2 (x); } } };

    for (const auto& function : functions)
    {
        SCOPED_TRACE (function.name);
        std::vector<double> out (in.size());
        (math.*function.vector) (in.data(), out.data(), (int) in.size());

        for (size_t k = 0; k < in.size(); k += 2)
        {
            alignas (16) double expected[2];
            function.library (Pair::load_unaligned (&in[k])).store_aligned (expected);

            for (size_t lane = 0; lane < 2; ++lane)
            {
                const double a = out[k + lane], b = expected[lane];
                ASSERT_TRUE (std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b)))
                    << "at " << in[k + lane] << ": " << a << " against " << b;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Sets, VectorFunctions, ::testing::Values (ControlMathKind::sse2, ControlMathKind::avx2),
                          [] (const auto& info)
                          { return std::string (info.param == ControlMathKind::avx2 ? "Avx2" : "Sse2"); });

TEST (ControlMath, ExactFormIsTheStandardLibrary)
{
    const ControlMath& math = controlMathFor (ControlMathKind::exact);
    const float inF[] = { -1.5f, 0.25f, 1.2f };
    const double inD[] = { 0.1, 2.5, 6.0 };
    float outF[3];
    double outD[3];

    math.sinFloat (inF, outF, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (outF[k], std::sin (inF[k]));

    math.tanDouble (inD, outD, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (outD[k], std::tan (inD[k]));
}

} // namespace
} // namespace lumeto

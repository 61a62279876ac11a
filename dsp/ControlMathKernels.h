#pragma once

// xsimd forms of the control-path functions for one instruction set. Included
// only by the files that build each set, each compiled for its own target.

#include "dsp/ControlMath.h"

#include <xsimd/xsimd.hpp>

#include <type_traits>

namespace lumeto::control_math_kernels
{

// Applies a batch function over an array. The last, partial batch is padded in
// a local buffer, so every element goes through exactly the same function.
template <typename Arch, typename T, typename Function>
inline void applyInBatches (const T* in, T* out, int count, Function function) noexcept
{
    using Batch = xsimd::batch<T, Arch>;
    constexpr int width = (int) Batch::size;
    int k = 0;

    for (; k + width <= count; k += width)
        function (Batch::load_unaligned (in + k)).store_unaligned (out + k);

    if (k < count)
    {
        alignas (64) T padded[width] = {};

        for (int j = 0; k + j < count; ++j)
            padded[j] = in[k + j];

        alignas (64) T result[width];
        function (Batch::load_aligned (padded)).store_aligned (result);

        for (int j = 0; k + j < count; ++j)
            out[k + j] = result[j];
    }
}

// Sine of an angle within a few turns. The angle is first brought to
// -pi/2..pi/2 by whole half turns, with pi in three parts: n x pi's first part
// is exact there and so is the subtraction, so an angle next to a multiple of
// pi keeps its small remainder (and the sine its last bits), which the
// library's own reduction loses at pi itself.
template <typename Batch>
inline Batch sinOfTurns (Batch x) noexcept
{
    const Batch piHigh (3.141592653589793);
    const Batch piMiddle (1.2246467991473532e-16);
    const Batch piLow (-2.9947698097183397e-33);
    const Batch halfTurns = xsimd::nearbyint (x * Batch (0.3183098861837907));
    const Batch reduced = ((x - halfTurns * piHigh) - halfTurns * piMiddle) - halfTurns * piLow;
    const Batch sine = xsimd::sin (reduced);
    return xsimd::select (xsimd::fmod (halfTurns, Batch (2.0)) != Batch (0.0), -sine, sine);
}

// xsimd's double exponential (Tag: exp or exp2), step for step, except for how
// the whole number of octaves k becomes a 64-bit integer: 2^52 + 2^51 is added
// and the bits are read, which is exact for every |k| < 2^51 (the rest are
// replaced by 0 or infinity below, as in xsimd). Before AVX-512 there is no
// instruction for that conversion, and xsimd's element-by-element way through
// memory stalls every batch on it.
template <xsimd::kernel::detail::exp_reduction_tag Tag, typename Batch>
inline Batch exponentialOfDoubles (Batch self) noexcept
{
    using Arch = typename Batch::arch_type;
    using Reducer = xsimd::kernel::detail::exp_reduction<double, Arch, Tag>;
    using Whole = xsimd::batch<xsimd::as_integer_t<double>, Arch>;

    Batch hi, lo, x;
    const Batch k = Reducer::reduce (self, hi, lo, x);
    Batch c = Reducer::approx (x);
    c = Reducer::finalize (x, c, hi, lo);

    const Batch shift (6755399441055744.0);
    const Whole wholeK = xsimd::bitwise_cast<Whole> (k + shift) - xsimd::bitwise_cast<Whole> (shift);
    c = xsimd::select (self <= Reducer::minlog(), Batch (0.), xsimd::ldexp (c, wholeK));
    c = xsimd::select (self >= Reducer::maxlog(), xsimd::constants::infinity<Batch>(), c);
    return c;
}

// tanh of two values kept in registers from call to return: a serial loop
// waits on every cycle of this.
template <typename PairArch>
inline DoublePair tanhOfPair (double first, double second) noexcept
{
   #if defined(__SSE2__) || defined(_M_X64)
    const __m128d lanes = xsimd::tanh (xsimd::batch<double, PairArch> (_mm_setr_pd (first, second)));
    return { _mm_cvtsd_f64 (lanes), _mm_cvtsd_f64 (_mm_unpackhi_pd (lanes, lanes)) };
   #else
    const double in[2] = { first, second };
    const auto result = xsimd::tanh (xsimd::batch<double, PairArch>::load_unaligned (in));
    return { result.get (0), result.get (1) };
   #endif
}

template <typename Arch, typename PairArch>
struct Kernels
{
    static void sinFloat (const float* in, float* out, int count) noexcept
    {
        applyInBatches<Arch> (in, out, count, [] (auto x) { return xsimd::sin (x); });
    }

    static void expFloat (const float* in, float* out, int count) noexcept
    {
        applyInBatches<Arch> (in, out, count, [] (auto x) { return xsimd::exp (x); });
    }

    static void tanFloat (const float* in, float* out, int count) noexcept
    {
        applyInBatches<Arch> (in, out, count, [] (auto x) { return xsimd::tan (x); });
    }

    static void sinDouble (const double* in, double* out, int count) noexcept
    {
        applyInBatches<Arch> (in, out, count, [] (auto x) { return sinOfTurns (x); });
    }

    static void expDouble (const double* in, double* out, int count) noexcept
    {
        applyInBatches<Arch> (in, out, count, [] (auto x) { return exponentialOfDoubles<xsimd::kernel::detail::exp_tag> (x); });
    }

    static void exp2Double (const double* in, double* out, int count) noexcept
    {
        applyInBatches<Arch> (in, out, count, [] (auto x) { return exponentialOfDoubles<xsimd::kernel::detail::exp2_tag> (x); });
    }

    static void tanDouble (const double* in, double* out, int count) noexcept
    {
        applyInBatches<Arch> (in, out, count, [] (auto x) { return xsimd::tan (x); });
    }

    static void tanhDouble (const double* in, double* out, int count) noexcept
    {
        applyInBatches<Arch> (in, out, count, [] (auto x) { return xsimd::tanh (x); });
    }

    static DoublePair tanhPair (double first, double second) noexcept
    {
        return tanhOfPair<PairArch> (first, second);
    }

    // Without a PairArch (void) the table has no pair tanh: a file built for a
    // wider set leaves it to the baseline file, so that the pair's functions are
    // never built twice under one name with two instruction sets.
    static ControlMath table (ControlMathKind kind) noexcept
    {
        ControlMath::DoublePairFunction pair = nullptr;

        if constexpr (! std::is_void_v<PairArch>)
            pair = tanhPair;

        return { kind, sinFloat, expFloat, tanFloat, sinDouble, expDouble, exp2Double, tanDouble, tanhDouble, pair };
    }
};

} // namespace lumeto::control_math_kernels

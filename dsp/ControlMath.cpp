/*
 * Builds the exact function table from the standard library, fetches the vector tables from their
 * own factories and hands one out by kind, after asking the processor what it can run. The vector
 * tables are created together on the first request for a vector kind and live until the program
 * ends. An avx2 request that cannot be met gets the SSE2 table, whose kind field says sse2, so a
 * caller can read there what it was given.
 */
#include "dsp/ControlMath.h"

#include <cmath>

namespace lumeto
{

ControlMath controlMathSse2() noexcept;
#if LUMETO_HAS_AVX2_KERNELS
ControlMath controlMathAvx2() noexcept;
#endif

namespace
{
    // Each element is read before its own slot is written, so in and out may be the same array, as
    // in DplusEngine::tuneStretch().
    template <typename T, T (*function) (T)>
    void eachExactly (const T* in, T* out, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
            out[k] = function (in[k]);
    }

    // The standard functions are overloaded; these wrappers give each one a single type that fits
    // the template argument of eachExactly().
    float sinf (float x) { return std::sin (x); }
    float expf (float x) { return std::exp (x); }
    float tanf (float x) { return std::tan (x); }
    double sind (double x) { return std::sin (x); }
    double expd (double x) { return std::exp (x); }
    double exp2d (double x) { return std::exp2 (x); }
    double tand (double x) { return std::tan (x); }
    double tanhd (double x) { return std::tanh (x); }

    DoublePair tanhPairExactly (double first, double second) noexcept
    {
        return { std::tanh (first), std::tanh (second) };
    }

    const ControlMath exactMath {
        ControlMathKind::exact,
        eachExactly<float, sinf>,
        eachExactly<float, expf>,
        eachExactly<float, tanf>,
        eachExactly<double, sind>,
        eachExactly<double, expd>,
        eachExactly<double, exp2d>,
        eachExactly<double, tand>,
        eachExactly<double, tanhd>,
        tanhPairExactly,
    };

   #if LUMETO_HAS_AVX2_KERNELS
    // The AVX2 table borrows the pair tanh of the SSE2 one.
    ControlMath withPairTanhOf (ControlMath math, const ControlMath& from) noexcept
    {
        // The AVX2 table arrives with a null tanhPair, since its kernels have no PairArch.
        math.tanhPair = from.tanhPair;
        return math;
    }
   #endif

    bool processorHasAvx2() noexcept
    {
       #if LUMETO_HAS_AVX2_KERNELS && (defined(__GNUC__) || defined(__clang__))
        // Only GCC and Clang have this builtin; elsewhere the answer is false, even when the AVX2
        // kernels are built in.
        return __builtin_cpu_supports ("avx2");
       #else
        return false;
       #endif
    }
}

bool isControlMathAvailable (ControlMathKind kind) noexcept
{
    switch (kind)
    {
        case ControlMathKind::exact: return true;
        case ControlMathKind::sse2: return true;
        case ControlMathKind::avx2: return processorHasAvx2();
    }

    return false;
}

const ControlMath& controlMathFor (ControlMathKind kind) noexcept
{
    if (kind == ControlMathKind::exact)
        return exactMath;

    static const ControlMath sse2Math = controlMathSse2();
   #if LUMETO_HAS_AVX2_KERNELS
    // sse2Math has to be declared first, as it is both the fallback and the source of the pair
    // tanh. The AVX2 factory is itself compiled for AVX2, so it is called only after the processor
    // check.
    static const ControlMath avx2Math = processorHasAvx2() ? withPairTanhOf (controlMathAvx2(), sse2Math) : sse2Math;
   #else
    static const ControlMath& avx2Math = sse2Math;
   #endif

    switch (kind)
    {
        case ControlMathKind::sse2: return sse2Math;
        case ControlMathKind::avx2: return avx2Math;
        case ControlMathKind::exact: break;
    }

    return exactMath;
}

ControlMathKind fastestControlMathKind() noexcept
{
    return processorHasAvx2() ? ControlMathKind::avx2 : ControlMathKind::sse2;
}

} // namespace lumeto

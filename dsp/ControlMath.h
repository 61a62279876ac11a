#pragma once

// The transcendental functions of the models' control paths (the sweep's sine,
// the corner's exponential, the coefficient's tangent) over whole arrays, worked
// out for a stretch of samples before the serial filter loops run, and the
// hyperbolic tangent that saturates MF12's two channels together. The exact
// form calls the standard library one value at a time; the vector forms use
// xsimd's functions, within 2 ulp of the standard library over the ranges the
// engines feed them (the double sine for angles within a few turns). Every form
// works element by element, so a value's result never depends on where in an
// array it sits.

namespace lumeto
{

// The longest stretch of samples whose control values are worked out at once:
// long enough to fill the vectors many times over, short enough that the
// values stay in the nearest cache.
inline constexpr int maxStretchLength = 64;

enum class ControlMathKind
{
    exact, // the standard library, one value at a time: the reference
    sse2,  // two doubles or four floats at a time
    avx2   // four doubles or eight floats at a time, where the processor has it
};

struct DoublePair
{
    double first, second;
};

struct ControlMath
{
    using FloatArray = void (*) (const float* in, float* out, int count) noexcept;
    using DoubleArray = void (*) (const double* in, double* out, int count) noexcept;
    using DoublePairFunction = DoublePair (*) (double first, double second) noexcept;

    ControlMathKind kind = ControlMathKind::exact;
    FloatArray sinFloat = nullptr;
    FloatArray expFloat = nullptr;
    FloatArray tanFloat = nullptr;
    DoubleArray sinDouble = nullptr;
    DoubleArray expDouble = nullptr;
    DoubleArray exp2Double = nullptr;
    DoubleArray tanDouble = nullptr;
    DoubleArray tanhDouble = nullptr;
    DoublePairFunction tanhPair = nullptr; // two values in registers, for a serial loop
};

// The functions of one kind. A kind this build or processor lacks gives the
// nearest one it has (avx2 falls back to sse2, sse2 to exact).
const ControlMath& controlMathFor (ControlMathKind kind) noexcept;

// The fastest kind this processor runs.
ControlMathKind fastestControlMathKind() noexcept;

// Whether the kind is really available here (not a fallback).
bool isControlMathAvailable (ControlMathKind kind) noexcept;

} // namespace lumeto

#pragma once

// The small filters every model is built from. Each is a value type with a
// per-sample step and a clear; precision is fixed per primitive because the
// models' sound depends on it (STONE runs in float, the rest in double).

#include <algorithm>
#include <cmath>

namespace lumeto
{

constexpr double kPi = 3.141592653589793;
constexpr float kPiF = 3.14159265f;

// std::floor, value for value (signed zeros, infinities and NaN included), without
// the library call an oscillator would otherwise make on every sample: below
// 2^52 (2^23 for float) truncation is exact, and from there on every value is
// already whole.
inline double floorOf (double x) noexcept
{
    if (! (std::abs (x) < 4503599627370496.0))
        return x;

    const double whole = static_cast<double> (static_cast<long long> (x));
    return whole > x ? whole - 1.0 : std::copysign (whole, x);
}

// x - floorOf (x) for an oscillator's phase that has just moved on by less than
// a cycle: the same value, without the conversions on the usual path.
inline double wrapPhase (double x) noexcept
{
    if (x > 0.0 && x < 2.0)
        return x >= 1.0 ? x - 1.0 : x;

    return x - floorOf (x);
}

inline float floorOf (float x) noexcept
{
    if (! (std::abs (x) < 8388608.0f))
        return x;

    const float whole = static_cast<float> (static_cast<int> (x));
    return whole > x ? whole - 1.0f : std::copysign (whole, x);
}

// One-pole all-pass in trapezoidal (topology-preserving) form, single precision.
struct TptAllpass
{
    float state = 0.0f;

    float process (float x, float a) noexcept
    {
        const float v = (x - state) * a;
        const float lp = state + v;
        state = v + lp;
        return 2.0f * lp - x;
    }

    void clear() noexcept { state = 0.0f; }

    // Coefficient for a corner frequency; the corner is held below 0.45 x fs so the
    // tangent stays well away from its pole.
    static float coefficient (float cornerHz, float sampleRate) noexcept
    {
        return fromTangent (std::tan (kPiF * std::min (cornerHz, 0.45f * sampleRate) / sampleRate));
    }

    // The same from t = tan (pi x corner / fs), for callers that work the tangent out themselves.
    static float fromTangent (float t) noexcept { return t / (t + 1.0f); }
};

// Direct-form first-order all-pass (a + z^-1) / (1 + a z^-1). The coefficient is
// passed per call because a whole chain shares one value per sample.
struct AllpassStage
{
    double x1 = 0.0;
    double y1 = 0.0;

    double process (double x, double a) noexcept
    {
        const double y = a * x + x1 - a * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void clear() noexcept { x1 = y1 = 0.0; }
};

// Direct-form first-order all-pass (a - z^-1) / (1 - a z^-1).
struct NegAllpassStage
{
    double x1 = 0.0;
    double y1 = 0.0;

    double process (double x, double a) noexcept
    {
        const double y = a * x - x1 + a * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void clear() noexcept { x1 = y1 = 0.0; }

    static double coefficient (double cornerHz, double sampleRate) noexcept
    {
        return fromTangent (std::tan (kPi * std::min (cornerHz, 0.45 * sampleRate) / sampleRate));
    }

    // The same from t = tan (pi x corner / fs), for callers that work the tangent out themselves.
    static double fromTangent (double t) noexcept { return (1.0 - t) / (1.0 + t); }
};

struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Second-order section in transposed direct form II. Up to two channels share one
// set of coefficients, each with its own state pair.
struct Biquad
{
    static constexpr int maxChannels = 2;

    BiquadCoefficients coefficients;
    double s1[maxChannels] = { 0.0, 0.0 };
    double s2[maxChannels] = { 0.0, 0.0 };

    double process (double x, int channel = 0) noexcept
    {
        const auto& c = coefficients;
        const double y = c.b0 * x + s1[channel];
        s1[channel] = c.b1 * x - c.a1 * y + s2[channel];
        s2[channel] = c.b2 * x - c.a2 * y;
        return y;
    }

    void clear() noexcept
    {
        for (int ch = 0; ch < maxChannels; ++ch)
            s1[ch] = s2[ch] = 0.0;
    }
};

// First-order low-pass from the bilinear transform of w / (s + w).
struct OnePoleLowpass
{
    double b = 0.0;
    double a1 = 0.0;
    double xPrev = 0.0;
    double yPrev = 0.0;

    void design (double omega, double sampleRate) noexcept
    {
        b = omega / (omega + 2.0 * sampleRate);
        a1 = (omega - 2.0 * sampleRate) / (omega + 2.0 * sampleRate);
    }

    double process (double x) noexcept
    {
        const double y = b * x + b * xPrev - a1 * yPrev;
        xPrev = x;
        yPrev = y;
        return y;
    }

    void clear() noexcept { xPrev = yPrev = 0.0; }
};

// Cubic soft clipper: slope 1 at 0, reaches +-1 at +-3 and stays there.
inline float softClip (float x) noexcept
{
    const float c = std::clamp (x, -3.0f, 3.0f);
    return c * (c * c + 27.0f) / (9.0f * (c * c) + 27.0f);
}

// Bilinear transform (no prewarping) of H(s) = (A s^2 + B) / (s^2 + C s + D).
inline BiquadCoefficients analogToBiquad (double A, double B, double C, double D, double sampleRate) noexcept
{
    const double K = 2.0 * sampleRate;
    const double f = K * K;
    const double g = f + K * C + D;
    BiquadCoefficients c;
    c.b0 = (A * f + B) / g;
    c.b1 = (2.0 * B - 2.0 * A * f) / g;
    c.b2 = (A * f + B) / g;
    c.a1 = (2.0 * D - 2.0 * f) / g;
    c.a2 = (f - K * C + D) / g;
    return c;
}

// Low shelf from the Audio EQ Cookbook with shelf slope 1.
inline BiquadCoefficients lowShelf (double cornerHz, double gainDb, double sampleRate) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * kPi * cornerHz / sampleRate;
    const double cosW0 = std::cos (w0);
    const double alpha = std::sin (w0) / std::sqrt (2.0);
    const double twoSqrtAAlpha = 2.0 * std::sqrt (A) * alpha;
    const double a0 = (A + 1.0) + (A - 1.0) * cosW0 + twoSqrtAAlpha;

    BiquadCoefficients c;
    c.b0 = A * ((A + 1.0) - (A - 1.0) * cosW0 + twoSqrtAAlpha) / a0;
    c.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW0) / a0;
    c.b2 = A * ((A + 1.0) - (A - 1.0) * cosW0 - twoSqrtAAlpha) / a0;
    c.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW0) / a0;
    c.a2 = ((A + 1.0) + (A - 1.0) * cosW0 - twoSqrtAAlpha) / a0;
    return c;
}

// The value a stereo model returns for one sample.
struct StereoSample
{
    float left = 0.0f;
    float right = 0.0f;
};

} // namespace lumeto

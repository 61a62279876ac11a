#pragma once

// Signals the DSP tests feed in and the measurements they take from what comes
// out, shared so that every test file draws its noise and reads its sines the
// same way.

#include "dsp/ControlMath.h"
#include "dsp/FilterPrimitives.h"
#include "dsp/Modulation.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace lumeto::test
{

// Where the level goes into uniform noise. Drawing on -level..level and drawing on
// -1..1 then multiplying round differently unless the level is a power of two, so
// a test keeps the one its expected numbers were found with.
enum class NoiseScaling
{
    inDraw,
    afterDraw
};

// Uniform white noise from a fixed seed, so every run hears the same signal.
// Sample picks the precision of the draw (and with it how many generator steps a
// sample takes); the level is passed exactly for float and double.
template <typename Sample = float>
inline std::vector<Sample> uniformNoise (size_t length, double level, unsigned seed,
                                         NoiseScaling scaling = NoiseScaling::inDraw)
{
    const auto scale = static_cast<Sample> (level);
    const bool inDraw = scaling == NoiseScaling::inDraw;
    std::mt19937 generator (seed);
    std::uniform_real_distribution<Sample> distribution (inDraw ? -scale : Sample (-1), inDraw ? scale : Sample (1));
    std::vector<Sample> out (length);

    for (auto& x : out)
        x = inDraw ? distribution (generator) : distribution (generator) * scale;

    return out;
}

struct SineResponse
{
    double gain = 0.0;
    double phaseDegrees = 0.0; // output relative to input, in -180..180
};

// Runs a unit sine at frequency hz through process (one sample in, one out),
// lets it settle, then fits a x sin + b x cos to the output by least squares,
// which gives level and phase without needing a whole number of cycles.
template <typename Process>
inline SineResponse measureSine (Process&& process, double hz, double sampleRate, int settleSamples = 20000,
                                 int measureSamples = 20000)
{
    const double w = 2.0 * kPi * hz / sampleRate;

    for (int n = 0; n < settleSamples; ++n)
        process (std::sin (w * n));

    double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;

    for (int n = settleSamples; n < settleSamples + measureSamples; ++n)
    {
        const double s = std::sin (w * n);
        const double c = std::cos (w * n);
        const double y = process (s);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y * s;
        yc += y * c;
    }

    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;

    SineResponse r;
    r.gain = std::hypot (a, b);
    r.phaseDegrees = std::atan2 (b, a) * 180.0 / kPi;
    return r;
}

// Level ratio in decibels.
inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

// A host transport running (or stopped) at a tempo, at a position in quarter notes.
inline HostPosition playingAt (double bpm, double ppq, bool playing = true)
{
    HostPosition host;
    host.hasPosition = true;
    host.hasTempo = true;
    host.bpm = bpm;
    host.hasPpqPosition = true;
    host.ppqPosition = ppq;
    host.isPlaying = playing;
    return host;
}

// Whether a test of a vector path can run here. Where the processor has the
// instruction set but the build lacks its kernels, CI counts that as a fault
// rather than a reason to skip.
enum class VectorPath
{
    runs,
    skipped,
    missingInCi
};

inline VectorPath vectorPathHere (ControlMathKind kind)
{
    if (isControlMathAvailable (kind))
        return VectorPath::runs;

    bool processorHasIt = false;
   #if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    processorHasIt = kind == ControlMathKind::avx2 ? __builtin_cpu_supports ("avx2") : __builtin_cpu_supports ("sse2");
   #endif
    const char* ci = std::getenv ("CI");
    const bool inCi = ci != nullptr && std::strcmp (ci, "true") == 0;
    return processorHasIt && inCi ? VectorPath::missingInCi : VectorPath::skipped;
}

} // namespace lumeto::test

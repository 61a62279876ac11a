#pragma once

// How a normalised Speed value reads: a free rate in hertz, or a note division
// when Sync is on. Shared by the parameter texts, the renderer and the editor,
// so all three always agree. Plain C++ so the DSP library can use it alone.

#include <algorithm>
#include <array>
#include <cmath>

namespace lumeto
{

struct SyncDivision
{
    const char* name;
    double quarterNotes; // cycle length in quarter notes
};

inline constexpr int numSyncDivisions = 17;

inline constexpr std::array<SyncDivision, numSyncDivisions> syncDivisions { {
    { "8/1", 32.0 },
    { "4/1", 16.0 },
    { "2/1", 8.0 },
    { "1/1", 4.0 },
    { "1/2D", 3.0 },
    { "1/2", 2.0 },
    { "1/4D", 1.5 },
    { "1/2T", 4.0 / 3.0 },
    { "1/4", 1.0 },
    { "1/8D", 0.75 },
    { "1/4T", 2.0 / 3.0 },
    { "1/8", 0.5 },
    { "1/16D", 0.375 },
    { "1/8T", 1.0 / 3.0 },
    { "1/16", 0.25 },
    { "1/16T", 1.0 / 6.0 },
    { "1/32", 0.125 },
} };

// Nearest integer with halfway cases to the even neighbour (the rounding the
// framework's roundToInt gives under the default rounding mode).
inline int roundHalfEven (double x) noexcept
{
    return static_cast<int> (std::nearbyint (x));
}

// Division index for a normalised Speed value: nearest of v x 16, limited to 0..16.
inline int speedToDivision (double v) noexcept
{
    return std::clamp (roundHalfEven (v * 16.0), 0, numSyncDivisions - 1);
}

// Free-running rate: 0.02 Hz at 0 to 20 Hz at 1, logarithmic.
inline double speedToHz (double v) noexcept
{
    return 0.02 * std::pow (1000.0, std::clamp (v, 0.0, 1.0));
}

inline double hzToSpeed (double hz) noexcept
{
    const double v = std::log (std::max (hz, 0.000001) / 0.02) / 6.907755278982137;
    return std::clamp (v, 0.0, 1.0);
}

} // namespace lumeto

#pragma once

// Tempo lock shared by all models: the host's tempo and position as plain numbers,
// and the synchronised rate they give.

#include "dsp/SpeedMapping.h"

#include <cmath>

namespace lumeto
{

// What the host's play head said at the start of a chunk. Fields without a value
// from the host keep their "not given" flags.
struct HostPosition
{
    bool hasPosition = false;
    bool hasTempo = false;
    double bpm = 120.0;
    bool hasPpqPosition = false;
    double ppqPosition = 0.0;
    bool isPlaying = false;
};

// Wraps a phase difference into [-0.5, 0.5).
inline double wrapPhaseDifference (double x) noexcept
{
    return x - std::floor (x + 0.5);
}

// Host tempo limited to 20..999 BPM, 120 when the host gives none.
inline double hostTempo (const HostPosition& host) noexcept
{
    if (! host.hasPosition || ! host.hasTempo || ! std::isfinite (host.bpm))
        return 120.0;

    double tempo = std::min (999.0, host.bpm);
    if (tempo < 20.0)
        tempo = 20.0;
    return tempo;
}

struct SyncedRate
{
    double rateHz = -1.0;       // -1: free running
    double cycleQuarters = 1.0; // division length in quarter notes
    bool playing = false;       // a musical position is known and the host plays
    double quarterPosition = 0.0; // host position, in quarter notes, at the chunk's first sample
};

// The rate for one chunk with Sync on, from the host position and the raw Speed value.
inline SyncedRate computeSyncedRate (const HostPosition& host, double speedValue, int chunkOffset, double sampleRate) noexcept
{
    SyncedRate result;
    const double tempo = hostTempo (host);

    if (host.hasPosition && host.hasPpqPosition && std::isfinite (host.ppqPosition))
    {
        result.quarterPosition = host.ppqPosition + chunkOffset / sampleRate * tempo / 60.0;
        result.playing = host.isPlaying;
    }

    result.cycleQuarters = syncDivisions[(size_t) speedToDivision (speedValue)].quarterNotes;
    result.rateHz = tempo / 60.0 / result.cycleQuarters;
    return result;
}

} // namespace lumeto

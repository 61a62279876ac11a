#pragma once

// A host's play head that follows a tempo map, for the tests that compare what
// the render tool, the VST3 and the CLAP play through a tempo change.

#include "tools/render/TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// A host playing a song in 4/4 through a tempo map. Each block is given the
// position and tempo at its first sample (the test sets blockStart); the transport
// started at startQuarter at sample startSample, and a locate sets both anew. For
// a format that carries the position in fixed point, positionStep rounds it as
// the format does.
class TempoMapPlayHead final : public juce::AudioPlayHead
{
public:
    TempoMapPlayHead (lumeto::TempoMap tempoMap, double rate) : map (std::move (tempoMap)), sampleRate (rate) {}

    lumeto::TempoMap map;
    double sampleRate;
    double startQuarter = 0.0;
    juce::int64 startSample = 0;
    juce::int64 blockStart = 0;
    double positionStep = 0.0; // 0: exact

    lumeto::TempoMap::Point point() const { return map.at (startQuarter, (double) (blockStart - startSample) / sampleRate); }

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto now = point();
        const double quarter = positionStep > 0.0 ? std::round (now.quarter / positionStep) * positionStep : now.quarter;
        PositionInfo info;
        info.setBpm (now.bpm);
        info.setIsPlaying (true);
        info.setTimeInSamples (blockStart);
        info.setPpqPosition (quarter);
        info.setPpqPositionOfLastBarStart (std::floor (quarter / 4.0) * 4.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }
};

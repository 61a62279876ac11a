#pragma once

// What the processor tests drive it with: noise from a fixed seed, a parameter
// set as a host sets it, and a host's play head.

#include "plugin/LumetoProcessor.h"

#include <optional>
#include <random>

inline juce::AudioBuffer<float> noiseBuffer (int channels, int samples, unsigned seed, float level = 0.4f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int k = 0; k < samples; ++k)
            buffer.setSample (ch, k, dist (random));
    return buffer;
}

inline void setParam (LumetoProcessor& p, const char* id, float normalised)
{
    p.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}

// A host's play head as a test sets it: a tempo, playing or stopped, and the
// quarter-note position and time in samples the test moves (either may be left
// out, as some hosts leave them out).
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    explicit TestPlayHead (double beatsPerMinute) : bpm (beatsPerMinute) {}

    double bpm;
    double ppq = 0.0;
    bool playing = true;
    bool givesPpq = true;
    std::optional<juce::int64> samples;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        if (samples.has_value())
            info.setTimeInSamples (*samples);
        if (givesPpq)
            info.setPpqPosition (ppq);
        return info;
    }
};

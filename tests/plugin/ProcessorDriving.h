#pragma once

// What the processor tests drive it with: noise from a fixed seed, and a
// parameter set as a host sets it.

#include "plugin/LumetoProcessor.h"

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

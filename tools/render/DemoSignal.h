#pragma once

// The built-in demo: about eight seconds of a rich stereo signal, a detuned saw
// chord that changes every two seconds, with short noise bursts on the beat. Made
// a stretch at a time, sample for sample as if the whole signal were made at once
// (the right channel's noise continues where the left channel's ends).

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <random>

namespace lumeto::render
{

class DemoSignal
{
public:
    static juce::int64 lengthOf (double rate, double lengthSeconds) { return (juce::int64) std::llround (rate * lengthSeconds); }

    DemoSignal (double rate, double lengthSeconds);

    juce::int64 getLength() const { return length; }

    // The next count samples of both channels.
    void fill (juce::AudioBuffer<float>& buffer, int count);

private:
    struct Channel
    {
        double phases[3][2] = {};
        std::mt19937 random;
    };

    float sampleAt (Channel& state, int channel, juce::int64 n);

    static constexpr unsigned seed = 20261216u;
    std::array<Channel, 2> channels;
    std::uniform_real_distribution<float> noise { -1.0f, 1.0f };
    double sampleRate, seconds;
    juce::int64 length, position = 0;
};

} // namespace lumeto::render

#pragma once

// The render as a 32-bit float WAV file: a format chunk of 18 bytes (IEEE float
// with its empty extension size, which readers expect for any format other than
// integer PCM), a fact chunk with the frame count, then the interleaved samples.
// The length is known before the render, so the header is written first and the
// samples as they come, through the output's temporary.

#include "tools/render/Files.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace lumeto::render
{

class WavWriter
{
public:
    WavWriter (const OutputFile& output, int channels, double sampleRate, juce::int64 frames);

    // Whether a WAV file can hold that many frames (its sizes are 32-bit).
    static bool fits (int channels, juce::int64 frames);

    void write (const juce::AudioBuffer<float>& audio, int count);

    AtomicFile& getFile() { return file; }

private:
    AtomicFile file;
    int numChannels;
    std::vector<juce::uint32> interleaved;
};

} // namespace lumeto::render

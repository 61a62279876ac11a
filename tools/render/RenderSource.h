#pragma once

// Where the audio comes from: an input file read a stretch at a time (WAV, AIFF or
// FLAC, told by its contents, whatever its name), or the built-in demo.

#include "tools/render/DemoSignal.h"
#include "tools/render/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace lumeto::render
{

class RenderSource
{
public:
    // Opens and checks the input (its header, its channels and rate); the demo
    // is made when the first sample is asked for, as a long one takes a while to
    // set up and the render's checks come first.
    explicit RenderSource (const Options& options);

    double sampleRate = Options::defaultRate;
    int numChannels = 2;
    juce::int64 length = 0;

    // The next count samples.
    void read (juce::AudioBuffer<float>& buffer, int count);

private:
    void openInput (const juce::String& inputPath);

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::optional<DemoSignal> demo;
    double demoSeconds = 0.0;
    juce::int64 position = 0;
};

} // namespace lumeto::render

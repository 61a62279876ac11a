#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace lumeto
{

// One factory preset: a name that says what it does, and the seven values. Speed
// is given as its text, in hertz or as a division, as Sync reads it. There is no
// window size: loading a preset never resizes the window.
struct FactoryPreset
{
    const char* name;
    const char* purpose; // one line for people: what it is for
    bool on;
    int model;           // index into modelNames
    int color, spread, depth; // percent
    bool sync;
    const char* speed;   // as the Speed knob shows it
};

inline constexpr int numFactoryPresets = 12;
extern const std::array<FactoryPreset, numFactoryPresets> factoryPresets;

// The preset with that name, or -1.
int findFactoryPreset (const juce::String& name);

// Sets every parameter to the preset's values through the parameters' own
// conversions (the percentages and Speed as their texts, exactly as typed into a
// host), Sync before Speed, without change gestures (a preset is not automation),
// then tells the host once that the program changed.
void applyFactoryPreset (juce::AudioProcessorValueTreeState& parameters, const FactoryPreset& preset);

} // namespace lumeto

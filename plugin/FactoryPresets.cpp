#include "plugin/FactoryPresets.h"

#include "plugin/Parameters.h"

namespace lumeto
{

// Three starting points per model, chosen by ear on the built-in demo and a
// drum loop, and checked on the spectrograms of the renders.
const std::array<FactoryPreset, numFactoryPresets> factoryPresets { {
    { "STONE Slow Swirl", "a slow, deep sweep for pads and guitars", true, 0, 55, 10, 70, false, "0.15" },
    { "STONE Deep Resonance", "strong feedback, a vocal, resonant slow sweep", true, 0, 90, 0, 80, false, "0.080" },
    { "STONE Quarter Pulse", "tempo-locked quarter notes for rhythm parts", true, 0, 70, 25, 60, true, "1/4" },
    { "DPLUS Gentle Shimmer", "light movement that keeps a mix clear", true, 1, 35, 30, 45, false, "0.40" },
    { "DPLUS Wide Stereo Sweep", "left and right sweeping apart, for width", true, 1, 60, 75, 80, false, "0.25" },
    { "DPLUS Sync Whole Notes", "one sweep a bar, locked to the tempo", true, 1, 75, 50, 90, true, "1/1" },
    { "BIPHA Warm Drift", "a soft, slow drift for keys", true, 2, 40, 15, 60, false, "0.20" },
    { "BIPHA Fast Vibrato", "a quick, shallow wobble", true, 2, 20, 0, 40, false, "6.00" },
    { "BIPHA Sync Half Notes", "half-note sweeps for grooves", true, 2, 65, 20, 75, true, "1/2" },
    { "MF12 Sync Eighths", "eighth-note sweeps for drums and synths", true, 3, 60, 10, 80, true, "1/8" },
    { "MF12 Jet Sweep", "a long, deep octave sweep with high feedback", true, 3, 85, 5, 100, false, "0.050" },
    { "MF12 Stereo Rotor", "a fast, wide stereo rotation", true, 3, 45, 100, 65, false, "1.20" },
} };

int findFactoryPreset (const juce::String& name)
{
    for (int i = 0; i < numFactoryPresets; ++i)
        if (name == factoryPresets[(size_t) i].name)
            return i;
    return -1;
}

void applyFactoryPreset (juce::AudioProcessorValueTreeState& parameters, const FactoryPreset& preset)
{
    // No change gestures: a preset is not automation, and a host recording it
    // would write a point for every parameter.
    auto set = [&] (const char* id, float normalised)
    {
        if (auto* parameter = parameters.getParameter (id))
            parameter->setValueNotifyingHost (normalised);
    };
    auto plain = [&] (const char* id, float value)
    {
        if (auto* parameter = parameters.getParameter (id))
            set (id, parameter->convertTo0to1 (value));
    };

    auto text = [&] (const char* id, const juce::String& value)
    {
        if (auto* parameter = parameters.getParameter (id))
            set (id, parameter->getValueForText (value));
    };

    plain (ParamIDs::on, preset.on ? 1.0f : 0.0f);
    plain (ParamIDs::model, (float) preset.model);
    text (ParamIDs::color, juce::String (preset.color));
    text (ParamIDs::spread, juce::String (preset.spread));
    text (ParamIDs::depth, juce::String (preset.depth));
    plain (ParamIDs::sync, preset.sync ? 1.0f : 0.0f);
    // Read as Sync now reads it: hertz, or a division.
    text (ParamIDs::speed, preset.speed);

    // Then the host hears once that everything changed, each format its own way:
    // a CLAP host rescans the values and texts, an LV2 host is told the state
    // changed, a VST3 host marks the project changed.
    parameters.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails()
                                                .withProgramChanged (true)
                                                .withNonParameterStateChanged (true));
}

} // namespace lumeto

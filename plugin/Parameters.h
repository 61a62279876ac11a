#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace lumeto
{

// The four models, in the order of the Model parameter's choices.
extern const juce::StringArray modelNames;

// Parameter identifiers, in host order.
namespace ParamIDs
{
    inline constexpr const char* on = "On";
    inline constexpr const char* model = "Model";
    inline constexpr const char* color = "Color";
    inline constexpr const char* spread = "Spread";
    inline constexpr const char* depth = "Depth";
    inline constexpr const char* speed = "Speed";
    inline constexpr const char* sync = "Sync";
}

inline constexpr float speedDefault = 0.23299f; // 0.1 Hz free-running

// An on/off switch. A host may write any normalised value to it; the switch holds
// and reads back the 0 or 1 it plays (the value snapped as the parameter state
// snaps it), so what a host reads, saves and restores is always what is heard,
// and a restore of either value always lands.
class SwitchParameter final : public juce::AudioParameterBool
{
public:
    SwitchParameter (const juce::ParameterID& id, const juce::String& displayName, bool defaultOn)
        : juce::AudioParameterBool (id, displayName, defaultOn), switchValue (defaultOn ? 1.0f : 0.0f)
    {
    }

private:
    float getValue() const override { return switchValue.load(); }
    void setValue (float newValue) override { switchValue = convertFrom0to1 (newValue); }

    std::atomic<float> switchValue;
};

// Whole percent, halves to the even neighbour: 0.8 reads 80.
juce::String percentText (float value, int maximumLength);
float percentValue (const juce::String& text);

// A rate in hertz while Sync is off (or not yet bound), a division name while it is on.
juce::String speedText (float value, const std::atomic<float>* syncValue);
float speedValue (const juce::String& text, const std::atomic<float>* syncValue);

} // namespace lumeto

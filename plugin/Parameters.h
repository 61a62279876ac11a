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

// An on/off switch. A host may write any normalised value to it; the switch reads
// back the 0 or 1 it plays (the value snapped as the parameter state snaps it, at
// one half), so what a host reads, saves and restores is always what is heard,
// and a restore of either value always lands. The value itself is the framework's
// own, so get() and assignment agree with what the host reads.
class SwitchParameter final : public juce::AudioParameterBool
{
public:
    SwitchParameter (const juce::ParameterID& id, const juce::String& displayName, bool defaultOn)
        : juce::AudioParameterBool (id, displayName, defaultOn)
    {
    }

private:
    float getValue() const override { return get() ? 1.0f : 0.0f; }
};

// Whole percent, halves to the even neighbour: 0.8 reads 80.
juce::String percentText (float value, int maximumLength);
float percentValue (const juce::String& text);

// A rate in hertz while Sync is off (or not yet bound), a division name while it is on.
juce::String speedText (float value, const std::atomic<float>* syncValue);
float speedValue (const juce::String& text, const std::atomic<float>* syncValue);

} // namespace lumeto

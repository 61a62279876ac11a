#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class LumetoProcessor;

// The plug-in window. For now it paints the panel background at the stored size
// and keeps the processor's stored size in step with the window.
class LumetoEditor final : public juce::AudioProcessorEditor
{
public:
    LumetoEditor (LumetoProcessor& processor, juce::AudioProcessorValueTreeState& parameters);
    ~LumetoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    LumetoProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumetoEditor)
};

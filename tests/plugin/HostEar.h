#pragma once

// What a host hears from the plug-in when its controls are used: the change
// gestures and values, by parameter name, as a host records automation.

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace lumeto::test
{

class HostEar final : public juce::AudioProcessorListener
{
public:
    explicit HostEar (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostEar() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { heard.push_back ("value " + name (index)); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { heard.push_back ("begin " + name (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { heard.push_back ("end " + name (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Every edit of one parameter, each a begin, values and an end, and nothing else.
    bool onlyWholeEditsOf (const std::string& parameter, int edits) const
    {
        int begun = 0, ended = 0;
        bool open = false;
        for (const auto& h : heard)
        {
            if (h.substr (h.find (' ') + 1) != parameter)
                return false;
            if (h.rfind ("begin", 0) == 0) { if (open) return false; open = true; ++begun; }
            else if (h.rfind ("end", 0) == 0) { if (! open) return false; open = false; ++ended; }
            else if (! open) return false;
        }
        return ! open && begun == edits && ended == edits;
    }

    std::vector<std::string> heard;

private:
    std::string name (int index) { return processor.getParameters()[index]->getName (64).toStdString(); }
    juce::AudioProcessor& processor;
};

} // namespace lumeto::test

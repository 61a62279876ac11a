#pragma once

// A play head whose position follows the render through a tempo map (one tempo
// for --bpm). As a host does, it gives each block the position and tempo at the
// block's first sample.

#include "tools/render/RenderOptions.h"
#include "tools/render/TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumeto::render
{

class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    RenderPlayHead (const Options& options, double sampleRate);

    juce::Optional<PositionInfo> getPosition() const override;

    juce::int64 samplePosition = 0;

private:
    bool enabled = false;
    TempoMap map { 120.0 };
    bool givesTempo = false; // with --ppq or --playing alone the host says no tempo
    double ppqStart = 0.0;
    bool playing = false;
    double sampleRate = 48000.0;
};

// What the play head options cannot do: nothing while Sync stays off, as the
// plug-in reads the play head only while it is on; and nothing from a tempo
// point the render does not reach.
void warnAboutThePlayHead (const Options& options, bool syncEverOn, juce::int64 totalSamples, double sampleRate);

} // namespace lumeto::render

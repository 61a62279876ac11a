#pragma once

// The render itself: the processor prepared as a host prepares it, the audio taken
// through it a host block at a time (each block split at every timed change) with a
// play head, written as it comes, the snapshot window fed on the way, and the
// outputs committed together at the end. Memory stays the same however long the
// render.

#include "plugin/LumetoProcessor.h"
#include "tools/render/Files.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/RenderPlayHead.h"
#include "tools/render/RenderSource.h"
#include "tools/render/SnapshotWindow.h"
#include "tools/render/StartingSettings.h"
#include "tools/render/TimedChanges.h"
#include "tools/render/WavWriter.h"

#include <optional>

namespace lumeto::render
{

// The files the command line asks for, each checked before anything is rendered.
struct RenderOutputs
{
    std::optional<OutputFile> audio, snapshot, state;
};

// Every output checked, and none the input or another output, also through a link.
RenderOutputs checkOutputs (const Options& options);

// Mono in, mono out; otherwise stereo.
void setChannelLayout (LumetoProcessor& processor, int numChannels);

// Without a render, --state-out writes the state the settings make.
void writeStateOnly (LumetoProcessor& processor, const RenderOutputs& outputs);

// The checks that need the source's length and rate, the render, and the commit.
void renderAndCommit (const Options& options, const StartingSettings& settings, LumetoProcessor& processor,
                      RenderSource& source, const RenderOutputs& outputs);

class RenderSession
{
public:
    RenderSession (const Options& options, LumetoProcessor& processor, RenderSource& source, ChangeSchedule& changes,
                   const RenderOutputs& outputs);

    void renderBlocks();

    // The picture and the state written after the audio; then, once all are
    // whole, every output replaces its target.
    void commitOutputs();

private:
    void renderStretch (juce::AudioBuffer<float>& audio, juce::int64 position, int length, bool bypassed);

    const Options& options;
    LumetoProcessor& processor;
    RenderSource& source;
    ChangeSchedule& changes;
    const RenderOutputs& outputs;
    RenderPlayHead playHead;
    std::optional<SnapshotWindow> window;
    std::optional<WavWriter> wav;
};

} // namespace lumeto::render

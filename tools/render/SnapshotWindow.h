#pragma once

// The plug-in window for --snapshot, headless, with its timers driven by the number
// of samples rendered: the phase screen ticks every 33 ms of audio and the window
// every 50 ms, as they would in real time, so the same command always draws the
// same picture.

#include "editor/LumetoEditor.h"
#include "plugin/LumetoProcessor.h"

#include <memory>
#include <optional>

namespace lumeto::render
{

class SnapshotWindow
{
public:
    SnapshotWindow (LumetoProcessor& processor, std::optional<int> width, float displayScale, double sampleRate);

    // The window's timers brought up to that much rendered audio.
    void advanceTo (juce::int64 samples);

    // The window as a PNG file's bytes.
    juce::MemoryBlock picture();

private:
    std::unique_ptr<LumetoEditor> editor;
    float scale;
    double sampleRate;
    juce::int64 screenTicks = 0, windowTicks = 0;
};

} // namespace lumeto::render

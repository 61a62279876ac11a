#pragma once

// The settings a render starts from, in their order: a saved state (--state-in),
// then a factory preset, then each --set (Sync first). Read once, applied to the
// processor that renders and to the stand-in that rehearses the timed changes.

#include "plugin/LumetoProcessor.h"
#include "tools/render/RenderOptions.h"

namespace lumeto::render
{

class StartingSettings
{
public:
    // Reads the state file, if one is given: a file much larger than a saved state
    // is refused before it is read.
    explicit StartingSettings (const Options& options);

    void applyTo (LumetoProcessor& processor) const;

private:
    juce::String stateInPath, preset;
    juce::MemoryBlock stateIn;
    juce::StringArray sets;
};

// The factory presets, a line each: name, model, what it is for.
void listPresets();

} // namespace lumeto::render

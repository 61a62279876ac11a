#pragma once

// Steinberg's preset file for the VST3 (.vstpreset): a header with the component's
// class ID, a "Comp" chunk with the plug-in's state block, an "Info" chunk with the
// preset's name as XML, and the chunk list. The factory presets are written as
// such files, and the render tool reads the state out of one.

#include <juce_core/juce_core.h>

#include <optional>

namespace lumeto
{

// The VST3 component's class ID as the framework derives it from the plug-in's codes.
inline constexpr const char* vst3ClassId = "ABCDEF019182FAEB4C6D746F4C6D7068";

// A preset file holding the state block under the given name.
juce::MemoryBlock makeVst3PresetFile (const juce::MemoryBlock& state, const juce::String& name);

// The state block of a preset file made for this plug-in; nothing when the data is
// no such file (another plug-in's, damaged, or not a preset file at all).
std::optional<juce::MemoryBlock> readVst3PresetState (const juce::MemoryBlock& file);

} // namespace lumeto

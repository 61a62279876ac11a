#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace lumeto
{

inline constexpr int minStoredEditorWidth = 300;
inline constexpr int maxStoredEditorWidth = 4000;
inline constexpr int minStoredEditorHeight = 100;
inline constexpr int maxStoredEditorHeight = 4000;

// Writes the parameter tree plus the editor size as one-line XML in the framework's
// binary wrapper. The live tree is never touched; the size goes on a copy. A size
// of 0 x 0 writes none (a preset's state, which leaves the window as it is).
void writeState (juce::AudioProcessorValueTreeState& parameters, int editorWidth, int editorHeight, juce::MemoryBlock& destination);

// Restores a block written by writeState. A block that is damaged or foreign is
// ignored whole; a non-finite parameter value falls back to that parameter's
// default; an editor size outside the limits, or half of one, is ignored while
// the parameters are still restored. acceptEditorSize receives the size only when
// it is valid. Returns whether the block was taken.
bool readState (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes,
                const std::function<void (int width, int height)>& acceptEditorSize);

} // namespace lumeto

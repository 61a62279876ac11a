#pragma once

// The editor's size inside a window of any size: what the Standalone's window
// gives its editor when someone else (a window manager's drag, another program)
// sized the window. Pure arithmetic on the editor's own limits, so the same
// request always ends at the same size, whatever size came before.

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumeto
{

// The editor's limits as its constrainer holds them (sizes in the editor's pixels,
// the ratio as width over height; 0 for none).
struct EditorLimits
{
    int minWidth = 1, minHeight = 1, maxWidth = 1, maxHeight = 1;
    double ratio = 0.0;

    static EditorLimits of (const juce::ComponentBoundsConstrainer& constrainer)
    {
        return { constrainer.getMinimumWidth(), constrainer.getMinimumHeight(), constrainer.getMaximumWidth(),
                 constrainer.getMaximumHeight(), constrainer.getFixedAspectRatio() };
    }
};

// Whether the editor may take this size: inside the limits and at the ratio, the
// height being the width at the ratio, rounded, which is what the framework's
// constrainer keeps as it is. (For a ratio above 1 this takes in every width
// that is a height at the ratio, rounded, too.)
inline bool isAllowedEditorSize (const EditorLimits& limits, int width, int height)
{
    if (width < limits.minWidth || width > limits.maxWidth || height < limits.minHeight || height > limits.maxHeight)
        return false;
    return limits.ratio <= 0.0 || juce::roundToInt (width / limits.ratio) == height;
}

// The largest allowed size that fits in the space given; the smallest allowed
// size where the space is smaller than that.
inline juce::Point<int> editorSizeWithin (const EditorLimits& limits, int spaceWidth, int spaceHeight)
{
    const int widthBound = juce::jlimit (limits.minWidth, limits.maxWidth, spaceWidth);
    const int heightBound = juce::jlimit (limits.minHeight, limits.maxHeight, spaceHeight);
    if (limits.ratio <= 0.0)
        return { widthBound, heightBound };

    const auto heightFor = [&] (int width) { return juce::roundToInt (width / limits.ratio); };
    int width = std::min (widthBound, juce::roundToInt (heightBound * limits.ratio) + 1);
    while (width > limits.minWidth && heightFor (width) > heightBound)
        --width;
    return { width, juce::jlimit (limits.minHeight, limits.maxHeight, heightFor (width)) };
}

} // namespace lumeto

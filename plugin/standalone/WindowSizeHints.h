#pragma once

// Tells the window manager the sizes a top-level window may take, so that its
// drags and other programs' requests stay inside them rather than being undone
// after the fact. On X11 these are the minimum and maximum of WM_NORMAL_HINTS;
// elsewhere the system asks the window itself, and this does nothing.
//
// No aspect ratio is given: window managers disagree on whether a window's base
// size is taken off before its ratio is checked (the standard says it is; some
// common ones check the whole window), and the Standalone's bars sit inside its
// window, so half of them would hold it at a ratio its editor does not have.

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumeto
{

struct WindowSizeRange
{
    int minWidth = 1, minHeight = 1, maxWidth = 1, maxHeight = 1;
};

// Sizes in the window's own (logical) pixels. The framework writes the same
// property, without any limits, each time it moves or sizes the window, so this
// is written again after each of those.
void setWindowSizeHints (juce::ComponentPeer& peer, const WindowSizeRange& range);

} // namespace lumeto

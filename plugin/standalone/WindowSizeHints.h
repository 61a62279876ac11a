#pragma once

// Tells the window manager the sizes a top-level window may take, so that its
// drags and other programs' requests stay inside them rather than being undone
// after the fact. On X11 these are the minimum and maximum of WM_NORMAL_HINTS;
// elsewhere the system asks the window itself, and this does nothing.
//
// The framework writes that property itself, without any limits, each time it
// places or sizes a window (also once before the first paint, unannounced). A
// second write after it would leave a moment in which a window manager in the
// middle of a drag reads no limits, so the limits are put into the framework's
// own writes instead, for the windows given here.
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

    bool operator== (const WindowSizeRange& other) const
    {
        return minWidth == other.minWidth && minHeight == other.minHeight && maxWidth == other.maxWidth && maxHeight == other.maxHeight;
    }
};

// Sizes in the window's own (logical) pixels; from the message thread.
void setWindowSizeHints (juce::ComponentPeer& peer, const WindowSizeRange& range);

// Before the window goes.
void forgetWindowSizeHints (juce::ComponentPeer& peer);

} // namespace lumeto

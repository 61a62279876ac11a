#pragma once

// The size the X server holds for a top-level window, in the window's own
// (logical) pixels. The framework's idea of a window's size is what it last
// asked for or heard of; a window manager in the middle of its own drag may
// take a request without a word and keep the size it has, and then the two part
// ways until something else happens to the window. Elsewhere the system keeps
// the framework told, and this says nothing.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace lumeto
{

// From the message thread; nothing where the server cannot say.
std::optional<juce::Point<int>> windowSizeOnServer (juce::ComponentPeer& peer);

} // namespace lumeto

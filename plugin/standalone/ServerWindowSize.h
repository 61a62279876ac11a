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

// Events of the framework's X connection that wait in the X library's queue
// behind a socket with nothing more to read (a request that waited for its
// answer read them there, the framework's own among them): the framework looks
// at its queue only when the socket wakes it, so they would wait for the next
// event, a window's new size with them. Hands them to it now; from the message
// thread, outside the framework's own event handling.
void handQueuedEventsToTheFramework();

} // namespace lumeto

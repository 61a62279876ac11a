#pragma once

// The framework reads its X events when its X connection's socket becomes
// readable. Any X request that waits for a reply (a window's state, its position
// on screen) also reads whatever events have arrived into the X library's own
// queue; done outside the framework's event handling (a reader's call, a timer),
// that leaves them queued behind an empty socket, and a close request waits there
// until the next event comes. After such work this sends the window a message of
// our own, from the backend's own connection, so that the socket becomes readable
// and the framework handles its queue; the framework ignores the message itself.

#include "editor/accessibility/ReaderXConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumeto::atspi
{

// Wakes the framework's X event handling when its queue holds events.
void wakeQueuedWindowEvents (juce::Component& window, ReaderXConnection& connection);

} // namespace lumeto::atspi

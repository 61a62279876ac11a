// The framework's display and X library, as its own X code uses them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/accessibility/WindowEventWake.h"

namespace lumeto::atspi
{

void wakeQueuedWindowEvents (juce::Component& window, ReaderXConnection& connection)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* top = window.getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    if (system == nullptr || system->getDisplay() == nullptr || peer == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // Only what is already queued: this reads nothing from the socket.
        if (x->xEventsQueued (system->getDisplay(), QueuedAlready) == 0)
            return;
    }
    connection.sendWake ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
}

} // namespace lumeto::atspi

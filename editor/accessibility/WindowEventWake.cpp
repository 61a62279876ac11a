// The framework's display and X library, as its own X code uses them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/accessibility/WindowEventWake.h"

namespace lumeto::atspi
{
namespace
{
    struct WakeConnection
    {
        static WakeConnection& get()
        {
            static WakeConnection c;
            return c;
        }

        ::Display* display = nullptr;
        ::Atom wake = 0;

    private:
        WakeConnection()
        {
            auto* x = juce::X11Symbols::getInstance();
            display = x->xOpenDisplay (nullptr);
            if (display != nullptr)
                wake = x->xInternAtom (display, "_LUMETO_WAKE", False);
        }
    };
}

void wakeQueuedWindowEvents (juce::Component& window)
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
    auto& own = WakeConnection::get();
    if (own.display == nullptr)
        return;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = own.display;
    event.xclient.window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    event.xclient.message_type = own.wake;
    event.xclient.format = 32;
    x->xSendEvent (own.display, event.xclient.window, False, NoEventMask, &event);
    x->xFlush (own.display);
}

} // namespace lumeto::atspi

// The framework's own connection to the X server and its table of the X
// library's functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/standalone/ServerWindowSize.h"

#include "plugin/JuceCompat.h"

#if JUCE_LINUX || JUCE_BSD
 #include LUMETO_JUCE_EVENT_LOOP_INTERNAL_HEADER
#endif

namespace lumeto
{

#if JUCE_LINUX || JUCE_BSD

std::optional<juce::Point<int>> windowSizeOnServer (juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = (::Window) peer.getNativeHandle();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || window == 0)
        return std::nullopt;

    auto* display = windowSystem->getDisplay();
    auto& x11 = *juce::X11Symbols::getInstance();
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    bool answered = false;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        answered = x11.xGetGeometry (display, (::Drawable) window, &root, &x, &y, &width, &height, &border, &depth) != 0;
    }
    // Waiting for the answer read whatever events had come into the queue.
    handQueuedEventsToTheFramework();
    if (! answered)
        return std::nullopt;
    // Only the size is asked for: the place stays the framework's.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto placed = displays.logicalToPhysical (peer.getBounds());
    const auto logical = displays.physicalToLogical (placed.withSize ((int) width, (int) height));
    return juce::Point<int> (logical.getWidth(), logical.getHeight());
}

void handQueuedEventsToTheFramework()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;
    auto* display = windowSystem->getDisplay();
    auto& x11 = *juce::X11Symbols::getInstance();
    bool queued = false;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x11.xEventsQueued (display, QueuedAlready) > 0; // reads nothing from the socket
    }
    if (queued)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11.xConnectionNumber (display));
}

#else

std::optional<juce::Point<int>> windowSizeOnServer (juce::ComponentPeer&)
{
    return std::nullopt;
}

void handQueuedEventsToTheFramework() {}

#endif

} // namespace lumeto

// The framework's own connection to the X server and its table of the X
// library's functions, through which it writes the hints.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/standalone/WindowSizeHints.h"

#include <map>

namespace lumeto
{

#if JUCE_LINUX || JUCE_BSD

namespace
{

struct PhysicalRange
{
    int minWidth, minHeight, maxWidth, maxHeight;
};

// The windows given limits, by their X window; the message thread's only.
std::map<::Window, PhysicalRange>& limitedWindows()
{
    static std::map<::Window, PhysicalRange> windows;
    return windows;
}

juce::X11Symbols::XSetWMNormalHints frameworksWrite = nullptr;

// Whatever the framework writes for a window given limits goes out with them.
void writeWithLimits (::Display* display, ::Window window, XSizeHints* hints)
{
    const auto limited = limitedWindows().find (window);
    if (hints == nullptr || limited == limitedWindows().end())
    {
        frameworksWrite (display, window, hints);
        return;
    }
    auto withLimits = *hints;
    withLimits.flags |= PMinSize | PMaxSize;
    withLimits.min_width = limited->second.minWidth;
    withLimits.min_height = limited->second.minHeight;
    withLimits.max_width = limited->second.maxWidth;
    withLimits.max_height = limited->second.maxHeight;
    frameworksWrite (display, window, &withLimits);
}

} // namespace

void setWindowSizeHints (juce::ComponentPeer& peer, const WindowSizeRange& range)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = (::Window) peer.getNativeHandle();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || window == 0)
        return;

    auto& x11 = *juce::X11Symbols::getInstance();
    if (x11.xSetWMNormalHints != &writeWithLimits)
    {
        frameworksWrite = x11.xSetWMNormalHints;
        x11.xSetWMNormalHints = &writeWithLimits;
    }

    const double scale = peer.getPlatformScaleFactor();
    const auto physical = [scale] (int size) { return std::max (1, juce::roundToInt (size * scale)); };
    const PhysicalRange limits { physical (range.minWidth), physical (range.minHeight), physical (range.maxWidth), physical (range.maxHeight) };
    limitedWindows()[window] = limits;

    // What the framework puts beside them: where and how big the window was
    // placed, in the server's pixels.
    const auto bounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer.getBounds());
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = x11.xAllocSizeHints();
    if (hints == nullptr)
        return;
    hints->flags = USPosition | USSize;
    hints->x = bounds.getX();
    hints->y = bounds.getY();
    hints->width = bounds.getWidth();
    hints->height = bounds.getHeight();
    writeWithLimits (windowSystem->getDisplay(), window, hints);
    x11.xFree (hints);
    x11.xFlush (windowSystem->getDisplay());
}

void forgetWindowSizeHints (juce::ComponentPeer& peer)
{
    limitedWindows().erase ((::Window) peer.getNativeHandle());
}

#else

void setWindowSizeHints (juce::ComponentPeer&, const WindowSizeRange&) {}
void forgetWindowSizeHints (juce::ComponentPeer&) {}

#endif

} // namespace lumeto

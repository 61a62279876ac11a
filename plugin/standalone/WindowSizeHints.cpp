// The framework's own connection to the X server, so these hints reach the
// server in order with the ones it writes itself.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/standalone/WindowSizeHints.h"

namespace lumeto
{

#if JUCE_LINUX || JUCE_BSD

void setWindowSizeHints (juce::ComponentPeer& peer, const WindowSizeRange& range)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = (::Window) peer.getNativeHandle();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || window == 0)
        return;

    // What the framework puts beside its (absent) limits: where and how big the
    // window was placed, in the server's pixels.
    const double scale = peer.getPlatformScaleFactor();
    const auto bounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer.getBounds());
    const auto physical = [scale] (int size) { return std::max (1, juce::roundToInt (size * scale)); };

    auto& x11 = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = x11.xAllocSizeHints();
    if (hints == nullptr)
        return;
    hints->flags = USPosition | USSize | PMinSize | PMaxSize;
    hints->x = bounds.getX();
    hints->y = bounds.getY();
    hints->width = bounds.getWidth();
    hints->height = bounds.getHeight();
    hints->min_width = physical (range.minWidth);
    hints->min_height = physical (range.minHeight);
    hints->max_width = physical (range.maxWidth);
    hints->max_height = physical (range.maxHeight);
    x11.xSetWMNormalHints (windowSystem->getDisplay(), window, hints);
    x11.xFree (hints);
    x11.xFlush (windowSystem->getDisplay());
}

#else

void setWindowSizeHints (juce::ComponentPeer&, const WindowSizeRange&) {}

#endif

} // namespace lumeto

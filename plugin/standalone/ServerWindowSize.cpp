// The framework's own connection to the X server and its table of the X
// library's functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/standalone/ServerWindowSize.h"

namespace lumeto
{

#if JUCE_LINUX || JUCE_BSD

std::optional<juce::Point<int>> windowSizeOnServer (juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = (::Window) peer.getNativeHandle();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || window == 0)
        return std::nullopt;

    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (! juce::X11Symbols::getInstance()->xGetGeometry (windowSystem->getDisplay(), (::Drawable) window, &root, &x, &y,
                                                              &width, &height, &border, &depth))
            return std::nullopt;
    }
    // Only the size is asked for: the place stays the framework's.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto placed = displays.logicalToPhysical (peer.getBounds());
    const auto logical = displays.physicalToLogical (placed.withSize ((int) width, (int) height));
    return juce::Point<int> (logical.getWidth(), logical.getHeight());
}

#else

std::optional<juce::Point<int>> windowSizeOnServer (juce::ComponentPeer&)
{
    return std::nullopt;
}

#endif

} // namespace lumeto

// A window's X events after the screen reader's backend has asked the X server
// something on the framework's connection, outside the framework's own event
// handling: whatever that read ahead into the X library's queue (here a close
// request, as a window manager sends it) is handled at once, with no other event
// to come after it.

// The test's framework first: the X headers' macros (None, Bool) would break it.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/JuceCompat.h"
#include "tests/common/MessageLoopWait.h"
#include "editor/accessibility/WindowEventWake.h"

#include <poll.h>

namespace
{

constexpr juce::uint32 hangLimitMs = 20000; // only against a hang: the waits are for states

struct ClosableWindow final : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        painted = true;
    }
    void userTriedToCloseWindow() override { closeAsked = true; }

    bool painted = false, closeAsked = false;
};

// A window manager names the atoms of its protocols before any window is made,
// and the framework takes them as it finds them when it starts; none runs here,
// so this names them first (on a connection kept open, as the server forgets
// them when its last client leaves).
const bool managersAtomsNamed = []
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        XInternAtom (display, "WM_PROTOCOLS", False);
        XInternAtom (display, "WM_DELETE_WINDOW", False);
        XSync (display, False);
        return true;
    }
    return false;
}();

bool runLoopUntil (const std::function<bool()>& state)
{
    return lumeto::test::runMessageLoopUntil (state, hangLimitMs);
}

TEST (WindowEventWake, ACloseRequestReadAheadIntoTheQueueIsHandled)
{
    auto* system = juce::XWindowSystem::getInstance();
    ASSERT_NE (system->getDisplay(), nullptr) << "no X display";
    ASSERT_TRUE (managersAtomsNamed);
    // The framework sets a new window's properties with other atoms a window
    // manager would have named, which the X library's own handler would end the
    // process for.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    ClosableWindow window;
    window.setSize (120, 80);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
    window.setVisible (true);
    ASSERT_TRUE (runLoopUntil ([&] { return window.painted; })) << "the window was never painted";
    const auto handle = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();

    // The window manager's close request, from a connection of its own.
    auto* manager = XOpenDisplay (nullptr);
    ASSERT_NE (manager, nullptr);
    XEvent close {};
    close.xclient.type = ClientMessage;
    close.xclient.window = handle;
    close.xclient.message_type = XInternAtom (manager, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long) XInternAtom (manager, "WM_DELETE_WINDOW", False);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent (manager, handle, False, NoEventMask, &close);
    XSync (manager, False);

    // A request that waits for its reply on the framework's connection, as the
    // window's state or position asked for a reader does: the request comes after
    // the close in the server, so its reply does too, and the close is read with it.
    auto* display = system->getDisplay();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XSync (display, False);
        ASSERT_GT (XEventsQueued (display, QueuedAlready), 0) << "the close request is not in the queue";
    }
    pollfd socket { ConnectionNumber (display), POLLIN, 0 };
    ASSERT_EQ (poll (&socket, 1, 0), 0) << "the socket has more to read: the queue is not left behind an empty one";

    const auto connection = lumeto::atspi::ReaderXConnection::acquire();
    ASSERT_NE (connection, nullptr);
    lumeto::atspi::wakeQueuedWindowEvents (window, *connection);
    EXPECT_TRUE (runLoopUntil ([&] { return window.closeAsked; })) << "the close request waited in the queue";
    XCloseDisplay (manager);
}

} // namespace

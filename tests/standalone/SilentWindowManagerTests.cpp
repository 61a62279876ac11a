// The Standalone under a window manager that takes its requests without a word:
// as a manager in the middle of its own drag does, it neither applies the size
// the window asks for nor tells the window it kept its own. The test is that
// window manager (it holds the root's redirection, so every map and configure
// request of the application comes to it). The window must find out and ask
// again, and end at the size its editor's limits give for the space.

#include "plugin/standalone/EditorFit.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TestedProducts.h"

#include <gtest/gtest.h>

// After the test framework: X's headers define names it uses.
#include "tests/common/WindowGrab.h"
#include "tests/common/WindowProperties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace
{

using namespace lumeto::test;

class SilentWindowManager
{
public:
    ~SilentWindowManager()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // Whether it could take the root's redirection (no other manager runs).
    bool start()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        XSetErrorHandler ([] (Display*, XErrorEvent* error) { refused = refused || error->error_code == BadAccess; return 0; });
        XSelectInput (display, DefaultRootWindow (display), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync (display, False);
        return ! refused;
    }

    // Handles what has come: maps every window asked for, applies every
    // configure request but the ones it is told to swallow.
    void handleEvents()
    {
        while (XPending (display) > 0)
        {
            XEvent event {};
            XNextEvent (display, &event);
            if (event.type == MapRequest)
            {
                XMapWindow (display, event.xmaprequest.window);
            }
            else if (event.type == ConfigureRequest)
            {
                const auto& request = event.xconfigurerequest;
                // A drag holds the window at its size: every request for another
                // one is dropped, until the window asks for the size the manager
                // holds it at, which ends the hold.
                if (request.window == swallowFrom && holding)
                {
                    if (juce::Point<int> (request.width, request.height) != holdingAt)
                    {
                        ++swallowed;
                        continue;
                    }
                    holding = false;
                }
                XWindowChanges changes {};
                changes.x = request.x;
                changes.y = request.y;
                changes.width = request.width;
                changes.height = request.height;
                changes.border_width = request.border_width;
                changes.sibling = request.above;
                changes.stack_mode = request.detail;
                XConfigureWindow (display, request.window, (unsigned) request.value_mask, &changes);
            }
        }
        XFlush (display);
    }

    // The top-level window of that process that has been mapped.
    Window windowOf (pid_t pid)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
            {
                XWindowAttributes attributes {};
                const auto owner = windowList (display, children[i], "_NET_WM_PID");
                if (owner.size() == 1 && (pid_t) owner[0] == pid && XGetWindowAttributes (display, children[i], &attributes)
                    && attributes.map_state == IsViewable)
                    found = children[i];
            }
            XFree (children);
        }
        return found;
    }

    // The minimum of the window's WM_NORMAL_HINTS, where it gives one.
    std::optional<juce::Point<int>> smallestSizeOf (Window window)
    {
        XSizeHints hints {};
        long supplied = 0;
        if (XGetWMNormalHints (display, window, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0)
            return std::nullopt;
        return juce::Point<int> (hints.min_width, hints.min_height);
    }

    juce::Point<int> sizeOf (Window window)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        return { attributes.width, attributes.height };
    }

    Display* display = nullptr;
    Window swallowFrom = 0;
    bool holding = false;
    juce::Point<int> holdingAt;
    int swallowed = 0;

private:
    static inline bool refused = false;
};

TEST (StandaloneSilentWindowManager, ARequestTakenWithoutAWordIsMadeAgain)
{
    const auto app = testedPath ("standalone");
    ASSERT_FALSE (app.empty());
    SilentWindowManager manager;
    ASSERT_TRUE (manager.start()) << "no X display, or another window manager runs: run this under scripts/with-xvfb.sh alone";
    const auto deadline = HostClock::now() + std::chrono::seconds (100);
    const auto log = std::string (std::getenv ("HOME")) + "/silent-manager-app.log";
    const lumeto::EditorLimits limits { 450, 175, 1800, 700, 900.0 / 350.0 };
    ChildProcess standalone ({ app }, {}, log);
    ASSERT_TRUE (standalone.started());

    // Mapped, with the application's bars round the editor.
    Window window = 0;
    ASSERT_TRUE (waitFor ([&] {
        manager.handleEvents();
        return standalone.hasEnded() || (window = manager.windowOf (standalone.id())) != 0;
    }, deadline) && window != 0) << "no window of the application: " << standalone.ending() << "\n" << fileText (log);
    // The bars round the editor, from the smallest window the application asks
    // the manager for (the editor's smallest, 450 x 175, with them), once the
    // window holds an editor size it allows with them (its first: 900 x 350 in a
    // fresh home, or the last one saved).
    juce::Point<int> around;
    ASSERT_TRUE (waitFor ([&] {
        manager.handleEvents();
        const auto smallest = manager.smallestSizeOf (window);
        if (! smallest.has_value())
            return false;
        around = *smallest - juce::Point<int> (450, 175);
        const auto editor = manager.sizeOf (window) - around;
        return lumeto::isAllowedEditorSize (limits, editor.x, editor.y);
    }, deadline)) << "the window never held an allowed editor size with the bars it asks room for";
    // And painted it: the application has come through its start.
    ASSERT_TRUE (waitFor ([&] {
        manager.handleEvents();
        const auto size = manager.sizeOf (window);
        const auto shown = grab (manager.display, window, 0, 0, size.x, size.y);
        std::set<int> colours;
        for (size_t i = 0; i < shown.pixels.size(); i += 97)
            colours.insert ((shown.pixels[i].r << 16) | (shown.pixels[i].g << 8) | shown.pixels[i].b);
        return colours.size() > 50;
    }, deadline)) << "the window never painted the editor";

    // Sized by the manager off the editor's ratio and held there, as a drag
    // holds it: the window's corrections are dropped without a word until it
    // asks for the size it is held at (it has found out where it stands).
    const juce::Point<int> space { 1000, 600 };
    const auto expected = lumeto::editorSizeWithin (limits, space.x, space.y) + around;
    manager.swallowFrom = window;
    manager.holding = true;
    manager.holdingAt = space + around;
    XResizeWindow (manager.display, window, (unsigned) (space.x + around.x), (unsigned) (space.y + around.y));
    XFlush (manager.display);

    juce::Point<int> held;
    EXPECT_TRUE (waitFor ([&] {
        manager.handleEvents();
        held = manager.sizeOf (window);
        return manager.swallowed >= 1 && ! manager.holding && held == expected;
    }, deadline)) << "the window is " << held.x << " x " << held.y << ", not " << expected.x << " x " << expected.y
                  << " (" << manager.swallowed << " requests dropped, " << (manager.holding ? "still held" : "the hold ended") << ")";

    // Still running, and it ends when told to. (The close button is tested under
    // a real window manager: with none, the JUCE 8 build's window did not take
    // a close sent straight to it.)
    ASSERT_FALSE (standalone.hasEnded()) << standalone.ending() << "\n" << fileText (log);
    standalone.signal (SIGTERM);
    ASSERT_TRUE (standalone.waitForEnd (deadline)) << "the application did not end";
    EXPECT_TRUE (standalone.exitedCleanly() || standalone.ending() == "ended by signal 15 (Terminated)") << standalone.ending();
}

} // namespace

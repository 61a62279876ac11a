#pragma once

// The Standalone application on a desktop of the test's own: a private X server
// (scripts/with-xvfb.sh) with a window manager (openbox) that places, focuses and
// resizes windows as desktops do; the application started with a home of its
// own, its window found, what the screen shows in it grabbed and compared with
// the editor painted in this process. Every wait is for a state, under one limit
// for the whole run against a hang.

#include "editor/LumetoEditor.h"
#include "plugin/LumetoProcessor.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/PrivateHome.h"
#include "tests/common/TestedProducts.h"
#include "tests/plugin/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef KeyPress // an X event's name, and the framework's key

#include "tests/common/WindowGrab.h"
#include "tests/common/WindowProperties.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumeto::test
{

using Clock = std::chrono::steady_clock;

// One limit for each test, only against a hang: every wait is for a state.
inline Clock::time_point giveUp = Clock::now() + std::chrono::seconds (200);

inline bool waitUntil (const std::function<bool()>& state)
{
    return waitFor (state, giveUp);
}

inline std::string readFile (const std::string& path)
{
    return juce::File (path).loadFileAsString().toStdString();
}

// What the X server shows in a part of the screen.
inline juce::Image grabScreen (Display* display, juce::Rectangle<int> area)
{
    const auto shown = grab (display, DefaultRootWindow (display), area.getX(), area.getY(), area.getWidth(), area.getHeight());
    if (shown.pixels.empty())
        return {};
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto& p = shown.at (x, y);
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) p.r, (juce::uint8) p.g, (juce::uint8) p.b));
        }
    return image;
}

inline bool differs (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) > 12 || std::abs (a.getGreen() - b.getGreen()) > 12
           || std::abs (a.getBlue() - b.getBlue()) > 12;
}

// Pixels of the screen (from an offset) that differ from the expected picture,
// every step-th one, outside the animated phase screen.
inline int differing (const juce::Image& screen, juce::Point<int> offset, const juce::Image& expected, juce::Rectangle<int> animated,
               int step = 1)
{
    int count = 0;
    for (int y = 0; y < expected.getHeight(); y += step)
        for (int x = 0; x < expected.getWidth(); x += step)
            if (! animated.contains (x, y))
                count += differs (screen.getPixelAt (x + offset.x, y + offset.y), expected.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

inline bool isWithin (Display* display, Window window, Window ancestor)
{
    while (window != 0 && window != PointerRoot)
    {
        if (window == ancestor)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (! XQueryTree (display, window, &root, &parent, &children, &count))
            return false;
        if (children != nullptr)
            XFree (children);
        if (parent == root)
            return false;
        window = parent;
    }
    return false;
}

// The editor as it must look: painted here, given the same keys after the
// window's focus has gone into it.
struct PaintedHere
{
    PaintedHere() : editor (dynamic_cast<LumetoEditor*> (processor.createEditor())), window (*editor)
    {
        editor->grabKeyboardFocus();
        editor->timerCallback();
    }

    ~PaintedHere() { processor.editorBeingDeleted (editor.get()); }

    juce::Image picture()
    {
        editor->timerCallback(); // the lit model
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    juce::Rectangle<int> animated() const { return editor->getScreen().getBounds().expanded (2); }

    std::string focusedTitle() const
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused == nullptr || ! editor->isParentOf (focused) ? "nothing" : focused->getTitle().toStdString();
    }

    LumetoProcessor processor;
    std::unique_ptr<LumetoEditor> editor;
    lumeto::test::HeadlessWindow window;
};

const char* const parameterIds[] = { "On", "Model", "Speed", "Depth", "Color", "Spread", "Sync" };

class StandaloneDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        giveUp = Clock::now() + std::chrono::seconds (200);
        home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        app = lumeto::test::testedPath ("standalone");
        ASSERT_FALSE (app.empty());
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display: run this under Xvfb (scripts/with-xvfb.sh)";
        ASSERT_GE (DefaultDepth (display, DefaultScreen (display)), 24) << "the X server needs a 24-bit screen";
        // A key pressed and let go in one go stays one press however long the
        // server takes between the two on a busy machine.
        XAutoRepeatOff (display);
        startWindowManager();
    }

    // Starts the application with the pointer in the screen's corner, away from
    // any window (nothing hovers), and finds its window.
    void startTheApplication()
    {
        XTestFakeMotionEvent (display, -1, DisplayWidth (display, DefaultScreen (display)) - 1,
                              DisplayHeight (display, DefaultScreen (display)) - 1, 0);
        XFlush (display);
        standalone = std::make_unique<ChildProcess> (std::vector<std::string> { app }, home.getChildFile ("app.log").getFullPathName().toStdString());
        ASSERT_TRUE (standalone->started());
        ASSERT_TRUE (waitUntil ([&] { return standalone->hasEnded() || (appWindow = findAppWindow()) != 0; }) && appWindow != 0)
            << "no window of the application: " << standalone->ending() << "\n" << readFile (home.getChildFile ("app.log").getFullPathName().toStdString());
    }

    void TearDown() override
    {
        standalone.reset();
        windowManager.reset();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // openbox, set to focus each new window as desktops do, and to resize one
    // dragged with Alt and the right button, as its own default set-up does.
    void startWindowManager()
    {
        const auto config = home.getChildFile ("openbox-rc.xml");
        ASSERT_TRUE (config.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                             "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                             "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
                                             "  <placement><policy>Smart</policy></placement>\n"
                                             "  <mouse><dragThreshold>1</dragThreshold><context name=\"Frame\">\n"
                                             "    <mousebind button=\"A-Right\" action=\"Drag\"><action name=\"Resize\"/></mousebind>\n"
                                             "  </context></mouse>\n"
                                             "</openbox_config>\n"));
        ASSERT_EQ (system ("command -v openbox >/dev/null"), 0) << "openbox is needed (scripts/install-deps.sh installs it)";
        windowManager = std::make_unique<ChildProcess> (std::vector<std::string> { "openbox", "--sm-disable", "--config-file",
                                                                            config.getFullPathName().toStdString() },
                                                 home.getChildFile ("openbox.log").getFullPathName().toStdString());
        ASSERT_TRUE (windowManager->started());
        ASSERT_TRUE (waitUntil ([&]
        {
            return ! windowManager->hasEnded() && ! windowList (display, DefaultRootWindow (display), "_NET_SUPPORTING_WM_CHECK").empty();
        })) << "openbox did not start: " << windowManager->ending() << "\n" << readFile (home.getChildFile ("openbox.log").getFullPathName().toStdString());
    }

    // The application's main window: a window the manager lists, of the
    // application's process, at least the editor's size.
    Window findAppWindow()
    {
        for (auto window : windowList (display, DefaultRootWindow (display), "_NET_CLIENT_LIST"))
        {
            const auto pid = windowList (display, (Window) window, "_NET_WM_PID");
            XWindowAttributes attributes {};
            if (pid.size() == 1 && (pid_t) pid[0] == standalone->id() && XGetWindowAttributes (display, (Window) window, &attributes)
                && attributes.map_state == IsViewable && attributes.width >= 900 && attributes.height >= 350)
                return (Window) window;
        }
        return 0;
    }

    bool appHasTheFocus()
    {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus (display, &focused, &revert);
        return appWindow != 0 && isWithin (display, focused, appWindow);
    }

    juce::Rectangle<int> appArea()
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, appWindow, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, appWindow, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y, attributes.width, attributes.height };
    }

    // Where in the application's window the editor shows as painted here, once it
    // is painted: the place among all it could take that looks most like it.
    bool findEditor (const juce::Image& expected, juce::Rectangle<int> animated)
    {
        return waitUntil ([&]
        {
            const auto area = appArea();
            const auto shot = grabScreen (display, area);
            if (! shot.isValid())
                return false;
            int best = std::numeric_limits<int>::max();
            juce::Point<int> bestOffset;
            for (int y = 0; y + expected.getHeight() <= area.getHeight(); ++y)
                for (int x = 0; x + expected.getWidth() <= area.getWidth(); ++x)
                {
                    const int d = differing (shot, { x, y }, expected, animated, 9);
                    if (d < best)
                    {
                        best = d;
                        bestOffset = { x, y };
                    }
                }
            if (differing (shot, bestOffset, expected, animated) > allowedDifference)
                return false;
            editorArea = expected.getBounds() + area.getPosition() + bestOffset;
            return true;
        });
    }

    // Waits until the screen shows the editor as painted here; says where it did not.
    ::testing::AssertionResult showsAsPaintedHere (const juce::Image& expected, juce::Rectangle<int> animated)
    {
        int last = 0;
        if (waitUntil ([&]
        {
            last = differing (grabScreen (display, editorArea), {}, expected, animated);
            return last <= allowedDifference;
        }))
            return ::testing::AssertionSuccess();
        const auto shot = grabScreen (display, editorArea);
        juce::Rectangle<int> where;
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                if (! animated.contains (x, y) && differs (shot.getPixelAt (x, y), expected.getPixelAt (x, y)))
                    where = where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
        for (auto [image, name] : { std::pair { shot, "shown" }, std::pair { expected, "expected" } })
        {
            juce::FileOutputStream out (home.getChildFile (juce::String ("standalone-") + name + ".png"));
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        return ::testing::AssertionFailure() << last << " pixels differ, within " << where.toString() << " of the editor";
    }

    std::map<std::string, float> savedState()
    {
        std::map<std::string, float> values;
        const auto settings = juce::XmlDocument::parse (home.getChildFile (".config/Lumeto.settings"));
        if (settings == nullptr)
            return values;
        juce::MemoryBlock state;
        for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "filterState")
                state.fromBase64Encoding (value->getStringAttribute ("val"));
        LumetoProcessor restored;
        if (state.getSize() == 0 || ! restored.restoreState (state.getData(), (int) state.getSize()))
            return values;
        for (auto* id : parameterIds)
            values[id] = restored.apvts.getParameter (id)->getValue();
        return values;
    }

    // The same code paints both, so no pixel should be more than a shade off; a
    // few may, where a ring is hundreds.
    static constexpr int allowedDifference = 10;

    juce::File home;
    std::string app;
    Display* display = nullptr;
    std::unique_ptr<ChildProcess> windowManager, standalone;
    Window appWindow = 0;
    juce::Rectangle<int> editorArea;
};

} // namespace lumeto::test

// The CLAP's window in a real X server (the test runs under Xvfb), as a host
// shows it: embedded in a window of the host's, events served by the host's
// timers and file descriptors, scaled, resized and closed. What reaches the
// screen is compared with the editor painted in this process.

#include "editor/LumetoEditor.h"
#include "plugin/LumetoProcessor.h"

#include "tests/claphost/ClapTestHost.h"
#include "tests/common/PrivateHome.h"
#include "tests/plugin/HeadlessWindow.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/common/WindowGrab.h"
#undef KeyPress // an X event's name, and the framework's key

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace
{

using clapHost::Instance;
using lumeto::test::Grab;
using lumeto::test::Rgb;

Grab grab (Display* display, Window window, int width, int height)
{
    return lumeto::test::grab (display, window, 0, 0, width, height);
}

// Pixels of the framework's pure red behind the editor: where it shows, the
// editor does not cover the window the host gave it.
int redPixels (const Grab& g)
{
    int count = 0;
    for (const auto& p : g.pixels)
        count += (p.r > 240 && p.g < 16 && p.b < 16) ? 1 : 0;
    return count;
}

// The share of pixels outside the animated phase screen that differ from the
// editor painted here at the same size by more than a shade.
double shareDiffering (const Grab& g, const juce::Image& expected, juce::Rectangle<int> screenArea)
{
    long long differing = 0, compared = 0;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
        {
            if (screenArea.contains (x, y))
                continue;
            const auto e = expected.getPixelAt (x, y);
            const auto& p = g.at (x, y);
            ++compared;
            if (std::abs (p.r - e.getRed()) > 12 || std::abs (p.g - e.getGreen()) > 12 || std::abs (p.b - e.getBlue()) > 12)
                ++differing;
        }
    return compared > 0 ? (double) differing / (double) compared : 1.0;
}

// The editor as it looks in this process at a given size and scale, its timer
// run once so the lit model button shows.
struct PaintedHere
{
    juce::Image image;
    juce::Rectangle<int> screenArea;
};

PaintedHere paintHere (int width, int height, float scale)
{
    LumetoProcessor processor;
    std::unique_ptr<LumetoEditor> editor (dynamic_cast<LumetoEditor*> (processor.createEditor()));
    editor->setSize (width, height);
    editor->timerCallback();
    const auto screen = editor->getScreen().getBounds();
    return { editor->createComponentSnapshot (editor->getLocalBounds(), true, scale),
             (screen.toFloat() * scale).getSmallestIntegerContainer().expanded (2) };
}

// The editor as it looks after keys, painted here: its window's focus gone into
// it first, as a host's focus must bring it there.
PaintedHere paintHereAfter (const std::vector<juce::KeyPress>& keys)
{
    LumetoProcessor processor;
    std::unique_ptr<LumetoEditor> editor (dynamic_cast<LumetoEditor*> (processor.createEditor()));
    editor->setSize (900, 350);
    PaintedHere painted;
    {
        lumeto::test::HeadlessWindow window (*editor);
        editor->grabKeyboardFocus();
        for (const auto& key : keys)
            window.press (key);
        editor->timerCallback();
        const auto screen = editor->getScreen().getBounds();
        painted = { editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), screen.expanded (2) };
    }
    processor.editorBeingDeleted (editor.get());
    return painted;
}

// A desktop host keeps going on X errors and notes them, as Xlib's default
// handler would end the process; the plug-in's framework leaves the handler to
// its host (without a window manager, a window-state lookup draws an error).
int xErrors = 0;
// Whether the plug-in has sent an event of a type for one parameter, the host
// serving every flush it was asked for first, as a host's main loop does.
class EventsFrom
{
public:
    EventsFrom (Instance& instance, clap_id parameter) : clap (instance), param (parameter) {}

    bool operator() (uint16_t type)
    {
        while (flushesServed < clap.record.flushRequests.load())
        {
            ++flushesServed;
            clap.flush ({});
        }
        for (const auto& e : clap.record.events())
            if (e.type == type && e.param == param)
                return true;
        return false;
    }

private:
    Instance& clap;
    clap_id param;
    int flushesServed = 0;
};

int noteXError (Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

class ClapWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (clapHost::library().factory, nullptr) << "the CLAP did not load: " << clapHost::library().path;
        XSetErrorHandler (noteXError);
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display: run this under Xvfb (DISPLAY=" << (std::getenv ("DISPLAY") ? std::getenv ("DISPLAY") : "") << ")";
        ASSERT_GE (DefaultDepth (display, DefaultScreen (display)), 24) << "the X server needs a 24-bit screen";
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 350, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);
    }

    void TearDown() override
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, parent);
        XCloseDisplay (display);
    }

    // The plug-in's window made at scale 1, embedded in the host's and shown.
    void embedAndShow (Instance& clap)
    {
        ASSERT_NE (clap.gui, nullptr);
        const auto* gui = clap.gui;
        ASSERT_TRUE (gui->create (clap.plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (gui->set_scale (clap.plugin, 1.0));
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (clap.plugin, &window));
        ASSERT_TRUE (gui->show (clap.plugin));
    }

    // The host resizes its window when the plug-in asks, as an embedding host does.
    void followResizeRequests (Instance& clap)
    {
        clap.onResizeRequest = [this] (uint32_t w, uint32_t h)
        {
            XResizeWindow (display, parent, w, h);
            XSync (display, False);
            return true;
        };
    }

    void resizeParent (uint32_t w, uint32_t h)
    {
        XResizeWindow (display, parent, w, h);
        XSync (display, False);
    }

    int children()
    {
        Window root = 0, parentOfParent = 0, *list = nullptr;
        unsigned count = 0;
        XQueryTree (display, parent, &root, &parentOfParent, &list, &count);
        if (list != nullptr)
            XFree (list);
        return (int) count;
    }

    // Runs the host's main loop until the state holds. A grab of the screen is not
    // free, so the state is looked at every 50 ms while the loop keeps running;
    // the test's one time limit only guards against a state that never comes.
    bool waitFor (Instance& clap, const std::function<bool()>& state)
    {
        using Clock = std::chrono::steady_clock;
        auto nextLook = Clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (giveUp - Clock::now());
        return clap.runMainLoopUntil ([&]
        {
            if (Clock::now() < nextLook)
                return false;
            nextLook = Clock::now() + std::chrono::milliseconds (50);
            return state();
        }, std::max (left, std::chrono::milliseconds (0)));
    }

    // What the host's window shows at a size looks as the editor painted here.
    bool showsAsPaintedHere (int width, int height, const PaintedHere& here, double share)
    {
        const auto shown = grab (display, parent, width, height);
        return shown.width == width && redPixels (shown) == 0 && shareDiffering (shown, here.image, here.screenArea) < share;
    }

    Display* display = nullptr;
    Window parent = 0;
    std::chrono::steady_clock::time_point giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (200);
};

TEST_F (ClapWindow, EmbeddedScaledResizedAndClosed)
{
    Instance clap;
    ASSERT_NE (clap.gui, nullptr);
    followResizeRequests (clap);
    const auto* gui = clap.gui;

    ASSERT_TRUE (gui->is_api_supported (clap.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (gui->create (clap.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (gui->set_scale (clap.plugin, 1.0));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->get_size (clap.plugin, &width, &height));
    EXPECT_EQ (width, 900u);
    EXPECT_EQ (height, 350u);

    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE (gui->set_parent (clap.plugin, &window));
    ASSERT_TRUE (gui->show (clap.plugin));

    // Painted as this process paints the editor, edge to edge.
    {
        const auto here = paintHere (900, 350, 1.0f);
        EXPECT_TRUE (waitFor (clap, [&] { return children() == 1 && showsAsPaintedHere (900, 350, here, 0.002); }));
        EXPECT_EQ (children(), 1);
        const auto shown = grab (display, parent, 900, 350);
        ASSERT_EQ (shown.width, 900);
        EXPECT_EQ (redPixels (shown), 0);
        EXPECT_LT (shareDiffering (shown, here.image, here.screenArea), 0.002);
    }

    // Twice the scale: the plug-in asks for a window twice as large and fills it.
    ASSERT_TRUE (gui->set_scale (clap.plugin, 2.0));
    {
        const auto here = paintHere (900, 350, 2.0f);
        EXPECT_TRUE (waitFor (clap, [&]
        {
            return ! clap.record.resizeRequests.empty() && clap.record.resizeRequests.back() == std::make_pair (1800u, 700u)
                   && showsAsPaintedHere (1800, 700, here, 0.005);
        }));
        ASSERT_FALSE (clap.record.resizeRequests.empty());
        EXPECT_EQ (clap.record.resizeRequests.back(), std::make_pair (1800u, 700u));
        ASSERT_TRUE (gui->get_size (clap.plugin, &width, &height));
        EXPECT_EQ (width, 1800u);
        EXPECT_EQ (height, 700u);
        const auto shown = grab (display, parent, 1800, 700);
        EXPECT_EQ (redPixels (shown), 0);
        EXPECT_LT (shareDiffering (shown, here.image, here.screenArea), 0.005);
    }

    // Back to one: the plug-in asks for its own size again.
    ASSERT_TRUE (gui->set_scale (clap.plugin, 1.0));
    EXPECT_TRUE (waitFor (clap, [&]
    {
        return ! clap.record.resizeRequests.empty() && clap.record.resizeRequests.back() == std::make_pair (900u, 350u);
    }));

    // The host drags its window wider: the size it may have keeps the editor's
    // proportions, and the editor fills it.
    uint32_t w = 1200, h = 500;
    ASSERT_TRUE (gui->adjust_size (clap.plugin, &w, &h));
    EXPECT_GE (w, 1200u);
    EXPECT_NEAR ((double) w / (double) h, 900.0 / 350.0, 0.01);
    resizeParent (w, h);
    ASSERT_TRUE (gui->set_size (clap.plugin, w, h));
    {
        const auto here = paintHere ((int) w, (int) h, 1.0f);
        EXPECT_TRUE (waitFor (clap, [&] { return showsAsPaintedHere ((int) w, (int) h, here, 0.002); }));
        const auto shown = grab (display, parent, (int) w, (int) h);
        EXPECT_EQ (redPixels (shown), 0);
        EXPECT_LT (shareDiffering (shown, here.image, here.screenArea), 0.002);
    }

    gui->hide (clap.plugin);
    gui->destroy (clap.plugin);
    EXPECT_TRUE (waitFor (clap, [&] { return children() == 0; }));
    EXPECT_EQ (children(), 0);
    EXPECT_TRUE (clap.record.misuse.empty()) << clap.record.misuse.front();
}

// A user's drag on the DEPTH knob, as the X server delivers it: the host receives
// the start of a change gesture, the values and its end, as automation, and is
// asked to collect them (nothing is processing).
TEST_F (ClapWindow, AnEditInTheWindowReachesTheHostAsAGesture)
{
    Instance clap;
    ASSERT_NO_FATAL_FAILURE (embedAndShow (clap));
    const auto here = paintHere (900, 350, 1.0f);
    ASSERT_TRUE (waitFor (clap, [&] { return children() == 1 && showsAsPaintedHere (900, 350, here, 0.002); }));

    // Where the knob is in a window of this size (the host's window is at the
    // screen's corner).
    juce::Point<int> knob;
    {
        LumetoProcessor processor;
        std::unique_ptr<LumetoEditor> editor (dynamic_cast<LumetoEditor*> (processor.createEditor()));
        editor->setSize (900, 350);
        auto& depth = editor->getDepthKnob();
        knob = editor->getLocalArea (&depth, depth.getLocalBounds()).getCentre();
    }
    const auto depth = clap.ids().at ("DEPTH");
    const auto before = clap.value (depth);

    // The host collects what the plug-in asks it to.
    EventsFrom received { clap, depth };

    XTestFakeMotionEvent (display, -1, knob.x, knob.y, 0);
    XTestFakeButtonEvent (display, 1, True, 0);
    XFlush (display);
    EXPECT_TRUE (waitFor (clap, [&] { return received (CLAP_EVENT_PARAM_GESTURE_BEGIN); }));
    for (int step = 1; step <= 8; ++step)
    {
        XTestFakeMotionEvent (display, -1, knob.x, knob.y - 5 * step, 0);
        XFlush (display);
        clap.runMainLoop (std::chrono::milliseconds (0));
    }
    EXPECT_TRUE (waitFor (clap, [&] { return received (CLAP_EVENT_PARAM_VALUE) && clap.value (depth) > before + 0.01; }));
    XTestFakeButtonEvent (display, 1, False, 0);
    XFlush (display);
    EXPECT_TRUE (waitFor (clap, [&] { return received (CLAP_EVENT_PARAM_GESTURE_END); }));

    // In that order: begin, values, end.
    std::vector<uint16_t> order;
    for (const auto& e : clap.record.events())
        if (e.param == depth && (order.empty() || order.back() != e.type))
            order.push_back (e.type);
    EXPECT_EQ (order, (std::vector<uint16_t> { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END }));
    EXPECT_GT (clap.value (depth), before + 0.01);
    EXPECT_GT (clap.record.flushRequests.load(), 0);

    clap.gui->hide (clap.plugin);
    clap.gui->destroy (clap.plugin);
    EXPECT_TRUE (clap.record.misuse.empty()) << clap.record.misuse.front();
}

// The host gives the embedded window the focus (a user clicked the plug-in's
// window, or picked it from the host's list): the first key pressed, with no
// click in the editor, reaches the controls, and the host hears the edit. When
// the host takes the focus back, the editor lets it go.
TEST_F (ClapWindow, TheHostsFocusBringsTheKeysToTheEditor)
{
    Instance clap;
    ASSERT_NO_FATAL_FAILURE (embedAndShow (clap));
    // The pointer away from both windows: keys go where the focus is.
    XTestFakeMotionEvent (display, -1, 1500, 900, 0);
    XFlush (display);
    const auto plain = paintHere (900, 350, 1.0f);
    ASSERT_TRUE (waitFor (clap, [&] { return children() == 1 && showsAsPaintedHere (900, 350, plain, 0.002); }));

    Window embedded = 0;
    {
        Window root = 0, parentOfParent = 0, *list = nullptr;
        unsigned count = 0;
        XQueryTree (display, parent, &root, &parentOfParent, &list, &count);
        ASSERT_EQ (count, 1u);
        embedded = list[0];
        XFree (list);
    }
    auto focusedWindow = [&]
    {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus (display, &focused, &revert);
        return focused;
    };
    auto press = [&] (KeySym key)
    {
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), True, CurrentTime);
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), False, CurrentTime);
        XFlush (display);
    };
    // Where the ring around a control shows at this size, and whether the host's
    // window shows it there as painted here (not a shade off in more than a few
    // of its pixels: the ring is hundreds).
    auto ringShowsAsPaintedHere = [&] (const PaintedHere& here, juce::Rectangle<int> control)
    {
        const auto shown = grab (display, parent, 900, 350);
        if (shown.width != 900)
            return false;
        int differing = 0;
        const auto around = control.expanded (5);
        for (int y = around.getY(); y < around.getBottom(); ++y)
            for (int x = around.getX(); x < around.getRight(); ++x)
            {
                const auto e = here.image.getPixelAt (x, y);
                const auto& p = shown.at (x, y);
                if (! control.contains (x, y)
                    && (std::abs (p.r - e.getRed()) > 12 || std::abs (p.g - e.getGreen()) > 12 || std::abs (p.b - e.getBlue()) > 12))
                    ++differing;
            }
        return differing <= 4 && shareDiffering (shown, here.image, here.screenArea) < 0.002;
    };
    juce::Rectangle<int> onButton;
    {
        LumetoProcessor processor;
        std::unique_ptr<LumetoEditor> editor (dynamic_cast<LumetoEditor*> (processor.createEditor()));
        editor->setSize (900, 350);
        onButton = editor->getLocalArea (&editor->getOnButton(), editor->getOnButton().getLocalBounds());
    }

    XSetInputFocus (display, embedded, RevertToParent, CurrentTime);
    XFlush (display);
    ASSERT_TRUE (waitFor (clap, [&] { return focusedWindow() == embedded; }));
    press (XK_Tab);
    const auto onRinged = paintHereAfter ({ juce::KeyPress (juce::KeyPress::tabKey) });
    EXPECT_TRUE (waitFor (clap, [&] { return ringShowsAsPaintedHere (onRinged, onButton); })) << "no ring round On after the first Tab";

    // On to Speed (the model buttons are one stop), and Page Up there.
    const auto speed = clap.ids().at ("SPEED");
    const auto before = clap.value (speed);
    EventsFrom received { clap, speed };
    press (XK_Tab);
    press (XK_Tab);
    press (XK_Page_Up);
    EXPECT_TRUE (waitFor (clap, [&] { return received (CLAP_EVENT_PARAM_GESTURE_END) && clap.value (speed) > before + 0.05; }));
    EXPECT_NEAR (clap.value (speed), before + 0.1, 1e-4);

    // The host takes the focus back: the ring goes, and the focus stays with it.
    XSetInputFocus (display, parent, RevertToParent, CurrentTime);
    XFlush (display);
    juce::Rectangle<int> speedKnob;
    {
        LumetoProcessor processor;
        processor.apvts.getParameter ("Speed")->setValueNotifyingHost ((float) (before + 0.1));
        std::unique_ptr<LumetoEditor> editor (dynamic_cast<LumetoEditor*> (processor.createEditor()));
        editor->setSize (900, 350);
        editor->timerCallback();
        speedKnob = editor->getLocalArea (&editor->getSpeedKnob(), editor->getSpeedKnob().getLocalBounds());
        const PaintedHere unringed { editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                     editor->getScreen().getBounds().expanded (2) };
        EXPECT_TRUE (waitFor (clap, [&] { return ringShowsAsPaintedHere (unringed, speedKnob); })) << "the ring stayed";
    }
    EXPECT_EQ (focusedWindow(), parent);

    clap.gui->hide (clap.plugin);
    clap.gui->destroy (clap.plugin);
    EXPECT_TRUE (clap.record.misuse.empty()) << clap.record.misuse.front();
}

} // namespace

int main (int argc, char** argv)
{
    lumeto::test::PrivateHome home;
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

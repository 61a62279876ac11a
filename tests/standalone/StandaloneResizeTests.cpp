// The Standalone's window sized by others on a desktop: another program's
// requests (as xdotool windowsize sends them: below the minimum, above the
// maximum, off the ratio, at an allowed size) and the window manager's own drag
// with Alt and the right button, each twice. Every size the X server gave the
// window on the way must hold the editor inside its limits (450 x 175 to
// 1800 x 700); once the application has answered, the window holds its editor
// exactly, at 900:350, the same size for the same request, and shows it as the
// editor painted here at that size. Runs under Xvfb (scripts/with-xvfb.sh).

#include "tests/standalone/StandaloneDesktop.h"

#include <algorithm>
#include <sstream>

namespace
{

using namespace lumeto::test;

// The editor's limits, as the README gives them.
constexpr int minWidth = 450, minHeight = 175, maxWidth = 1800, maxHeight = 700;

bool insideTheLimits (juce::Point<int> editor)
{
    return editor.x >= minWidth && editor.x <= maxWidth && editor.y >= minHeight && editor.y <= maxHeight;
}

// The height within half a pixel of the width at 900:350.
bool atTheRatio (juce::Point<int> editor)
{
    return std::abs (900 * editor.y - 350 * editor.x) <= 450;
}

std::string text (juce::Point<int> size)
{
    return std::to_string (size.x) + " x " + std::to_string (size.y);
}

class StandaloneResize : public StandaloneDesktop
{
protected:
    void startAfresh()
    {
        // A first start: no saved size, position or settings of another test.
        home.getChildFile (".config/Lumeto.settings").deleteFile();
        ASSERT_NO_FATAL_FAILURE (startTheApplication());
        // Every size the X server gives the window from now on.
        XSelectInput (display, appWindow, StructureNotifyMask);
        XFlush (display);
    }

    // The window manager has handled everything sent to it so far: it answers a
    // request for a window's frame extents in turn, here for a window of the
    // test's own that is never shown.
    ::testing::AssertionResult windowManagerCaughtUp()
    {
        const auto extents = XInternAtom (display, "_NET_FRAME_EXTENTS", False);
        if (probe == 0)
        {
            const auto supported = windowList (display, DefaultRootWindow (display), "_NET_SUPPORTED");
            if (std::find (supported.begin(), supported.end(), XInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", False)) == supported.end())
                return ::testing::AssertionFailure() << "the window manager does not answer _NET_REQUEST_FRAME_EXTENTS";
            probe = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
            XSelectInput (display, probe, PropertyChangeMask);
        }
        XEvent request {};
        request.xclient.type = ClientMessage;
        request.xclient.window = probe;
        request.xclient.message_type = XInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", False);
        request.xclient.format = 32;
        XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XFlush (display);
        bool answered = false;
        waitUntil ([&]
        {
            XEvent event {};
            while (! answered && XCheckTypedWindowEvent (display, probe, PropertyNotify, &event))
                answered = event.xproperty.atom == extents;
            return answered;
        });
        return answered ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the window manager did not answer";
    }

    // The sizes the X server gave the window since the last look, as editor sizes.
    std::vector<juce::Point<int>> sizesGiven()
    {
        std::vector<juce::Point<int>> sizes;
        XEvent event {};
        while (XCheckTypedWindowEvent (display, appWindow, ConfigureNotify, &event))
            sizes.push_back ({ event.xconfigure.width - around.getLeftAndRight(), event.xconfigure.height - around.getTopAndBottom() });
        return sizes;
    }

    juce::Point<int> editorSizeNow()
    {
        const auto area = appArea();
        return { area.getWidth() - around.getLeftAndRight(), area.getHeight() - around.getTopAndBottom() };
    }

    // Waits until the application has answered: the window holds an editor size
    // inside the limits and at the ratio, and shows the editor painted here at it.
    ::testing::AssertionResult settles (PaintedHere& here, juce::Point<int>& settled,
                                        const std::function<bool (juce::Point<int>)>& andAlso = {})
    {
        juce::Point<int> paintedFor;
        juce::Image expected;
        int differ = -1;
        const bool done = waitUntil ([&]
        {
            const auto area = appArea();
            settled = editorSizeNow();
            if (! insideTheLimits (settled) || ! atTheRatio (settled) || (andAlso && ! andAlso (settled)))
                return false;
            if (settled != paintedFor)
            {
                here.editor->setSize (settled.x, settled.y);
                expected = here.picture();
                paintedFor = settled;
            }
            const auto shot = grabScreen (display, { area.getX() + around.getLeft(), area.getY() + around.getTop(), settled.x, settled.y });
            differ = shot.isValid() ? differing (shot, {}, expected, here.animated()) : -1;
            return differ >= 0 && differ <= allowedDifference;
        });
        if (done)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window holds an editor of " << text (settled)
                                             << (differ >= 0 ? ", shown with " + std::to_string (differ) + " pixels unlike it" : "");
    }

    // A drag as a user makes it: Alt held, the right button pressed near the
    // window's lower right corner, the pointer moved in steps, the button let go;
    // then the pointer is taken away so that nothing hovers. The window manager
    // takes each step before the next (it reads where a drag starts from the
    // pointer once it has begun, and merges motions waiting together).
    ::testing::AssertionResult dragWithAltAndTheRightButton (juce::Point<int> to)
    {
        const auto area = appArea();
        const juce::Point<int> from { area.getRight() - 3, area.getBottom() - 3 };
        const auto alt = XKeysymToKeycode (display, XK_Alt_L);
        XTestFakeMotionEvent (display, -1, from.x, from.y, CurrentTime);
        XTestFakeKeyEvent (display, alt, True, CurrentTime);
        XTestFakeButtonEvent (display, 3, True, CurrentTime);
        auto caughtUp = windowManagerCaughtUp();
        constexpr int steps = 12;
        for (int step = 1; step <= steps && caughtUp; ++step)
        {
            XTestFakeMotionEvent (display, -1, from.x + (to.x - from.x) * step / steps, from.y + (to.y - from.y) * step / steps, CurrentTime);
            caughtUp = windowManagerCaughtUp();
        }
        XTestFakeButtonEvent (display, 3, False, CurrentTime);
        XTestFakeKeyEvent (display, alt, False, CurrentTime);
        XTestFakeMotionEvent (display, -1, DisplayWidth (display, DefaultScreen (display)) - 1,
                              DisplayHeight (display, DefaultScreen (display)) - 1, CurrentTime);
        XFlush (display);
        return caughtUp;
    }

    Window probe = 0;
    juce::BorderSize<int> around; // the window's bars round the editor
};

TEST_F (StandaloneResize, KeepsItsLimitsWhoeverSizesIt)
{
    PaintedHere here;
    ASSERT_NO_FATAL_FAILURE (startAfresh());
    ASSERT_NE (appWindow, 0u);

    // The bars round the editor, from where its first size (900 x 350) shows.
    ASSERT_TRUE (findEditor (here.picture(), here.animated())) << "the editor does not show in the window";
    {
        const auto area = appArea();
        const int left = editorArea.getX() - area.getX(), top = editorArea.getY() - area.getY();
        around = { top, left, area.getBottom() - editorArea.getBottom(), area.getRight() - editorArea.getRight() };
    }

    // In the screen's corner, so that the largest window is shown whole.
    XMoveWindow (display, appWindow, 0, 0);
    XFlush (display);
    ASSERT_TRUE (waitUntil ([&] { return appArea().getPosition() == juce::Point<int>(); })) << "the window did not move";

    enum class Expect
    {
        minimum,    // the smallest editor
        maximum,    // the largest editor
        exactly,    // the editor size asked for
        inside      // the largest at the ratio inside the space asked for
    };
    struct Step
    {
        const char* name;
        std::function<void()> act;
        Expect expect;
        juce::Point<int> asked; // the editor's space a request asks for
    };
    const auto request = [&] (int editorWidth, int editorHeight)
    {
        return [this, editorWidth, editorHeight]
        {
            XResizeWindow (display, appWindow, (unsigned) (editorWidth + around.getLeftAndRight()),
                           (unsigned) (editorHeight + around.getTopAndBottom()));
            XFlush (display);
        };
    };
    const auto drag = [&] (int x, int y) { return [this, x, y] { EXPECT_TRUE (dragWithAltAndTheRightButton ({ x, y })); }; };
    const int screenWidth = DisplayWidth (display, DefaultScreen (display)), screenHeight = DisplayHeight (display, DefaultScreen (display));

    const Step steps[] = {
        { "a request below the minimum", request (292, 36), Expect::minimum, {} },
        { "the same request again", request (292, 36), Expect::minimum, {} },
        { "a request above the maximum", request (2992, 1236), Expect::maximum, {} },
        { "the same request again", request (2992, 1236), Expect::maximum, {} },
        { "a request off the ratio, too tall", request (992, 536), Expect::inside, { 992, 536 } },
        { "the same request again", request (992, 536), Expect::inside, { 992, 536 } },
        // The window manager keeps the window's minimum height; the editor is as
        // wide as the ratio allows at it.
        { "a request off the ratio, too wide and too low", request (1592, 150), Expect::inside, { 1592, minHeight } },
        { "the same request again", request (1592, 150), Expect::inside, { 1592, minHeight } },
        { "a request off the ratio, too wide", request (1592, 236), Expect::inside, { 1592, 236 } },
        { "the same request again", request (1592, 236), Expect::inside, { 1592, 236 } },
        { "a request at an allowed size", request (1200, 467), Expect::exactly, { 1200, 467 } },
        { "the same request again", request (1200, 467), Expect::exactly, { 1200, 467 } },
        { "a drag far inside the window", drag (60, 40), Expect::minimum, {} },
        { "the same drag again", drag (60, 40), Expect::minimum, {} },
        { "a drag to the screen's corner", drag (screenWidth - 2, screenHeight - 2), Expect::maximum, {} },
        { "the same drag again", drag (screenWidth - 2, screenHeight - 2), Expect::maximum, {} },
        { "a drag to the left only", drag (1100, 700), Expect::inside, {} },
    };

    juce::Point<int> before;
    ASSERT_TRUE (settles (here, before)) << "before any request";
    sizesGiven();
    juce::Point<int> last;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.act();
        ASSERT_TRUE (windowManagerCaughtUp());
        juce::Point<int> settled;
        ASSERT_TRUE (settles (here, settled));

        for (const auto& given : sizesGiven())
            EXPECT_TRUE (insideTheLimits (given)) << "the window was given room for an editor of " << text (given);

        switch (step.expect)
        {
            case Expect::minimum: EXPECT_EQ (settled, juce::Point<int> (minWidth, minHeight)) << text (settled); break;
            case Expect::maximum: EXPECT_EQ (settled, juce::Point<int> (maxWidth, maxHeight)) << text (settled); break;
            case Expect::exactly: EXPECT_EQ (settled, step.asked) << text (settled); break;
            case Expect::inside:
                if (step.asked == juce::Point<int>())
                {
                    EXPECT_NE (settled, last) << "the drag changed nothing";
                    break;
                }
                EXPECT_TRUE (settled.x <= step.asked.x && settled.y <= step.asked.y) << text (settled);
                EXPECT_TRUE (settled.x >= step.asked.x - 2 || settled.y >= step.asked.y - 1) << "not the largest: " << text (settled);
                break;
        }
        if (std::string (step.name).rfind ("the same", 0) == 0)
        {
            EXPECT_EQ (settled, last) << "the same request ended elsewhere: " << text (settled) << " after " << text (last);
        }
        last = settled;
    }

    // Its own lower edge dragged down with the left button: the editor follows the
    // edge, and the width follows at the ratio.
    {
        SCOPED_TRACE ("its own lower edge dragged down");
        const auto area = appArea();
        const int x = area.getCentreX(), y = area.getBottom() - 2;
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        for (int step = 1; step <= 10; ++step)
            XTestFakeMotionEvent (display, -1, x, y + 10 * step, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XTestFakeMotionEvent (display, -1, screenWidth - 1, screenHeight - 1, CurrentTime);
        XFlush (display);
        juce::Point<int> settled;
        EXPECT_TRUE (settles (here, settled, [&] (juce::Point<int> size) { return size.y == last.y + 100; }))
            << "after " << text (last);
        for (const auto& given : sizesGiven())
            EXPECT_TRUE (insideTheLimits (given)) << "the window was given room for an editor of " << text (given);
    }

    // Closed as the desktop closes it, it ends cleanly.
    askWindowManagerToClose (display, appWindow);
    EXPECT_TRUE (waitUntil ([&] { return standalone->hasEnded(); }));
    EXPECT_TRUE (standalone->exitedCleanly()) << standalone->ending();
}

} // namespace

// The Standalone application as a keyboard user meets it on a desktop: a window
// manager (openbox) focuses its new window, as any desktop does, and the keys are
// real key presses through the X server (XTest), with no click anywhere. What the
// screen shows after each key is compared with the editor painted in this process
// after the same keys; what the keys changed is read back from the state the
// application saves when it quits. Runs under Xvfb (scripts/with-xvfb.sh).

#include "tests/standalone/StandaloneDesktop.h"

namespace
{

using namespace lumeto::test;

// A key as XTest presses it, and as the editor painted here gets it.
struct Key
{
    KeySym symbol;
    bool shift;
    juce::KeyPress press;
};

const Key tab { XK_Tab, false, juce::KeyPress (juce::KeyPress::tabKey) };
const Key shiftTab { XK_Tab, true, juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0) };
const Key up { XK_Up, false, juce::KeyPress (juce::KeyPress::upKey) };
const Key down { XK_Down, false, juce::KeyPress (juce::KeyPress::downKey) };
const Key right { XK_Right, false, juce::KeyPress (juce::KeyPress::rightKey) };
const Key shiftUp { XK_Up, true, juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0) };
const Key pageUp { XK_Page_Up, false, juce::KeyPress (juce::KeyPress::pageUpKey) };
const Key pageDown { XK_Page_Down, false, juce::KeyPress (juce::KeyPress::pageDownKey) };
const Key homeKey { XK_Home, false, juce::KeyPress (juce::KeyPress::homeKey) };
const Key endKey { XK_End, false, juce::KeyPress (juce::KeyPress::endKey) };
const Key space { XK_space, false, juce::KeyPress (juce::KeyPress::spaceKey) };

void pressKey (Display* display, const Key& key)
{
    const auto shiftCode = XKeysymToKeycode (display, XK_Shift_L), code = XKeysymToKeycode (display, key.symbol);
    if (key.shift)
        XTestFakeKeyEvent (display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    if (key.shift)
        XTestFakeKeyEvent (display, shiftCode, False, CurrentTime);
    XFlush (display);
}

class StandaloneKeyboard : public StandaloneDesktop
{
};

TEST_F (StandaloneKeyboard, KeysFromTheFirstPressWithoutAClick)
{
    PaintedHere here;
    ASSERT_NO_FATAL_FAILURE (startTheApplication());

    // The window manager focuses the new window; nothing is clicked.
    ASSERT_TRUE (waitUntil ([&] { return appHasTheFocus(); })) << "the window manager did not focus the window";
    ASSERT_TRUE (findEditor (here.picture(), here.animated())) << "the editor does not show in the window";

    // Each row: keys, the control that then has the focus (with the ring round
    // it), and the parameters they changed (normalised), as the README says.
    struct Step
    {
        const char* name;
        std::vector<Key> keys;
        const char* focus;
        std::map<std::string, float> changed;
    };
    const float speed = lumeto::speedDefault;
    const Step steps[] = {
        { "Tab: On", { tab }, "On", {} },
        { "the arrows on On do nothing", { up, up, up }, "On", {} },
        { "Tab: the model group at the selected model", { tab }, "Model STONE", {} },
        { "up three times: MF12, BIPHA, DPLUS", { up, up, up }, "Model DPLUS", { { "Model", 1.0f / 3.0f } } },
        { "Tab leaves the group: Speed", { tab }, "Speed", {} },
        { "page up, up", { pageUp, up }, "Speed", { { "Speed", speed + 0.11f } } },
        { "Tab: Depth; page down, shift+up", { tab, pageDown, shiftUp }, "Depth", { { "Depth", 0.401f } } },
        { "Tab: Color; down, end", { tab, down, endKey }, "Color", { { "Color", 1.0f } } },
        { "Tab: Spread; home, right", { tab, homeKey, right }, "Spread", { { "Spread", 0.01f } } },
        { "Tab: Sync; space", { tab, space }, "Sync", { { "Sync", 1.0f } } },
        { "shift+Tab back to the group at the selected model", { shiftTab, shiftTab, shiftTab, shiftTab, shiftTab }, "Model DPLUS", {} },
        { "down: BIPHA", { down }, "Model BIPHA", { { "Model", 2.0f / 3.0f } } },
    };

    std::map<std::string, float> expected;
    for (auto* id : parameterIds)
        expected[id] = here.processor.apvts.getParameter (id)->getValue();

    EXPECT_TRUE (showsAsPaintedHere (here.picture(), here.animated())) << "before any key";
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        for (const auto& key : step.keys)
        {
            pressKey (display, key);
            here.window.press (key.press);
        }
        for (const auto& [id, value] : step.changed)
            expected[id] = value;
        EXPECT_EQ (here.focusedTitle(), step.focus);
        EXPECT_TRUE (here.editor->isFocusRingShown());
        for (auto* id : parameterIds)
            EXPECT_NEAR (here.processor.apvts.getParameter (id)->getValue(), expected[id], 1e-5f) << id;
        ASSERT_TRUE (showsAsPaintedHere (here.picture(), here.animated()));
        ASSERT_TRUE (appHasTheFocus());
    }

    // Another window takes the focus: no ring. It closes, the focus comes back to
    // the control that had it, and the keys go on there.
    {
        SCOPED_TRACE ("another window");
        const Window other = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 200, 100, 0, 0, 0);
        XMapWindow (display, other);
        XFlush (display);
        EXPECT_TRUE (waitUntil ([&]
        {
            Window focused = 0;
            int revert = 0;
            XGetInputFocus (display, &focused, &revert);
            return isWithin (display, focused, other);
        }));
        here.window.getPeer()->handleFocusLoss();
        EXPECT_FALSE (here.editor->isFocusRingShown());
        EXPECT_TRUE (showsAsPaintedHere (here.picture(), here.animated()));

        XDestroyWindow (display, other);
        XFlush (display);
        EXPECT_TRUE (waitUntil ([&] { return appHasTheFocus(); }));
        here.window.getPeer()->handleFocusGain();
        lumeto::compat::runMessagesUntilIdle();
        pressKey (display, down);
        here.window.press (down.press);
        expected["Model"] = 1.0f;
        EXPECT_EQ (here.focusedTitle(), "Model MF12");
        EXPECT_NEAR (here.processor.apvts.getParameter ("Model")->getValue(), 1.0f, 1e-5f);
        EXPECT_TRUE (showsAsPaintedHere (here.picture(), here.animated()));
    }

    // Its window closed as the desktop closes it (through the window manager), it
    // saves what the keys set and ends.
    askWindowManagerToClose (display, appWindow);
    EXPECT_TRUE (waitUntil ([&] { return standalone->hasEnded(); }));
    EXPECT_TRUE (standalone->exitedCleanly()) << standalone->ending();
    const auto saved = savedState();
    ASSERT_EQ (saved.size(), std::size (parameterIds)) << "no state in " << home.getChildFile (".config/Lumeto.settings").getFullPathName();
    for (auto* id : parameterIds)
        EXPECT_NEAR (saved.at (id), expected[id], 1e-5f) << id;
}

} // namespace

int main (int argc, char** argv)
{
    lumeto::test::PrivateHome home;
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

// The window without a mouse: keys reach every control in reading order and
// operate it as a user's edit, the focus ring shows only for keys, keys the window
// does not use go on to the host, and a screen reader hears every control's role,
// name and value and can act on it. Driven headless through a window of the
// test's own, as the framework delivers a user's keys and a reader's requests.

#include "editor/LumetoEditor.h"
#include "plugin/LumetoProcessor.h"
#include "tests/plugin/HeadlessWindow.h"
#include "tests/plugin/HostEar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using lumeto::test::HeadlessWindow;

using lumeto::test::HostEar;

struct Window
{
    explicit Window (bool forAReader = false)
        : editor (dynamic_cast<LumetoEditor*> (processor.createEditor())), window (*editor, forAReader)
    {
    }

    ~Window() { processor.editorBeingDeleted (editor.get()); }

    float value (const char* id) { return processor.apvts.getParameter (id)->getValue(); }
    juce::String text (const char* id) { return processor.apvts.getParameter (id)->getCurrentValueAsText(); }
    juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }
    // The focused component's title, readable in a failure.
    std::string focusedTitle()
    {
        auto* f = focused();
        return f == nullptr ? "nothing" : f == editor.get() ? "the editor" : f == &window ? "the window" : f->getTitle().toStdString();
    }

    LumetoProcessor processor;
    std::unique_ptr<LumetoEditor> editor;
    HeadlessWindow window;
};

const juce::KeyPress tab (juce::KeyPress::tabKey), shiftTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);

// Tab's stops in reading order, the four model buttons one stop (a radio group)
// that Tab enters at the selected model, whichever it is.
TEST (Keyboard, TabAndShiftTabGoThroughTheControlsTheModelsOneStop)
{
    for (int model = 0; model < 4; ++model)
    {
        SCOPED_TRACE (lumeto::modelNames[model].toStdString());
        Window w;
        w.processor.apvts.getParameter ("Model")->setValueNotifyingHost ((float) model / 3.0f);
        w.editor->timerCallback();
        w.editor->grabKeyboardFocus(); // as a host gives the window the focus, or a click does
        const std::vector<juce::String> order { "On", "Model " + lumeto::modelNames[model], "Speed", "Depth", "Color", "Spread", "Sync" };
        std::vector<juce::String> forward, backward;
        for (size_t k = 0; k < order.size(); ++k)
        {
            EXPECT_TRUE (w.window.press (tab));
            forward.push_back (w.focused() != nullptr ? w.focused()->getTitle() : "nothing");
        }
        EXPECT_EQ (forward, order);
        EXPECT_TRUE (w.window.press (tab));
        EXPECT_EQ (w.focused()->getTitle(), "On"); // round again

        for (size_t k = 0; k < order.size(); ++k)
        {
            EXPECT_TRUE (w.window.press (shiftTab));
            backward.insert (backward.begin(), w.focused()->getTitle());
        }
        EXPECT_EQ (backward, order);
    }
}

// "Tab, then Up three times" on each control in turn: the arrows move the model
// inside the group, and the next Tab leaves it from wherever they left it.
TEST (Keyboard, TabLeavesTheModelGroupFromAnyModel)
{
    Window w;
    w.editor->grabKeyboardFocus();
    std::vector<juce::String> reached;
    for (int stop = 0; stop < 7; ++stop)
    {
        w.window.press (tab);
        reached.push_back (w.focused()->getTitle());
        for (int k = 0; k < 3; ++k)
            w.window.press (juce::KeyPress (juce::KeyPress::upKey));
    }
    EXPECT_EQ (reached, (std::vector<juce::String> { "On", "Model STONE", "Speed", "Depth", "Color", "Spread", "Sync" }));
    EXPECT_EQ (w.text ("Model"), "DPLUS"); // STONE, up to MF12, BIPHA, DPLUS
    w.window.press (tab);
    EXPECT_EQ (w.focused()->getTitle(), "On");

    // The host moves the model while the focus is on another model's button: Tab
    // still leaves the group, and Shift+Tab comes back in at the host's model.
    w.editor->getModelButton (1).grabKeyboardFocus();
    w.processor.apvts.getParameter ("Model")->setValueNotifyingHost (1.0f);
    w.editor->timerCallback();
    w.window.press (tab);
    EXPECT_EQ (w.focused()->getTitle(), "Speed");
    w.window.press (shiftTab);
    EXPECT_EQ (w.focused()->getTitle(), "Model MF12");
    w.window.press (shiftTab);
    EXPECT_EQ (w.focused()->getTitle(), "On");
}

// Each key on a knob is one user edit: a change gesture around the new value.
TEST (Keyboard, KnobKeysStepAsUserEdits)
{
    struct Case { const char* name; juce::KeyPress key; float expected; };
    const auto shift = juce::ModifierKeys::shiftModifier;
    const Case cases[] = {
        { "up", juce::KeyPress (juce::KeyPress::upKey), 0.51f },
        { "right", juce::KeyPress (juce::KeyPress::rightKey), 0.51f },
        { "down", juce::KeyPress (juce::KeyPress::downKey), 0.49f },
        { "left", juce::KeyPress (juce::KeyPress::leftKey), 0.49f },
        { "shift up, a fine step", juce::KeyPress (juce::KeyPress::upKey, shift, 0), 0.501f },
        { "shift down", juce::KeyPress (juce::KeyPress::downKey, shift, 0), 0.499f },
        { "page up, a coarse step", juce::KeyPress (juce::KeyPress::pageUpKey), 0.6f },
        { "page down", juce::KeyPress (juce::KeyPress::pageDownKey), 0.4f },
        { "home", juce::KeyPress (juce::KeyPress::homeKey), 0.0f },
        { "end", juce::KeyPress (juce::KeyPress::endKey), 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window w;
        w.editor->getDepthKnob().grabKeyboardFocus();
        HostEar ear (w.processor);
        EXPECT_TRUE (w.window.press (c.key));
        EXPECT_NEAR (w.value ("Depth"), c.expected, 1e-6f);
        EXPECT_TRUE (ear.onlyWholeEditsOf ("DEPTH", 1)) << ::testing::PrintToString (ear.heard);
    }

    // At the ends a step goes no further.
    Window w;
    w.editor->getDepthKnob().grabKeyboardFocus();
    w.window.press (juce::KeyPress (juce::KeyPress::endKey));
    w.window.press (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (w.value ("Depth"), 1.0f);
}

// With Sync on, Speed's keys step through the note divisions one at a time; free,
// they move the rate by a hundredth of the knob.
TEST (Keyboard, SpeedStepsThroughTheDivisionsInSync)
{
    Window w;
    w.editor->getSpeedKnob().grabKeyboardFocus();
    w.window.press (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (w.text ("Speed"), "0.11");

    w.processor.apvts.getParameter ("Sync")->setValueNotifyingHost (1.0f);
    w.editor->timerCallback();
    w.processor.apvts.getParameter ("Speed")->setValueNotifyingHost (0.25f); // 1/2D
    HostEar ear (w.processor);
    std::vector<juce::String> texts;
    for (auto key : { juce::KeyPress::upKey, juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::downKey })
    {
        w.window.press (juce::KeyPress (key));
        texts.push_back (w.text ("Speed"));
    }
    EXPECT_EQ (texts, (std::vector<juce::String> { "1/2", "1/4D", "1/2", "1/2D", "1/1" }));
    EXPECT_TRUE (ear.onlyWholeEditsOf ("SPEED", 5)) << ::testing::PrintToString (ear.heard);
    w.window.press (juce::KeyPress (juce::KeyPress::endKey));
    EXPECT_EQ (w.text ("Speed"), "1/32");
}

TEST (Keyboard, SpaceOrEnterPressesAButton)
{
    Window w;
    struct Case { const char* name; juce::Button* button; juce::KeyPress key; const char* id; const char* after; const char* heard; };
    const auto space = juce::KeyPress (juce::KeyPress::spaceKey), enter = juce::KeyPress (juce::KeyPress::returnKey);
    const Case cases[] = {
        { "space on On", &w.editor->getOnButton(), space, "On", "Off", "ON" },
        { "enter on On", &w.editor->getOnButton(), enter, "On", "On", "ON" },
        { "space on DPLUS", &w.editor->getModelButton (1), space, "Model", "DPLUS", "MODEL" },
        { "enter on MF12", &w.editor->getModelButton (3), enter, "Model", "MF12", "MODEL" },
        { "space on Sync", &w.editor->getSyncButton(), space, "Sync", "On", "SYNC" },
        { "enter on Sync", &w.editor->getSyncButton(), enter, "Sync", "Off", "SYNC" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.button->grabKeyboardFocus();
        HostEar ear (w.processor);
        EXPECT_TRUE (w.window.press (c.key));
        EXPECT_EQ (w.text (c.id), c.after);
        EXPECT_TRUE (ear.onlyWholeEditsOf (c.heard, 1)) << ::testing::PrintToString (ear.heard);
    }

    // Sync's switch brings the speed knob's divisions with it at once.
    w.editor->getSyncButton().grabKeyboardFocus();
    w.window.press (space);
    EXPECT_EQ (w.editor->getSpeedKnob().getTextFromValue (w.editor->getSpeedKnob().getValue()), "1/2D");
}

// The model buttons are one group: the arrows move along it, selecting as they go,
// and wrap round at its ends.
TEST (Keyboard, ArrowsMoveThroughTheModelsAsOneGroup)
{
    Window w;
    w.editor->getModelButton (0).grabKeyboardFocus();
    std::vector<juce::String> models;
    for (auto key : { juce::KeyPress::rightKey, juce::KeyPress::downKey, juce::KeyPress::rightKey, juce::KeyPress::rightKey,
                      juce::KeyPress::leftKey, juce::KeyPress::upKey })
    {
        HostEar ear (w.processor);
        EXPECT_TRUE (w.window.press (juce::KeyPress (key)));
        models.push_back (w.text ("Model"));
        EXPECT_EQ (w.focused()->getTitle(), "Model " + w.text ("Model"));
        EXPECT_TRUE (ear.onlyWholeEditsOf ("MODEL", 1)) << ::testing::PrintToString (ear.heard);
    }
    EXPECT_EQ (models, (std::vector<juce::String> { "DPLUS", "BIPHA", "MF12", "STONE", "MF12", "BIPHA" }));
}

// Keys the window has no use for are left to the host, whose own shortcuts keep
// working while the window has the focus; nothing changes.
TEST (Keyboard, KeysTheWindowDoesNotUseGoOnToTheHost)
{
    Window w;
    struct Case { const char* name; juce::Component* focus; juce::KeyPress key; };
    const auto ctrl = juce::ModifierKeys::ctrlModifier, alt = juce::ModifierKeys::altModifier;
    const Case cases[] = {
        { "a letter on a knob", &w.editor->getDepthKnob(), juce::KeyPress ('q') },
        { "space on a knob", &w.editor->getDepthKnob(), juce::KeyPress (juce::KeyPress::spaceKey) },
        { "ctrl+s on a knob", &w.editor->getDepthKnob(), juce::KeyPress ('s', ctrl, 0) },
        { "alt+left on a knob", &w.editor->getColorKnob(), juce::KeyPress (juce::KeyPress::leftKey, alt, 0) },
        { "a letter on a button", &w.editor->getOnButton(), juce::KeyPress ('r') },
        { "an arrow on the power switch", &w.editor->getOnButton(), juce::KeyPress (juce::KeyPress::upKey) },
        { "ctrl+space on a model", &w.editor->getModelButton (2), juce::KeyPress (juce::KeyPress::spaceKey, ctrl, 0) },
        { "space with nothing focused", w.editor.get(), juce::KeyPress (juce::KeyPress::spaceKey) },
        { "F5 with nothing focused", w.editor.get(), juce::KeyPress (juce::KeyPress::F5Key) },
    };
    juce::MemoryBlock before;
    w.processor.getStateInformation (before);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.focus->grabKeyboardFocus();
        HostEar ear (w.processor);
        EXPECT_FALSE (w.window.press (c.key));
        EXPECT_TRUE (ear.heard.empty()) << ::testing::PrintToString (ear.heard);
    }
    juce::MemoryBlock after;
    w.processor.getStateInformation (after);
    EXPECT_EQ (after, before);
}

// A mouse user sees the window exactly as before; the gold ring shows around the
// control the keys have reached, and goes with the next click.
TEST (Keyboard, TheFocusRingShowsOnlyForKeys)
{
    Window w;
    auto snapshot = [&] { return w.editor->createComponentSnapshot (w.editor->getLocalBounds(), true, 1.0f); };
    auto differing = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    };
    const auto plain = snapshot();

    w.window.click (w.editor->getColorKnob()); // the mouse gives the knob the focus
    EXPECT_EQ (w.focused(), &w.editor->getColorKnob());
    EXPECT_FALSE (w.editor->isFocusRingShown());
    EXPECT_EQ (differing (snapshot(), plain, w.editor->getLocalBounds()), 0);

    w.window.press (shiftTab); // back from Color to Depth
    ASSERT_EQ (w.focused(), &w.editor->getDepthKnob());
    EXPECT_TRUE (w.editor->isFocusRingShown());
    const auto ringed = snapshot();
    const auto knob = w.editor->getLocalArea (&w.editor->getDepthKnob(), w.editor->getDepthKnob().getLocalBounds());
    const auto around = knob.expanded (6);
    EXPECT_GT (differing (ringed, plain, around), knob.getWidth()); // a ring all round
    EXPECT_EQ (differing (ringed, plain, w.editor->getLocalBounds()), differing (ringed, plain, around)); // and nothing else
    int gold = 0;
    for (int x = around.getX(); x < around.getRight(); ++x)
        gold += ringed.getPixelAt (x, knob.getY() - 2).getRed() > 200 && ringed.getPixelAt (x, knob.getY() - 2).getBlue() < 160 ? 1 : 0;
    EXPECT_GT (gold, knob.getWidth() / 2);

    w.window.click (w.editor->getSpreadKnob());
    EXPECT_FALSE (w.editor->isFocusRingShown());
    EXPECT_EQ (differing (snapshot(), plain, w.editor->getLocalBounds()), 0);
}

// The window the editor sits in gets the focus from the desktop or the host: the
// framework hands it to that window's own top component (the Standalone's window
// takes it itself; a plug-in window passes it to the editor). Either way the keys
// reach the controls from the first press, even a press that comes before the
// framework has told of the focus change.
TEST (Keyboard, TheFirstKeyAfterTheWindowGetsTheFocusReachesTheControls)
{
    struct Case { const char* name; bool windowTakesTheFocus; bool keyAtOnce; };
    const Case cases[] = {
        { "a window that takes the focus itself", true, false },
        { "a window that takes the focus itself, the key at once", true, true },
        { "a window that passes it on", false, false },
        { "a window that passes it on, the key at once", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window w;
        w.window.setWantsKeyboardFocus (c.windowTakesTheFocus);
        w.window.getPeer()->handleFocusGain();
        if (! c.keyAtOnce)
        {
            lumeto::compat::runMessagesUntilIdle();
            EXPECT_TRUE (w.editor->hasKeyboardFocus (true));
            EXPECT_FALSE (w.editor->isFocusRingShown());
        }
        EXPECT_TRUE (w.window.press (tab));
        EXPECT_EQ (w.focusedTitle(), "On");
        EXPECT_TRUE (w.editor->isFocusRingShown());
        w.window.press (shiftTab);
        EXPECT_EQ (w.focusedTitle(), "Sync");
    }
}

// The focus comes back to the control that had it, and only when it lands on the
// window around the editor: a control of the window's own keeps what it is given.
TEST (Keyboard, TheFocusReturnsToTheControlThatHadIt)
{
    Window w;
    juce::TextButton windowsOwn ("Options");
    windowsOwn.setTitle ("Options");
    w.window.addAndMakeVisible (windowsOwn);
    windowsOwn.setBounds (0, 0, 40, 10);
    w.window.setWantsKeyboardFocus (true);
    w.window.getPeer()->handleFocusGain();
    for (int k = 0; k < 3; ++k)
        w.window.press (tab);
    ASSERT_EQ (w.focusedTitle(), "Speed");

    // The window's own component takes the focus (a click on the window's bar).
    w.window.grabKeyboardFocus();
    lumeto::compat::runMessagesUntilIdle();
    EXPECT_EQ (w.focusedTitle(), "Speed");
    EXPECT_TRUE (w.editor->isFocusRingShown());

    // Another window takes the focus and gives it back.
    w.window.getPeer()->handleFocusLoss();
    lumeto::compat::runMessagesUntilIdle();
    EXPECT_FALSE (w.editor->isFocusRingShown());
    w.window.getPeer()->handleFocusGain();
    lumeto::compat::runMessagesUntilIdle();
    EXPECT_EQ (w.focusedTitle(), "Speed");
    EXPECT_TRUE (w.window.press (juce::KeyPress (juce::KeyPress::pageUpKey)));
    EXPECT_NEAR (w.value ("Speed"), lumeto::speedDefault + 0.1f, 1e-6f);

    // A click on the window's own button keeps the focus there.
    windowsOwn.grabKeyboardFocus();
    lumeto::compat::runMessagesUntilIdle();
    EXPECT_EQ (w.focusedTitle(), "Options");
}

// A key used on a control shows where the keys are, also on a control the mouse
// gave the focus.
TEST (Keyboard, TheRingShowsFromTheFirstKeyUsed)
{
    struct Case { const char* name; juce::Component* (*control) (LumetoEditor&); juce::KeyPress key; };
    const Case cases[] = {
        { "up on a knob", [] (LumetoEditor& e) -> juce::Component* { return &e.getDepthKnob(); }, juce::KeyPress (juce::KeyPress::upKey) },
        { "space on On", [] (LumetoEditor& e) -> juce::Component* { return &e.getOnButton(); }, juce::KeyPress (juce::KeyPress::spaceKey) },
        { "enter on a model", [] (LumetoEditor& e) -> juce::Component* { return &e.getModelButton (2); }, juce::KeyPress (juce::KeyPress::returnKey) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window w;
        auto* control = c.control (*w.editor);
        w.window.click (*control);
        EXPECT_EQ (w.focused(), control);
        EXPECT_FALSE (w.editor->isFocusRingShown());
        w.window.press (juce::KeyPress ('q')); // not used: still no ring
        EXPECT_FALSE (w.editor->isFocusRingShown());
        EXPECT_TRUE (w.window.press (c.key));
        EXPECT_TRUE (w.editor->isFocusRingShown());
    }
}

// What a screen reader meets: the window's name, and every control's role, name
// and value as the host shows it; the screen is a picture, the version plain text.
TEST (Reader, EveryControlSaysWhatItIsAndWhatItIsSetTo)
{
    Window w (true);
    w.processor.apvts.getParameter ("Model")->setValueNotifyingHost (1.0f / 3.0f);
    w.editor->timerCallback();

    auto* window = w.editor->getAccessibilityHandler();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Lumeto");

    struct Case { juce::Component* control; juce::AccessibilityRole role; const char* title; const char* value; bool checked; };
    using Role = juce::AccessibilityRole;
    const Case cases[] = {
        { &w.editor->getOnButton(), Role::toggleButton, "On", "On", true },
        { &w.editor->getModelButton (0), Role::radioButton, "Model STONE", nullptr, false },
        { &w.editor->getModelButton (1), Role::radioButton, "Model DPLUS", nullptr, true },
        { &w.editor->getModelButton (2), Role::radioButton, "Model BIPHA", nullptr, false },
        { &w.editor->getModelButton (3), Role::radioButton, "Model MF12", nullptr, false },
        { &w.editor->getSpeedKnob(), Role::slider, "Speed", "0.100 Hz", false },
        { &w.editor->getDepthKnob(), Role::slider, "Depth", "50 %", false },
        { &w.editor->getColorKnob(), Role::slider, "Color", "80 %", false },
        { &w.editor->getSpreadKnob(), Role::slider, "Spread", "10 %", false },
        { &w.editor->getSyncButton(), Role::toggleButton, "Sync", "Off", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        auto* handler = c.control->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), c.role);
        EXPECT_EQ (handler->getTitle(), c.title);
        if (c.value != nullptr)
        {
            ASSERT_NE (handler->getValueInterface(), nullptr);
            EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), c.value);
        }
        if (c.role != Role::slider)
        {
            EXPECT_EQ (handler->getCurrentState().isChecked(), c.checked);
        }
    }

    // In sync, Speed reads as the division the host shows.
    w.processor.apvts.getParameter ("Sync")->setValueNotifyingHost (1.0f);
    w.processor.apvts.getParameter ("Speed")->setValueNotifyingHost (0.625f);
    w.editor->timerCallback();
    EXPECT_EQ (w.editor->getSpeedKnob().getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(), "1/4T");
    EXPECT_EQ (w.editor->getSyncButton().getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(), "On");

    auto* screen = w.editor->getScreen().getAccessibilityHandler();
    ASSERT_NE (screen, nullptr);
    EXPECT_EQ (screen->getRole(), Role::image);
    EXPECT_EQ (screen->getTitle(), "Phase screen");
    EXPECT_FALSE (screen->getDescription().isEmpty());
    auto* version = w.editor->getVersionLabel().getAccessibilityHandler();
    ASSERT_NE (version, nullptr);
    EXPECT_EQ (version->getRole(), Role::label); // the framework's plain text
    EXPECT_EQ (version->getValueInterface()->getCurrentValueAsString(), "1.0.0");

    // A reader goes through the controls in the same order as Tab.
    std::vector<juce::String> reading;
    for (auto* child : window->getChildren())
        if (child->getRole() != Role::label && child->getRole() != Role::image)
            reading.push_back (child->getTitle());
    EXPECT_EQ (reading, (std::vector<juce::String> { "On", "Model STONE", "Model DPLUS", "Model BIPHA", "Model MF12",
                                                     "Speed", "Depth", "Color", "Spread", "Sync" }));
}

// What a reader asks for is a user's edit, as a key or the mouse makes it: a
// press, a value set from text, a step up or down.
TEST (Reader, ActionsAreUserEdits)
{
    Window w (true);
    {
        HostEar ear (w.processor);
        ASSERT_TRUE (w.editor->getModelButton (2).getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press));
        lumeto::compat::runMessagesUntilIdle(); // a button's click comes as a message
        EXPECT_EQ (w.text ("Model"), "BIPHA");
        EXPECT_TRUE (ear.onlyWholeEditsOf ("MODEL", 1)) << ::testing::PrintToString (ear.heard);
    }
    {
        HostEar ear (w.processor);
        ASSERT_TRUE (w.editor->getOnButton().getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::toggle));
        lumeto::compat::runMessagesUntilIdle();
        EXPECT_EQ (w.text ("On"), "Off");
        EXPECT_TRUE (ear.onlyWholeEditsOf ("ON", 1)) << ::testing::PrintToString (ear.heard);
    }

    auto* depth = w.editor->getDepthKnob().getAccessibilityHandler()->getValueInterface();
    ASSERT_NE (depth, nullptr);
    EXPECT_FALSE (depth->isReadOnly());
    {
        HostEar ear (w.processor);
        depth->setValueAsString ("25");
        EXPECT_EQ (w.text ("Depth"), "25");
        depth->setValueAsString ("30 %");
        EXPECT_EQ (w.text ("Depth"), "30");
        EXPECT_TRUE (ear.onlyWholeEditsOf ("DEPTH", 2)) << ::testing::PrintToString (ear.heard);
    }
    {
        // A reader's increment: one step of the range it is given.
        HostEar ear (w.processor);
        const auto range = depth->getRange();
        ASSERT_TRUE (range.isValid());
        depth->setValue (depth->getCurrentValue() + range.getInterval());
        EXPECT_EQ (w.text ("Depth"), "31");
        depth->setValue (depth->getCurrentValue() - 2.0 * range.getInterval());
        EXPECT_EQ (w.text ("Depth"), "29");
        EXPECT_TRUE (ear.onlyWholeEditsOf ("DEPTH", 2)) << ::testing::PrintToString (ear.heard);
    }

    // Speed in sync takes a division's name, and steps a division at a time.
    w.processor.apvts.getParameter ("Sync")->setValueNotifyingHost (1.0f);
    w.editor->timerCallback();
    auto* speed = w.editor->getSpeedKnob().getAccessibilityHandler()->getValueInterface();
    speed->setValueAsString ("1/8T");
    EXPECT_EQ (w.text ("Speed"), "1/8T");
    speed->setValue (speed->getCurrentValue() + speed->getRange().getInterval());
    EXPECT_EQ (w.text ("Speed"), "1/16");
}

} // namespace

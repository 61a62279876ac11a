/*
 * Turns key presses and screen reader requests into edits of the editor's knobs and buttons. For a
 * knob, both routes end in editTo, which limits and snaps the value before it reaches the
 * parameter. For a button, both end in triggerClick, so a key or a reader runs the same click
 * handling as the mouse. The accessibility handlers keep references to their widget and ask it for
 * its state on demand, so they hold no copy that could go stale. ControlOrder stands apart: it
 * finds the neighbour of a control in a list of stops and changes no value.
 */
#include "editor/Controls.h"

#include <algorithm>

namespace
{

// A knob's value as a reader meets it: the text the knob shows (the host's text
// with its unit), a range of 0 to 1 in the knob's steps for the reader's own
// increment and decrement, and a value set from text through the knob's own
// reading of it.
class KnobValue final : public juce::AccessibilityValueInterface
{
public:
    explicit KnobValue (Knob& k) : knob (k) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return knob.getValue(); }
    juce::String getCurrentValueAsString() const override { return knob.getTextFromValue (knob.getValue()); }
    void setValue (double newValue) override { knob.editTo (newValue); }
    // The typed text may give a number outside 0 to 1 or between steps; editTo brings it to a
    // legal value.
    void setValueAsString (const juce::String& text) override { knob.editTo (knob.getValueFromText (text)); }
    // The step is read on each call because the editor swaps it with Sync: 0.01 in hertz, 1/16 in
    // divisions.
    AccessibleValueRange getRange() const override { return { { 0.0, 1.0 }, knob.getSteps().normal }; }

private:
    Knob& knob;
};

// A switch's value is the parameter's own text, "On" or "Off".
class SwitchValue final : public juce::AccessibilityTextValueInterface
{
public:
    SwitchValue (juce::Button& b, juce::RangedAudioParameter* p) : button (b), parameter (p) {}

    // Read-only because a reader changes the switch through the handler's press and toggle
    // actions; the text setter below therefore ignores its argument.
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override
    {
        return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String (button.getToggleState() ? "On" : "Off");
    }
    void setValueAsString (const juce::String&) override {}

private:
    juce::Button& button;
    juce::RangedAudioParameter* parameter;
};

// A button a reader can press, and for a switch also toggle; its state says
// whether it is on (or, for a model, selected).
class PressableHandler final : public juce::AccessibilityHandler
{
public:
    PressableHandler (juce::Button& b, juce::AccessibilityRole kind, std::unique_ptr<juce::AccessibilityValueInterface> value)
        : juce::AccessibilityHandler (b, kind, actionsFor (b, kind), Interfaces { std::move (value) }), button (b)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        // Both roles are checkable. A model button's toggle state is set by the editor's timer
        // from the model parameter, so a change made in the host is announced too.
        auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return button.getToggleState() ? state.withChecked() : state;
    }

private:
    // Static because its result is an argument to the base constructor, which runs before this
    // class's own members exist.
    static juce::AccessibilityActions actionsFor (juce::Button& button, juce::AccessibilityRole kind)
    {
        auto actions = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [&button] { button.triggerClick(); });
        if (kind == juce::AccessibilityRole::toggleButton)
            actions.addAction (juce::AccessibilityActionType::toggle, [&button] { button.triggerClick(); });
        return actions;
    }

    juce::Button& button;
};

// Space or Enter, with no modifier: what presses a focused button.
bool isPress (const juce::KeyPress& key)
{
    return ! key.getModifiers().isAnyModifierKeyDown()
           && (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey));
}

// Clicks the button for Space or Enter; any other key is left to others.
bool clickOnPress (juce::Button& button, const juce::KeyPress& key, const std::function<void()>& onKeyUsed)
{
    if (! isPress (key))
        return false;
    if (onKeyUsed)
        onKeyUsed();
    // The click is posted as a message, so the toggle state is still the old one when this
    // function returns.
    button.triggerClick();
    return true;
}

} // namespace

void Knob::editTo (double normalised)
{
    // Limiting comes first so that snap receives only 0 to 1: Page Up at 0.95 asks for 1.05 and
    // becomes 1.0.
    const auto limited = juce::jlimit (0.0, 1.0, normalised);
    const auto value = snap ? snap (limited) : limited;
    if (parameter == nullptr)
    {
        setValue (value, juce::sendNotificationSync);
        return;
    }
    // Only the parameter is written here; the slider attachment then moves the knob to match. The
    // begin and end calls must stay paired around the write.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost ((float) value);
    parameter->endChangeGesture();
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    // Keys with Ctrl, Alt or Cmd are the host's shortcuts; Shift makes a fine step.
    const auto modifiers = key.getModifiers();
    if (modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown())
        return false;

    // In sync the fine step equals the normal one, 1/16, so Up from 0.5 asks for 0.5625 with or
    // without Shift.
    const double step = modifiers.isShiftDown() ? steps.fine : steps.normal;
    const int code = key.getKeyCode();
    const double now = getValue();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        editTo (now + step);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        editTo (now - step);
    else if (code == juce::KeyPress::pageUpKey && ! modifiers.isShiftDown())
        editTo (now + steps.coarse);
    else if (code == juce::KeyPress::pageDownKey && ! modifiers.isShiftDown())
        editTo (now - steps.coarse);
    else if (code == juce::KeyPress::homeKey && ! modifiers.isShiftDown())
        editTo (0.0);
    else if (code == juce::KeyPress::endKey && ! modifiers.isShiftDown())
        editTo (1.0);
    else
        return false;

    // Reached even when the value was already at its end, so that key counts as used and does not
    // go on to the host.
    if (onKeyUsed)
        onKeyUsed();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> Knob::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<KnobValue> (*this) });
}

void SwitchButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // An unseen switch stays a visible component and merely skips its drawing; hiding it would
    // take it out of keyboard focus.
    if (! unseen)
        juce::ImageButton::paintButton (g, highlighted, down);
}

bool SwitchButton::keyPressed (const juce::KeyPress& key)
{
    return clickOnPress (*this, key, onKeyUsed);
}

std::unique_ptr<juce::AccessibilityHandler> SwitchButton::createAccessibilityHandler()
{
    return std::make_unique<PressableHandler> (*this, juce::AccessibilityRole::toggleButton, std::make_unique<SwitchValue> (*this, parameter));
}

bool ModelButton::keyPressed (const juce::KeyPress& key)
{
    return clickOnPress (*this, key, onKeyUsed);
}

std::unique_ptr<juce::AccessibilityHandler> ModelButton::createAccessibilityHandler()
{
    // No value interface: the checked state alone tells a reader which model is selected.
    return std::make_unique<PressableHandler> (*this, juce::AccessibilityRole::radioButton, nullptr);
}

ControlOrder::ControlOrder (const std::vector<juce::Component*>& inOrder)
{
    for (auto* control : inOrder)
        stops.push_back ({ { control }, control });
}

juce::Component* ControlOrder::getDefaultComponent (juce::Component*)
{
    return stops.empty() ? nullptr : stops.front().entry;
}

// Searches the members, not just the entries, so any model button leads out of its group. A
// control in no stop, or null, enters at the first stop going forward and at the last going back.
juce::Component* ControlOrder::step (juce::Component* current, int direction) const
{
    if (stops.empty())
        return nullptr;
    const auto found = std::find_if (stops.begin(), stops.end(), [current] (const Stop& stop)
    {
        return std::find (stop.members.begin(), stop.members.end(), current) != stop.members.end();
    });
    if (found == stops.end())
        return direction > 0 ? stops.front().entry : stops.back().entry;
    const auto index = (int) (found - stops.begin());
    const auto count = (int) stops.size();
    // Adding count keeps the index from going negative. With seven stops, back from 0 gives (0 - 1
    // + 7) % 7 = 6, and forward from 6 gives 14 % 7 = 0.
    return stops[(size_t) ((index + direction + count) % count)].entry;
}

juce::Component* ControlOrder::getNextComponent (juce::Component* current) { return step (current, 1); }
juce::Component* ControlOrder::getPreviousComponent (juce::Component* current) { return step (current, -1); }

std::vector<juce::Component*> ControlOrder::getAllComponents (juce::Component*)
{
    // A group contributes its entry alone; the editor gives readers an order of single-control
    // stops, so each model button is listed there.
    std::vector<juce::Component*> entries;
    for (const auto& stop : stops)
        entries.push_back (stop.entry);
    return entries;
}

#pragma once

// The window's controls as a keyboard and a screen reader meet them. Each is the
// framework's own widget, reachable with Tab, operated with keys as well as the
// mouse, and announced by its name and its value as the host shows it. Every
// change a key or a reader makes is one user edit of the parameter (a change
// gesture around the new value), exactly as a drag or a click is, so a host
// records it the same way.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

// A rotary knob. Arrow keys step it, with Shift a fine step; Page Up and Page Down
// make a coarse step; Home and End go to the ends. Its value runs 0 to 1, the
// parameter's normalised value.
class Knob final : public juce::Slider
{
public:
    struct Steps
    {
        double normal = 0.01, fine = 0.001, coarse = 0.1;
    };

    // The parameter it edits from keys and readers (its attachment does the mouse's).
    void setParameter (juce::RangedAudioParameter* edited) noexcept { parameter = edited; }
    void setSteps (Steps newSteps) noexcept { steps = newSteps; }
    const Steps& getSteps() const noexcept { return steps; }
    // The values it may take, as its range snaps them (Speed's divisions in sync).
    void setSnap (std::function<double (double)> snapToLegal) { snap = std::move (snapToLegal); }

    // The parameter to that normalised value (kept on the knob's own steps, as
    // Speed's divisions are), as one user edit.
    void editTo (double normalised);

    bool keyPressed (const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Called for each key it uses (the window then shows where the keys are).
    std::function<void()> onKeyUsed;

private:
    juce::RangedAudioParameter* parameter = nullptr;
    Steps steps;
    std::function<double (double)> snap;
};

// An on/off switch: the power switch, and Sync. Space or Enter switches it; a
// reader hears its name and "On" or "Off", as the host shows it.
class SwitchButton final : public juce::ImageButton
{
public:
    void setParameter (juce::RangedAudioParameter* shown) noexcept { parameter = shown; }
    // A switch that draws nothing of its own (Sync: the speed knob shows it).
    void setUnseen (bool shouldBeUnseen) noexcept { unseen = shouldBeUnseen; }

    bool keyPressed (const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<void()> onKeyUsed;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::RangedAudioParameter* parameter = nullptr;
    bool unseen = false;
};

// One of the four model buttons, which a reader takes as one group of radio
// buttons. Space or Enter selects its model.
class ModelButton final : public juce::TextButton
{
public:
    bool keyPressed (const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<void()> onKeyUsed;
};

// The order Tab and Shift+Tab take through the window's controls, and a reader's
// order too. A stop of Tab's may be a group (the model buttons, one radio group):
// Tab enters it at its entry (the selected model) and leaves it from any of its
// members to the next stop; the arrows move inside it.
class ControlOrder final : public juce::ComponentTraverser
{
public:
    struct Stop
    {
        std::vector<juce::Component*> members;
        juce::Component* entry = nullptr; // one of the members
    };

    // Each component a stop of its own.
    explicit ControlOrder (const std::vector<juce::Component*>& inOrder);
    explicit ControlOrder (std::vector<Stop> inOrder) : stops (std::move (inOrder)) {}

    juce::Component* getDefaultComponent (juce::Component*) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    // The stops' entries.
    std::vector<juce::Component*> getAllComponents (juce::Component*) override;

private:
    juce::Component* step (juce::Component* current, int direction) const;

    std::vector<Stop> stops;
};

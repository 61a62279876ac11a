#pragma once

// The plug-in window: a gold panel with four bitmap knobs (COLOR and SPREAD small
// on top, DEPTH and SPEED large beside the centre), the phase screen in its bezel
// in the middle, a row of model buttons above it, the power switch and the logo.
// Every position, size and font is worked out from the window size, so the window
// scales between 450 x 175 and 1800 x 700 at 900:350; the width is remembered in
// the processor and the next window opens at it. Controls change the sound only
// through the parameters; the speed knob shows hertz or note divisions by Sync.
// Without a mouse: Tab and Shift+Tab move through the controls in reading order
// (On, the models as one stop, Speed, Depth, Color, Spread, Sync), keys operate
// them, a ring in the look's gold shows the focus when it came from the keyboard,
// and a screen reader hears each control's name and value (editor/Controls.h).

#include "display/Look.h"
#include "editor/Controls.h"
#include "display/PhaseScreen.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class LumetoProcessor;

class LumetoEditor final : public juce::AudioProcessorEditor,
                           public juce::Timer
{
public:
    LumetoEditor (LumetoProcessor& processor, juce::AudioProcessorValueTreeState& parameters);
    ~LumetoEditor() override;

    void parentHierarchyChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Read-outs for tests and tools.
    juce::Slider& getSpeedKnob() noexcept { return speedKnob; }
    juce::Slider& getDepthKnob() noexcept { return depthKnob; }
    juce::Slider& getColorKnob() noexcept { return colorKnob; }
    juce::Slider& getSpreadKnob() noexcept { return spreadKnob; }
    juce::Label& getSpeedLabel() noexcept { return speedLabel; }
    juce::Label& getColorLabel() noexcept { return colorLabel; }
    juce::Label& getVersionLabel() noexcept { return versionLabel; }
    juce::TextButton& getModelButton (int index) noexcept { return modelButtons[(size_t) index]; }
    juce::ImageButton& getOnButton() noexcept { return onButton; }
    juce::Button& getSyncButton() noexcept { return syncButton; }
    // Whether the focus ring shows: a control has the focus, which came from a key.
    bool isFocusRingShown() const;
    PhaseScreen& getScreen() noexcept { return screen; }
    juce::Rectangle<int> getPanelArea() const noexcept { return panelArea; }
    juce::Rectangle<int> getLogoArea() const noexcept { return logoArea; }
    int getPanelInset() const noexcept { return panelInset; }
    const juce::Image& getScreenBackground() const noexcept { return screenBackground; }

private:
    void setupKnob (juce::Slider& knob, const juce::String& suffix);
    void setupKnobLabel (juce::Label& label, const juce::String& text, juce::Slider& knob);
    void updateSpeedForSync();
    void selectModel (int model);
    void renderScreenBackground();
    bool isSyncOn() const;
    int selectedModel() const;
    // Every control in reading order, and Tab's stops through them.
    std::vector<juce::Component*> controlsInOrder();
    std::vector<ControlOrder::Stop> tabStops();
    void moveFocus (juce::Component* to);
    void showRing();
    void takeFocusFromWindow();

    LumetoProcessor& processorRef;
    Look look;
    juce::Image logoImage;
    juce::Image textureImage;
    juce::Image screenFrameImage;
    juce::Rectangle<int> logoArea;
    juce::ColourGradient backgroundGradient;
    juce::ColourGradient panelGradient;
    int panelInset = 9;
    juce::Rectangle<int> panelArea;
    juce::Label versionLabel;
    SwitchButton onButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment;
    std::array<ModelButton, 4> modelButtons;
    bool syncShown = false;
    juce::Image screenBackground;
    Knob speedKnob, depthKnob, colorKnob, spreadKnob;
    juce::Label speedLabel, depthLabel, colorLabel, spreadLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> speedAttachment, depthAttachment,
                                                                          colorAttachment, spreadAttachment;
    // Sync for the keyboard and readers: an unseen switch over the speed knob's
    // caption (the mouse switches Sync with a double-click on the knob).
    SwitchButton syncButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    bool focusFromKeyboard = false;
    juce::Component::SafePointer<juce::Component> lastFocused; // the control that last had the focus

    // The focus the window gets goes into the editor (LumetoEditor.cpp).
    class WindowFocus;
    std::unique_ptr<WindowFocus> windowFocus;
    juce::Component screenArea; // only its bounds are used: where the screen goes
    PhaseScreen screen;
    int litModel = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumetoEditor)
};

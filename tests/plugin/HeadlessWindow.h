#pragma once

// A desktop window of a test's own with no display behind it: the mouse events and
// key presses it is handed run the framework's whole path (finding the component
// under the pointer or with the focus, counting clicks, calling the component, its
// parents and its listeners), as a user's do.

#include "plugin/JuceCompat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace lumeto::test
{

// A desktop window of the test's own with no display behind it: the mouse events
// it is handed run the framework's whole mouse path (finding the component under
// the pointer, counting clicks, calling the component and its mouse listeners),
// as a user's clicks do.
class HeadlessPeer final : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& window, int windowStyle, void* handle) : juce::ComponentPeer (window, windowStyle), nativeHandle (handle) {}

    // The framework gives a window's components to a screen reader only where the
    // window has a native handle; a window for a reader's test takes a token one.
    void* getNativeHandle() const override { return nativeHandle; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>&, bool) override {}
    juce::Rectangle<int> getBounds() const override { return component.getBounds(); }
    using juce::ComponentPeer::localToGlobal; // the rectangles' forms too
    using juce::ComponentPeer::globalToLocal;
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + component.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - component.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
   #if JUCE_MAJOR_VERSION >= 8
    bool isShowing() const override { return true; }
   #endif
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return component.getLocalBounds().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

private:
    void* nativeHandle;
};

struct HeadlessWindow final : public juce::Component
{
    explicit HeadlessWindow (juce::Component& content, bool forAReader = false) : readerHandle (forAReader ? &token : nullptr)
    {
        setBounds (content.getLocalBounds());
        addAndMakeVisible (content);
        setVisible (true);
        addToDesktop (0);
    }

    ~HeadlessWindow() override
    {
        removeFromDesktop();
        removeAllChildren();
    }

    juce::ComponentPeer* createNewPeer (int windowStyle, void*) override { return new HeadlessPeer (*this, windowStyle, readerHandle); }

    // A key pressed while the window has the focus; whether the window used it
    // (a key it leaves goes on to the host). What it set off (a button's click
    // comes as a message) has happened when this returns.
    bool press (const juce::KeyPress& key)
    {
        const bool used = getPeer()->handleKeyPress (key);
        lumeto::compat::runMessagesUntilIdle();
        return used;
    }

    // A press and release of the left button at a component's centre; then the
    // pointer leaves for the window's corner, so nothing shows it hovering.
    void click (juce::Component& target)
    {
        auto* peer = getPeer();
        const auto at = getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const juce::ModifierKeys pressed (juce::ModifierKeys::leftButtonModifier), released;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, pressed, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, eventTime);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, released, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, eventTime + 50);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 0.0f, 0.0f }, released,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, eventTime + 60);
        lumeto::compat::runMessagesUntilIdle();
        eventTime += 10000;
    }

    // Two presses and releases of the left button 100 ms apart at the target's centre.
    void doubleClick (juce::Component& target)
    {
        auto* peer = getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const juce::ModifierKeys pressed (juce::ModifierKeys::leftButtonModifier), released;

        for (int click = 0; click < 2; ++click)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, pressed, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, eventTime);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, released, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, eventTime + 50);
            eventTime += 100;
        }
        eventTime += 10000; // the next double-click starts afresh
    }

    juce::int64 eventTime = juce::Time::currentTimeMillis();
    int token = 0;
    void* readerHandle;
};


} // namespace lumeto::test

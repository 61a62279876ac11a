#pragma once

// What a screen reader is told without asking, while it runs: the focus moving
// from control to control, a value or a switch changing (whoever changed it: a
// key, the mouse, the host's automation, the reader itself), the window becoming
// active or not, and every key pressed and released in the window, which goes to
// the registry first (the reader's own commands) and reaches the controls only
// when the reader leaves it.

#include "editor/accessibility/AccessibleObjects.h"
#include "editor/accessibility/ReaderXConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>
#include <vector>

namespace lumeto::atspi
{

class ReaderEvents final : private juce::FocusChangeListener,
                           private juce::KeyListener,
                           private juce::Timer,
                           private juce::AsyncUpdater
{
public:
    ReaderEvents (BusConnection& bus, AccessibleObjects& objects, juce::Component& window);
    ~ReaderEvents() override;

    // Whether the window has the keyboard focus.
    bool isWindowActive() const;

    // Compares what a reader would read now with what it was told and sends the
    // differences (soon after an action, at once when called).
    void refreshSoon() { triggerAsyncUpdate(); }
    void refresh();

    // Sends what a reader that just arrived needs: the window (and the focus in
    // it) when it is active.
    void announceWindow();

    // Tells a host that embeds the window (a GTK socket) where its objects are: the
    // bus name and path, on the window as the toolkit's own plugs do.
    void publishEmbeddingPath (const juce::String& busName, const juce::String& path);

    // After work that may have asked the X server something on the framework's
    // connection (see WindowEventWake.h): the events that came meanwhile are handled.
    void wakeWindowEvents();

private:
    struct Seen
    {
        juce::String name, valueText;
        double value = 0.0;
        std::array<std::uint32_t, 2> state {};
        std::vector<juce::String> childPaths; // what the reader knows them by, even once gone
    };
    // What was sent of each object the window shows, by its path (a component that
    // has gone, or a new one at its address, is never mistaken for it).
    using SeenObjects = std::map<juce::String, Seen>;

    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originator) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originator) override;
    void timerCallback() override { refresh(); }
    void handleAsyncUpdate() override { refresh(); }

    void listenToKeys (juce::Component& component);
    bool isFirstToHear (juce::Component* originator) const;
    juce::Component* accessibleFor (juce::Component* focused) const;
    void setActive (bool active);
    void compare (juce::Component& component, bool isFrame, SeenObjects& shownNow);
    void sendStateChange (const juce::String& path, int state, bool on);

    // A key as the registry takes it; true when a reader took it.
    struct ForwardedKey
    {
        int juceCode = 0;
        int keysym = 0;
        int hardwareCode = 0;
        juce::String text;
        juce::uint32 time = 0; // the X server's, when known
    };
    bool forward (const ForwardedKey& key, bool press, int modifiers);
    bool readWindowKeys();
    void stopReadingWindowKeys();
    // Hands on the window's X key events in order, releases and, when asked,
    // the next press (whether the reader took it); none when no press was read.
    std::optional<bool> forwardWindowKeys (bool throughNextPress);

    BusConnection& bus;
    AccessibleObjects& objects;
    juce::Component::SafePointer<juce::Component> window, topLevel;
    std::vector<juce::Component::SafePointer<juce::Component>> listenedTo;
    SeenObjects seen;
    juce::Component::SafePointer<juce::Component> focusedObject;
    bool active = false;
    std::vector<ForwardedKey> keysDown; // forwarded as the framework named them
    unsigned long listenedWindow = 0; // the X window whose key events are read
    std::vector<unsigned int> xKeysDown; // X key codes whose press was handed on
    bool pressForwarded = false, pressConsumed = false;
    juce::uint32 waitAgainAfter = 0; // after a registry that did not answer
    std::shared_ptr<ReaderXConnection> xConnection; // shared with the process's other windows
};

} // namespace lumeto::atspi

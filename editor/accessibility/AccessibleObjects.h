#pragma once

// The window's controls as AT-SPI 2 objects on the accessibility bus: the
// application's root, the window (a frame) and every control the framework's
// accessibility interface describes, each at a path of its own, with the standard
// interfaces a screen reader asks for (Accessible, Action, Value, Component,
// Application, Properties, Introspectable). Everything is read from the
// framework's handlers when asked, so it is never out of date; an object whose
// component has gone, or whose window has closed, answers "unknown object", and a
// call with the wrong arguments is refused with the standard error and changes
// nothing.

#include "editor/accessibility/BusConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

namespace lumeto::atspi
{

namespace paths
{
    constexpr const char* root = "/org/a11y/atspi/accessible/root";
    constexpr const char* null = "/org/a11y/atspi/null";
    constexpr const char* cache = "/org/a11y/atspi/cache";
    constexpr const char* objectPrefix = "/org/a11y/atspi/accessible/";
}

namespace interfaces
{
    constexpr const char* accessible = "org.a11y.atspi.Accessible";
    constexpr const char* action = "org.a11y.atspi.Action";
    constexpr const char* value = "org.a11y.atspi.Value";
    constexpr const char* component = "org.a11y.atspi.Component";
    constexpr const char* application = "org.a11y.atspi.Application";
    constexpr const char* socket = "org.a11y.atspi.Socket";
    constexpr const char* cache = "org.a11y.atspi.Cache";
    constexpr const char* properties = "org.freedesktop.DBus.Properties";
    constexpr const char* introspectable = "org.freedesktop.DBus.Introspectable";
    constexpr const char* eventObject = "org.a11y.atspi.Event.Object";
    constexpr const char* eventWindow = "org.a11y.atspi.Event.Window";
    constexpr const char* eventFocus = "org.a11y.atspi.Event.Focus";
}

// AT-SPI's numbers for the roles and states used here.
namespace roles
{
    enum : std::uint32_t
    {
        checkBox = 7, comboBox = 11, dialog = 16, frame = 23, image = 27, label = 29, list = 31, listItem = 32,
        menu = 33, menuBar = 34, menuItem = 35, panel = 39, popupMenu = 41, progressBar = 42, pushButton = 43,
        radioButton = 44, scrollBar = 48, slider = 51, table = 55, tableCell = 56, tableColumnHeader = 57,
        toggleButton = 62, toolTip = 64, tree = 65, unknown = 67, window = 69, application = 75, entry = 79,
        link = 88, tableRow = 90, treeItem = 91
    };
}

namespace states
{
    enum : int
    {
        active = 1, checked = 4, collapsed = 5, editable = 7, enabled = 8, expandable = 9, expanded = 10,
        focusable = 11, focused = 12, horizontal = 14, multiSelectable = 18, pressed = 20, resizable = 21,
        selectable = 22, selected = 23, sensitive = 24, showing = 25, singleLine = 26, visible = 30,
        checkable = 41, readOnly = 43
    };
}

class AccessibleObjects final : private juce::ComponentListener
{
public:
    explicit AccessibleObjects (BusConnection& bus);
    ~AccessibleObjects() override;

    // The window served (the editor, shown as the application's frame), or none.
    void setWindow (juce::Component* window);
    juce::Component* getWindow() const noexcept { return window.getComponent(); }

    // Where the registry put the application (the desktop), and where a host that
    // embeds the window put it (its socket); empty for none.
    void setDesktop (const juce::String& busName, const juce::String& path);
    void setEmbedder (const juce::String& busName, const juce::String& path);
    // Whether the window has the keyboard focus (the frame is then active).
    std::function<bool()> isWindowActive;

    // Answers a method call for one of the paths served; false for another path.
    bool handle (DBusMessage* call);
    // Whether a call changes the window (an action, a value set, a focus grab),
    // rather than only reading it.
    static bool changesWindow (const DBusLibrary& lib, DBusMessage* call);

    // The path of a component's object (one the window shows); a new component gets a
    // path never used before (also where an old one was), and a component's path is
    // forgotten as it goes.
    juce::String pathFor (juce::Component& component);
    // How many components have a path now.
    size_t pathCount() const noexcept { return components.size(); }
    juce::String framePath() { return window != nullptr ? pathFor (*window) : juce::String (paths::null); }
    // The component at a path, if it still exists and belongs to the window.
    juce::Component* componentAt (const juce::String& path) const;

    // The AT-SPI role and state set of a component's object.
    std::uint32_t roleOf (juce::Component& component);
    std::array<std::uint32_t, 2> stateOf (juce::Component& component);
    // The children a reader meets, in reading order.
    std::vector<juce::Component*> childrenOf (juce::Component& component);
    // A value's number and text, when the object has a value with a range.
    static juce::AccessibilityValueInterface* rangedValue (juce::Component& component);

    // Sends an event from an object: a signal of that interface and name, with its
    // detail, two numbers and the data the writer appends (a variant).
    void emit (const juce::String& path, const char* interface, const char* name, const char* detail, int detail1,
               int detail2, const std::function<void (MessageWriter&)>& writeData = {});

    int applicationId = 0;

private:
    struct Action
    {
        juce::String name, description;
        std::function<bool()> perform;
    };

    void componentBeingDeleted (juce::Component& component) override;
    bool isRoot (const juce::String& path) const { return path == paths::root; }
    std::vector<Action> actionsOf (juce::Component& component);
    juce::String nameOf (juce::Component& component);
    juce::String descriptionOf (juce::Component& component);
    std::pair<juce::String, juce::String> parentOf (juce::Component* component);
    int indexInParent (juce::Component* component);
    juce::StringArray interfacesOf (juce::Component* component);

    bool handleRoot (DBusMessage* call, const juce::String& interface, const juce::String& member, const juce::String& signature);
    bool handleObject (DBusMessage* call, juce::Component& component, const juce::String& interface,
                       const juce::String& member, const juce::String& signature);
    bool handleAccessible (DBusMessage* call, juce::Component* component, const juce::String& member, const juce::String& signature);
    bool handleProperties (DBusMessage* call, juce::Component* component, const juce::String& member, const juce::String& signature);
    bool handleAction (DBusMessage* call, juce::Component& component, const juce::String& member, const juce::String& signature);
    bool handleComponent (DBusMessage* call, juce::Component& component, const juce::String& member, const juce::String& signature);
    bool handleApplication (DBusMessage* call, const juce::String& member, const juce::String& signature);

    // A property's value appended as a variant; false for no such property.
    bool writeProperty (MessageWriter& out, juce::Component* component, const juce::String& interface, const juce::String& name);
    juce::StringArray propertiesOf (juce::Component* component, const juce::String& interface);

    juce::Rectangle<int> extentsOf (juce::Component& component, std::uint32_t coordinates);
    juce::String introspectionOf (juce::Component* component);

    DBusMessage* newReply (DBusMessage* call);
    void reply (DBusMessage* message) { bus.send (message); }
    void replyWith (DBusMessage* call, const std::function<void (MessageWriter&)>& write);
    juce::String reference (juce::Component* component);

    BusConnection& bus;
    const DBusLibrary& lib;
    juce::Component::SafePointer<juce::Component> window;
    juce::String desktopName, desktopPath { paths::null }, embedderName, embedderPath;
    std::map<juce::Component*, int> ids;
    std::map<int, juce::Component::SafePointer<juce::Component>> components;
    int nextId = 1;
};

} // namespace lumeto::atspi

/*
 * Serves a window's accessible controls to screen readers on Linux by answering AT-SPI calls over
 * D-Bus. A call enters at handle, which sorts it by object path to the root, the cache or a
 * component, then by interface to one of the handlers, and the answer goes back through replyWith
 * or an error. Paths and components are tied together by two maps, ids and components, which
 * pathFor fills and componentBeingDeleted empties. The tree itself is not stored: names, states,
 * children and actions are read from the JUCE accessibility handlers on each call. Until setWindow
 * has named a window, only the root and the cache answer.
 */
#include "editor/accessibility/AccessibleObjects.h"

#include <clocale>
#include <cmath>
#include <cstring>

namespace lumeto::atspi
{
namespace
{
    // One row of the table in roleName: an AT-SPI role number and the English name sent for it.
    struct RoleName
    {
        std::uint32_t role;
        const char* name;
    };

    // Several framework roles share one AT-SPI role: label and staticText both become label, while
    // group, ignored and unspecified all become panel. The switch has no default, so a compiler
    // that checks enum switches can point out a role without a case; at run time such a role ends
    // as unknown below.
    std::uint32_t atspiRole (juce::AccessibilityRole role)
    {
        using R = juce::AccessibilityRole;
        switch (role)
        {
            case R::button:        return roles::pushButton;
            case R::toggleButton:  return roles::toggleButton;
            case R::radioButton:   return roles::radioButton;
            case R::comboBox:      return roles::comboBox;
            case R::image:         return roles::image;
            case R::slider:        return roles::slider;
            case R::label:         return roles::label;
            case R::staticText:    return roles::label;
            case R::editableText:  return roles::entry;
            case R::menuItem:      return roles::menuItem;
            case R::menuBar:       return roles::menuBar;
            case R::popupMenu:     return roles::popupMenu;
            case R::table:         return roles::table;
            case R::tableHeader:   return roles::tableColumnHeader;
            case R::column:        return roles::tableColumnHeader;
            case R::row:           return roles::tableRow;
            case R::cell:          return roles::tableCell;
            case R::hyperlink:     return roles::link;
            case R::list:          return roles::list;
            case R::listItem:      return roles::listItem;
            case R::tree:          return roles::tree;
            case R::treeItem:      return roles::treeItem;
            case R::progressBar:   return roles::progressBar;
            case R::group:         return roles::panel;
            case R::dialogWindow:  return roles::dialog;
            case R::window:        return roles::frame;
            case R::scrollBar:     return roles::scrollBar;
            case R::tooltip:       return roles::toolTip;
            case R::splashScreen:  return roles::window;
            case R::ignored:       return roles::panel;
            case R::unspecified:   return roles::panel;
        }
        return roles::unknown;
    }

    // Searches the table from the front. A role without a row is named "unknown", so a role newly
    // returned by atspiRole or roleOf also needs a row here to be spoken properly.
    const char* roleName (std::uint32_t role)
    {
        static const RoleName names[] = {
            { roles::checkBox, "check box" }, { roles::comboBox, "combo box" }, { roles::dialog, "dialog" },
            { roles::frame, "frame" }, { roles::image, "image" }, { roles::label, "label" }, { roles::list, "list" },
            { roles::listItem, "list item" }, { roles::menu, "menu" }, { roles::menuBar, "menu bar" },
            { roles::menuItem, "menu item" }, { roles::panel, "panel" }, { roles::popupMenu, "popup menu" },
            { roles::progressBar, "progress bar" }, { roles::pushButton, "push button" },
            { roles::radioButton, "radio button" }, { roles::scrollBar, "scroll bar" }, { roles::slider, "slider" },
            { roles::table, "table" }, { roles::tableCell, "table cell" },
            { roles::tableColumnHeader, "table column header" }, { roles::toggleButton, "toggle button" },
            { roles::toolTip, "tool tip" }, { roles::tree, "tree" }, { roles::window, "window" },
            { roles::application, "application" }, { roles::entry, "entry" }, { roles::link, "link" },
            { roles::tableRow, "table row" }, { roles::treeItem, "tree item" },
        };
        for (const auto& n : names)
            if (n.role == role)
                return n.name;
        return "unknown";
    }

    bool is (const juce::String& a, const char* b) { return a == b; }

    // Passing nullptr to setlocale asks for the current setting without changing it. The text
    // belongs to the C library and a later setlocale may overwrite it, so callers should use it at
    // once and not keep the pointer.
    const char* locale()
    {
        const char* messages = std::setlocale (LC_MESSAGES, nullptr);
        return messages != nullptr ? messages : "C";
    }

    // Just enough of each interface for a bus browser to show what is served.
    constexpr const char* introspectionHeader =
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
    // Goes into the description of the root and of each component alike. No handler reads this
    // text, so a method added to the code shows up in a bus browser only after it is added here by
    // hand.
    constexpr const char* introspectionCommon =
        "<interface name=\"org.freedesktop.DBus.Introspectable\"><method name=\"Introspect\"><arg direction=\"out\" type=\"s\"/></method></interface>\n"
        "<interface name=\"org.freedesktop.DBus.Properties\">"
        "<method name=\"Get\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/><arg direction=\"out\" type=\"v\"/></method>"
        "<method name=\"GetAll\"><arg direction=\"in\" type=\"s\"/><arg direction=\"out\" type=\"a{sv}\"/></method>"
        "<method name=\"Set\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"v\"/></method></interface>\n"
        "<interface name=\"org.a11y.atspi.Accessible\">"
        "<property name=\"Name\" type=\"s\" access=\"read\"/><property name=\"Description\" type=\"s\" access=\"read\"/>"
        "<property name=\"Parent\" type=\"(so)\" access=\"read\"/><property name=\"ChildCount\" type=\"i\" access=\"read\"/>"
        "<property name=\"Locale\" type=\"s\" access=\"read\"/><property name=\"AccessibleId\" type=\"s\" access=\"read\"/>"
        "<method name=\"GetChildAtIndex\"><arg direction=\"in\" type=\"i\"/><arg direction=\"out\" type=\"(so)\"/></method>"
        "<method name=\"GetChildren\"><arg direction=\"out\" type=\"a(so)\"/></method>"
        "<method name=\"GetIndexInParent\"><arg direction=\"out\" type=\"i\"/></method>"
        "<method name=\"GetRelationSet\"><arg direction=\"out\" type=\"a(ua(so))\"/></method>"
        "<method name=\"GetRole\"><arg direction=\"out\" type=\"u\"/></method>"
        "<method name=\"GetRoleName\"><arg direction=\"out\" type=\"s\"/></method>"
        "<method name=\"GetLocalizedRoleName\"><arg direction=\"out\" type=\"s\"/></method>"
        "<method name=\"GetState\"><arg direction=\"out\" type=\"au\"/></method>"
        "<method name=\"GetAttributes\"><arg direction=\"out\" type=\"a{ss}\"/></method>"
        "<method name=\"GetApplication\"><arg direction=\"out\" type=\"(so)\"/></method>"
        "<method name=\"GetInterfaces\"><arg direction=\"out\" type=\"as\"/></method></interface>\n";
    // Added for the root alone. Id is the one property here marked as writable, which matches the
    // branch in handleProperties that lets the registry set it.
    constexpr const char* introspectionApplication =
        "<interface name=\"org.a11y.atspi.Application\">"
        "<property name=\"ToolkitName\" type=\"s\" access=\"read\"/><property name=\"Version\" type=\"s\" access=\"read\"/>"
        "<property name=\"AtspiVersion\" type=\"s\" access=\"read\"/><property name=\"Id\" type=\"i\" access=\"readwrite\"/>"
        "<method name=\"GetLocale\"><arg direction=\"in\" type=\"u\"/><arg direction=\"out\" type=\"s\"/></method>"
        "<method name=\"GetApplicationBusAddress\"><arg direction=\"out\" type=\"s\"/></method></interface>\n";
    // Added for components, not for the root. GetExtents returns one struct of four numbers, but
    // GetPosition and GetSize return two separate numbers; handleComponent writes them in just
    // these shapes.
    constexpr const char* introspectionComponent =
        "<interface name=\"org.a11y.atspi.Component\">"
        "<method name=\"Contains\"><arg direction=\"in\" type=\"i\"/><arg direction=\"in\" type=\"i\"/><arg direction=\"in\" type=\"u\"/><arg direction=\"out\" type=\"b\"/></method>"
        "<method name=\"GetAccessibleAtPoint\"><arg direction=\"in\" type=\"i\"/><arg direction=\"in\" type=\"i\"/><arg direction=\"in\" type=\"u\"/><arg direction=\"out\" type=\"(so)\"/></method>"
        "<method name=\"GetExtents\"><arg direction=\"in\" type=\"u\"/><arg direction=\"out\" type=\"(iiii)\"/></method>"
        "<method name=\"GetPosition\"><arg direction=\"in\" type=\"u\"/><arg direction=\"out\" type=\"i\"/><arg direction=\"out\" type=\"i\"/></method>"
        "<method name=\"GetSize\"><arg direction=\"out\" type=\"i\"/><arg direction=\"out\" type=\"i\"/></method>"
        "<method name=\"GetLayer\"><arg direction=\"out\" type=\"u\"/></method>"
        "<method name=\"GetMDIZOrder\"><arg direction=\"out\" type=\"n\"/></method>"
        "<method name=\"GrabFocus\"><arg direction=\"out\" type=\"b\"/></method>"
        "<method name=\"GetAlpha\"><arg direction=\"out\" type=\"d\"/></method></interface>\n";
    // Added only when interfacesOf lists the action interface, that is, when actionsOf finds
    // something to do.
    constexpr const char* introspectionAction =
        "<interface name=\"org.a11y.atspi.Action\"><property name=\"NActions\" type=\"i\" access=\"read\"/>"
        "<method name=\"GetDescription\"><arg direction=\"in\" type=\"i\"/><arg direction=\"out\" type=\"s\"/></method>"
        "<method name=\"GetName\"><arg direction=\"in\" type=\"i\"/><arg direction=\"out\" type=\"s\"/></method>"
        "<method name=\"GetLocalizedName\"><arg direction=\"in\" type=\"i\"/><arg direction=\"out\" type=\"s\"/></method>"
        "<method name=\"GetKeyBinding\"><arg direction=\"in\" type=\"i\"/><arg direction=\"out\" type=\"s\"/></method>"
        "<method name=\"GetActions\"><arg direction=\"out\" type=\"a(sss)\"/></method>"
        "<method name=\"DoAction\"><arg direction=\"in\" type=\"i\"/><arg direction=\"out\" type=\"b\"/></method></interface>\n";
    // Added only for a component whose value has a valid range. CurrentValue is marked as writable
    // even where the value is read-only; the refusal then comes from handleProperties when a
    // caller tries to set it.
    constexpr const char* introspectionValue =
        "<interface name=\"org.a11y.atspi.Value\"><property name=\"MinimumValue\" type=\"d\" access=\"read\"/>"
        "<property name=\"MaximumValue\" type=\"d\" access=\"read\"/><property name=\"MinimumIncrement\" type=\"d\" access=\"read\"/>"
        "<property name=\"CurrentValue\" type=\"d\" access=\"readwrite\"/><property name=\"Text\" type=\"s\" access=\"read\"/></interface>\n";
}

AccessibleObjects::AccessibleObjects (BusConnection& connection) : bus (connection), lib (connection.library()) {}

// Components may live longer than this object, so it takes itself off their listener lists;
// otherwise they would later call a listener that no longer exists. Entries whose component has
// already gone give nullptr and are skipped.
AccessibleObjects::~AccessibleObjects()
{
    for (auto& [id, component] : components)
        if (auto* c = component.getComponent())
            c->removeComponentListener (this);
}

// May be given nullptr, after which the root has no children and componentAt finds nothing.
// Numbers given to the old window's components stay in the maps, but componentAt refuses them
// because they are not inside the new window.
void AccessibleObjects::setWindow (juce::Component* newWindow)
{
    window = newWindow;
    // The embedder belonged to the previous window. Left in place, parentOf would name the old
    // host's socket as the parent of the new window.
    embedderName = {};
    embedderPath = {};
}

// Stores what parentOf answers for the root. An empty path is replaced by the null path, since
// D-Bus does not accept an empty string as an object path.
void AccessibleObjects::setDesktop (const juce::String& busName, const juce::String& path)
{
    desktopName = busName;
    desktopPath = path.isEmpty() ? juce::String (paths::null) : path;
}

// From here on parentOf gives this socket as the window's parent. An empty path means the window
// is not embedded, as parentOf tests only the path.
void AccessibleObjects::setEmbedder (const juce::String& busName, const juce::String& path)
{
    embedderName = busName;
    embedderPath = path;
}

//==============================================================================
juce::String AccessibleObjects::pathFor (juce::Component& component)
{
    // A component keeps its path for as long as it lives. With the number 12 the path is the
    // prefix followed by "12", which componentAt turns back into 12.
    if (auto found = ids.find (&component); found != ids.end())
    {
        // Finding the address is not enough, because a new component can be created where a
        // deleted one used to be. The pointer stored under the number turns null when its
        // component is deleted, so a mismatch shows that the entry is out of date and both maps
        // must drop it.
        auto known = components.find (found->second);
        if (known != components.end() && known->second.getComponent() == &component)
            return paths::objectPrefix + juce::String (found->second);
        // A new component where an old one was, which went unseen.
        if (known != components.end())
            components.erase (known);
        ids.erase (found);
    }
    // The counter only goes up, so a number is not handed out again after its component has gone.
    // A reader that still holds the old path gets an unknown object instead of some other control.
    const int id = nextId++;
    ids[&component] = id;
    components[id] = &component;
    // Listening is what lets componentBeingDeleted clear both maps when the component goes away.
    component.addComponentListener (this);
    return paths::objectPrefix + juce::String (id);
}

// JUCE calls this while the component is being destroyed, so only its address is used here. Both
// maps are cleared together to stay in step; a component that is not in them is ignored.
void AccessibleObjects::componentBeingDeleted (juce::Component& component)
{
    auto found = ids.find (&component);
    if (found == ids.end())
        return;
    components.erase (found->second);
    ids.erase (found);
}

// Turns a path from a caller back into a component, or nullptr if it may not be served. It only
// looks up numbers that pathFor has given out and never creates an entry, so a made-up path leaves
// the maps as they are.
juce::Component* AccessibleObjects::componentAt (const juce::String& path) const
{
    if (! path.startsWith (paths::objectPrefix))
        return nullptr;
    const auto tail = path.substring ((int) std::strlen (paths::objectPrefix));
    // At most nine digits are accepted, so the largest number is 999999999, which fits in a 32-bit
    // int (at most 2147483647). A tenth digit could overflow in getIntValue and hit the wrong
    // entry.
    if (tail.isEmpty() || ! tail.containsOnly ("0123456789") || tail.length() > 9)
        return nullptr;
    auto found = components.find (tail.getIntValue());
    if (found == components.end())
        return nullptr;
    auto* component = found->second.getComponent();
    // A component may still be alive but belong to an earlier window, or have been taken out of
    // this one. Only the served window and what lies inside it are answered for.
    auto* served = window.getComponent();
    if (component == nullptr || served == nullptr)
        return nullptr;
    if (component != served && ! served->isParentOf (component))
        return nullptr;
    // Only what the framework would give a reader.
    if (component->getAccessibilityHandler() == nullptr)
        return nullptr;
    return component;
}

// No component stands for the application root. For any other, pathFor gives it a number if it has
// none yet.
juce::String AccessibleObjects::reference (juce::Component* component)
{
    return component != nullptr ? pathFor (*component) : juce::String (paths::root);
}

// Follows the accessibility handlers, not the component tree, so the children are those the
// framework shows to readers. GetChildren, GetChildAtIndex, ChildCount and indexInParent all rely
// on this one order and would disagree if one of them made its own list.
std::vector<juce::Component*> AccessibleObjects::childrenOf (juce::Component& component)
{
    std::vector<juce::Component*> children;
    if (auto* handler = component.getAccessibilityHandler())
        for (auto* child : handler->getChildren())
            if (child != nullptr)
                children.push_back (&child->getComponent());
    return children;
}

// The root's parent is the desktop; the frame's, the root (or the socket of the
// host that embeds it); a control's, the component of its handler's parent.
std::pair<juce::String, juce::String> AccessibleObjects::parentOf (juce::Component* component)
{
    // No component means the root, whose parent is whatever setDesktop last stored.
    if (component == nullptr)
        return { desktopName, desktopPath };
    if (component == window.getComponent())
    {
        // A window embedded by a host hangs below the host's socket, which lives under another bus
        // name, so both parts of the reference come from the embedder.
        if (embedderPath.isNotEmpty())
            return { embedderName, embedderPath };
        return { bus.getUniqueName(), paths::root };
    }
    // The handler's parent counts only if it is the served window or lies inside it. Without that
    // check a reader walking upwards could be given a path that componentAt then refuses.
    if (auto* handler = component->getAccessibilityHandler())
        if (auto* parent = handler->getParent())
            if (auto* served = window.getComponent(); served != nullptr
                && (&parent->getComponent() == served || served->isParentOf (&parent->getComponent())))
                return { bus.getUniqueName(), pathFor (parent->getComponent()) };
    // With no usable parent the frame is named, so the walk upwards still leads to the root.
    return { bus.getUniqueName(), framePath() };
}

// The root has no index and gives -1, and the window gives 0 as the root's only child. A control
// gives its place in the childrenOf list of its parent: third in the list means 2.
int AccessibleObjects::indexInParent (juce::Component* component)
{
    if (component == nullptr)
        return -1;
    if (component == window.getComponent())
        return 0;
    auto* handler = component->getAccessibilityHandler();
    auto* parent = handler != nullptr ? handler->getParent() : nullptr;
    // A handler without a parent is looked for among the window's children, which agrees with
    // parentOf naming the frame in that case.
    auto* parentComponent = parent != nullptr ? &parent->getComponent() : window.getComponent();
    if (parentComponent == nullptr)
        return -1;
    const auto siblings = childrenOf (*parentComponent);
    const auto found = std::find (siblings.begin(), siblings.end(), component);
    // Gives -1 when the parent does not list the component, for example when it has no handler.
    return found != siblings.end() ? (int) (found - siblings.begin()) : -1;
}

std::uint32_t AccessibleObjects::roleOf (juce::Component& component)
{
    // The served window is a frame whatever role its own handler has, because the root expects a
    // top-level window as its child.
    if (&component == window.getComponent())
        return roles::frame;
    auto* handler = component.getAccessibilityHandler();
    return handler != nullptr ? atspiRole (handler->getRole()) : roles::unknown;
}

// The title comes first. Only a label or static text without one falls back on its value, so an
// untitled control of another role keeps an empty name.
juce::String AccessibleObjects::nameOf (juce::Component& component)
{
    auto* handler = component.getAccessibilityHandler();
    if (handler == nullptr)
        return {};
    auto name = handler->getTitle();
    // Plain text says what it shows.
    if (name.isEmpty() && (handler->getRole() == juce::AccessibilityRole::label || handler->getRole() == juce::AccessibilityRole::staticText))
        if (auto* value = handler->getValueInterface())
            name = value->getCurrentValueAsString();
    return name;
}

juce::String AccessibleObjects::descriptionOf (juce::Component& component)
{
    auto* handler = component.getAccessibilityHandler();
    return handler != nullptr ? handler->getDescription() : juce::String();
}

// Decides what counts as a value with a range: the value interface, the step actions and the
// "valuetext" attribute all depend on it. A value that is only text has no valid range and gives
// nullptr, so callers must test the result or have got here through propertiesOf, which does.
juce::AccessibilityValueInterface* AccessibleObjects::rangedValue (juce::Component& component)
{
    if (auto* handler = component.getAccessibilityHandler())
        if (auto* value = handler->getValueInterface())
            if (value->getRange().isValid())
                return value;
    return nullptr;
}

// Builds the state set as 64 bits in two words, the form in which GetState sends it. A component
// without a handler has no bits set.
std::array<std::uint32_t, 2> AccessibleObjects::stateOf (juce::Component& component)
{
    std::array<std::uint32_t, 2> bits {};
    // State n is bit n % 32 of word n / 32. State 35, for example, sets bit 3 of the second word.
    // The array has two words, so a state must be below 64.
    auto set = [&bits] (int state) { bits[(size_t) (state / 32)] |= 1u << (state % 32); };

    auto* handler = component.getAccessibilityHandler();
    if (handler == nullptr)
        return bits;
    if (component.isEnabled())
    {
        set (states::enabled);
        set (states::sensitive);
    }
    if (component.isShowing())
    {
        set (states::visible);
        set (states::showing);
    }
    // The window gets only the states set so far, plus active and resizable, and returns before
    // the control states. isWindowActive is a callback that may be empty; the window then does not
    // count as active.
    if (&component == window.getComponent())
    {
        if (isWindowActive && isWindowActive())
            set (states::active);
        set (states::resizable);
        return bits;
    }
    // Both the handler and the component must agree before a control is offered as focusable.
    // GrabFocus also refuses a component that does not want the keyboard focus.
    const auto state = handler->getCurrentState();
    if (state.isFocusable() && component.getWantsKeyboardFocus())
        set (states::focusable);
    // True only for the component that holds the focus itself, not for one whose child holds it.
    if (juce::Component::getCurrentlyFocusedComponent() == &component)
        set (states::focused);
    if (state.isCheckable())
        set (states::checkable);
    // A switch that is on is checked, which a reader says as "pressed" (a pressed
    // state too would have it say so twice).
    if (state.isChecked())
        set (states::checked);
    if (state.isSelectable())
        set (states::selectable);
    if (state.isSelected())
        set (states::selected);
    if (state.isMultiSelectable())
        set (states::multiSelectable);
    if (state.isExpandable())
        set (states::expandable);
    if (state.isExpanded())
        set (states::expanded);
    if (state.isCollapsed())
        set (states::collapsed);
    if (handler->getRole() == juce::AccessibilityRole::slider)
        set (states::horizontal);
    // Toggle buttons and labels are left out, so a read-only value interface on them does not make
    // a reader call them read-only.
    if (auto* value = handler->getValueInterface())
        if (value->isReadOnly() && handler->getRole() != juce::AccessibilityRole::toggleButton
            && handler->getRole() != juce::AccessibilityRole::label)
            set (states::readOnly);
    return bits;
}

// The framework's actions by AT-SPI's names, and a step up and down for a value
// with a range, each going through the control as a user's edit does.
std::vector<AccessibleObjects::Action> AccessibleObjects::actionsOf (juce::Component& component)
{
    std::vector<Action> list;
    // The window offers no actions, and neither does a component without a handler. An empty list
    // also means that interfacesOf leaves out the action interface.
    auto* handler = component.getAccessibilityHandler();
    if (handler == nullptr || &component == window.getComponent())
        return list;
    const auto& actions = handler->getActions();
    // The actions returned here may outlive the component, so they hold a pointer that turns null
    // when it is deleted, not a plain reference.
    juce::Component::SafePointer<juce::Component> safe (&component);
    // Makes a function that looks up the component and its handler again when it is run. It
    // returns false if either has gone or if the framework does not carry out the action.
    auto invoker = [safe] (juce::AccessibilityActionType type)
    {
        return [safe, type]
        {
            auto* c = safe.getComponent();
            auto* h = c != nullptr ? c->getAccessibilityHandler() : nullptr;
            return h != nullptr && h->getActions().invoke (type);
        };
    };
    using T = juce::AccessibilityActionType;
    // Callers choose an action by its index in this list, which is built afresh for each call, so
    // the order must stay fixed. A control with press and toggle has them at 0 and 1; one that
    // only has a range has increment at 0 and decrement at 1.
    if (actions.contains (T::press))
        list.push_back ({ "press", "Presses the button", invoker (T::press) });
    if (actions.contains (T::toggle))
        list.push_back ({ "toggle", "Switches it on or off", invoker (T::toggle) });
    if (actions.contains (T::showMenu))
        list.push_back ({ "showMenu", "Shows its menu", invoker (T::showMenu) });
    // A read-only value gets no step actions, though it can still be read through the value
    // interface.
    if (rangedValue (component) != nullptr && ! rangedValue (component)->isReadOnly())
    {
        auto stepper = [safe] (double direction)
        {
            return [safe, direction]
            {
                auto* c = safe.getComponent();
                // The value is fetched and checked again, as it may have gone or become read-only
                // since the list was made.
                auto* value = c != nullptr ? rangedValue (*c) : nullptr;
                if (value == nullptr || value->isReadOnly())
                    return false;
                const auto range = value->getRange();
                // A range without an interval is stepped by a hundredth of its width: from 0 to 10
                // that is 0.1. A range with an interval moves by that interval.
                const auto step = range.getInterval() > 0.0 ? range.getInterval()
                                                             : (range.getMaximumValue() - range.getMinimumValue()) / 100.0;
                // The result is kept inside the range. In a range from 0 to 10 with a step of 0.1,
                // going up from 9.95 would give 10.05 and is held at 10. The action still reports
                // true when the value is already at its end.
                value->setValue (juce::jlimit (range.getMinimumValue(), range.getMaximumValue(),
                                               value->getCurrentValue() + direction * step));
                return true;
            };
        };
        list.push_back ({ "increment", "A step up", stepper (1.0) });
        list.push_back ({ "decrement", "A step down", stepper (-1.0) });
    }
    return list;
}

// No component means the root, which has the application interface instead of the component one.
// The action and value interfaces are listed only where they have something to offer, and
// handleObject, propertiesOf and introspectionOf use the same tests, so what is listed is what is
// answered.
juce::StringArray AccessibleObjects::interfacesOf (juce::Component* component)
{
    juce::StringArray names { interfaces::accessible };
    if (component == nullptr)
    {
        names.add (interfaces::application);
        return names;
    }
    names.add (interfaces::component);
    if (! actionsOf (*component).empty())
        names.add (interfaces::action);
    if (rangedValue (*component) != nullptr)
        names.add (interfaces::value);
    return names;
}

// The coordinate type is AT-SPI's: 1 is relative to the top-level window, 2 to the accessible
// parent, and any other number is treated as the screen. A control at (120, 80) on screen in a
// window at (100, 50) gives (20, 30) for type 1.
juce::Rectangle<int> AccessibleObjects::extentsOf (juce::Component& component, std::uint32_t coordinates)
{
    const auto onScreen = component.getScreenBounds();
    if (coordinates == 1)
        if (auto* top = component.getTopLevelComponent())
            return onScreen - top->getScreenPosition();
    if (coordinates == 2)
    {
        // The window's parent is the root or a host's socket, neither of which has a position
        // here, so its own bounds are used.
        if (&component == window.getComponent())
            return component.getLocalBounds();
        if (auto* handler = component.getAccessibilityHandler())
            if (auto* parent = handler->getParent())
                return onScreen - parent->getComponent().getScreenPosition();
    }
    return onScreen;
}

//==============================================================================
DBusMessage* AccessibleObjects::newReply (DBusMessage* call)
{
    // D-Bus lets a caller say that it wants no answer. The result is then nullptr, as it is when
    // libdbus has no memory for the message, so each user of this method must test it.
    if (lib.message_get_no_reply (call))
        return nullptr;
    return lib.message_new_method_return (call);
}

// Runs the writer at once, before returning, so the handlers can let it capture their locals by
// reference. It is not run at all when there is no reply to fill. Work that must happen in any
// case, such as performing an action or setting a value, therefore has to be done before this call
// and not inside the writer.
void AccessibleObjects::replyWith (DBusMessage* call, const std::function<void (MessageWriter&)>& write)
{
    if (auto* message = newReply (call))
    {
        MessageWriter out (lib, message);
        write (out);
        reply (message);
    }
}

// Returns false only for messages that are not method calls. A call is dealt with here in full,
// with an error where nothing fits, and gives true.
bool AccessibleObjects::handle (DBusMessage* call)
{
    if (lib.message_get_type (call) != dbus::methodCall)
        return false;
    // libdbus gives nullptr for a header field that is not there. The interface is optional in a
    // method call, so it may well be missing; it becomes an empty string, which handleRoot and
    // handleObject treat as "any interface".
    const char* rawPath = lib.message_get_path (call);
    const char* rawInterface = lib.message_get_interface (call);
    const char* rawMember = lib.message_get_member (call);
    const char* rawSignature = lib.message_get_signature (call);
    const juce::String path (juce::CharPointer_UTF8 (rawPath != nullptr ? rawPath : ""));
    const juce::String interface (rawInterface != nullptr ? rawInterface : "");
    const juce::String member (rawMember != nullptr ? rawMember : "");
    const juce::String signature (rawSignature != nullptr ? rawSignature : "");

    if (isRoot (path))
    {
        // The handlers return false when they do not know the method, and must not have answered
        // by then. Where they have already sent an error, such as for wrong arguments, they return
        // true, so a call does not get two answers.
        if (! handleRoot (call, interface, member, signature))
            bus.replyError (call, errors::unknownMethod, "No method " + member + " of " + interface + " with signature '" + signature + "'");
        return true;
    }
    // Readers ask for a cache of the whole tree first; it has none (they ask for
    // each object as they meet it).
    if (path == paths::cache)
    {
        // The array is empty but still carries the full element type, which D-Bus requires and
        // which the reader expects.
        if (is (interface, interfaces::cache) && member == "GetItems" && signature.isEmpty())
            replyWith (call, [] (MessageWriter& out) { out.open (dbus::typeArray, "((so)(so)(so)iiassusau)").close(); });
        else
            bus.replyError (call, errors::unknownMethod, "The cache has only GetItems");
        return true;
    }
    auto* component = componentAt (path);
    if (component == nullptr)
    {
        bus.replyError (call, errors::unknownObject, "No such object: " + path);
        return true;
    }
    if (! handleObject (call, *component, interface, member, signature))
        bus.replyError (call, errors::unknownMethod, "No method " + member + " of " + interface + " with signature '" + signature + "'");
    return true;
}

// Tells from the message alone whether a call may change something. It goes by the member name and
// looks at neither path nor interface, so setting the application's Id counts as well. The null
// test must come before strcmp, which cannot take nullptr.
bool AccessibleObjects::changesWindow (const DBusLibrary& library, DBusMessage* call)
{
    const char* member = library.message_get_member (call);
    if (library.message_get_type (call) != dbus::methodCall || member == nullptr)
        return false;
    return std::strcmp (member, "DoAction") == 0 || std::strcmp (member, "GrabFocus") == 0 || std::strcmp (member, "Set") == 0;
}

// Passes nullptr as the component, which the shared handlers understand as the root.
bool AccessibleObjects::handleRoot (DBusMessage* call, const juce::String& interface, const juce::String& member, const juce::String& signature)
{
    if (is (interface, interfaces::accessible))
        return handleAccessible (call, nullptr, member, signature);
    // Without an interface the method is looked for in each in turn. The || stops at the first
    // handler that returns true, so only one of them answers.
    if (interface.isEmpty())
        return handleAccessible (call, nullptr, member, signature) || handleApplication (call, member, signature);
    if (is (interface, interfaces::application))
        return handleApplication (call, member, signature);
    if (is (interface, interfaces::properties))
        return handleProperties (call, nullptr, member, signature);
    if (is (interface, interfaces::introspectable) && member == "Introspect" && signature.isEmpty())
    {
        replyWith (call, [this] (MessageWriter& out) { out.string (introspectionOf (nullptr)); });
        return true;
    }
    return false;
}

// Routes a call on a component that componentAt has already accepted. False means that no
// interface knows the method, and handle then sends the error.
bool AccessibleObjects::handleObject (DBusMessage* call, juce::Component& component, const juce::String& interface,
                                      const juce::String& member, const juce::String& signature)
{
    if (is (interface, interfaces::accessible))
        return handleAccessible (call, &component, member, signature);
    // A component without actions does not list this interface, so calls to it are turned down as
    // unknown instead of being answered with an empty list.
    if (is (interface, interfaces::action))
        return interfacesOf (&component).contains (interfaces::action) && handleAction (call, component, member, signature);
    if (is (interface, interfaces::component))
        return handleComponent (call, component, member, signature);
    if (is (interface, interfaces::properties))
        return handleProperties (call, &component, member, signature);
    if (is (interface, interfaces::introspectable) && member == "Introspect" && signature.isEmpty())
    {
        replyWith (call, [this, &component] (MessageWriter& out) { out.string (introspectionOf (&component)); });
        return true;
    }
    // A host that embeds the window says where (its socket's path).
    if (is (interface, interfaces::socket) && member == "Embedded" && &component == window.getComponent())
    {
        if (signature != "s")
        {
            bus.replyError (call, errors::invalidArgs, "Embedded takes the socket's path (s)");
            return true;
        }
        MessageReader in (lib, call);
        // The host's bus name is taken from the message itself, and only the path from its
        // argument. Together they form the reference that parentOf gives for the window.
        const char* sender = lib.message_get_sender (call);
        setEmbedder (juce::String::fromUTF8 (sender != nullptr ? sender : ""), in.string());
        replyWith (call, [] (MessageWriter&) {});
        return true;
    }
    // The same search as for the root: accessible first, then action if the component has any,
    // then component. Where a name occurs in more than one of them, the first wins.
    if (interface.isEmpty())
        return handleAccessible (call, &component, member, signature)
               || (interfacesOf (&component).contains (interfaces::action) && handleAction (call, component, member, signature))
               || handleComponent (call, component, member, signature);
    return false;
}

// Serves both the root (component is nullptr) and the components, so each branch must allow for
// nullptr before it uses the component.
bool AccessibleObjects::handleAccessible (DBusMessage* call, juce::Component* component, const juce::String& member,
                                          const juce::String& signature)
{
    // Returns true because the call has been answered, if only with an error; false would make
    // handle send a second one.
    auto wrongArguments = [&] (const char* wanted)
    {
        bus.replyError (call, errors::invalidArgs, member + " takes '" + wanted + "', not '" + signature + "'");
        return true;
    };
    // The root's only child is the window, or it has none while no window is set.
    auto children = [&]
    {
        if (component == nullptr)
            return window != nullptr ? std::vector<juce::Component*> { window.getComponent() } : std::vector<juce::Component*>();
        return childrenOf (*component);
    };

    if (member == "GetChildAtIndex")
    {
        if (signature != "i")
            return wrongArguments ("i");
        // The index comes from the caller and may be negative or too large, so it is checked
        // against the list before use. The list is taken once, so the check and the access see the
        // same children.
        const int index = MessageReader (lib, call).int32();
        const auto list = children();
        if (index < 0 || index >= (int) list.size())
        {
            bus.replyError (call, errors::invalidArgs, "No child at index " + juce::String (index));
            return true;
        }
        replyWith (call, [&] (MessageWriter& out) { out.reference (bus.getUniqueName(), pathFor (*list[(size_t) index])); });
        return true;
    }
    // These methods take no arguments, so a single test covers them. A method added below without
    // arguments needs its name here too, or it will accept any.
    if (! signature.isEmpty()
        && (member == "GetChildren" || member == "GetIndexInParent" || member == "GetRelationSet" || member == "GetRole"
            || member == "GetRoleName" || member == "GetLocalizedRoleName" || member == "GetState" || member == "GetAttributes"
            || member == "GetApplication" || member == "GetInterfaces"))
        return wrongArguments ("");

    if (member == "GetChildren")
    {
        const auto list = children();
        replyWith (call, [&] (MessageWriter& out)
        {
            out.open (dbus::typeArray, "(so)");
            for (auto* child : list)
                out.reference (bus.getUniqueName(), pathFor (*child));
            out.close();
        });
        return true;
    }
    if (member == "GetIndexInParent")
    {
        const int index = indexInParent (component);
        replyWith (call, [index] (MessageWriter& out) { out.int32 (index); });
        return true;
    }
    if (member == "GetRelationSet")
    {
        // The model buttons are one group of radio buttons.
        std::vector<juce::Component*> group;
        // The group is made of the radio buttons among the parent's children, and so includes the
        // asking button itself. For any other role it stays empty and the reply is an empty array.
        if (component != nullptr && roleOf (*component) == roles::radioButton)
            if (auto* handler = component->getAccessibilityHandler())
                if (auto* parent = handler->getParent())
                    for (auto* sibling : childrenOf (parent->getComponent()))
                        if (roleOf (*sibling) == roles::radioButton)
                            group.push_back (sibling);
        replyWith (call, [&] (MessageWriter& out)
        {
            constexpr std::uint32_t memberOf = 5;
            out.open (dbus::typeArray, "(ua(so))");
            if (! group.empty())
            {
                // One relation is a struct of its type and an array of the objects it leads to.
                // The two closes below end first the array and then the struct.
                out.open (dbus::typeStruct).uint32 (memberOf).open (dbus::typeArray, "(so)");
                for (auto* sibling : group)
                    out.reference (bus.getUniqueName(), pathFor (*sibling));
                out.close().close();
            }
            out.close();
        });
        return true;
    }
    if (member == "GetRole" || member == "GetRoleName" || member == "GetLocalizedRoleName")
    {
        const auto role = component != nullptr ? roleOf (*component) : (std::uint32_t) roles::application;
        replyWith (call, [&] (MessageWriter& out)
        {
            if (member == "GetRole")
                out.uint32 (role);
            else
                out.string (roleName (role));
        });
        return true;
    }
    if (member == "GetState")
    {
        // The root reports no states: both words are zero.
        const auto bits = component != nullptr ? stateOf (*component) : std::array<std::uint32_t, 2> {};
        replyWith (call, [&] (MessageWriter& out)
        {
            out.open (dbus::typeArray, "u").uint32 (bits[0]).uint32 (bits[1]).close();
        });
        return true;
    }
    if (member == "GetAttributes")
    {
        // The attributes are plain text pairs. "valuetext" is added only for a value with a range,
        // where the bare number from the value interface lacks the unit.
        juce::StringPairArray attributes;
        attributes.set ("toolkit", "JUCE");
        // A reader says the value as the host shows it, with its unit.
        if (component != nullptr)
            if (auto* value = rangedValue (*component))
                attributes.set ("valuetext", value->getCurrentValueAsString());
        replyWith (call, [&] (MessageWriter& out)
        {
            out.open (dbus::typeArray, "{ss}");
            for (const auto& key : attributes.getAllKeys())
                out.open (dbus::typeDictEntry).string (key).string (attributes[key]).close();
            out.close();
        });
        return true;
    }
    if (member == "GetApplication")
    {
        // All objects belong to the one application, so the answer is the root whichever object
        // was asked.
        replyWith (call, [this] (MessageWriter& out) { out.reference (bus.getUniqueName(), paths::root); });
        return true;
    }
    if (member == "GetInterfaces")
    {
        const auto names = interfacesOf (component);
        replyWith (call, [&] (MessageWriter& out)
        {
            out.open (dbus::typeArray, "s");
            for (const auto& name : names)
                out.string (name);
            out.close();
        });
        return true;
    }
    return false;
}

// The caller must have made sure that the component has actions. The list is built once per call,
// and the index is checked against that same list.
bool AccessibleObjects::handleAction (DBusMessage* call, juce::Component& component, const juce::String& member,
                                      const juce::String& signature)
{
    const auto actions = actionsOf (component);
    if (member == "GetActions")
    {
        if (! signature.isEmpty())
        {
            bus.replyError (call, errors::invalidArgs, "GetActions takes no arguments");
            return true;
        }
        replyWith (call, [&] (MessageWriter& out)
        {
            out.open (dbus::typeArray, "(sss)");
            for (const auto& action : actions)
                out.open (dbus::typeStruct).string (action.name).string (action.description).string ("").close();
            out.close();
        });
        return true;
    }
    // Names that are not known are turned away before the arguments are checked, so the caller
    // hears of an unknown method and not of wrong arguments.
    if (member != "GetName" && member != "GetLocalizedName" && member != "GetDescription" && member != "GetKeyBinding"
        && member != "DoAction")
        return false;
    if (signature != "i")
    {
        bus.replyError (call, errors::invalidArgs, member + " takes an action's index (i)");
        return true;
    }
    const int index = MessageReader (lib, call).int32();
    if (index < 0 || index >= (int) actions.size())
    {
        bus.replyError (call, errors::invalidArgs, "No action at index " + juce::String (index));
        return true;
    }
    const auto& action = actions[(size_t) index];
    if (member == "DoAction")
    {
        // The action runs before the reply is made, so it also runs for a caller that wants no
        // answer. It may close or delete the component, so nothing after this line may use the
        // component.
        const bool done = action.perform();
        replyWith (call, [done] (MessageWriter& out) { out.boolean (done); });
        return true;
    }
    replyWith (call, [&] (MessageWriter& out)
    {
        // There are no key bindings, so that answer is empty. GetName and GetLocalizedName both
        // give the action's plain name.
        out.string (member == "GetDescription" ? action.description : member == "GetKeyBinding" ? juce::String() : action.name);
    });
    return true;
}

bool AccessibleObjects::handleComponent (DBusMessage* call, juce::Component& component, const juce::String& member,
                                         const juce::String& signature)
{
    auto wrongArguments = [&] (const char* wanted)
    {
        bus.replyError (call, errors::invalidArgs, member + " takes '" + wanted + "', not '" + signature + "'");
        return true;
    };
    if (member == "GetExtents" || member == "GetPosition")
    {
        if (signature != "u")
            return wrongArguments ("u");
        // The caller chooses what the position is relative to; extentsOf explains the numbers.
        const auto area = extentsOf (component, MessageReader (lib, call).uint32());
        replyWith (call, [&] (MessageWriter& out)
        {
            if (member == "GetExtents")
                out.open (dbus::typeStruct).int32 (area.getX()).int32 (area.getY()).int32 (area.getWidth()).int32 (area.getHeight()).close();
            else
                out.int32 (area.getX()).int32 (area.getY());
        });
        return true;
    }
    if (member == "Contains" || member == "GetAccessibleAtPoint")
    {
        if (signature != "iiu")
            return wrongArguments ("iiu");
        MessageReader in (lib, call);
        // Arguments are read in the order sent, with next() between them. The signature was
        // checked above, so each read finds the type it asks for.
        const int x = in.int32();
        in.next();
        const int y = in.int32();
        in.next();
        const auto coordinates = in.uint32();
        // The point and this area use the same coordinate type, so they can be compared directly.
        const auto area = extentsOf (component, coordinates);
        const bool inside = area.contains (x, y);
        if (member == "Contains")
        {
            replyWith (call, [inside] (MessageWriter& out) { out.boolean (inside); });
            return true;
        }
        juce::Component* found = nullptr;
        if (inside)
        {
            // Turns the caller's point into a screen point, as the children are compared by their
            // screen bounds. For a component at (120, 80) on screen whose area starts at (20, 30),
            // the point (25, 40) becomes (125, 90).
            const auto onScreen = component.getScreenPosition() + juce::Point<int> (x, y) - area.getPosition();
            // Looks only at direct children, so a reader goes deeper by asking the one it was
            // given. The loop does not stop at the first hit: where children overlap, the last in
            // the list wins.
            for (auto* child : childrenOf (component))
                if (child->getScreenBounds().contains (onScreen))
                    found = child;
        }
        replyWith (call, [&] (MessageWriter& out)
        {
            if (found != nullptr)
                out.reference (bus.getUniqueName(), pathFor (*found));
            else
                out.reference ("", paths::null);
        });
        return true;
    }
    if (! signature.isEmpty() && (member == "GetSize" || member == "GetLayer" || member == "GetMDIZOrder" || member == "GrabFocus"
                                  || member == "GetAlpha"))
        return wrongArguments ("");
    if (member == "GetSize")
    {
        const auto area = component.getScreenBounds();
        replyWith (call, [&] (MessageWriter& out) { out.int32 (area.getWidth()).int32 (area.getHeight()); });
        return true;
    }
    if (member == "GetLayer")
    {
        // AT-SPI's layer numbers: the served window is in the window layer and everything inside
        // it in the widget layer.
        constexpr std::uint32_t widgetLayer = 3, windowLayer = 7;
        const auto layer = &component == window.getComponent() ? windowLayer : widgetLayer;
        replyWith (call, [layer] (MessageWriter& out) { out.uint32 (layer); });
        return true;
    }
    if (member == "GetMDIZOrder")
    {
        // AT-SPI uses -1 for an object that has no place in a stack of document windows.
        replyWith (call, [] (MessageWriter& out) { out.int16 (-1); });
        return true;
    }
    if (member == "GetAlpha")
    {
        replyWith (call, [] (MessageWriter& out) { out.real (1.0); });
        return true;
    }
    if (member == "GrabFocus")
    {
        // Taking the focus runs the callbacks of other components, which may delete this one, so
        // it is reached only through this pointer afterwards.
        juce::Component::SafePointer<juce::Component> safe (&component);
        if (component.getWantsKeyboardFocus() && component.isShowing())
            component.grabKeyboardFocus();
        // Reports what really happened: false if the component does not want the focus, is not
        // showing, was deleted or did not get it. The argument false means that focus on a child
        // does not count.
        const bool focused = safe != nullptr && safe->hasKeyboardFocus (false);
        replyWith (call, [focused] (MessageWriter& out) { out.boolean (focused); });
        return true;
    }
    if (member == "SetExtents" || member == "SetPosition" || member == "SetSize" || member == "ScrollTo" || member == "ScrollToPoint")
    {
        // The window's layout is its own.
        replyWith (call, [] (MessageWriter& out) { out.boolean (false); });
        return true;
    }
    return false;
}

bool AccessibleObjects::handleApplication (DBusMessage* call, const juce::String& member, const juce::String& signature)
{
    // The category must be sent but is not looked at: the answer is the locale for messages
    // whatever was asked.
    if (member == "GetLocale")
    {
        if (signature != "u")
        {
            bus.replyError (call, errors::invalidArgs, "GetLocale takes a locale category (u)");
            return true;
        }
        replyWith (call, [] (MessageWriter& out) { out.string (locale()); });
        return true;
    }
    if (member == "GetApplicationBusAddress")
    {
        if (! signature.isEmpty())
        {
            bus.replyError (call, errors::invalidArgs, "GetApplicationBusAddress takes no arguments");
            return true;
        }
        // No bus of its own: readers use the accessibility bus.
        replyWith (call, [] (MessageWriter& out) { out.string (""); });
        return true;
    }
    return false;
}

// The one list of which properties exist where. Get, GetAll and Set all check against it, so a
// property added to writeProperty stays out of reach until it is named here too.
juce::StringArray AccessibleObjects::propertiesOf (juce::Component* component, const juce::String& interface)
{
    if (is (interface, interfaces::accessible))
        return { "Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText" };
    // The root has only the accessible and application properties. After this line the component
    // is known not to be null.
    if (component == nullptr)
        return is (interface, interfaces::application) ? juce::StringArray { "ToolkitName", "Version", "AtspiVersion", "Id" }
                                                      : juce::StringArray();
    if (is (interface, interfaces::action) && interfacesOf (component).contains (interfaces::action))
        return { "NActions" };
    if (is (interface, interfaces::value) && rangedValue (*component) != nullptr)
        return { "MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text" };
    return {};
}

// Writes one property as a variant and returns true, or writes nothing and returns false if the
// component does not have it. Get relies on this to throw away the unused reply and send an error
// instead.
bool AccessibleObjects::writeProperty (MessageWriter& out, juce::Component* component, const juce::String& interface,
                                       const juce::String& name)
{
    if (! propertiesOf (component, interface).contains (name))
        return false;
    if (is (interface, interfaces::accessible))
    {
        if (name == "Parent")
        {
            const auto parent = parentOf (component);
            out.open (dbus::typeVariant, "(so)").reference (parent.first, parent.second).close();
            return true;
        }
        if (name == "ChildCount")
        {
            // Counted from the same lists that GetChildren uses: the root has one child with a
            // window and none without.
            const int count = component != nullptr ? (int) childrenOf (*component).size() : (window != nullptr ? 1 : 0);
            out.open (dbus::typeVariant, "i").int32 (count).close();
            return true;
        }
        // The remaining accessible properties are all text and share the write below. One that has
        // nothing to say, such as the root's description, is sent as an empty string and not as an
        // error.
        juce::String text;
        if (name == "Name")
            text = component != nullptr ? nameOf (*component) : juce::String ("Lumeto");
        else if (name == "Description")
            text = component != nullptr ? descriptionOf (*component) : juce::String();
        else if (name == "Locale")
            text = locale();
        else if (name == "AccessibleId")
            text = component != nullptr ? component->getComponentID() : juce::String();
        else if (name == "HelpText")
            if (component != nullptr)
                if (auto* handler = component->getAccessibilityHandler())
                    text = handler->getHelp();
        out.open (dbus::typeVariant, "s").string (text).close();
        return true;
    }
    if (is (interface, interfaces::application))
    {
        // The number the registry set through handleProperties, given back as it was stored.
        if (name == "Id")
            out.open (dbus::typeVariant, "i").int32 (applicationId).close();
        else
            out.open (dbus::typeVariant, "s")
               .string (name == "ToolkitName" ? juce::String ("JUCE")
                        : name == "Version" ? juce::SystemStats::getJUCEVersion().fromLastOccurrenceOf (" v", false, false)
                                            : juce::String ("2.1"))
               .close();
        return true;
    }
    if (is (interface, interfaces::action))
    {
        out.open (dbus::typeVariant, "i").int32 ((int) actionsOf (*component).size()).close();
        return true;
    }
    if (is (interface, interfaces::value))
    {
        // Cannot be null here: propertiesOf lists the value properties only after rangedValue has
        // found one, and that was checked at the top.
        auto* value = rangedValue (*component);
        if (name == "Text")
        {
            out.open (dbus::typeVariant, "s").string (value->getCurrentValueAsString()).close();
            return true;
        }
        const auto range = value->getRange();
        // MinimumIncrement is the range's own interval, so it is 0 for a range without one,
        // although the step actions then move by a hundredth. The last case is CurrentValue, the
        // only name left.
        const double number = name == "MinimumValue" ? range.getMinimumValue()
                            : name == "MaximumValue" ? range.getMaximumValue()
                            : name == "MinimumIncrement" ? range.getInterval()
                                                         : value->getCurrentValue();
        out.open (dbus::typeVariant, "d").real (number).close();
        return true;
    }
    return false;
}

// Get, GetAll and Set for the root (component is nullptr) and for components. Each first checks
// its signature, because the reader below must only be asked for types that are really there.
bool AccessibleObjects::handleProperties (DBusMessage* call, juce::Component* component, const juce::String& member,
                                          const juce::String& signature)
{
    MessageReader in (lib, call);
    if (member == "Get")
    {
        if (signature != "ss")
        {
            bus.replyError (call, errors::invalidArgs, "Get takes an interface and a property (ss)");
            return true;
        }
        const auto interface = in.string();
        in.next();
        auto name = in.string();
        // Accepts this spelling as well as the listed one. Only Get does so.
        if (name == "nActions")
            name = "NActions";
        // Does not use replyWith, because whether to send a reply or an error is known only after
        // writeProperty has tried.
        if (auto* message = newReply (call))
        {
            MessageWriter out (lib, message);
            if (writeProperty (out, component, interface, name))
                reply (message);
            else
            {
                // The reply was created but will not be sent, so it has to be released here before
                // the error goes out in its place.
                lib.message_unref (message);
                bus.replyError (call, errors::unknownProperty, "No property " + name + " of " + interface);
            }
        }
        return true;
    }
    if (member == "GetAll")
    {
        if (signature != "s")
        {
            bus.replyError (call, errors::invalidArgs, "GetAll takes an interface (s)");
            return true;
        }
        const auto interface = in.string();
        // An interface that the object does not have gives an empty list, and so an empty
        // dictionary and not an error.
        const auto names = propertiesOf (component, interface);
        replyWith (call, [&] (MessageWriter& out)
        {
            out.open (dbus::typeArray, "{sv}");
            for (const auto& name : names)
            {
                // One entry is the name followed by its variant. The names come straight from
                // propertiesOf, so writeProperty accepts each one and no entry is left without a
                // value.
                out.open (dbus::typeDictEntry).string (name);
                writeProperty (out, component, interface, name);
                out.close();
            }
            out.close();
        });
        return true;
    }
    if (member == "Set")
    {
        if (signature != "ssv")
        {
            bus.replyError (call, errors::invalidArgs, "Set takes an interface, a property and a value (ssv)");
            return true;
        }
        const auto interface = in.string();
        in.next();
        const auto name = in.string();
        in.next();
        // The new value arrives inside a variant, so its type is not covered by the signature
        // check above and is tested in each branch below before it is read.
        const auto valueSignature = in.signature();
        auto variant = in.recurse();
        // Tells a property that does not exist from one that exists but cannot be written; the
        // latter falls through to the error at the end.
        if (! propertiesOf (component, interface).contains (name))
        {
            bus.replyError (call, errors::unknownProperty, "No property " + name + " of " + interface);
            return true;
        }
        // The registry numbers the application when it registers.
        if (component == nullptr && is (interface, interfaces::application) && name == "Id")
        {
            if (valueSignature != "i")
            {
                bus.replyError (call, errors::invalidArgs, "Id is a number (i)");
                return true;
            }
            applicationId = variant.int32();
            replyWith (call, [] (MessageWriter&) {});
            return true;
        }
        if (component != nullptr && is (interface, interfaces::value) && name == "CurrentValue")
        {
            // Not null, for the same reason as in writeProperty: the check against propertiesOf
            // has just passed.
            auto* value = rangedValue (*component);
            if (value->isReadOnly())
            {
                bus.replyError (call, errors::propertyReadOnly, "The value cannot be set");
                return true;
            }
            double number = 0.0;
            // Whole numbers are taken as well as doubles. Any other type is refused before the
            // value is touched.
            if (valueSignature == "d")
                number = variant.real();
            else if (valueSignature == "i")
                number = variant.int32();
            else
            {
                bus.replyError (call, errors::invalidArgs, "CurrentValue is a number (d)");
                return true;
            }
            // Has to come before the limiting below: comparisons with NaN are false, so jlimit
            // would let it through to the control.
            if (! std::isfinite (number))
            {
                bus.replyError (call, errors::invalidArgs, "CurrentValue must be a finite number");
                return true;
            }
            const auto range = value->getRange();
            // A number outside the range is moved to the nearest end and not refused: 25 in a
            // range from 0 to 10 sets 10. The caller gets the same empty reply either way and must
            // read the value back to see the difference.
            value->setValue (juce::jlimit (range.getMinimumValue(), range.getMaximumValue(), number));
            replyWith (call, [] (MessageWriter&) {});
            return true;
        }
        bus.replyError (call, errors::propertyReadOnly, "Property " + name + " of " + interface + " is read-only");
        return true;
    }
    return false;
}

// Puts together the XML from the fixed blocks above, choosing them by interfacesOf, so a browser
// sees the action and value interfaces only where calls to them are answered.
juce::String AccessibleObjects::introspectionOf (juce::Component* component)
{
    juce::String xml (introspectionHeader);
    xml << introspectionCommon;
    if (component == nullptr)
        xml << introspectionApplication;
    else
    {
        xml << introspectionComponent;
        const auto names = interfacesOf (component);
        if (names.contains (interfaces::action))
            xml << introspectionAction;
        if (names.contains (interfaces::value))
            xml << introspectionValue;
    }
    return xml + "</node>\n";
}

// Sends an event signal from the object at the given path. Without a writer the event's value is
// the number 0; a writer that is given must add exactly one variant itself, or the arguments after
// it no longer fit.
void AccessibleObjects::emit (const juce::String& path, const char* interface, const char* name, const char* detail,
                              int detail1, int detail2, const std::function<void (MessageWriter&)>& writeData)
{
    auto* signal = lib.message_new_signal (path.toRawUTF8(), interface, name);
    // libdbus gives nullptr when it runs out of memory; the event is then dropped without notice.
    if (signal == nullptr)
        return;
    MessageWriter out (lib, signal);
    // AT-SPI events have a fixed layout: a text, two numbers, a variant and a dictionary. The
    // order of the writes here and below must stay as it is, since they make up the signature that
    // readers expect.
    out.string (detail).int32 (detail1).int32 (detail2);
    if (writeData)
        writeData (out);
    else
        out.open (dbus::typeVariant, "i").int32 (0).close();
    // The closing dictionary is sent empty, but it has to be there for the layout to be complete.
    out.open (dbus::typeArray, "{sv}").close();
    bus.send (signal);
}

} // namespace lumeto::atspi

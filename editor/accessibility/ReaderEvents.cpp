/*
 * Reports a window's accessible objects and keys to the AT-SPI registry over D-Bus. A timer, a
 * request for a refresh soon and each focus change lead to a refresh, which walks the object tree,
 * compares it with the record of what was sent before and emits the differences. Focus and window
 * activation are sent by the focus callback, not by that comparison. Keys take another path: a
 * press is read from the X connection where possible, otherwise built from the framework's key,
 * sent to the registry and waited for, and its answer decides whether the controls still get the
 * key.
 */
#include "editor/accessibility/ReaderEvents.h"

#include "editor/accessibility/WindowEventWake.h"

#include <cmath>

namespace lumeto::atspi
{
namespace
{
    constexpr const char* registryName = "org.a11y.atspi.Registry";
    constexpr const char* deviceEventControllerPath = "/org/a11y/atspi/registry/deviceeventcontroller";
    constexpr const char* deviceEventControllerInterface = "org.a11y.atspi.DeviceEventController";
    // How long a key waits for the reader: it holds the window, so not long.
    constexpr int keyWaitMs = 500;
    // After a press got no answer, presses for this long are sent without waiting, so a silent
    // registry costs one wait of keyWaitMs in that time and not one for each key.
    constexpr juce::uint32 asyncAfterSilenceMs = 5000;
    // The timer calls refresh at this interval, so a change nobody announced with refreshSoon is
    // still found at the next tick.
    constexpr int pollIntervalMs = 100;

    struct NamedKey
    {
        int keysym;
        const char* name;
    };

    // The names a toolkit gives the keys that type no character.
    const char* keysymName (int keysym)
    {
        // The symbols are those keysymFor builds or the X server reports. A symbol missing here
        // gives null, and keyPressed then falls back to the character the key types.
        static const NamedKey names[] = {
            { 0xff08, "BackSpace" }, { 0xff09, "Tab" }, { 0xff0d, "Return" }, { 0xff1b, "Escape" }, { 0xffff, "Delete" },
            { 0xff50, "Home" }, { 0xff51, "Left" }, { 0xff52, "Up" }, { 0xff53, "Right" }, { 0xff54, "Down" },
            { 0xff55, "Page_Up" }, { 0xff56, "Page_Down" }, { 0xff57, "End" }, { 0xff63, "Insert" }, { 0x20, "space" },
            { 0xffbe, "F1" }, { 0xffbf, "F2" }, { 0xffc0, "F3" }, { 0xffc1, "F4" }, { 0xffc2, "F5" }, { 0xffc3, "F6" },
            { 0xffc4, "F7" }, { 0xffc5, "F8" }, { 0xffc6, "F9" }, { 0xffc7, "F10" }, { 0xffc8, "F11" }, { 0xffc9, "F12" },
        };
        for (const auto& n : names)
            if (n.keysym == keysym)
                return n.name;
        return nullptr;
    }

    // The X key symbol of a framework key: its special keys are the symbol's low
    // byte (with a flag for most), the others the character they type.
    int keysymFor (const juce::KeyPress& key)
    {
        const int code = key.getKeyCode();
        constexpr int extended = 0x10000;
        // The low byte is put under the 0xff00 page of X function keys: 0x10051 becomes 0xff51,
        // which the table above names Left.
        if ((code & extended) != 0)
            return 0xff00 | (code & 0xff);
        // Backspace, Tab, Return and Escape carry their ASCII code without the flag, yet their
        // symbols lie on the same page: 13 becomes 0xff0d.
        if (code == 8 || code == 9 || code == 13 || code == 27)
            return 0xff00 | code;
        const auto character = (int) key.getTextCharacter();
        // With no character typed, the key code stands in for it. That code is an upper-case
        // letter even without Shift, so it is lowered here: 0x41 (A) becomes 0x61 (a).
        int symbol = character > 0 ? character : code;
        if (character <= 0 && symbol >= 'A' && symbol <= 'Z' && ! key.getModifiers().isShiftDown())
            symbol += 'a' - 'A';
        // X symbols equal the character up to 0xff. Above that they are the Unicode value with
        // 0x01000000 set, so the euro sign 0x20ac becomes 0x010020ac.
        return symbol < 0x100 ? symbol : 0x01000000 | symbol;
    }

    // The bits are those of an X event's state field: Shift 1, Control 4 and Mod1, taken as Alt,
    // 8. Control with Shift gives 5.
    int xModifiers (const juce::ModifierKeys& modifiers)
    {
        int mask = 0;
        if (modifiers.isShiftDown()) mask |= 1;
        if (modifiers.isCtrlDown()) mask |= 4;
        if (modifiers.isAltDown()) mask |= 8;
        return mask;
    }
}

void ReaderEvents::publishEmbeddingPath (const juce::String& busName, const juce::String& path)
{
    // The property sits on the native window, so nothing is published until the top-level
    // component has one; a call made before that has no lasting effect and must be repeated.
    auto* top = topLevel.getComponent();
    auto* handle = top != nullptr ? top->getWindowHandle() : nullptr;
    if (xConnection == nullptr || handle == nullptr)
        return;
    const auto id = busName + ":" + path;
    xConnection->setProperty ((unsigned long) (juce::pointer_sized_uint) handle, "_XEMBED_AT_SPI_PATH", id.toStdString());
}

ReaderEvents::ReaderEvents (BusConnection& connection, AccessibleObjects& served, juce::Component& w)
    : bus (connection), objects (served), window (&w), topLevel (w.getTopLevelComponent()),
      xConnection (ReaderXConnection::acquire())
{
    // Listeners are attached once, to the components that exist now. The first refresh finds the
    // record empty, so it fills it without sending a change.
    juce::Desktop::getInstance().addFocusChangeListener (this);
    listenToKeys (w);
    // The top-level component may be the window itself, which listenToKeys has already taken. When
    // it is another one, it is added because it hears keys while no component inside has the
    // focus.
    if (auto* top = topLevel.getComponent(); top != nullptr && top != &w)
    {
        top->addKeyListener (this);
        listenedTo.push_back (top);
    }
    active = isWindowActive();
    focusedObject = accessibleFor (juce::Component::getCurrentlyFocusedComponent());
    // What a reader reads now is what it is told about from now on.
    refresh();
    // Selects the window's key events before the first key, so that the X event is already queued
    // when the framework reports the press.
    readWindowKeys();
    startTimer (pollIntervalMs);
}

ReaderEvents::~ReaderEvents()
{
    // The X connection may outlive this object, as other windows share it, so this window's
    // selection and its queued keys are taken back here.
    stopReadingWindowKeys();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    for (auto& component : listenedTo)
        if (auto* c = component.getComponent())
            c->removeKeyListener (this);
}

void ReaderEvents::listenToKeys (juce::Component& component)
{
    component.addKeyListener (this);
    listenedTo.push_back (&component);
    for (auto* child : component.getChildren())
        listenToKeys (*child);
}

bool ReaderEvents::isWindowActive() const
{
    // Measured against the top-level component, not the served window: focus on a sibling of the
    // window under the same top level still counts as active.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* top = topLevel.getComponent();
    return focused != nullptr && top != nullptr && (focused == top || top->isParentOf (focused));
}

juce::Component* ReaderEvents::accessibleFor (juce::Component* focused) const
{
    // Climbs from the focused component to the nearest one a reader can see, so focus in an inner
    // part is reported for its control. The window itself is passed over, and focus there or
    // outside it gives null.
    auto* w = window.getComponent();
    for (auto* c = focused; c != nullptr && w != nullptr && (c == w || w->isParentOf (c)); c = c->getParentComponent())
        if (c != w && c->getAccessibilityHandler() != nullptr && ! c->getAccessibilityHandler()->isIgnored())
            return c;
    return nullptr;
}

void ReaderEvents::sendStateChange (const juce::String& path, int state, bool on)
{
    static const std::map<int, const char*> names = {
        { states::active, "active" }, { states::checked, "checked" }, { states::pressed, "pressed" },
        { states::focused, "focused" }, { states::enabled, "enabled" }, { states::sensitive, "sensitive" },
        { states::showing, "showing" }, { states::visible, "visible" }, { states::selected, "selected" },
        { states::expanded, "expanded" }, { states::collapsed, "collapsed" }, { states::focusable, "focusable" },
        { states::checkable, "checkable" }, { states::readOnly, "read-only" },
    };
    // A state without a name in the table is dropped silently, so a new state to be sent needs an
    // entry there. The first number sent is 1 for gained and 0 for lost.
    auto found = names.find (state);
    if (found != names.end())
        objects.emit (path, interfaces::eventObject, "StateChanged", found->second, on ? 1 : 0, 0);
}

void ReaderEvents::setActive (bool nowActive)
{
    // Equal values return early, so each activation or deactivation is sent once however often the
    // focus callback runs.
    if (nowActive == active || window == nullptr)
        return;
    active = nowActive;
    const auto frame = objects.framePath();
    const auto name = window->getTitle();
    auto writeName = [name] (MessageWriter& out) { out.open (dbus::typeVariant, "s").string (name).close(); };
    objects.emit (frame, interfaces::eventWindow, active ? "Activate" : "Deactivate", "", 0, 0, writeName);
    sendStateChange (frame, states::active, active);
    seen[frame].state = objects.stateOf (*window);
}

void ReaderEvents::announceWindow()
{
    if (window == nullptr || ! isWindowActive())
        return;
    // Cleared first because setActive does nothing when the flag already matches. A reader that
    // has just arrived is thus told of the window although it was active long before, and then of
    // the focus in it.
    active = false;
    setActive (true);
    if (auto* focused = focusedObject.getComponent())
    {
        const auto path = objects.pathFor (*focused);
        sendStateChange (path, states::focused, true);
        objects.emit (path, interfaces::eventFocus, "Focus", "", 0, 0);
    }
    wakeWindowEvents();
}

void ReaderEvents::globalFocusChanged (juce::Component* focused)
{
    if (window == nullptr)
        return;
    // The values first, so a reader reads the new focus as it is.
    refresh();
    auto* now = accessibleFor (focused);
    const bool nowActive = isWindowActive();
    // Activation goes out before the new focus, and deactivation, further down, after the old
    // focus is withdrawn, so focus events fall while the window counts as active.
    if (nowActive && ! active)
        setActive (true);
    // Compares accessible objects, not raw components: a move between two inner parts of one
    // control sends nothing. Moving from one button to another sends focused 0 for the first, then
    // focused 1 and Focus for the second.
    if (now != focusedObject.getComponent())
    {
        if (auto* old = focusedObject.getComponent())
        {
            const auto path = objects.pathFor (*old);
            sendStateChange (path, states::focused, false);
            seen[path].state = objects.stateOf (*old);
        }
        focusedObject = now;
        if (now != nullptr)
        {
            const auto path = objects.pathFor (*now);
            sendStateChange (path, states::focused, true);
            objects.emit (path, interfaces::eventFocus, "Focus", "", 0, 0);
            seen[path].state = objects.stateOf (*now);
        }
    }
    if (! nowActive && active)
        setActive (false);
    wakeWindowEvents();
}

void ReaderEvents::refresh()
{
    if (auto* w = window.getComponent())
    {
        // The new record is built apart from the old one, since compare still looks up the old
        // entries while it walks. The swap comes once the whole tree is done.
        SeenObjects shownNow;
        compare (*w, true, shownNow);
        // What the window no longer shows is forgotten.
        seen.swap (shownNow);
    }
    wakeWindowEvents();
}

void ReaderEvents::wakeWindowEvents()
{
    if (auto* w = window.getComponent(); w != nullptr && xConnection != nullptr)
        wakeQueuedWindowEvents (*w, *xConnection);
}

// One object against what was sent of it, then its children.
void ReaderEvents::compare (juce::Component& component, bool isFrame, SeenObjects& shownNow)
{
    const auto path = objects.pathFor (component);
    Seen now;
    now.state = objects.stateOf (component);
    // The frame is named by its component's title, as setActive does, and other objects by their
    // handler's title. An object with no handler keeps an empty name, and one with no ranged value
    // keeps 0 and an empty text.
    if (auto* handler = component.getAccessibilityHandler())
        now.name = isFrame ? component.getTitle() : handler->getTitle();
    if (auto* value = AccessibleObjects::rangedValue (component))
    {
        now.value = value->getCurrentValue();
        now.valueText = value->getCurrentValueAsString();
    }
    const auto children = objects.childrenOf (component);
    for (auto* child : children)
        now.childPaths.push_back (objects.pathFor (*child));

    auto found = seen.find (path);
    // An object met for the first time sends nothing of its own; its parent reports it as an added
    // child.
    if (found != seen.end())
    {
        const auto& before = found->second;
        if (now.name != before.name)
            objects.emit (path, interfaces::eventObject, "PropertyChange", "accessible-name", 0, 0,
                          [&] (MessageWriter& out) { out.open (dbus::typeVariant, "s").string (now.name).close(); });
        // Any difference counts, however small. The text is compared too, because it can change
        // while the number stays the same; the event carries the number in both cases.
        if (std::abs (now.value - before.value) > 0.0 || now.valueText != before.valueText)
            objects.emit (path, interfaces::eventObject, "PropertyChange", "accessible-value", 0, 0,
                          [&] (MessageWriter& out) { out.open (dbus::typeVariant, "d").real (now.value).close(); });
        for (int state : { (int) states::checked, (int) states::pressed, (int) states::enabled, (int) states::showing,
                           (int) states::focused })
        {
            // The state set is two words of 32 bits: state 40 would be bit 8 of word 1.
            const auto bit = 1u << (state % 32);
            const bool was = (before.state[(size_t) (state / 32)] & bit) != 0, is = (now.state[(size_t) (state / 32)] & bit) != 0;
            // A change of focused is left out because globalFocusChanged sends it, in order with
            // the window's activation; sending it here as well would report it twice.
            if (was != is && ! (state == states::focused))
                sendStateChange (path, state, is);
        }
        // Removals carry the index in the old list and additions the index in the new one. From a,
        // b, c to a, c, d the events are remove 1 with b, then add 2 with d. A mere change of
        // order sends nothing.
        if (now.childPaths != before.childPaths)
        {
            // By path: a child that has gone may be no component any more.
            for (size_t k = 0; k < before.childPaths.size(); ++k)
                if (std::find (now.childPaths.begin(), now.childPaths.end(), before.childPaths[k]) == now.childPaths.end())
                    objects.emit (path, interfaces::eventObject, "ChildrenChanged", "remove", (int) k, 0, [&] (MessageWriter& out)
                    {
                        out.open (dbus::typeVariant, "(so)").reference (bus.getUniqueName(), before.childPaths[k]).close();
                    });
            for (size_t k = 0; k < now.childPaths.size(); ++k)
                if (std::find (before.childPaths.begin(), before.childPaths.end(), now.childPaths[k]) == before.childPaths.end())
                    objects.emit (path, interfaces::eventObject, "ChildrenChanged", "add", (int) k, 0, [&] (MessageWriter& out)
                    {
                        out.open (dbus::typeVariant, "(so)").reference (bus.getUniqueName(), now.childPaths[k]).close();
                    });
        }
    }
    // The entry is moved away here, so nothing below may read it; the recursion uses the separate
    // list of children.
    shownNow[path] = std::move (now);
    for (auto* child : children)
        compare (*child, false, shownNow);
}

//==============================================================================
bool ReaderEvents::isFirstToHear (juce::Component* originator) const
{
    // The framework offers a key to the focused component's listeners, then its
    // parents'; the registry hears it once, from the first.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* top = topLevel.getComponent();
    // With the focus nowhere in this window, the top-level component alone is the one that answers
    // for the key.
    if (focused == nullptr || top == nullptr || (focused != top && ! top->isParentOf (focused)))
        return originator == top;
    // The nearest component listened to, from the focused one up (a text box
    // made for an edit is not listened to itself).
    for (auto* c = focused; c != nullptr; c = c->getParentComponent())
        if (std::find (listenedTo.begin(), listenedTo.end(), c) != listenedTo.end())
            return originator == c;
    return false;
}

bool ReaderEvents::forward (const ForwardedKey& key, bool press, int modifiers)
{
    // Builds the registry's key event and sends it. True means a reader took the press; a release,
    // a failure, a timeout and an unexpected reply all give false, which leaves the key to the
    // controls.
    auto& lib = bus.library();
    auto* message = lib.message_new_method_call (registryName, deviceEventControllerPath, deviceEventControllerInterface,
                                                 "NotifyListenersSync");
    if (message == nullptr)
        return false;
    MessageWriter out (lib, message);
    const auto text = key.text;
    const bool isText = text.isNotEmpty() && text[0] > 0x20 && text[0] != 0x7f;
    out.open (dbus::typeStruct)
       .uint32 (press ? 0u : 1u)
       .int32 (key.keysym)
       .int16 (key.hardwareCode)
       .int16 (modifiers)
       .int32 ((int) ((key.time != 0 ? key.time : juce::Time::getMillisecondCounter()) & 0x7fffffff))
       .string (text)
       .boolean (isText)
       .close();

    // A registry that did not answer is not waited for again for a while.
    if (! press || juce::Time::getMillisecondCounter() < waitAgainAfter)
    {
        // A release needs no answer, and a press in the quiet time after a timeout must not hold
        // the window, so both are sent with an empty reply handler.
        bus.call (message, keyWaitMs, [] (DBusMessage*) {});
        return false;
    }
    // Incoming calls can be answered during this wait, so components and the key queue may differ
    // afterwards. Callers therefore hold safe pointers across forward and restart their walk of
    // the queue.
    auto* reply = bus.callAndWait (message, keyWaitMs);
    // The reader's calls answered meanwhile may have asked the X server things.
    wakeWindowEvents();
    if (reply == nullptr)
    {
        // Counted from the end of the wait: a timeout noticed at 20000 ms lets presses go unwaited
        // until 25000 ms, and the next one after that waits again.
        waitAgainAfter = juce::Time::getMillisecondCounter() + asyncAfterSilenceMs;
        return false;
    }
    // The reply's signature is checked before it is read, so a reply of another form counts as not
    // taken.
    const bool consumed = isReturn (lib, reply, "b") && MessageReader (lib, reply).boolean();
    lib.message_unref (reply);
    return consumed;
}

// The X server's own key events of the window, read on a connection of ours:
// the framework's key names no keypad key, nor the code a reader binds its
// commands to.
bool ReaderEvents::readWindowKeys()
{
    // False sends the callers to the framework's own key names. True says that the window is being
    // read, not that a key has arrived.
    if (xConnection == nullptr || window == nullptr)
        return false;
    const auto handle = (unsigned long) (juce::pointer_sized_uint) window->getWindowHandle();
    // The native window can be replaced or vanish during this object's life, so its handle is
    // compared on each call and the old window is let go before the new one is selected.
    if (handle != listenedWindow)
    {
        stopReadingWindowKeys();
        if (handle == 0)
            return false;
        xConnection->listenTo (handle, true);
        listenedWindow = handle;
    }
    xConnection->readKeys();
    return true;
}

void ReaderEvents::stopReadingWindowKeys()
{
    if (listenedWindow == 0 || xConnection == nullptr)
        return;
    xConnection->listenTo (listenedWindow, false);
    // With zero here, the next readWindowKeys sees a different handle and selects the window
    // afresh.
    listenedWindow = 0;
}

std::optional<bool> ReaderEvents::forwardWindowKeys (bool throughNextPress)
{
    // Needs a live X connection, so it is called only after readWindowKeys returned true. The
    // queue is shared with other windows, whose events are skipped and stay for their own readers.
    auto& keys = xConnection->keys;
    for (auto k = keys.begin(); k != keys.end();)
    {
        if (k->window != listenedWindow)
        {
            ++k;
            continue;
        }
        // On a key release the walk stops at the first press and leaves it queued, because its
        // answer is needed by the callback for a key going down.
        if (k->press && ! throughNextPress)
            return std::nullopt;
        // Copied and removed before it is forwarded: the wait in forward may change the queue, and
        // the same event must not be handed on twice.
        const auto event = *k;
        keys.erase (k);

        ForwardedKey key;
        key.keysym = event.keysym;
        key.hardwareCode = (int) event.keycode;
        key.time = (juce::uint32) event.time;
        key.text = juce::String::fromUTF8 (event.text.c_str());
        const int modifiers = (int) (event.state & 0xffff);
        // A release is handed on only after its press (a key held as the
        // window got the focus, or a release the server reports before its press).
        auto down = std::find (xKeysDown.begin(), xKeysDown.end(), event.keycode);
        if (! event.press)
        {
            if (down != xKeysDown.end())
            {
                xKeysDown.erase (down);
                forward (key, false, modifiers);
            }
            // The queue may have changed meanwhile: from its start again.
            k = keys.begin();
            continue;
        }
        // A repeated press of a held key is forwarded again but recorded once, so a single release
        // clears it.
        if (down == xKeysDown.end())
            xKeysDown.push_back (event.keycode);
        const juce::Component::SafePointer<juce::Component> stillThere (window.getComponent());
        const bool consumed = forward (key, true, modifiers);
        // The window may have gone during the wait. The key is then reported as taken, without
        // touching any member.
        if (stillThere == nullptr)
            return true;
        return consumed;
    }
    return std::nullopt;
}

bool ReaderEvents::keyPressed (const juce::KeyPress& key, juce::Component* originator)
{
    if (! isFirstToHear (originator))
        return false;
    // The press the window was told of just before, as a key went down.
    if (pressForwarded)
    {
        // The stored answer serves one press; the next one must be asked about anew.
        pressForwarded = false;
        return pressConsumed;
    }
    const juce::Component::SafePointer<juce::Component> stillThere (originator);
    // If the X event was not yet queued when the key state changed, it is looked for once more
    // here. A press found now is answered directly and is not sent a second time under the
    // framework's name.
    if (readWindowKeys())
        if (const auto consumed = forwardWindowKeys (true))
            return stillThere == nullptr || *consumed;

    // No X event for it: the key as the framework names it.
    ForwardedKey forwarded;
    forwarded.juceCode = key.getKeyCode();
    forwarded.keysym = keysymFor (key);
    forwarded.hardwareCode = xConnection != nullptr ? xConnection->keycodeFor (forwarded.keysym) : 0;
    const auto character = key.getTextCharacter();
    // The name is used where the character is absent, a control character or a space: Return types
    // 13 and is sent as "Return", while e has no entry in the table and is sent as "e".
    if (const char* name = keysymName (forwarded.keysym); name != nullptr && (character <= 0x20 || character == 0x7f))
        forwarded.text = name;
    else if (character > 0)
        forwarded.text = juce::String::charToString (character);
    const bool consumed = forward (forwarded, true, xModifiers (key.getModifiers()));
    if (stillThere == nullptr)
        return true;
    // The key's earlier entry is replaced, so a key that repeats while held stays in the list once
    // and gets one release.
    keysDown.erase (std::remove_if (keysDown.begin(), keysDown.end(),
                                    [&] (const ForwardedKey& k) { return k.juceCode == forwarded.juceCode; }),
                    keysDown.end());
    keysDown.push_back (forwarded);
    return consumed;
}

bool ReaderEvents::keyStateChanged (bool isKeyDown, juce::Component* originator)
{
    // This callback returns false on every path: the reader's answer reaches the framework through
    // keyPressed.
    if (! isFirstToHear (originator))
        return false;
    // Drops an answer no keyPressed has collected, as after a modifier, which would otherwise be
    // given to the next key.
    pressForwarded = false;
    if (readWindowKeys())
    {
        // A key that went down is handed on now, a modifier too (the window is
        // told of no press of it); the press that follows is answered from it.
        if (isKeyDown)
        {
            const juce::Component::SafePointer<juce::Component> stillThere (originator);
            if (const auto consumed = forwardWindowKeys (true))
            {
                pressForwarded = stillThere != nullptr;
                pressConsumed = *consumed;
            }
        }
        else
        {
            forwardWindowKeys (false);
        }
        // Keys forwarded as the framework named them, before the X server's
        // were read, are let go as before.
        if (keysDown.empty())
            return false;
    }
    if (isKeyDown)
        return false;
    const auto modifiers = xModifiers (juce::ModifierKeys::getCurrentModifiers());
    // The callback does not say which key went up, so each recorded key is checked. Those still
    // down move to the front in order: with A, B, C recorded and B let go, the list becomes A, C
    // and then B, and B is sent as released.
    auto up = std::stable_partition (keysDown.begin(), keysDown.end(),
                                     [] (const ForwardedKey& k) { return juce::KeyPress::isKeyCurrentlyDown (k.juceCode); });
    const std::vector<ForwardedKey> released (up, keysDown.end());
    keysDown.erase (up, keysDown.end());
    for (const auto& key : released)
        forward (key, false, modifiers);
    return false;
}

} // namespace lumeto::atspi

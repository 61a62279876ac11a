/*
 * Keeps a conversation with two D-Bus connections and serves the plug-in's window on the second
 * while a screen reader runs. The first attached window opens the session bus, whose answer about
 * the reader reaches setReaderRunning; that asks the launcher for an address, connectTo opens the
 * accessibility bus, and serveApplication builds the objects and registers. Serving needs both a
 * window and a ready bus, which can come in either order, so attach and serveApplication each call
 * serveWindow when the other half is there. stopServing drops the accessibility side but keeps the
 * session and the window, so a later reader is served again.
 */
#include "editor/accessibility/ScreenReaderLink.h"

#include "editor/accessibility/AccessibleObjects.h"
#include "editor/accessibility/BusConnection.h"
#include "editor/accessibility/DBusLibrary.h"
#include "editor/accessibility/ReaderEvents.h"

#include <cstdlib>

namespace lumeto::atspi
{
namespace
{
    constexpr const char* busDaemon = "org.freedesktop.DBus";
    constexpr const char* busDaemonPath = "/org/freedesktop/DBus";
    constexpr const char* launcherName = "org.a11y.Bus";
    constexpr const char* launcherPath = "/org/a11y/bus";
    constexpr const char* statusInterface = "org.a11y.Status";
    constexpr const char* registryName = "org.a11y.atspi.Registry";
    constexpr int callTimeoutMs = 3000;

    // An unset variable and one set to nothing both come back as an empty string, so callers test
    // only for emptiness.
    juce::String environment (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }
}

class ScreenReaderLink::Impl
{
public:
    ~Impl()
    {
        // The callbacks of both connections capture this, so the connections are closed here while
        // the members those callbacks use still exist.
        stopServing();
        session.reset();
    }

    void attach (juce::Component& newWindow)
    {
        if (window.getComponent() == &newWindow)
        {
            // The same window in another place (a new top-level window).
            if (objects != nullptr && events != nullptr)
            {
                // Only the events are rebuilt. The objects stay, and with them the paths a reader
                // may already hold. The new ReaderEvents is constructed before the assignment
                // destroys the old one.
                events = std::make_unique<ReaderEvents> (*accessibilityBus, *objects, newWindow);
                events->publishEmbeddingPath (accessibilityBus->getUniqueName(), objects->framePath());
            }
            return;
        }
        detachWindow();
        // Set before start(), so that serveApplication finds the window whenever the accessibility
        // bus becomes ready.
        window = &newWindow;
        start();
        // True when an earlier window already brought the bus up. Otherwise serveApplication
        // serves this window once the connection has its name.
        if (objects != nullptr)
            serveWindow();
    }

    void detach (juce::Component& oldWindow)
    {
        // A detach that arrives late is ignored: if window B was attached after A, detaching A
        // leaves B served.
        if (window.getComponent() == &oldWindow)
            detachWindow();
    }

    // The objects exist as soon as the bus is ready, but registered turns true only with the
    // registry's answer to Embed, so there is a time between the two when this is still false.
    bool isServing() const { return objects != nullptr && registered; }
    // statusHeard tells a heard "no" apart from a question that has not been answered yet;
    // readerRunning is false in both cases.
    bool hasHeardNoReaderRuns() const { return statusHeard && ! readerRunning; }
    size_t objectPathCount() const { return objects != nullptr ? objects->pathCount() : 0; }
    juce::String getBusName() const { return objects != nullptr ? accessibilityBus->getUniqueName() : juce::String(); }

private:
    // The first window looks for a reader; afterwards the link follows what the
    // session bus says.
    void start()
    {
        if (started)
            return;
        // Set before anything can fail, so the library and the session bus are looked for once in
        // the link's life, not once for each window.
        started = true;
        lib = DBusLibrary::get();
        if (lib == nullptr)
            return;
        const auto sessionAddress = environment ("DBUS_SESSION_BUS_ADDRESS");
        if (sessionAddress.isEmpty())
        {
            // No session bus to ask: an accessibility bus named outright is used.
            readerRunning = true;
            // With the variable unset the address is empty and connectTo returns at once, leaving
            // the link idle.
            connectTo (environment ("AT_SPI_BUS_ADDRESS"));
            return;
        }
        session = BusConnection::open (*lib, sessionAddress);
        if (session == nullptr)
            return;
        session->onMessage = [this] (DBusMessage* message) { return handleSessionSignal (message); };
        session->onDisconnected = [this] { session.reset(); };
        session->onReady = [this]
        {
            // Both matches are sent before the question, so a change that happens while the answer
            // is on its way still arrives as a signal and leads to a new question.
            addMatch (*session, "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path='/org/a11y/bus'");
            // The arg0 filter limits this to the launcher's own name, so the status is asked again
            // when the launcher appears or leaves, not for every program on the bus.
            addMatch (*session, "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.a11y.Bus'");
            askStatus();
        };
    }

    static void addMatch (BusConnection& bus, const char* rule)
    {
        auto& l = bus.library();
        auto* message = l.message_new_method_call (busDaemon, busDaemonPath, busDaemon, "AddMatch");
        if (message == nullptr)
            return;
        MessageWriter (l, message).string (rule);
        // Nothing waits for the daemon's answer, and the empty handler drops it. A refused rule
        // only means its signals do not arrive.
        bus.call (message, callTimeoutMs, [] (DBusMessage*) {});
    }

    // The launcher says whether assistive technology is on; it is not started
    // for the question (a desktop without it has no reader).
    void askStatus()
    {
        // Also reached from the accessibility bus's disconnection, when the session may be gone or
        // not yet ready.
        if (session == nullptr || ! session->isReady())
            return;
        auto* message = lib->message_new_method_call (launcherName, launcherPath, interfaces::properties, "GetAll");
        if (message == nullptr)
            return;
        lib->message_set_auto_start (message, 0);
        MessageWriter (*lib, message).string (statusInterface);
        session->call (message, callTimeoutMs, [this] (DBusMessage* reply)
        {
            bool enabled = false;
            // An error or a reply of another shape leaves enabled false, so a launcher that cannot
            // answer counts as no reader running.
            if (isReturn (*lib, reply, "a{sv}"))
                enabled = readStatus (MessageReader (*lib, reply).recurse());
            statusHeard = true;
            setReaderRunning (enabled);
        });
    }

    // IsEnabled or ScreenReaderEnabled in a dictionary of the status's properties.
    bool readStatus (MessageReader entries)
    {
        bool any = false;
        while (entries.type() == dbus::typeDictEntry)
        {
            auto entry = entries.recurse();
            const auto name = entry.string();
            entry.next();
            if (entry.signature() == "b" && (name == "IsEnabled" || name == "ScreenReaderEnabled"))
                any = entry.recurse().boolean() || any;
        }
        return any;
    }

    bool handleSessionSignal (DBusMessage* message)
    {
        if (isSignal (*lib, message, interfaces::properties, "PropertiesChanged"))
        {
            // The signal's contents are not read. Asking for the whole status again gives one path
            // for the first answer and for later changes.
            askStatus();
            return true;
        }
        if (isSignal (*lib, message, busDaemon, "NameOwnerChanged"))
        {
            askStatus();
            return true;
        }
        return false;
    }

    void setReaderRunning (bool running)
    {
        // Repeated answers are common, as each signal asks again. Without this check, a second
        // "yes" would request the address again.
        if (running == readerRunning)
            return;
        readerRunning = running;
        if (! running)
        {
            stopServing();
            return;
        }
        // An address named in the environment takes precedence over the launcher's.
        const auto named = environment ("AT_SPI_BUS_ADDRESS");
        if (named.isNotEmpty())
            return connectTo (named);
        if (session == nullptr || ! session->isReady())
            return;
        auto* message = lib->message_new_method_call (launcherName, launcherPath, launcherName, "GetAddress");
        if (message == nullptr)
            return;
        lib->message_set_auto_start (message, 0);
        session->call (message, callTimeoutMs, [this] (DBusMessage* reply)
        {
            // The reader may have stopped between the question and this reply, and connecting then
            // would leave a connection open with no reader to use it.
            if (readerRunning && isReturn (*lib, reply, "s"))
                connectTo (MessageReader (*lib, reply).string());
        });
    }

    void connectTo (const juce::String& address)
    {
        // One accessibility connection at a time: a second address reply, from a reader that went
        // off and on quickly, finds the first connection and is dropped.
        if (address.isEmpty() || accessibilityBus != nullptr)
            return;
        accessibilityBus = BusConnection::open (*lib, address);
        if (accessibilityBus == nullptr)
            return;
        accessibilityBus->onDisconnected = [this]
        {
            stopServing();
            // A new bus may come with the next reader.
            readerRunning = false;
            // Asked after readerRunning is cleared: setReaderRunning ignores an unchanged value,
            // so a reader that is still running would otherwise not lead to a new connection.
            askStatus();
        };
        accessibilityBus->onReady = [this] { serveApplication(); };
        // A key waits for the registry's answer inside the window's key handling,
        // answering the reader's questions meanwhile; what a reader changes waits
        // until the key handling has returned.
        accessibilityBus->holdWhileWaiting = [l = lib] (DBusMessage* call) { return AccessibleObjects::changesWindow (*l, call); };
    }

    // Once the accessibility bus has named the connection: the objects, the
    // registry and the window.
    void serveApplication()
    {
        objects = std::make_unique<AccessibleObjects> (*accessibilityBus);
        // The objects outlive the events whenever no window is attached, hence the null check.
        objects->isWindowActive = [this] { return events != nullptr && events->isWindowActive(); };
        // Set once the objects exist, because handleAccessibilityMessage uses them without a
        // check.
        accessibilityBus->onMessage = [this] (DBusMessage* message) { return handleAccessibilityMessage (message); };
        // Watched before the first Embed, so a registry that is not there yet can announce itself
        // and be asked again.
        addMatch (*accessibilityBus, "type='signal',interface='org.a11y.atspi.Socket',member='Available'");
        registerApplication();
        if (window != nullptr)
            serveWindow();
    }

    bool handleAccessibilityMessage (DBusMessage* message)
    {
        if (isSignal (*lib, message, interfaces::socket, "Available"))
        {
            // A registry that started after us.
            registerApplication();
            return true;
        }
        if (lib->message_get_type (message) != dbus::methodCall)
            return false;
        // The result is kept until the end because the events are refreshed whether or not the
        // call was handled.
        const bool handled = objects->handle (message);
        // An action, a value set or a focus grab shows in the events that follow.
        if (events != nullptr)
        {
            events->refreshSoon();
            events->wakeWindowEvents();
        }
        return handled;
    }

    void registerApplication()
    {
        auto* message = lib->message_new_method_call (registryName, paths::root, interfaces::socket, "Embed");
        if (message == nullptr)
            return;
        MessageWriter (*lib, message).reference (accessibilityBus->getUniqueName(), paths::root);
        accessibilityBus->call (message, callTimeoutMs, [this] (DBusMessage* reply)
        {
            // Without the registry's reference the link stays unregistered, and a later Available
            // signal starts another try.
            if (! isReturn (*lib, reply, "(so)") || objects == nullptr)
                return;
            auto desktop = MessageReader (*lib, reply).recurse();
            const auto name = desktop.string();
            desktop.next();
            objects->setDesktop (name, desktop.string());
            registered = true;
            // A window served before this reply was not announced by serveWindow, so it is
            // announced now.
            if (events != nullptr)
                events->announceWindow();
        });
    }

    void serveWindow()
    {
        auto* w = window.getComponent();
        if (w == nullptr || objects == nullptr)
            return;
        // The frame's path is read after the window is set here, and in detachWindow before the
        // window is cleared.
        objects->setWindow (w);
        const auto frame = objects->framePath();
        events = std::make_unique<ReaderEvents> (*accessibilityBus, *objects, *w);
        events->publishEmbeddingPath (accessibilityBus->getUniqueName(), frame);
        objects->emit (paths::root, interfaces::eventObject, "ChildrenChanged", "add", 0, 0, [&] (MessageWriter& out)
        {
            out.open (dbus::typeVariant, "(so)").reference (accessibilityBus->getUniqueName(), frame).close();
        });
        // Before registration the announcement is left to the reply in registerApplication.
        if (registered)
            events->announceWindow();
    }

    void detachWindow()
    {
        if (objects != nullptr && objects->getWindow() != nullptr)
        {
            // The goodbye is sent while the objects still have the window: first Deactivate if it
            // was active, which needs the events, then its removal from the application's
            // children.
            const auto frame = objects->framePath();
            if (events != nullptr && events->isWindowActive())
                objects->emit (frame, interfaces::eventWindow, "Deactivate", "", 0, 0);
            objects->emit (paths::root, interfaces::eventObject, "ChildrenChanged", "remove", 0, 0, [&] (MessageWriter& out)
            {
                out.open (dbus::typeVariant, "(so)").reference (accessibilityBus->getUniqueName(), frame).close();
            });
        }
        events.reset();
        if (objects != nullptr)
            objects->setWindow (nullptr);
        window = nullptr;
    }

    void stopServing()
    {
        // Taken down in the reverse order of building: the events use the objects and the bus, and
        // the objects use the bus. The window pointer is left alone for the next reader.
        events.reset();
        objects.reset();
        accessibilityBus.reset();
        registered = false;
    }

    // Null until start() finds the library. Connections are opened only after that, so code that
    // runs from their callbacks uses it without a check.
    const DBusLibrary* lib = nullptr;
    bool started = false, readerRunning = false, registered = false, statusHeard = false;
    std::unique_ptr<BusConnection> session, accessibilityBus;
    // Non-null only while accessibilityBus is too: serveApplication creates the objects on a ready
    // bus and stopServing clears both. getBusName and detachWindow rely on this.
    std::unique_ptr<AccessibleObjects> objects;
    std::unique_ptr<ReaderEvents> events;
    // Becomes null by itself if the component is deleted without a detach.
    juce::Component::SafePointer<juce::Component> window;
};

ScreenReaderLink::ScreenReaderLink() : impl (std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as the unique_ptr's deleter requires.
ScreenReaderLink::~ScreenReaderLink() = default;

void ScreenReaderLink::attach (juce::Component& window) { impl->attach (window); }
void ScreenReaderLink::detach (juce::Component& window) { impl->detach (window); }
bool ScreenReaderLink::isServing() const { return impl->isServing(); }
juce::String ScreenReaderLink::getBusName() const { return impl->getBusName(); }
bool ScreenReaderLink::hasHeardNoReaderRuns() const { return impl->hasHeardNoReaderRuns(); }
size_t ScreenReaderLink::objectPathCount() const { return impl->objectPathCount(); }

ScreenReaderLink& ScreenReaderLink::in (std::shared_ptr<void>& slot)
{
    if (slot == nullptr)
    {
        // Connections and timers belong to the message thread: a link dropped on
        // another thread goes there to be destroyed.
        slot = std::shared_ptr<ScreenReaderLink> (new ScreenReaderLink(), [] (ScreenReaderLink* link)
        {
            // Asked without creating one, so that a link dropped after the framework has shut down
            // does not bring a message manager back; it is then deleted in place.
            auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
            if (messageManager == nullptr || messageManager->isThisTheMessageThread())
                delete link;
            else
                juce::MessageManager::callAsync ([link] { delete link; });
        });
    }
    // The slot has lost its type, so this cast holds only for a slot that was filled by this
    // function.
    return *static_cast<ScreenReaderLink*> (slot.get());
}

} // namespace lumeto::atspi

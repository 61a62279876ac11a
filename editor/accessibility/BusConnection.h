#pragma once

// A private connection to a D-Bus bus, run on the framework's message thread: its
// sockets are watched by the message loop, its time-outs are timers, and every
// message it receives is handled there, never on the audio thread. It never ends
// the process when the bus goes away (the library's default for shared ones); it
// reports the loss, and its owner drops it.

#include "editor/accessibility/DBusLibrary.h"

#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace lumeto::atspi
{

namespace errors
{
    constexpr const char* unknownObject = "org.freedesktop.DBus.Error.UnknownObject";
    constexpr const char* unknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
    constexpr const char* unknownInterface = "org.freedesktop.DBus.Error.UnknownInterface";
    constexpr const char* unknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";
    constexpr const char* propertyReadOnly = "org.freedesktop.DBus.Error.PropertyReadOnly";
    constexpr const char* invalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
    constexpr const char* failed = "org.freedesktop.DBus.Error.Failed";
}

// Appends arguments to a message; containers nest with open and close. Strings
// that are not valid UTF-8 go as empty ones, which the library would refuse.
class MessageWriter
{
public:
    MessageWriter (const DBusLibrary& library, DBusMessage* message);

    MessageWriter& string (const juce::String& text);
    MessageWriter& string (const char* text);
    MessageWriter& objectPath (const char* path);
    MessageWriter& int32 (int value);
    MessageWriter& uint32 (std::uint32_t value);
    MessageWriter& int16 (int value);
    MessageWriter& boolean (bool value);
    MessageWriter& real (double value);
    // A struct or dict entry (no signature), or an array or variant of the signature.
    MessageWriter& open (int type, const char* signature = nullptr);
    MessageWriter& close();
    // An object reference: (bus name, path).
    MessageWriter& reference (const juce::String& busName, const juce::String& path);

private:
    const DBusLibrary& lib;
    std::array<DBusMessageIter, 12> stack {};
    int depth = 0;
};

// Reads a message's arguments after its signature was checked.
class MessageReader
{
public:
    MessageReader (const DBusLibrary& library, DBusMessage* message);
    MessageReader (const DBusLibrary& library, const DBusMessageIter& at) : lib (library), iter (at) {}

    int type();
    juce::String string();
    int int32();
    std::uint32_t uint32();
    bool boolean();
    double real();
    // The container here, to read from; this reader moves past it.
    MessageReader recurse();
    // The signature of the value here (a variant's contents when in one).
    juce::String signature();
    bool next();

private:
    const DBusLibrary& lib;
    DBusMessageIter iter {};
};

// Whether a message is a method's return with that signature (false for none).
bool isReturn (const DBusLibrary& lib, DBusMessage* reply, const char* signature);
// Whether a message is that signal of that interface.
bool isSignal (const DBusLibrary& lib, DBusMessage* message, const char* interface, const char* member);

class BusConnection final : private juce::AsyncUpdater
{
public:
    // A private connection to the bus at that address; null where the bus cannot
    // be reached (the reason in whyNot). The bus's hello goes out at once and its
    // answer comes through the message loop, which never waits for it: onReady
    // is called once the connection has its name on the bus (or onDisconnected
    // if the bus refused it). Nothing else may be sent before.
    static std::unique_ptr<BusConnection> open (const DBusLibrary& library, const juce::String& address,
                                                juce::String* whyNot = nullptr);
    bool isReady() const noexcept { return ready; }
    std::function<void()> onReady;
    ~BusConnection() override;

    const DBusLibrary& library() const noexcept { return lib; }
    juce::String getUniqueName() const;
    bool isConnected() const;

    // Every method call and signal that comes in; true when it was handled (a
    // method call not handled is answered "unknown method" by the library).
    std::function<bool (DBusMessage*)> onMessage;
    // The bus went away; called from the message loop, never from inside a call.
    std::function<void()> onDisconnected;
    // Which method calls wait while a call waits for its reply (callAndWait):
    // those that change what the waiting code works on. They go to onMessage
    // once it has returned, from the message loop, in the order they came.
    std::function<bool (DBusMessage*)> holdWhileWaiting;

    // Sends a message and drops it.
    void send (DBusMessage* message);
    // Answers a method call with an error, unless its sender wants no reply.
    void replyError (DBusMessage* call, const char* name, const juce::String& text);
    // Sends a method call and drops it; the reply (an error message when the call
    // failed or timed out; null when the connection has gone) goes to the callback,
    // which is never called after this connection is destroyed.
    void call (DBusMessage* message, int timeoutMs, std::function<void (DBusMessage* reply)> onReply);
    // Sends a method call, drops it and waits at most that long for its reply,
    // answering the calls that come meanwhile (the one waited for may want to
    // know something first); null on a time-out or where waiting could deadlock.
    // The caller unrefs the reply.
    DBusMessage* callAndWait (DBusMessage* message, int timeoutMs);

private:
    BusConnection (const DBusLibrary& library, DBusConnection* connection);

    class TimeoutTimer;
    struct PendingReply;
    struct FdWatches
    {
        std::vector<DBusWatch*> watches;
        short registeredEvents = 0;
    };

    void install();
    void sayHello();
    void updateFd (int fd);
    void handleFd (int fd);
    void dispatchAll();
    void handleHeldCalls();
    void handleAsyncUpdate() override;
    void reportDisconnection();

    static dbus_bool_t addWatch (DBusWatch*, void*);
    static void removeWatch (DBusWatch*, void*);
    static void toggleWatch (DBusWatch*, void*);
    static dbus_bool_t addTimeout (DBusTimeout*, void*);
    static void removeTimeout (DBusTimeout*, void*);
    static void toggleTimeout (DBusTimeout*, void*);
    static void dispatchStatusChanged (DBusConnection*, int, void*);
    static int filter (DBusConnection*, DBusMessage*, void*);
    static void replyArrived (DBusPendingCall*, void*);

    const DBusLibrary& lib;
    DBusConnection* connection;
    std::map<int, FdWatches> fds;
    std::map<DBusTimeout*, std::unique_ptr<TimeoutTimer>> timeouts;
    std::vector<std::unique_ptr<TimeoutTimer>> finishedTimeouts;
    std::vector<DBusPendingCall*> pending;
    bool dispatching = false;
    bool waiting = false; // in callAndWait
    std::vector<DBusMessage*> held; // calls that came while waiting, referenced
    bool ready = false;
    bool disconnectReported = false;
    // Callbacks the message loop holds check this before using the connection.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (BusConnection)
};

} // namespace lumeto::atspi

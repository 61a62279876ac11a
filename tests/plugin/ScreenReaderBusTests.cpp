// The window on Linux's accessibility bus, in-process: a private bus daemon of the
// test's own plays the session bus and the accessibility bus at once; a thread of
// the test's plays the desktop's services on it (the bus launcher's status and
// address, the registry's Embed and its key controller), and the test itself is
// the screen reader, a plain D-Bus client that lists the window's objects, reads
// them, acts on them and sends them what a careless or hostile client would. The
// editor is the plug-in's own, in a headless window; the processor hears every
// change as a host does.

#include "plugin/JuceCompat.h"

#if JUCE_LINUX

#include "editor/LumetoEditor.h"
#include "editor/accessibility/AccessibleObjects.h"
#include "editor/accessibility/BusConnection.h"
#include "editor/accessibility/DBusLibrary.h"
#include "editor/accessibility/ReaderEvents.h"
#include "editor/accessibility/ScreenReaderLink.h"
#include "plugin/LumetoProcessor.h"
#include "tests/common/BusDaemon.h"
#include "tests/common/MessageLoopWait.h"
#include "tests/plugin/HeadlessWindow.h"
#include "tests/plugin/HostEar.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace lumeto::atspi;
using lumeto::test::HeadlessWindow;

// It bounds each message-loop wait, each call's reply and the daemon helper alike, 20 seconds
// apiece. A passing test ends its waits as soon as the awaited state holds, so raising the number
// does not slow the suite.
constexpr int hangLimitMs = 20000; // only against a hang: every wait is for a state

// Gives the test's clients the same table of libdbus functions that the window uses. It throws
// instead of returning null, so whoever constructs a client must do so while the library's file
// name is still the real one.
const DBusLibrary& dbusLibrary()
{
    auto* lib = DBusLibrary::get();
    if (lib == nullptr)
        throw std::runtime_error ("libdbus-1.so.3 is not loadable");
    return *lib;
}

// Calls the backend itself never makes (they wait), for the test's own connections.
struct BlockingCalls
{
    // The loader hands back the already loaded copy for the same library name, so connections
    // opened through DBusLibrary can be passed to these functions. The handle is never closed,
    // which keeps the pointers valid for the life of the process.
    BlockingCalls()
    {
        void* handle = dlopen ("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        // The cast takes its type from the member declared below, so each signature is written
        // once. Changing a declaration there changes the cast with it, and dlsym cannot check that
        // either matches the library.
        sendAndBlock = reinterpret_cast<decltype (sendAndBlock)> (dlsym (handle, "dbus_connection_send_with_reply_and_block"));
        requestName = reinterpret_cast<decltype (requestName)> (dlsym (handle, "dbus_bus_request_name"));
        registerOnBus = reinterpret_cast<decltype (registerOnBus)> (dlsym (handle, "dbus_bus_register"));
    }

    DBusMessage* (*sendAndBlock) (DBusConnection*, DBusMessage*, int, DBusError*) = nullptr;
    int (*requestName) (DBusConnection*, const char*, unsigned int, DBusError*) = nullptr;
    // A connection opened by address has no unique name until it has registered, and the daemon
    // accepts no other traffic from it before that. Both clients below therefore register before
    // they ask for names or add match rules.
    dbus_bool_t (*registerOnBus) (DBusConnection*, DBusError*) = nullptr;
};

const BlockingCalls& blockingCalls()
{
    // Being a local static, the lookup happens once, on first use, and C++ guards that first use
    // between threads. The services' thread reads the same pointers later.
    static BlockingCalls calls;
    return calls;
}

// A bus daemon of the test's own.
struct PrivateBus : lumeto::test::BusDaemon
{
    PrivateBus() : BusDaemon ((juce::uint32) hangLimitMs) {}
};

// The desktop's services on their own thread and connection: the bus launcher's
// status and the accessibility bus's address, and the registry.
class DesktopServices
{
public:
    // Everything here happens on the test's thread before the services' thread exists: connect,
    // register, take the names, add the filter. A window opened after the constructor returns
    // therefore finds the launcher and the registry already on the bus.
    explicit DesktopServices (const std::string& busAddress, bool readerRunning)
        : lib (dbusLibrary()), address (busAddress), enabled (readerRunning)
    {
        DBusError error;
        // A private connection is shared with nobody else in the process. The window's own
        // connection to the same address stays a separate client, so messages between the two
        // really pass through the daemon.
        connection = lib.connection_open_private (address.c_str(), &error);
        // With exit-on-disconnect on, libdbus ends the whole process when the bus drops. One test
        // stops its daemon while these services are still connected.
        lib.connection_set_exit_on_disconnect (connection, 0);
        blockingCalls().registerOnBus (connection, nullptr);
        // With this flag a request for a name that is already owned fails at once, where otherwise
        // the connection would be put in line for it and become the owner at some later moment.
        constexpr unsigned int doNotQueue = 4;
        blockingCalls().requestName (connection, "org.a11y.Bus", doNotQueue, nullptr);
        blockingCalls().requestName (connection, "org.a11y.atspi.Registry", doNotQueue, nullptr);
        // Read before the thread starts and not written again, so the thread can use it without
        // the lock when it answers Embed.
        uniqueName = lib.bus_get_unique_name (connection);
        lib.connection_add_filter (connection, &DesktopServices::filter, this, nullptr);
        // Started last, and in the body, because the loop reads stopping and the handlers take
        // lock. Both are declared after thread, so starting it in the initialiser list would run
        // the loop before they were constructed.
        thread = std::thread ([this]
        {
            // Each turn waits at most 20 ms for traffic, so the destructor's join returns soon
            // after stopping is set, unless a handler is still busy with a call.
            while (! stopping)
                lib.connection_read_write_dispatch (connection, 20);
        });
    }

    ~DesktopServices()
    {
        // The order matters: the flag ends the loop, the join makes sure no handler is still
        // running on the connection, and only then is it closed. libdbus requires a private
        // connection to be closed before its last reference is dropped.
        stopping = true;
        thread.join();
        lib.connection_close (connection);
        lib.connection_unref (connection);
    }

    // A reader starts (or stops): the launcher's status changes and says so.
    void setReaderRunning (bool running)
    {
        // The stored status changes before the signal is even built, so a window that asks GetAll
        // in between already hears the new value.
        enabled = running;
        auto* signal = lib.message_new_signal ("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged");
        MessageWriter out (lib, signal);
        // The signal carries the interface name, a dictionary of changed properties with IsEnabled
        // in it, and a list of properties changed without their value. That last list is empty but
        // must still be written, or the signature would be "sa{sv}" and not "sa{sv}as".
        out.string ("org.a11y.Status").open (dbus::typeArray, "{sv}");
        out.open (dbus::typeDictEntry).string ("IsEnabled").open (dbus::typeVariant, "b").boolean (running).close().close();
        out.close().open (dbus::typeArray, "s").close();
        std::lock_guard<std::mutex> hold (lock);
        // The queue now owns the message's reference, and whichever of the two flushes takes it
        // out also drops it. Nothing is sent here, so a test that wants the window to hear of the
        // change at once calls sendQueuedNow() next.
        toSend.push_back (signal);
    }

    struct Key
    {
        std::uint32_t type;
        int keysym;
        std::string text;
    };

    // Returns a copy taken under the lock, since the services' thread may append to the list while
    // the test looks at it. Entries stand in the order of the Embed calls, so the last one is the
    // newest window.
    std::vector<std::pair<std::string, std::string>> embedded()
    {
        std::lock_guard<std::mutex> hold (lock);
        return plugs;
    }
    std::vector<Key> keys()
    {
        std::lock_guard<std::mutex> hold (lock);
        return keysSeen;
    }
    int statusQuestions() const { return statusAsked.load(); }

    // While it holds the next key, it calls an object's method that changes it
    // and then reads the object, as a reader whose command acts before it answers;
    // once the read is answered it calls whileHeld, then answers the key.
    struct ActOn
    {
        // The two strings are copies but interface and member below are bare pointers, so what
        // they point at must live until the key arrives. Both functions run on the services'
        // thread, and anything they share with the test needs to be atomic or locked.
        std::string app, path;
        const char* interface;
        const char* member;
        std::function<void (MessageWriter&)> arguments;
        std::function<void()> whileHeld;
    };
    // Set this before pressing the key. It serves one key only, as the handler swaps it out, and
    // it clears the previous answer so that a test with several rounds cannot take an earlier
    // round's reply for the current one.
    void actOnNextKey (ActOn act)
    {
        std::lock_guard<std::mutex> hold (lock);
        actOn = std::move (act);
        actionAnswer.reset();
    }
    // The call's answer once it has come: its signature and, for a truth, "=true"
    // or "=false"; an error's name.
    std::optional<std::string> actionReply()
    {
        std::lock_guard<std::mutex> hold (lock);
        return actionAnswer;
    }

    // The test flips these while the services' thread reads them, hence the atomics. By default
    // keys are answered and left to the window; answerKeys set to false makes the registry go
    // silent while it still records what it receives.
    std::atomic<bool> consumeKeys { false }, answerKeys { true };
    std::string uniqueName;

private:
    // libdbus calls a plain function, so the object travels as the data pointer. Returning
    // notYetHandled lets libdbus carry on, which for a method call nobody takes means an
    // UnknownMethod error to the caller.
    static int filter (DBusConnection*, DBusMessage* message, void* data)
    {
        return static_cast<DesktopServices*> (data)->handle (message) ? dbus::handled : dbus::notYetHandled;
    }

    // The type is checked as well as the names, so a signal with the same interface and member
    // does not match. The interface may be absent from a method call, which is why both pointers
    // are tested before a string is made of them.
    bool is (DBusMessage* m, const char* interface, const char* member)
    {
        const char* i = lib.message_get_interface (m);
        const char* n = lib.message_get_member (m);
        return lib.message_get_type (m) == dbus::methodCall && i != nullptr && n != nullptr
               && std::string (i) == interface && std::string (n) == member;
    }

    // Runs on the services' thread for each message the filter sees, and plays the launcher and
    // the registry by interface and member alone, whatever object path was addressed. True means
    // the message is dealt with, even where no answer was sent.
    bool handle (DBusMessage* message)
    {
        // A queued status signal goes out before the answer to this message, so the window hears
        // of the two in that order.
        flushQueued();
        if (is (message, "org.freedesktop.DBus.Properties", "GetAll"))
        {
            // Counted before the answer is sent, so once the window has acted on an answer the
            // count already includes its question.
            ++statusAsked;
            auto* reply = lib.message_new_method_return (message);
            MessageWriter out (lib, reply);
            out.open (dbus::typeArray, "{sv}");
            out.open (dbus::typeDictEntry).string ("IsEnabled").open (dbus::typeVariant, "b").boolean (enabled).close().close();
            // This one stays false even when a reader is said to run. The tests whose window
            // registers therefore show that IsEnabled alone is enough to make it do so.
            out.open (dbus::typeDictEntry).string ("ScreenReaderEnabled").open (dbus::typeVariant, "b").boolean (false).close().close();
            out.close();
            return sendAndDrop (reply);
        }
        if (is (message, "org.a11y.Bus", "GetAddress"))
        {
            auto* reply = lib.message_new_method_return (message);
            // The same address as the session bus, so one daemon is enough: the window asks here
            // for the accessibility bus and is sent back to the daemon it is already talking to.
            MessageWriter (lib, reply).string (address.c_str());
            return sendAndDrop (reply);
        }
        if (is (message, "org.a11y.atspi.Socket", "Embed"))
        {
            // The argument is one struct of bus name and object path. Reading a string leaves the
            // cursor where it is, so next() is needed between the two.
            auto plug = MessageReader (lib, message).recurse();
            const auto name = plug.string().toStdString();
            plug.next();
            const auto path = plug.string().toStdString();
            {
                std::lock_guard<std::mutex> hold (lock);
                // Recorded before the window has been numbered or answered. Seeing an entry here
                // does not yet mean that the window is serving, which is why registered() waits
                // for both.
                plugs.emplace_back (name, path);
            }
            // As the registry does: it numbers the application, then answers.
            auto* setId = lib.message_new_method_call (name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Set");
            MessageWriter (lib, setId).string ("org.a11y.atspi.Application").string ("Id").open (dbus::typeVariant, "i").int32 (7).close();
            // Marked as wanting no reply, since nothing here would read one. The number 7 is what
            // the listing test later reads back from the application's Id property.
            lib.message_set_no_reply (setId, 1);
            sendAndDrop (setId);
            auto* reply = lib.message_new_method_return (message);
            MessageWriter (lib, reply).reference (uniqueName, "/org/a11y/atspi/accessible/root");
            return sendAndDrop (reply);
        }
        if (is (message, "org.a11y.atspi.DeviceEventController", "NotifyListenersSync"))
        {
            // The key comes as one struct. Type is field 0 and the key symbol field 1; four steps
            // on from there pass over fields 2, 3 and 4 and land on field 5, the text.
            auto event = MessageReader (lib, message).recurse();
            Key key;
            key.type = event.uint32();
            event.next();
            key.keysym = event.int32();
            for (int k = 0; k < 4; ++k)
                event.next();
            key.text = event.string().toStdString();
            std::optional<ActOn> act;
            {
                std::lock_guard<std::mutex> hold (lock);
                // Recording the key and taking the pending act happen under one lock, so an act is
                // tied to exactly one key. The lock is let go before the act runs, because that
                // waits for a whole round trip to the window.
                keysSeen.push_back (key);
                act.swap (actOn);
            }
            if (act)
                actWhileHolding (*act);
            // Returning true without a reply matters: false would make libdbus send an error, and
            // the window would then have an answer. This way it hears nothing at all and has to
            // rely on its own time limit.
            if (! answerKeys)
                return true; // a registry that has stopped answering
            auto* reply = lib.message_new_method_return (message);
            MessageWriter (lib, reply).boolean (consumeKeys.load());
            return sendAndDrop (reply);
        }
        return false;
    }

    // Called from inside the filter while the window still waits for its key's answer. It works
    // only if the window goes on receiving messages during that wait, because the read below must
    // be answered before the key is.
    void actWhileHolding (const ActOn& act)
    {
        auto* change = lib.message_new_method_call (act.app.c_str(), act.path.c_str(), act.interface, act.member);
        MessageWriter out (lib, change);
        act.arguments (out);
        DBusPendingCall* pending = nullptr;
        lib.connection_send_with_reply (connection, change, &pending, hangLimitMs);
        lib.message_unref (change);
        // The change's answer is collected by a callback and not waited for. The window gives it
        // only after its key handling has returned, and this thread has not answered the key yet,
        // so blocking here would stall until the limit.
        lib.pending_call_set_notify (pending, &DesktopServices::actionAnswered, this, nullptr);
        // Answered in order: once the read is, the action has been received.
        auto* read = lib.message_new_method_call (act.app.c_str(), act.path.c_str(), "org.freedesktop.DBus.Properties", "Get");
        MessageWriter (lib, read).string ("org.a11y.atspi.Accessible").string ("Name");
        // Blocks until this one reply is in. Should the change's answer arrive meanwhile it stays
        // queued, and its callback runs from a later dispatch in the thread's loop.
        if (auto* reply = blockingCalls().sendAndBlock (connection, read, hangLimitMs, nullptr))
            lib.message_unref (reply);
        lib.message_unref (read);
        // At this point the window has received the change and still holds the key, which is the
        // moment at which the test wants to look at the parameter.
        act.whileHeld();
    }

    // Turns the reply into one comparable string. A DoAction that returns true gives "b=true", a
    // Set that returns nothing gives an empty string, and an error gives its name.
    static void actionAnswered (DBusPendingCall* pending, void* data)
    {
        auto& self = *static_cast<DesktopServices*> (data);
        auto* reply = self.lib.pending_call_steal_reply (pending);
        std::string answer;
        if (reply != nullptr && self.lib.message_get_type (reply) == dbus::error)
            answer = self.lib.message_get_error_name (reply);
        else if (reply != nullptr)
            answer = self.lib.message_get_signature (reply);
        if (isReturn (self.lib, reply, "b"))
            answer += MessageReader (self.lib, reply).boolean() ? "=true" : "=false";
        if (reply != nullptr)
            self.lib.message_unref (reply);
        // Drops the reference that sending with a reply handed over. The call is not touched after
        // this.
        self.lib.pending_call_unref (pending);
        // Stored last, under the lock, because the test's thread polls actionReply() and goes on
        // as soon as a value is there.
        std::lock_guard<std::mutex> hold (self.lock);
        self.actionAnswer = answer;
    }

    // The queue is swapped out under the lock and sent after the lock is released, so a test
    // thread that queues another message is not held up by the sending.
    void flushQueued()
    {
        std::vector<DBusMessage*> queued;
        {
            std::lock_guard<std::mutex> hold (lock);
            queued.swap (toSend);
        }
        for (auto* m : queued)
            sendAndDrop (m);
    }

    // Takes over the caller's reference: the connection keeps its own while the message is on its
    // way. It returns true so that a handler can answer and report the message as handled in one
    // statement.
    bool sendAndDrop (DBusMessage* message)
    {
        lib.connection_send (connection, message, nullptr);
        lib.message_unref (message);
        return true;
    }

    const DBusLibrary& lib;
    std::string address;
    std::atomic<bool> enabled;
    DBusConnection* connection = nullptr;
    std::thread thread;
    std::atomic<bool> stopping { false };
    std::atomic<int> statusAsked { 0 };
    // Guards the five members below it, which the test's thread and the services' thread both
    // touch. The flags and the counter are atomics and are read without it.
    std::mutex lock;
    std::vector<DBusMessage*> toSend;
    std::vector<std::pair<std::string, std::string>> plugs;
    std::vector<Key> keysSeen;
    std::optional<ActOn> actOn;
    std::optional<std::string> actionAnswer;

public:
    // The queued signal goes out with the next message the thread handles, or now.
    void sendQueuedNow()
    {
        // For a window that has already asked its questions and is waiting in silence. The
        // services' thread flushes only when a message comes in, so without this call the signal
        // could stay queued for as long as nobody writes to the services.
        std::vector<DBusMessage*> queued;
        {
            std::lock_guard<std::mutex> hold (lock);
            queued.swap (toSend);
        }
        for (auto* m : queued)
            sendAndDrop (m);
    }
};

// Runs the message loop (where the editor's bus work happens) until a state holds.
bool waitFor (const std::function<bool()>& condition, const std::function<void()>& alsoEachTime = {})
{
    // Returns false if the limit passes first. The extra function runs on every turn, and Reader
    // uses it to read its own socket on the very thread that also runs the window's side.
    return lumeto::test::runMessageLoopUntil (condition, (juce::uint32) hangLimitMs, alsoEachTime);
}

// The screen reader: a plain client on the bus, whose calls are answered while
// the test runs the message loop.
class Reader
{
public:
    // Unlike the services, the reader has no thread. It lives on the message thread, and its
    // messages are handled only while call() or an explicit pump() runs.
    explicit Reader (const std::string& address) : lib (dbusLibrary())
    {
        connection = lib.connection_open_private (address.c_str(), nullptr);
        lib.connection_set_exit_on_disconnect (connection, 0);
        blockingCalls().registerOnBus (connection, nullptr);
        // Added before the match rules, so that no signal let through by a rule can be dispatched
        // without being recorded.
        lib.connection_add_filter (connection, &Reader::filter, this, nullptr);
        auto* match = lib.message_new_method_call ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch");
        MessageWriter (lib, match).string ("type='signal',interface='org.a11y.atspi.Event.Object'");
        // Waiting for the reply means the rule is in force before the constructor goes on, so
        // later changes in the window are not missed. Blocking is possible here because the daemon
        // answers, not the window, which shares this thread.
        lib.message_unref (blockingCalls().sendAndBlock (connection, match, 5000, nullptr));
        lib.message_unref (match);
        for (const char* rule : { "type='signal',interface='org.a11y.atspi.Event.Focus'", "type='signal',interface='org.a11y.atspi.Event.Window'" })
        {
            match = lib.message_new_method_call ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch");
            MessageWriter (lib, match).string (rule);
            lib.message_unref (blockingCalls().sendAndBlock (connection, match, 5000, nullptr));
            lib.message_unref (match);
        }
    }

    ~Reader()
    {
        // The stored replies are what every MessageReader given out by read() looks into, so no
        // such reader may be used after this object is gone.
        for (auto* m : replies)
            lib.message_unref (m);
        lib.connection_close (connection);
        lib.connection_unref (connection);
    }

    // A method call with its arguments; its reply (an error is a reply too), kept
    // until the reader goes.
    DBusMessage* call (const std::string& app, const std::string& path, const char* interface, const char* member,
                       const std::function<void (MessageWriter&)>& arguments = {})
    {
        // Arguments are optional: without the function the call goes out with an empty body, which
        // the malformed-call test uses to leave out a required index.
        auto* message = lib.message_new_method_call (app.c_str(), path.c_str(), interface, member);
        if (arguments)
        {
            MessageWriter out (lib, message);
            arguments (out);
        }
        DBusPendingCall* pending = nullptr;
        lib.connection_send_with_reply (connection, message, &pending, hangLimitMs);
        lib.message_unref (message);
        // The window answers from the message loop on this same thread, so a blocking send would
        // wait for itself. Each turn lets the window work and then reads this connection, until
        // the reply is in.
        waitFor ([&] { return lib.pending_call_get_completed (pending) != 0; }, [&] { pump(); });
        auto* reply = lib.pending_call_steal_reply (pending);
        lib.pending_call_unref (pending);
        // Error replies are kept too, and callers do not release what they get. A test can
        // therefore hold several replies at once and read them in any order.
        if (reply != nullptr)
            replies.push_back (reply);
        return reply;
    }

    // An empty string means that no error came, and that covers a missing reply as well. Where an
    // answer is required, check its signature or its value too.
    std::string errorOf (DBusMessage* reply)
    {
        if (reply == nullptr || lib.message_get_type (reply) != dbus::error)
            return "";
        return lib.message_get_error_name (reply);
    }

    // The signature tells whether the body has the expected shape before it is read. A reply with
    // no values and a missing reply both give an empty string, so neither passes a check for "v"
    // or "a(so)".
    std::string signatureOf (DBusMessage* reply) { return reply != nullptr ? lib.message_get_signature (reply) : ""; }

    MessageReader read (DBusMessage* reply) { return MessageReader (lib, reply); }

    // The references in an a(so) reply.
    std::vector<std::string> paths (DBusMessage* reply)
    {
        std::vector<std::string> found;
        if (signatureOf (reply) != "a(so)")
            return found;
        auto list = read (reply).recurse();
        // There is no next() on the list: its recurse() both opens the struct and moves the list
        // past it, and the loop ends only because of that. The fields inside the struct do need
        // next().
        while (list.type() == dbus::typeStruct)
        {
            auto ref = list.recurse();
            ref.next();
            found.push_back (ref.string().toStdString());
        }
        return found;
    }

    // Brings each kind of value to text for comparison: an int32 7 becomes "7" and a double 0.5
    // becomes "0.5000". Failures come back in angle brackets, as in
    // "<org.freedesktop.DBus.Error.UnknownProperty>", so that they cannot pass for a value.
    juce::String property (const std::string& app, const std::string& path, const char* interface, const char* name)
    {
        auto* reply = call (app, path, "org.freedesktop.DBus.Properties", "Get",
                            [&] (MessageWriter& out) { out.string (interface).string (name); });
        if (signatureOf (reply) != "v")
            return "<" + juce::String (errorOf (reply)) + ">";
        auto value = read (reply).recurse();
        const auto type = value.type();
        if (type == dbus::typeString)
            return value.string();
        if (type == dbus::typeInt32)
            return juce::String (value.int32());
        if (type == dbus::typeDouble)
            return juce::String (value.real(), 4);
        return "<type " + juce::String::charToString ((juce::juce_wchar) type) + ">";
    }

    // Zero stands for a call that gave no role, so comparing with an expected role also catches an
    // error reply.
    std::uint32_t role (const std::string& app, const std::string& path)
    {
        auto* reply = call (app, path, interfaces::accessible, "GetRole");
        return signatureOf (reply) == "u" ? read (reply).uint32() : 0;
    }

    std::array<std::uint32_t, 2> state (const std::string& app, const std::string& path)
    {
        // Both words start at zero, so a failed call looks like an object with no state set. A
        // test that expects a state to be absent should also expect another one to be present.
        std::array<std::uint32_t, 2> bits {};
        auto* reply = call (app, path, interfaces::accessible, "GetState");
        if (signatureOf (reply) == "au")
        {
            auto words = read (reply).recurse();
            bits[0] = words.uint32();
            words.next();
            bits[1] = words.uint32();
        }
        return bits;
    }

    static bool has (const std::array<std::uint32_t, 2>& bits, int state)
    {
        // State numbers run on across the two words. State 33, for example, is word 33 / 32 = 1
        // and bit 33 % 32 = 1. The number must be from 0 to 63.
        return (bits[(size_t) (state / 32)] & (1u << (state % 32))) != 0;
    }

    struct Event
    {
        // Only the first two body fields are kept, the detail text and the first number. For a
        // focus change they are "focused" and 1 or 0.
        std::string path, interface, member, detail;
        int detail1;
    };

    // A timeout of zero never waits. One call may only read from the socket or dispatch a single
    // message, so it has to be repeated, as the waits do, until the wanted thing has arrived.
    void pump() { lib.connection_read_write_dispatch (connection, 0); }
    std::string uniqueName() { return lib.bus_get_unique_name (connection); }

    // Sends a call and leaves its reply unread; the message goes out at once.
    void sendWithoutWaiting (DBusMessage* message)
    {
        // Takes over the message's reference. The flush makes sure the bytes have left before the
        // caller goes on, since the connection may be closed straight afterwards.
        lib.connection_send (connection, message, nullptr);
        lib.message_unref (message);
        lib.connection_flush (connection);
    }

    // Grows in order of arrival and is not emptied by the reader itself. A test that cares only
    // about what follows a certain step clears it just before.
    std::vector<Event> events;

private:
    static int filter (DBusConnection*, DBusMessage* message, void* data)
    {
        auto& self = *static_cast<Reader*> (data);
        auto& l = self.lib;
        // Replies are left to libdbus, which matches them to their pending calls.
        if (l.message_get_type (message) != dbus::signal)
            return dbus::notYetHandled;
        const char* signature = l.message_get_signature (message);
        // The daemon also sends signals of its own to a client, such as NameAcquired with a single
        // string. Checking the body's signature keeps those out and makes the reads below fit what
        // is there.
        if (signature == nullptr || std::string (signature) != "siiva{sv}")
            return dbus::notYetHandled;
        MessageReader in (l, message);
        Event e;
        // No null checks are needed here: the D-Bus protocol requires a path, an interface and a
        // member on each signal.
        e.path = l.message_get_path (message);
        e.interface = l.message_get_interface (message);
        e.member = l.message_get_member (message);
        e.detail = in.string().toStdString();
        in.next();
        e.detail1 = in.int32();
        self.events.push_back (e);
        return dbus::handled;
    }

    const DBusLibrary& lib;
    DBusConnection* connection = nullptr;
    std::vector<DBusMessage*> replies;
};

// The environment a host process has under a desktop whose session bus is the
// test's bus (and no accessibility bus named outright), restored afterwards.
class SessionEnvironment
{
public:
    explicit SessionEnvironment (const std::string& sessionAddress)
    {
        // Both variables are saved before either is changed. Objects of this class can be nested,
        // as two tests do inside the fixture's own: the inner one saves the outer one's values and
        // puts them back first.
        save ("DBUS_SESSION_BUS_ADDRESS");
        save ("AT_SPI_BUS_ADDRESS");
        if (sessionAddress.empty())
            unsetenv ("DBUS_SESSION_BUS_ADDRESS");
        else
            setenv ("DBUS_SESSION_BUS_ADDRESS", sessionAddress.c_str(), 1);
        // Were this set, it would name an accessibility bus directly. Unset, the address has to
        // come from the launcher's GetAddress, which is the path under test.
        unsetenv ("AT_SPI_BUS_ADDRESS");
    }

    ~SessionEnvironment()
    {
        for (const auto& [name, value] : saved)
        {
            if (value.has_value)
                setenv (name.c_str(), value.text.c_str(), 1);
            else
                unsetenv (name.c_str());
        }
    }

private:
    struct Saved
    {
        // Keeps a variable that was set to nothing apart from one that was not set, because the
        // first must be set again and the second removed.
        bool has_value;
        std::string text;
    };

    void save (const char* name)
    {
        const char* value = std::getenv (name);
        // The value is copied into a string at once, since the pointer from getenv may no longer
        // be valid after the setenv or unsetenv that follows.
        saved.emplace_back (name, Saved { value != nullptr, value != nullptr ? value : "" });
    }

    std::vector<std::pair<std::string, Saved>> saved;
};

using lumeto::test::HostEar;

// A plug-in instance with its window open, as a host has it.
struct Instance
{
    // The window is open from construction on, so the environment variables must already be in
    // place when an Instance is made.
    Instance() { open(); }
    ~Instance() { close(); }

    void open()
    {
        editor.reset (dynamic_cast<LumetoEditor*> (processor.createEditor()));
        window = std::make_unique<HeadlessWindow> (*editor, true);
    }

    // May be called by a test and again by the destructor; the second call finds no editor and
    // returns. The window lets go of the editor first, then the processor is told while the editor
    // still exists, and only then is it deleted.
    void close()
    {
        if (editor == nullptr)
            return;
        window.reset();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Null until the processor has a link, so tests wait for it or check it first. The link
    // belongs to the processor and not to the window, which is why it can still be asked after
    // close().
    ScreenReaderLink* link() { return processor.readerLink != nullptr ? &ScreenReaderLink::in (processor.readerLink) : nullptr; }
    // This is the parameter's normalised value from 0 to 1, while text() gives its display text:
    // Depth at its start is 0.5 here and "50" there.
    float value (const char* id) { return processor.apvts.getParameter (id)->getValue(); }
    juce::String text (const char* id) { return processor.apvts.getParameter (id)->getCurrentValueAsText(); }

    // Declared first and so destroyed last, after the editor and the window that refer to it.
    LumetoProcessor processor;
    std::unique_ptr<LumetoEditor> editor;
    std::unique_ptr<HeadlessWindow> window;
};

// Plays a second of a sine through the processor; true when it comes out finite and not silent.
bool plays (LumetoProcessor& processor)
{
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    bool finite = true;
    // 94 blocks of 512 samples are 48128, just over a second at 48 kHz.
    for (int block = 0; block < 94; ++block)
    {
        // The sample index counts on across blocks, so block 1 starts at sample 512 and the sine
        // has no jump at block edges that could add energy of its own.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (block * 512 + i)));
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const float s = buffer.getSample (ch, i);
                finite = finite && std::isfinite (s);
                energy += (double) s * s;
            }
    }
    processor.releaseResources();
    // A sine of amplitude 0.5 has a mean square of 0.125, which over 2 x 48128 samples sums to
    // about 12000 if passed through unchanged. The limit of 100 leaves the effect plenty of room
    // and still catches near silence.
    return finite && energy > 100.0;
}

// One daemon serves the whole suite, while the environment is set and restored around each test.
// Every test makes its own services and instances as locals, so they are gone before TearDown and
// the bus names are free for the next test.
class ScreenReaderBus : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { bus = std::make_unique<PrivateBus>(); }
    static void TearDownTestSuite() { bus.reset(); }

    void SetUp() override
    {
        ASSERT_FALSE (bus->address.empty()) << "dbus-daemon did not start";
        environment = std::make_unique<SessionEnvironment> (bus->address);
    }

    void TearDown() override { environment.reset(); }

    // Waits until an instance has registered; its bus name.
    std::string registered (DesktopServices& services, Instance& instance, size_t embedsBefore = 0)
    {
        // Both halves are needed: the registry records the window before answering it, and the
        // window serves only later. embedsBefore is the number of windows registered already; with
        // 1, the first instance's entry cannot stand in for the second's.
        const bool done = waitFor ([&] { return services.embedded().size() > embedsBefore && instance.link() != nullptr && instance.link()->isServing(); });
        EXPECT_TRUE (done) << "the window never registered with the registry";
        const auto plugs = services.embedded();
        return plugs.empty() ? std::string() : plugs.back().first;
    }

    static inline std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<SessionEnvironment> environment;
};

std::string rootPath() { return paths::root; }

// The children of an object, by path.
std::vector<std::string> childrenOf (Reader& reader, const std::string& app, const std::string& path)
{
    // An object that answers with an error gives an empty list, the same as one without children.
    return reader.paths (reader.call (app, path, interfaces::accessible, "GetChildren"));
}

// The controls of the window by name: path.
std::map<juce::String, std::string> controlsByName (Reader& reader, const std::string& app)
{
    std::map<juce::String, std::string> found;
    const auto frames = childrenOf (reader, app, rootPath());
    // Anything but exactly one frame gives an empty map. The tests then fail at their lookup with
    // at(), which throws for a missing name.
    if (frames.size() != 1)
        return found;
    // Looks at the frame's direct children only, and of two with the same name the later one
    // stays. Labels and images are in the map along with the controls.
    for (const auto& path : childrenOf (reader, app, frames[0]))
        found[reader.property (app, path, interfaces::accessible, "Name")] = path;
    return found;
}

//==============================================================================
// Where the D-Bus library cannot be loaded, the window opens, reads to the
// framework as before, and the processor plays; nothing is served.
TEST_F (ScreenReaderBus, WithoutTheDBusLibraryTheWindowOpensAndThePluginPlays)
{
    // Made before the file name is changed, since its constructor needs the library and would
    // throw. The services run on through the test, so that the counts at the end can show that
    // nobody asked them anything.
    DesktopServices services (bus->address, true);
    DBusLibrary::setFileName ("libdbus-1-not-installed.so.3");
    {
        Instance instance;
        EXPECT_EQ (DBusLibrary::get(), nullptr);
        // Gives any work the editor has posted the chance to run, so that the checks below see a
        // settled window and not merely one that has not started yet.
        lumeto::compat::runMessagesUntilIdle();
        ASSERT_NE (instance.link(), nullptr);
        EXPECT_FALSE (instance.link()->isServing());
        EXPECT_EQ (instance.link()->getBusName(), "");
        EXPECT_EQ (instance.editor->getDepthKnob().getAccessibilityHandler()->getTitle(), "Depth");
        EXPECT_TRUE (plays (instance.processor));
        instance.close();
        instance.open(); // and again
        lumeto::compat::runMessagesUntilIdle();
        EXPECT_FALSE (instance.link()->isServing());
    }
    // The file name is shared by the whole process, so it has to be put back here or the following
    // tests could not open a client.
    DBusLibrary::setFileName (nullptr);
    EXPECT_EQ (services.statusQuestions(), 0);
    EXPECT_TRUE (services.embedded().empty());
}

// With no session bus at all (no desktop), nothing is asked or served.
TEST_F (ScreenReaderBus, WithoutASessionBusNothingIsServed)
{
    // Hides the fixture's bus for this test only. It is declared before the instance and so
    // outlives it, which keeps the variable unset until the window has closed.
    SessionEnvironment noSession ("");
    Instance instance;
    lumeto::compat::runMessagesUntilIdle();
    EXPECT_FALSE (instance.link()->isServing());
    EXPECT_TRUE (plays (instance.processor));
}

// While no reader runs the window only asks the launcher's status; when a reader
// starts, it registers, and when the reader stops, it leaves the bus.
TEST_F (ScreenReaderBus, TheWindowRegistersOnlyWhileAReaderRuns)
{
    DesktopServices services (bus->address, false);
    Instance instance;
    ASSERT_TRUE (waitFor ([&] { return instance.link() != nullptr && instance.link()->hasHeardNoReaderRuns(); }));
    // Exactly one question shows that the window does not keep polling: from here on it must rely
    // on the signal that the next step sends.
    EXPECT_EQ (services.statusQuestions(), 1);
    EXPECT_FALSE (instance.link()->isServing());
    EXPECT_TRUE (services.embedded().empty());
    EXPECT_EQ (instance.link()->getBusName(), "");

    services.setReaderRunning (true);
    services.sendQueuedNow();
    const auto app = registered (services, instance);
    ASSERT_FALSE (app.empty());
    EXPECT_EQ (app, instance.link()->getBusName().toStdString());
    EXPECT_EQ (services.embedded().back().second, rootPath());

    services.setReaderRunning (false);
    services.sendQueuedNow();
    // The cleared bus name is checked along with isServing(), because the window is meant to leave
    // the bus and not just to stop answering on it.
    ASSERT_TRUE (waitFor ([&] { return ! instance.link()->isServing() && instance.link()->getBusName().isEmpty(); }));
}

// What a reader lists: the application named Lumeto, its one frame, and every
// control with its role, name, value, range and state.
TEST_F (ScreenReaderBus, AReaderListsEveryControlWithItsRoleNameValueAndState)
{
    DesktopServices services (bus->address, true);
    Instance instance;
    // Four models share the range from 0 to 1, so one third selects index 1, DPLUS. A choice other
    // than the first shows that the checked state follows the parameter.
    instance.processor.apvts.getParameter ("Model")->setValueNotifyingHost (1.0f / 3.0f);
    // Called by hand so that the editor takes up the new model now and does not wait for its next
    // timer tick.
    instance.editor->timerCallback();
    const auto app = registered (services, instance);
    Reader reader (bus->address);

    EXPECT_EQ (reader.property (app, rootPath(), interfaces::accessible, "Name"), "Lumeto");
    EXPECT_EQ (reader.role (app, rootPath()), roles::application);
    EXPECT_EQ (reader.property (app, rootPath(), interfaces::application, "Id"), "7"); // as the registry set it
    EXPECT_EQ (reader.property (app, rootPath(), interfaces::application, "ToolkitName"), "JUCE");
    // No cache of the tree: the reader asks for each object.
    auto* items = reader.call (app, paths::cache, interfaces::cache, "GetItems");
    ASSERT_EQ (reader.signatureOf (items), "a((so)(so)(so)iiassusau)");
    // The array must be empty and still carry its full element signature, because a client decides
    // by that signature whether it can read the reply.
    EXPECT_EQ (reader.read (items).recurse().type(), dbus::typeInvalid);
    const auto frames = childrenOf (reader, app, rootPath());
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (reader.role (app, frames[0]), roles::frame);
    EXPECT_EQ (reader.property (app, frames[0], interfaces::accessible, "Name"), "Lumeto");
    {
        auto* parent = reader.call (app, frames[0], "org.freedesktop.DBus.Properties", "Get",
                                    [] (MessageWriter& out) { out.string (interfaces::accessible).string ("Parent"); });
        // The first recurse opens the variant that Get returns, the second the reference struct
        // inside it.
        auto ref = reader.read (parent).recurse().recurse();
        EXPECT_EQ (ref.string().toStdString(), app);
        ref.next();
        EXPECT_EQ (ref.string().toStdString(), rootPath());
    }

    // valueText and value apply to sliders only, checked to buttons only. A negative value means
    // that the number is not compared, as for Speed, where just the text is.
    struct Case { const char* name; std::uint32_t role; const char* valueText; double value; bool checked; };
    const Case cases[] = {
        { "On", roles::toggleButton, nullptr, 0.0, true },
        { "Model STONE", roles::radioButton, nullptr, 0.0, false },
        { "Model DPLUS", roles::radioButton, nullptr, 0.0, true },
        { "Model BIPHA", roles::radioButton, nullptr, 0.0, false },
        { "Model MF12", roles::radioButton, nullptr, 0.0, false },
        { "Speed", roles::slider, "0.100 Hz", -1.0, false },
        { "Depth", roles::slider, "50 %", 0.5, false },
        { "Color", roles::slider, "80 %", 0.8, false },
        { "Spread", roles::slider, "10 %", 0.1, false },
        { "Sync", roles::toggleButton, nullptr, 0.0, false },
    };
    const auto controls = controlsByName (reader, app);
    std::vector<juce::String> order;
    for (const auto& path : childrenOf (reader, app, frames[0]))
    {
        const auto role = reader.role (app, path);
        // Labels and images are passed over, so the order below is that in which a reader meets
        // the things it can operate.
        if (role != roles::label && role != roles::image)
            order.push_back (reader.property (app, path, interfaces::accessible, "Name"));
    }
    EXPECT_EQ (order, (std::vector<juce::String> { "On", "Model STONE", "Model DPLUS", "Model BIPHA", "Model MF12",
                                                   "Speed", "Depth", "Color", "Spread", "Sync" }));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (controls.count (c.name) == 1);
        const auto& path = controls.at (c.name);
        EXPECT_EQ (reader.role (app, path), c.role);
        const auto state = reader.state (app, path);
        EXPECT_TRUE (Reader::has (state, states::enabled));
        EXPECT_TRUE (Reader::has (state, states::showing));
        EXPECT_TRUE (Reader::has (state, states::focusable));
        if (c.role == roles::slider)
        {
            EXPECT_EQ (reader.property (app, path, interfaces::value, "Text"), c.valueText);
            EXPECT_EQ (reader.property (app, path, interfaces::value, "MinimumValue"), "0.0000");
            EXPECT_EQ (reader.property (app, path, interfaces::value, "MaximumValue"), "1.0000");
            EXPECT_EQ (reader.property (app, path, interfaces::value, "MinimumIncrement"), "0.0100");
            if (c.value >= 0.0)
            {
                // The reader's double has been through text with four decimals, so the comparison
                // allows for that rounding.
                EXPECT_NEAR (reader.property (app, path, interfaces::value, "CurrentValue").getDoubleValue(), c.value, 1e-4);
            }
            EXPECT_TRUE (Reader::has (state, states::horizontal));
            // The reader speaks the host's text, with its unit.
            auto* attributes = reader.call (app, path, interfaces::accessible, "GetAttributes");
            ASSERT_EQ (reader.signatureOf (attributes), "a{ss}");
            bool found = false;
            auto list = reader.read (attributes).recurse();
            while (list.type() == dbus::typeDictEntry)
            {
                auto entry = list.recurse();
                if (entry.string() == "valuetext")
                {
                    entry.next();
                    EXPECT_EQ (entry.string(), c.valueText);
                    found = true;
                }
            }
            EXPECT_TRUE (found);
        }
        else
        {
            EXPECT_EQ (Reader::has (state, states::checked), c.checked);
            EXPECT_FALSE (Reader::has (state, states::pressed)); // a reader says "pressed" for checked
            // A button is not merely without a value here: asking for one must give the standard
            // error, or a reader could announce a number for a switch.
            EXPECT_EQ (reader.property (app, path, interfaces::value, "CurrentValue"), "<org.freedesktop.DBus.Error.UnknownProperty>");
        }
    }

    // The model buttons are one group.
    auto* relations = reader.call (app, controls.at ("Model BIPHA"), interfaces::accessible, "GetRelationSet");
    ASSERT_EQ (reader.signatureOf (relations), "a(ua(so))");
    auto relation = reader.read (relations).recurse().recurse();
    EXPECT_EQ (relation.uint32(), 5u); // member of
    relation.next();
    int members = 0;
    // As in paths(), recurse() is what moves the group on to its next struct; the opened struct
    // itself is not needed for counting.
    for (auto group = relation.recurse(); group.type() == dbus::typeStruct; group.recurse())
        ++members;
    EXPECT_EQ (members, 4);
}

// What a reader does is a user's edit the host records: a press, a switch, a
// value set, a step up and down.
TEST_F (ScreenReaderBus, AReadersActionsAreUserEdits)
{
    DesktopServices services (bus->address, true);
    Instance instance;
    const auto app = registered (services, instance);
    Reader reader (bus->address);
    const auto controls = controlsByName (reader, app);

    auto actionNames = [&] (const std::string& path)
    {
        std::vector<juce::String> names;
        auto* reply = reader.call (app, path, interfaces::action, "GetActions");
        if (reader.signatureOf (reply) != "a(sss)")
            return names;
        // The recurse() in the body also advances the list, so the loop has no step of its own.
        // The first string of each struct is the action's name, and its place in the list is the
        // index DoAction takes.
        for (auto list = reader.read (reply).recurse(); list.type() == dbus::typeStruct;)
            names.push_back (list.recurse().string());
        return names;
    };
    EXPECT_EQ (actionNames (controls.at ("Model BIPHA")), (std::vector<juce::String> { "press" }));
    EXPECT_EQ (actionNames (controls.at ("On")), (std::vector<juce::String> { "press", "toggle" }));
    EXPECT_EQ (actionNames (controls.at ("Depth")), (std::vector<juce::String> { "increment", "decrement" }));
    EXPECT_EQ (reader.property (app, controls.at ("On"), interfaces::action, "NActions"), "2");

    auto doAction = [&] (const char* control, int index)
    {
        auto* reply = reader.call (app, controls.at (control), interfaces::action, "DoAction",
                                   [index] (MessageWriter& out) { out.int32 (index); });
        // False covers an error reply as well as an action that reports it was not done.
        return reader.signatureOf (reply) == "b" && reader.read (reply).boolean();
    };
    // parameter is the identifier for looking the value up, heardAs the name under which HostEar
    // lists it, and after the display text expected at the end.
    struct Case { const char* control; int action; const char* parameter; const char* heardAs; const char* after; };
    // The rows build on each other. On starts as on, goes off by action 1 and comes back by action
    // 0; Sync goes the other way and back; Depth steps from 50 to 51 and down to 50 again.
    const Case cases[] = {
        { "Model BIPHA", 0, "Model", "MODEL", "BIPHA" },
        { "On", 1, "On", "ON", "Off" },
        { "On", 0, "On", "ON", "On" },
        { "Sync", 0, "Sync", "SYNC", "On" },
        { "Sync", 1, "Sync", "SYNC", "Off" },
        { "Depth", 0, "Depth", "DEPTH", "51" },
        { "Depth", 1, "Depth", "DEPTH", "50" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.control) + " action " + std::to_string (c.action));
        // A new ear for each row, so that exactly one whole edit is counted for this action and
        // nothing is carried over from the row before.
        HostEar ear (instance.processor);
        EXPECT_TRUE (doAction (c.control, c.action));
        ASSERT_TRUE (waitFor ([&] { return instance.text (c.parameter) == c.after; }));
        // The value may be right before everything is done. Letting the loop run dry gives a
        // second, unwanted edit the chance to show up before the count.
        lumeto::compat::runMessagesUntilIdle();
        EXPECT_TRUE (ear.onlyWholeEditsOf (c.heardAs, 1)) << ::testing::PrintToString (ear.heard);
    }

    // A value set, kept inside the range.
    const std::pair<double, const char*> sets[] = { { 0.25, "25" }, { 1.5, "100" }, { -3.0, "0" } };
    for (const auto& [number, after] : sets)
    {
        SCOPED_TRACE (number);
        HostEar ear (instance.processor);
        auto* reply = reader.call (app, controls.at ("Depth"), "org.freedesktop.DBus.Properties", "Set", [number = number] (MessageWriter& out)
        {
            out.string (interfaces::value).string ("CurrentValue").open (dbus::typeVariant, "d").real (number).close();
        });
        EXPECT_EQ (reader.errorOf (reply), "");
        EXPECT_EQ (instance.text ("Depth"), after);
        EXPECT_TRUE (ear.onlyWholeEditsOf ("DEPTH", 1)) << ::testing::PrintToString (ear.heard);
    }

    // The saved state has it all.
    juce::MemoryBlock state;
    instance.processor.getStateInformation (state);
    // A second processor, never touched by the reader, so what it shows can only have come from
    // the saved state. Depth is "0" because the last value set above was -3.0.
    LumetoProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.apvts.getParameter ("Model")->getCurrentValueAsText(), "BIPHA");
    EXPECT_EQ (restored.apvts.getParameter ("Depth")->getCurrentValueAsText(), "0");
}

// A careless or hostile client gets the standard errors, and nothing changes.
TEST_F (ScreenReaderBus, MalformedCallsGetTheStandardErrorAndChangeNothing)
{
    DesktopServices services (bus->address, true);
    Instance instance;
    const auto app = registered (services, instance);
    Reader reader (bus->address);
    const auto controls = controlsByName (reader, app);
    const auto depth = controls.at ("Depth"), on = controls.at ("On");
    // Taken after the controls were listed, so the comparison at the end covers the malformed
    // calls alone.
    juce::MemoryBlock before;
    instance.processor.getStateInformation (before);
    HostEar ear (instance.processor);

    using Args = std::function<void (MessageWriter&)>;
    struct Case { const char* name; std::string path; const char* interface; const char* member; Args args; const char* error; };
    const auto prefix = std::string (paths::objectPrefix);
    // Several rows sit right at an edge. On has actions 0 and 1, so 2 is the first index outside;
    // "12abc" starts with a number and must still be refused; and a NaN gets through simple
    // comparisons with the ends of a range.
    const Case cases[] = {
        { "an unknown path", "/org/a11y/atspi/accessible/999999", interfaces::accessible, "GetRole", {}, errors::unknownObject },
        { "a path that is no number", prefix + "12abc", interfaces::accessible, "GetRole", {}, errors::unknownObject },
        { "a path outside the tree", "/org/freedesktop/Lumeto", interfaces::accessible, "GetRole", {}, errors::unknownObject },
        { "an unknown method", depth, interfaces::accessible, "Explode", {}, errors::unknownMethod },
        { "an unknown interface", depth, "org.a11y.atspi.Text", "GetText", [] (MessageWriter& o) { o.int32 (0).int32 (-1); }, errors::unknownMethod },
        { "GetChildAtIndex with a string", rootPath(), interfaces::accessible, "GetChildAtIndex", [] (MessageWriter& o) { o.string ("0"); }, errors::invalidArgs },
        { "GetChildAtIndex out of range", rootPath(), interfaces::accessible, "GetChildAtIndex", [] (MessageWriter& o) { o.int32 (5); }, errors::invalidArgs },
        { "GetChildAtIndex below zero", depth, interfaces::accessible, "GetChildAtIndex", [] (MessageWriter& o) { o.int32 (-1); }, errors::invalidArgs },
        { "GetRole with an argument", depth, interfaces::accessible, "GetRole", [] (MessageWriter& o) { o.int32 (1); }, errors::invalidArgs },
        { "DoAction past the last", on, interfaces::action, "DoAction", [] (MessageWriter& o) { o.int32 (2); }, errors::invalidArgs },
        { "DoAction below zero", on, interfaces::action, "DoAction", [] (MessageWriter& o) { o.int32 (-1); }, errors::invalidArgs },
        { "DoAction with a string", on, interfaces::action, "DoAction", [] (MessageWriter& o) { o.string ("press"); }, errors::invalidArgs },
        { "DoAction with no index", on, interfaces::action, "DoAction", {}, errors::invalidArgs },
        { "DoAction far past the last", depth, interfaces::action, "DoAction", [] (MessageWriter& o) { o.int32 (5); }, errors::invalidArgs },
        { "GetExtents with a string", depth, interfaces::component, "GetExtents", [] (MessageWriter& o) { o.string ("screen"); }, errors::invalidArgs },
        { "Get of an unknown property", depth, "org.freedesktop.DBus.Properties", "Get", [] (MessageWriter& o) { o.string (interfaces::value).string ("Colour"); }, errors::unknownProperty },
        { "Get with one argument", depth, "org.freedesktop.DBus.Properties", "Get", [] (MessageWriter& o) { o.string (interfaces::value); }, errors::invalidArgs },
        { "Set of a read-only property", depth, "org.freedesktop.DBus.Properties", "Set",
          [] (MessageWriter& o) { o.string (interfaces::accessible).string ("Name").open (dbus::typeVariant, "s").string ("Hacked").close(); }, errors::propertyReadOnly },
        { "Set of a value as text", depth, "org.freedesktop.DBus.Properties", "Set",
          [] (MessageWriter& o) { o.string (interfaces::value).string ("CurrentValue").open (dbus::typeVariant, "s").string ("0.9").close(); }, errors::invalidArgs },
        { "Set of a value that is not a number", depth, "org.freedesktop.DBus.Properties", "Set",
          [] (MessageWriter& o) { o.string (interfaces::value).string ("CurrentValue").open (dbus::typeVariant, "d").real (std::nan ("")).close(); }, errors::invalidArgs },
        { "Set of a value on a switch", on, "org.freedesktop.DBus.Properties", "Set",
          [] (MessageWriter& o) { o.string (interfaces::value).string ("CurrentValue").open (dbus::typeVariant, "d").real (0.0).close(); }, errors::unknownProperty },
        { "Set with no value", depth, "org.freedesktop.DBus.Properties", "Set", [] (MessageWriter& o) { o.string (interfaces::value).string ("CurrentValue"); }, errors::invalidArgs },
        { "Set of the Id as text", rootPath(), "org.freedesktop.DBus.Properties", "Set",
          [] (MessageWriter& o) { o.string (interfaces::application).string ("Id").open (dbus::typeVariant, "s").string ("x").close(); }, errors::invalidArgs },
        { "Embedded on a control", depth, interfaces::socket, "Embedded", [] (MessageWriter& o) { o.int32 (3); }, errors::unknownMethod },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (reader.errorOf (reader.call (app, c.path, c.interface, c.member, c.args)), c.error);
    }
    // A change could be put off and not made within the call, so the loop runs dry before the
    // state is compared.
    lumeto::compat::runMessagesUntilIdle();
    juce::MemoryBlock after;
    instance.processor.getStateInformation (after);
    EXPECT_EQ (after, before);
    EXPECT_TRUE (ear.heard.empty()) << ::testing::PrintToString (ear.heard);
    EXPECT_EQ (reader.property (app, depth, interfaces::accessible, "Name"), "Depth");
    // Still serving.
    EXPECT_EQ (reader.role (app, depth), roles::slider);
}

// A host that embeds the window (a GTK socket) says so; the window's parent is
// then the host's socket, and the controls stay where they were.
TEST_F (ScreenReaderBus, AnEmbeddingHostBecomesTheWindowsParent)
{
    DesktopServices services (bus->address, true);
    Instance instance;
    const auto app = registered (services, instance);
    Reader host (bus->address);
    const auto frame = childrenOf (host, app, rootPath()).at (0);
    auto parentOf = [&] (const std::string& path)
    {
        auto* reply = host.call (app, path, "org.freedesktop.DBus.Properties", "Get",
                                 [] (MessageWriter& out) { out.string (interfaces::accessible).string ("Parent"); });
        auto ref = host.read (reply).recurse().recurse();
        const auto name = ref.string().toStdString();
        ref.next();
        return std::make_pair (name, ref.string().toStdString());
    };
    // The call carries only a path. The bus name half of the new parent comes from the message's
    // sender, which is what the first check below confirms.
    auto* reply = host.call (app, frame, interfaces::socket, "Embedded", [] (MessageWriter& out) { out.string ("/org/a11y/atspi/accessible/42"); });
    EXPECT_EQ (host.errorOf (reply), "");
    EXPECT_EQ (parentOf (frame).first, host.uniqueName());
    EXPECT_EQ (parentOf (frame).second, "/org/a11y/atspi/accessible/42");
    const auto depth = controlsByName (host, app).at ("Depth");
    // Only the frame's parent changes. A control must still name the frame, or a reader walking
    // upwards from it would leave the window out.
    EXPECT_EQ (parentOf (depth), std::make_pair (app, frame));
}

// A reader that goes away in the middle of its calls leaves the window as it was,
// and the next reader is served as the first.
TEST_F (ScreenReaderBus, AReaderThatLeavesMidCallLeavesTheWindowAsItWas)
{
    DesktopServices services (bus->address, true);
    Instance instance;
    const auto app = registered (services, instance);
    // Declared outside the block because the second reader uses the path that the first one found,
    // which also shows that paths do not depend on who asked for them.
    std::string depth;
    {
        Reader first (bus->address);
        depth = controlsByName (first, app).at ("Depth");
        // Calls sent, and the reader gone before any answer is read.
        auto& lib = dbusLibrary();
        for (const char* member : { "GetChildren", "GetState", "GetAttributes" })
        {
            auto* message = lib.message_new_method_call (app.c_str(), depth.c_str(), interfaces::accessible, member);
            // Flushed to the bus at once, and the reader is destroyed at the end of the block
            // without reading. The window then answers a client that is no longer there.
            first.sendWithoutWaiting (message);
        }
    }
    Reader next (bus->address);
    EXPECT_EQ (next.role (app, depth), roles::slider);
    EXPECT_EQ (next.property (app, depth, interfaces::value, "Text"), "50 %");
    EXPECT_TRUE (instance.link()->isServing());
}

// A window closed while a reader holds its objects: they answer "unknown object";
// the application stays, with no window, and a new window has new objects.
TEST_F (ScreenReaderBus, AClosedWindowsObjectsAnswerUnknownObject)
{
    DesktopServices services (bus->address, true);
    Instance instance;
    const auto app = registered (services, instance);
    Reader reader (bus->address);
    // The paths are collected while the window is open, because afterwards there is no way left to
    // find them.
    const auto frame = childrenOf (reader, app, rootPath()).at (0);
    const auto depth = controlsByName (reader, app).at ("Depth");
    EXPECT_EQ (reader.role (app, depth), roles::slider);

    instance.close();
    for (const auto& path : { frame, depth })
    {
        SCOPED_TRACE (path);
        EXPECT_EQ (reader.errorOf (reader.call (app, path, interfaces::accessible, "GetRole")), errors::unknownObject);
        EXPECT_EQ (reader.errorOf (reader.call (app, path, interfaces::action, "DoAction", [] (MessageWriter& o) { o.int32 (0); })),
                   errors::unknownObject);
        EXPECT_EQ (reader.errorOf (reader.call (app, path, "org.freedesktop.DBus.Properties", "Set", [] (MessageWriter& o)
        {
            o.string (interfaces::value).string ("CurrentValue").open (dbus::typeVariant, "d").real (0.9).close();
        })), errors::unknownObject);
    }
    EXPECT_TRUE (childrenOf (reader, app, rootPath()).empty());
    EXPECT_EQ (reader.property (app, rootPath(), interfaces::accessible, "ChildCount"), "0");
    // Asked of the link after the window has closed. Anything above zero would mean that entries
    // for deleted components are still held.
    EXPECT_EQ (instance.link()->objectPathCount(), 0u) << "the closed window's components are still remembered";
    // The refused Set above asked for 0.9, so a Depth still at 0.5 shows that the error was given
    // in place of the change and not after it.
    EXPECT_NEAR (instance.value ("Depth"), 0.5f, 1e-6f);

    instance.open();
    ASSERT_TRUE (waitFor ([&] { return childrenOf (reader, app, rootPath()).size() == 1; }));
    const auto newDepth = controlsByName (reader, app).at ("Depth");
    EXPECT_NE (newDepth, depth);
    EXPECT_EQ (reader.role (app, newDepth), roles::slider);
    // Asked again now that a new window exists: the old path must not come to life and point at
    // one of the new controls.
    EXPECT_EQ (reader.errorOf (reader.call (app, depth, interfaces::accessible, "GetRole")), errors::unknownObject);
}

// A component that goes takes its path with it, also where a new component is
// made at its address: the old path answers "unknown object", the new component
// is a new object (added, not the old one changed), and nothing of the old one is
// kept. The backend's objects and events on a window of the test's own, whose
// children it adds and removes.
TEST_F (ScreenReaderBus, AGoneComponentsPathStaysGoneWhereANewOneTakesItsPlace)
{
    // Builds the backend's parts directly, with neither desktop services nor a processor, so that
    // the test decides when components come and go and when refresh() looks at them.
    auto connection = BusConnection::open (dbusLibrary(), bus->address);
    ASSERT_NE (connection, nullptr);
    ASSERT_TRUE (waitFor ([&] { return connection->isReady(); }));
    AccessibleObjects objects (*connection);
    // The objects answer calls only through this handler, and it refers to objects by reference.
    // That local must therefore stay alive as long as messages are being dispatched.
    connection->onMessage = [&] (DBusMessage* message) { return objects.handle (message); };
    juce::Component content;
    content.setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    content.setSize (300, 200);
    HeadlessWindow window (content, true);
    objects.setWindow (&content);
    auto events = std::make_unique<ReaderEvents> (*connection, objects, content);
    const auto app = connection->getUniqueName().toStdString();
    Reader reader (bus->address);
    const auto frame = objects.framePath().toStdString();

    // Both buttons at one address, as the allocator may well place them.
    alignas (juce::TextButton) unsigned char storage[sizeof (juce::TextButton)];
    // Placement new puts the button in the stack buffer, so both buttons are certain to share one
    // address. It also means that the test must run the destructors itself and must never use
    // delete.
    auto* first = new (storage) juce::TextButton ("First");
    first->setBounds (10, 10, 100, 30);
    content.addAndMakeVisible (*first);
    events->refresh();
    const auto firstPath = controlsByName (reader, app)["First"];
    ASSERT_FALSE (firstPath.empty());
    // Includes the path of the first button, which makes this the number to come back to once the
    // second has replaced it.
    const auto pathsBefore = objects.pathCount();

    // Taken out of its parent before its destructor runs. There is no refresh() until the second
    // button is in place, so the backend meets the removal and the addition together, at the same
    // address.
    content.removeChildComponent (first);
    first->~TextButton();
    auto* second = new (storage) juce::TextButton ("Second");
    ASSERT_EQ ((void*) second, (void*) first);
    second->setBounds (10, 10, 100, 30);
    content.addAndMakeVisible (*second);
    // Drops the events from adding the first button, so that the checks below can match only what
    // the replacement caused.
    reader.events.clear();
    events->refresh();
    // The listing also brings in the events: signals and replies share one connection and arrive
    // in the order sent, so by the time it returns the earlier signals have been recorded.
    const auto secondPath = controlsByName (reader, app)["Second"];
    ASSERT_FALSE (secondPath.empty());
    EXPECT_NE (secondPath, firstPath);
    EXPECT_EQ (reader.errorOf (reader.call (app, firstPath, interfaces::accessible, "GetRole")), errors::unknownObject);
    EXPECT_EQ (reader.errorOf (reader.call (app, firstPath, interfaces::action, "DoAction", [] (MessageWriter& o) { o.int32 (0); })),
               errors::unknownObject);
    EXPECT_EQ (reader.role (app, secondPath), roles::pushButton);
    EXPECT_EQ (reader.property (app, secondPath, interfaces::accessible, "Name"), "Second");

    // What the reader was told (all of it came before the replies): the old one
    // removed and the new one added.
    auto told = [&] (const std::string& path, const char* member, const std::string& detail)
    {
        return std::any_of (reader.events.begin(), reader.events.end(), [&] (const Reader::Event& e)
        {
            return e.path == path && e.member == member && e.detail == detail;
        });
    };
    EXPECT_TRUE (told (frame, "ChildrenChanged", "remove"));
    EXPECT_TRUE (told (frame, "ChildrenChanged", "add"));
    EXPECT_FALSE (told (secondPath, "PropertyChange", "accessible-name")) << "the new button was told of as the old one renamed";
    // One path gone and one added leaves the count as it was. One more would mean that the first
    // button's entry had been kept.
    EXPECT_EQ (objects.pathCount(), pathsBefore);

    content.removeChildComponent (second);
    second->~TextButton();
    events->refresh();
    EXPECT_EQ (objects.pathCount(), pathsBefore - 1);
}

// Two instances in one host: each is an application of its own with its own
// objects, and each acts on its own processor only.
TEST_F (ScreenReaderBus, SeveralInstancesEachHaveTheirOwnConnectionAndObjects)
{
    DesktopServices services (bus->address, true);
    Instance first;
    const auto firstApp = registered (services, first);
    Instance second;
    // The 1 makes the wait look for a second registration, since the first instance's entry is
    // already in the list.
    const auto secondApp = registered (services, second, 1);
    ASSERT_NE (firstApp, secondApp);
    Reader reader (bus->address);
    const auto secondDepth = controlsByName (reader, secondApp).at ("Depth");
    reader.call (secondApp, secondDepth, "org.freedesktop.DBus.Properties", "Set", [] (MessageWriter& o)
    {
        o.string (interfaces::value).string ("CurrentValue").open (dbus::typeVariant, "d").real (0.75).close();
    });
    // The Set has been answered by now, so both values can be read at once: 0.75 shows as "75" in
    // the second instance and the first stays at its 50.
    EXPECT_EQ (second.text ("Depth"), "75");
    EXPECT_EQ (first.text ("Depth"), "50");
    // The first's application does not serve the second's objects.
    EXPECT_EQ (reader.errorOf (reader.call (firstApp, secondDepth, interfaces::accessible, "GetRole")).empty(),
               controlsByName (reader, firstApp).at ("Depth") == secondDepth);
    // Closing one window must not disturb the other, so the first is listed anew and asked for a
    // role afterwards.
    second.close();
    EXPECT_EQ (reader.role (firstApp, controlsByName (reader, firstApp).at ("Depth")), roles::slider);
}

// A reader is told of the focus moving, a value changing (from the host too) and
// a switch flipping, from the object it concerns.
TEST_F (ScreenReaderBus, AReaderIsToldOfFocusValueAndSwitchChanges)
{
    DesktopServices services (bus->address, true);
    Instance instance;
    const auto app = registered (services, instance);
    Reader reader (bus->address);
    const auto controls = controlsByName (reader, app);
    auto sawEvent = [&] (const std::string& path, const std::string& member, const std::string& detail, int detail1)
    {
        // Searches everything recorded so far, so an event that came in during an earlier call
        // counts too. Pumping is needed because no call is under way to read the socket.
        return waitFor ([&]
        {
            for (const auto& e : reader.events)
                if (e.path == path && e.member == member && e.detail == detail && e.detail1 == detail1)
                    return true;
            return false;
        }, [&] { reader.pump(); });
    };

    instance.editor->getDepthKnob().grabKeyboardFocus();
    EXPECT_TRUE (sawEvent (controls.at ("Depth"), "StateChanged", "focused", 1));
    EXPECT_TRUE (sawEvent (controls.at ("Depth"), "Focus", "", 0));
    EXPECT_TRUE (Reader::has (reader.state (app, controls.at ("Depth")), states::focused));
    EXPECT_TRUE (Reader::has (reader.state (app, childrenOf (reader, app, rootPath()).at (0)), states::active));

    instance.editor->getColorKnob().grabKeyboardFocus();
    // The control that loses the focus must say so as well, with 0 as the number, before the
    // reader can drop its idea of where the focus was.
    EXPECT_TRUE (sawEvent (controls.at ("Depth"), "StateChanged", "focused", 0));
    EXPECT_TRUE (sawEvent (controls.at ("Color"), "StateChanged", "focused", 1));

    instance.processor.apvts.getParameter ("Spread")->setValueNotifyingHost (0.4f); // the host's automation
    EXPECT_TRUE (sawEvent (controls.at ("Spread"), "PropertyChange", "accessible-value", 0));
    EXPECT_EQ (reader.property (app, controls.at ("Spread"), interfaces::value, "Text"), "40 %");

    instance.processor.apvts.getParameter ("On")->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (sawEvent (controls.at ("On"), "StateChanged", "checked", 0));
    // The value 1 is the last of the four models, MF12. One change of the parameter thus gives two
    // events, one for the button that is now checked and one for the first model, which no longer
    // is.
    instance.processor.apvts.getParameter ("Model")->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (sawEvent (controls.at ("Model MF12"), "StateChanged", "checked", 1));
    EXPECT_TRUE (sawEvent (controls.at ("Model STONE"), "StateChanged", "checked", 0));

    // Each change is told once, so a reader says it once.
    auto count = [&] (const std::string& path, const std::string& member)
    {
        return std::count_if (reader.events.begin(), reader.events.end(),
                              [&] (const Reader::Event& e) { return e.path == path && e.member == member; });
    };
    // Counted over the whole test, and the waits above have already seen one event each, so any
    // repeat would make it two.
    EXPECT_EQ (count (controls.at ("On"), "StateChanged"), 1);
    EXPECT_EQ (count (controls.at ("Spread"), "PropertyChange"), 1);
}

// Every key goes to the registry first; a key the reader takes never reaches the
// controls, one it leaves does.
TEST_F (ScreenReaderBus, KeysGoToTheRegistryFirst)
{
    DesktopServices services (bus->address, true);
    Instance instance;
    registered (services, instance);
    // The focus starts on the editor itself and not on a control, so the first Tab that gets
    // through lands on the first control, the On button.
    instance.editor->grabKeyboardFocus();
    lumeto::compat::runMessagesUntilIdle();

    services.consumeKeys = true;
    // A key the reader takes still counts as used, so the window reports true and the host does
    // not get it, while the focus stays where it was.
    EXPECT_TRUE (instance.window->press (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), instance.editor.get());
    ASSERT_EQ (services.keys().size(), 1u);
    EXPECT_EQ (services.keys()[0].type, 0u); // a press
    // This is the X11 key symbol for Tab; a printable key such as q has its character code as its
    // symbol.
    EXPECT_EQ (services.keys()[0].keysym, 0xff09);
    EXPECT_EQ (services.keys()[0].text, "Tab");

    services.consumeKeys = false;
    EXPECT_TRUE (instance.window->press (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &instance.editor->getOnButton());
    EXPECT_FALSE (instance.window->press (juce::KeyPress ('q', 0, 'q'))); // on to the host
    const auto keys = services.keys();
    ASSERT_EQ (keys.size(), 3u); // each once, however many components it passed
    EXPECT_EQ (keys[2].keysym, 'q');
    EXPECT_EQ (keys[2].text, "q");

    // The keys' releases follow, each once.
    instance.window->getPeer()->handleKeyUpOrDown (false);
    lumeto::compat::runMessagesUntilIdle();
    // Three presses are there already, Tab twice and q once, and two releases make five. Tab is
    // released once although it was pressed twice.
    ASSERT_TRUE (waitFor ([&] { return services.keys().size() >= 5; }));
    const auto released = services.keys();
    ASSERT_EQ (released.size(), 5u); // Tab and q, each once however often pressed
    EXPECT_EQ (released[3].type, 1u);
    EXPECT_EQ (released[4].type, 1u);
    // Compared as a set because the order in which the two releases arrive is not something the
    // test relies on.
    EXPECT_EQ ((std::set<int> { released[3].keysym, released[4].keysym }), (std::set<int> { 0xff09, 'q' }));
}

// A registry that stops answering holds the keys no longer than a moment: they
// still reach the controls, the first after a short wait, the next at once.
TEST_F (ScreenReaderBus, ASilentRegistryDoesNotHoldTheKeys)
{
    DesktopServices services (bus->address, true);
    Instance instance;
    registered (services, instance);
    instance.editor->grabKeyboardFocus();
    lumeto::compat::runMessagesUntilIdle();
    // Set after registration, so the window has a working registry up to this point and then gets
    // no answer to any key.
    services.answerKeys = false;
    // Four Tabs give four stops. The model buttons count as one stop, so Speed follows the first
    // of them directly.
    const std::vector<juce::String> expected { "On", "Model STONE", "Speed", "Depth" };
    std::vector<juce::String> reached;
    for (size_t k = 0; k < expected.size(); ++k)
    {
        EXPECT_TRUE (instance.window->press (juce::KeyPress (juce::KeyPress::tabKey)));
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        reached.push_back (focused != nullptr ? focused->getTitle() : "nothing");
    }
    EXPECT_EQ (reached, expected);
    // The window did not wait for the answers, yet the keys must still have been sent: all four
    // turn up at the registry in the end.
    ASSERT_TRUE (waitFor ([&] { return services.keys().size() >= expected.size(); }));
    EXPECT_TRUE (instance.link()->isServing());
}

// A reader that acts while the registry still holds a key (its command runs
// before it answers): the change waits until the key handling has returned, then
// runs once, as one user edit, and is answered then (an action says it was done).
TEST_F (ScreenReaderBus, AChangeAskedWhileAKeyWaitsRunsOnceAfterTheKey)
{
    DesktopServices services (bus->address, true);
    Instance instance;
    const auto app = registered (services, instance);
    Reader reader (bus->address);
    const auto depth = controlsByName (reader, app).at ("Depth");
    instance.editor->grabKeyboardFocus();
    lumeto::compat::runMessagesUntilIdle();

    struct Case
    {
        const char* name;
        const char* interface;
        const char* member;
        std::function<void (MessageWriter&)> arguments;
        // Written the way actionReply() gives it: "b=true" for an action that was done, and an
        // empty string for a Set, whose reply carries nothing.
        const char* answer;
        const char* after;
    };
    const Case cases[] = {
        { "a step up", interfaces::action, "DoAction", [] (MessageWriter& out) { out.int32 (0); }, "b=true", "51" },
        { "a value set", interfaces::properties, "Set", [] (MessageWriter& out)
          {
              out.string (interfaces::value).string ("CurrentValue").open (dbus::typeVariant, "d").real (0.25).close();
          }, "", "25" },
    };
    services.consumeKeys = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const float before = instance.value ("Depth");
        // Starts at -1, which no normalised value can be, so the check below also fails if the
        // function never ran. It is atomic because the services' thread writes it.
        std::atomic<float> whileHeld { -1.0f };
        services.actOnNextKey ({ app, depth, c.interface, c.member, c.arguments, [&] { whileHeld = instance.value ("Depth"); } });
        HostEar ear (instance.processor);
        // The call returns only when the registry has answered, so the act has been sent and the
        // value noted by then. True is the result because consumeKeys is on.
        EXPECT_TRUE (instance.window->getPeer()->handleKeyPress (juce::KeyPress ('q', 0, 'q'))); // the reader took it
        EXPECT_EQ (whileHeld.load(), before) << "it ran inside the key handling";
        // Checked before the message loop runs again. The change may only be waiting at this
        // point, and the wait that follows is what lets it run.
        EXPECT_EQ (instance.value ("Depth"), before) << "it ran before the key handling returned";

        ASSERT_TRUE (waitFor ([&] { return services.actionReply().has_value(); }));
        EXPECT_EQ (*services.actionReply(), c.answer);
        lumeto::compat::runMessagesUntilIdle();
        EXPECT_EQ (instance.text ("Depth"), c.after);
        EXPECT_TRUE (ear.onlyWholeEditsOf ("DEPTH", 1)) << ::testing::PrintToString (ear.heard);
        // Lets go of q, so the next round's press is a fresh one and no key is left down at the
        // end.
        instance.window->getPeer()->handleKeyUpOrDown (false);
        lumeto::compat::runMessagesUntilIdle();
    }
    EXPECT_TRUE (instance.link()->isServing());
}

// The accessibility bus going away leaves the window and the processor as they
// were; nothing ends the process.
TEST_F (ScreenReaderBus, TheBusGoingAwayLeavesTheWindowAsItWas)
{
    // A daemon of this test's own, because stopping the shared one would take the bus away from
    // the tests that follow.
    PrivateBus own;
    ASSERT_FALSE (own.address.empty());
    SessionEnvironment session (own.address);
    Instance instance;
    {
        // The services live in this block and are still connected when the daemon stops. They are
        // gone before the rest of the test, so the window is then left without bus and registry.
        DesktopServices services (own.address, true);
        registered (services, instance);
        own.stop();
        ASSERT_TRUE (waitFor ([&] { return ! instance.link()->isServing(); }));
    }
    lumeto::compat::runMessagesUntilIdle();
    instance.editor->grabKeyboardFocus();
    // With no registry to ask, the key has to go straight to the controls, and the focus moves as
    // it does without a reader.
    EXPECT_TRUE (instance.window->press (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &instance.editor->getOnButton());
    EXPECT_TRUE (plays (instance.processor));
    instance.close();
    // The environment still names the stopped bus, so the new window meets an address where nobody
    // listens and must open without serving.
    instance.open();
    lumeto::compat::runMessagesUntilIdle();
    EXPECT_FALSE (instance.link()->isServing());
}

} // namespace

#endif

/*
 * Runs a private D-Bus connection on the JUCE message loop, with helpers that write and read a
 * message's arguments. The library's sockets become descriptor callbacks and its time-outs become
 * timers; both lead to a dispatch, whose filter passes calls and signals to onMessage. Opening
 * queues the hello, and the connection is ready once the bus has answered it. The dispatching flag
 * keeps dispatches from nesting, and calls that arrive during a blocking wait can be held and
 * handled afterwards in their order. Weak pointers to alive tell queued callbacks that the
 * connection has gone.
 */
#include "editor/accessibility/BusConnection.h"

#include <juce_events/juce_events.h>

#include <poll.h>

#include <algorithm>
#include <cstring>

namespace lumeto::atspi
{

//==============================================================================
MessageWriter::MessageWriter (const DBusLibrary& library, DBusMessage* message) : lib (library)
{
    // stack[0] appends to the message itself; stack[depth] is the innermost open container, where
    // the next value goes.
    lib.message_iter_init_append (message, &stack[0]);
}

MessageWriter& MessageWriter::string (const char* text)
{
    // libdbus does not accept a string that is null or not valid UTF-8, so either goes out as an
    // empty string and the argument keeps its place in the signature.
    const char* valid = text != nullptr && lib.validate_utf8 (text, nullptr) ? text : "";
    lib.message_iter_append_basic (&stack[(size_t) depth], dbus::typeString, &valid);
    return *this;
}

MessageWriter& MessageWriter::string (const juce::String& text) { return string (text.toRawUTF8()); }

MessageWriter& MessageWriter::objectPath (const char* path)
{
    // Passed on as it is, unlike a string: the caller must give a well-formed object path.
    lib.message_iter_append_basic (&stack[(size_t) depth], dbus::typeObjectPath, &path);
    return *this;
}

MessageWriter& MessageWriter::int32 (int value)
{
    const std::int32_t v = value;
    lib.message_iter_append_basic (&stack[(size_t) depth], dbus::typeInt32, &v);
    return *this;
}

MessageWriter& MessageWriter::uint32 (std::uint32_t value)
{
    lib.message_iter_append_basic (&stack[(size_t) depth], dbus::typeUint32, &value);
    return *this;
}

MessageWriter& MessageWriter::int16 (int value)
{
    // Narrowed to 16 bits, so the caller keeps to -32768..32767; 40000 would go out as -25536.
    const std::int16_t v = (std::int16_t) value;
    lib.message_iter_append_basic (&stack[(size_t) depth], dbus::typeInt16, &v);
    return *this;
}

MessageWriter& MessageWriter::boolean (bool value)
{
    // D-Bus booleans are read through the pointer as a 32-bit dbus_bool_t, so the address of a
    // one-byte bool will not do.
    const dbus_bool_t v = value ? 1 : 0;
    lib.message_iter_append_basic (&stack[(size_t) depth], dbus::typeBoolean, &v);
    return *this;
}

MessageWriter& MessageWriter::real (double value)
{
    lib.message_iter_append_basic (&stack[(size_t) depth], dbus::typeDouble, &value);
    return *this;
}

MessageWriter& MessageWriter::open (int type, const char* signature)
{
    // Each open needs its close, innermost first. An array of structs takes depth from 0 to 1 for
    // the array and to 2 for a struct; closing the struct returns to 1, ready for the next
    // element. The depth may not reach the stack's size.
    jassert (depth + 1 < (int) stack.size());
    lib.message_iter_open_container (&stack[(size_t) depth], type, signature, &stack[(size_t) depth + 1]);
    ++depth;
    return *this;
}

MessageWriter& MessageWriter::close()
{
    jassert (depth > 0);
    // The parent's iterator may not be appended to until its child is closed, so the depth drops
    // only after this.
    lib.message_iter_close_container (&stack[(size_t) depth - 1], &stack[(size_t) depth]);
    --depth;
    return *this;
}

MessageWriter& MessageWriter::reference (const juce::String& busName, const juce::String& path)
{
    // The struct has the signature (so), the way AT-SPI names an object: the bus name of its
    // owner, then its path there.
    return open (dbus::typeStruct).string (busName).objectPath (path.toRawUTF8()).close();
}

//==============================================================================
MessageReader::MessageReader (const DBusLibrary& library, DBusMessage* message) : lib (library)
{
    // The result is not needed: for a message without arguments type() gives typeInvalid, and the
    // getters then return their defaults.
    lib.message_iter_init (message, &iter);
}

int MessageReader::type() { return lib.message_iter_get_arg_type (&iter); }

juce::String MessageReader::string()
{
    // Like the number getters below, this does not move on: the caller calls next() before the
    // following argument. A wrong type gives an empty string, so a caller that must tell that from
    // real empty text checks type() first.
    const auto t = type();
    if (t != dbus::typeString && t != dbus::typeObjectPath && t != dbus::typeSignature)
        return {};
    const char* text = nullptr;
    lib.message_iter_get_basic (&iter, &text);
    // The text belongs to the message, so it is copied and outlives it.
    return juce::String::fromUTF8 (text != nullptr ? text : "");
}

int MessageReader::int32()
{
    std::int32_t v = 0;
    // The type is checked first because get_basic writes as many bytes as the argument's own type
    // has, whatever v can hold.
    if (type() == dbus::typeInt32)
        lib.message_iter_get_basic (&iter, &v);
    return v;
}

std::uint32_t MessageReader::uint32()
{
    std::uint32_t v = 0;
    if (type() == dbus::typeUint32)
        lib.message_iter_get_basic (&iter, &v);
    return v;
}

bool MessageReader::boolean()
{
    dbus_bool_t v = 0;
    if (type() == dbus::typeBoolean)
        lib.message_iter_get_basic (&iter, &v);
    return v != 0;
}

double MessageReader::real()
{
    double v = 0.0;
    if (type() == dbus::typeDouble)
        lib.message_iter_get_basic (&iter, &v);
    return v;
}

MessageReader MessageReader::recurse()
{
    DBusMessageIter inner {};
    const auto t = type();
    // Only these four types have contents to enter.
    if (t == dbus::typeArray || t == dbus::typeStruct || t == dbus::typeVariant || t == dbus::typeDictEntry)
        lib.message_iter_recurse (&iter, &inner);
    MessageReader reader (lib, inner);
    // Unlike the getters, this steps past the container, so the caller can read the contents with
    // the returned reader and the next argument with this one.
    next();
    return reader;
}

juce::String MessageReader::signature()
{
    if (type() == dbus::typeInvalid)
        return {};
    DBusMessageIter contents {};
    auto* at = &iter;
    // For a variant, the signature of what it holds: one with an int32 inside gives "i", not "v".
    // The contents get an iterator of their own, so this reader stays where it was.
    if (type() == dbus::typeVariant)
    {
        lib.message_iter_recurse (&iter, &contents);
        at = &contents;
    }
    char* text = lib.message_iter_get_signature (at);
    juce::String result (text != nullptr ? text : "");
    // The library allocated the text, so its own free releases it, after the copy above.
    lib.free (text);
    return result;
}

// False when no argument follows in this message or container.
bool MessageReader::next() { return lib.message_iter_next (&iter) != 0; }

//==============================================================================
// One of the library's time-outs (a reply waited for, mostly) as a timer.
class BusConnection::TimeoutTimer final : public juce::Timer
{
public:
    TimeoutTimer (BusConnection& c, DBusTimeout* t) : owner (c), timeout (t) {}

    // Reads the state and interval afresh, so it serves both for a new time-out and for a toggled
    // one. An interval of 0 becomes 1 ms.
    void update()
    {
        if (timeout != nullptr && owner.lib.timeout_get_enabled (timeout))
            startTimer (std::max (1, owner.lib.timeout_get_interval (timeout)));
        else
            stopTimer();
    }

    void finish()
    {
        // The library may free a time-out once it is removed, so the pointer is dropped and a late
        // callback finds null.
        timeout = nullptr;
        stopTimer();
    }

    void timerCallback() override
    {
        if (timeout == nullptr)
            return stopTimer();
        // The library may remove this time-out while handling it.
        const std::weak_ptr<bool> guard = owner.alive;
        owner.lib.timeout_handle (timeout);
        // Handling the time-out can queue a message, such as the error that stands for a missing
        // reply, and that still has to be dispatched.
        if (! guard.expired())
            owner.triggerAsyncUpdate();
    }

private:
    BusConnection& owner;
    DBusTimeout* timeout;
};

// What a pending call carries to replyArrived. It is allocated in call() and deleted by the
// library, through the function given there, when the pending call is freed.
struct BusConnection::PendingReply
{
    BusConnection* owner;
    std::function<void (DBusMessage*)> onReply;
};

//==============================================================================
std::unique_ptr<BusConnection> BusConnection::open (const DBusLibrary& lib, const juce::String& address, juce::String* whyNot)
{
    DBusError error;
    lib.error_init (&error);
    auto fail = [&] (DBusConnection* opened)
    {
        // The message is copied before error_free releases it. It is null when the library
        // reported nothing, as for an empty address, and the reason is then "no connection".
        if (whyNot != nullptr)
            *whyNot = error.message != nullptr ? juce::String::fromUTF8 (error.message) : juce::String ("no connection");
        lib.error_free (&error);
        if (opened != nullptr)
        {
            lib.connection_close (opened);
            lib.connection_unref (opened);
        }
        return nullptr;
    };

    if (address.isEmpty())
        return fail (nullptr);
    auto* opened = lib.connection_open_private (address.toRawUTF8(), &error);
    if (opened == nullptr)
        return fail (nullptr);
    // Before anything else: a private connection would otherwise end the
    // process when the bus goes.
    lib.connection_set_exit_on_disconnect (opened, 0);
    lib.error_free (&error);

    std::unique_ptr<BusConnection> connection (new BusConnection (lib, opened));
    connection->install();
    // This only queues the hello. Its answer is handled from the message loop, so the caller has
    // time to set onReady and the other handlers on the returned connection.
    connection->sayHello();
    return connection;
}

BusConnection::BusConnection (const DBusLibrary& library, DBusConnection* c) : lib (library), connection (c) {}

void BusConnection::install()
{
    // The filter comes first, so it is in place before the loop can read anything. The library
    // calls the add functions at once for the watches and time-outs it already has, so addWatch
    // and addTimeout may run inside the next calls.
    lib.connection_add_filter (connection, &BusConnection::filter, this, nullptr);
    lib.connection_set_watch_functions (connection, &BusConnection::addWatch, &BusConnection::removeWatch,
                                        &BusConnection::toggleWatch, this, nullptr);
    lib.connection_set_timeout_functions (connection, &BusConnection::addTimeout, &BusConnection::removeTimeout,
                                          &BusConnection::toggleTimeout, this, nullptr);
    lib.connection_set_dispatch_status_function (connection, &BusConnection::dispatchStatusChanged, this, nullptr);
    // What came with the hello waits to be handled.
    triggerAsyncUpdate();
}

BusConnection::~BusConnection()
{
    *alive = false;
    // This expires the guards, so callbacks still queued, or waiting further up the stack, can
    // tell that this object has gone.
    alive.reset();
    cancelPendingUpdate();

    // Removed before the connection closes, so that the Disconnected signal this causes does not
    // come back here.
    lib.connection_remove_filter (connection, &BusConnection::filter, this);
    // Releases the references that filter took for calls not handled yet.
    for (auto* call : held)
        lib.message_unref (call);
    held.clear();
    for (auto* call : pending)
    {
        // A cancelled call no longer notifies, so its onReply does not run; the unref then frees
        // its PendingReply.
        lib.pending_call_cancel (call);
        lib.pending_call_unref (call);
    }
    pending.clear();
    lib.connection_set_dispatch_status_function (connection, nullptr, nullptr, nullptr);
    // libdbus requires a private connection to be closed before its last reference goes.
    lib.connection_close (connection);
    // Clearing the functions makes the library call removeWatch and removeTimeout for what is
    // left. Those use fds and timeouts, so the maps are emptied only after this.
    lib.connection_set_watch_functions (connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    lib.connection_set_timeout_functions (connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    lib.connection_unref (connection);

    for (auto& [fd, entry] : fds)
        if (entry.registeredEvents != 0)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
    fds.clear();
    timeouts.clear();
    finishedTimeouts.clear();
}

// The bus names a connection in answer to its hello, the first message it sends.
void BusConnection::sayHello()
{
    auto* hello = lib.message_new_method_call ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
    call (hello, 25000, [this] (DBusMessage* reply)
    {
        // An error, a reply without exactly one string, or null because nothing could be sent:
        // without a name the connection is of no use and counts as lost.
        if (! isReturn (lib, reply, "s"))
            return reportDisconnection();
        const auto name = MessageReader (lib, reply).string();
        // The library did not say hello itself, so it must be told the name, which getUniqueName
        // reads back.
        lib.bus_set_unique_name (connection, name.toRawUTF8());
        ready = true;
        if (onReady)
            onReady();
    });
}

// False for null, for an error reply and for any other signature. The match is exact ("su" is not
// "s"), so after a true result the arguments can be read without checking their types.
bool isReturn (const DBusLibrary& lib, DBusMessage* reply, const char* signature)
{
    if (reply == nullptr || lib.message_get_type (reply) != dbus::methodReturn)
        return false;
    const char* s = lib.message_get_signature (reply);
    return s != nullptr && std::strcmp (s, signature) == 0;
}

bool isSignal (const DBusLibrary& lib, DBusMessage* message, const char* interface, const char* member)
{
    if (message == nullptr || lib.message_get_type (message) != dbus::signal)
        return false;
    // These headers may be absent, and the library then gives null.
    const char* i = lib.message_get_interface (message);
    const char* m = lib.message_get_member (message);
    return i != nullptr && m != nullptr && std::strcmp (i, interface) == 0 && std::strcmp (m, member) == 0;
}

juce::String BusConnection::getUniqueName() const
{
    // Null, and so an empty string, until the hello has been answered.
    const char* name = lib.bus_get_unique_name (connection);
    return juce::String::fromUTF8 (name != nullptr ? name : "");
}

bool BusConnection::isConnected() const { return lib.connection_get_is_connected (connection) != 0; }

//==============================================================================
dbus_bool_t BusConnection::addWatch (DBusWatch* watch, void* data)
{
    auto& self = *static_cast<BusConnection*> (data);
    const int fd = self.lib.watch_get_unix_fd (watch);
    // One socket may have several watches, typically one for reading and one for writing, so they
    // are gathered under its descriptor.
    self.fds[fd].watches.push_back (watch);
    self.updateFd (fd);
    // Zero would tell the library that memory ran out.
    return 1;
}

void BusConnection::removeWatch (DBusWatch* watch, void* data)
{
    auto& self = *static_cast<BusConnection*> (data);
    // Found by its pointer, without asking the watch for its descriptor.
    for (auto& [fd, entry] : self.fds)
    {
        auto& list = entry.watches;
        if (std::find (list.begin(), list.end(), watch) != list.end())
        {
            list.erase (std::remove (list.begin(), list.end(), watch), list.end());
            // This may erase the entry the loop stands on, so the function returns straight after
            // it.
            self.updateFd (fd);
            return;
        }
    }
}

void BusConnection::toggleWatch (DBusWatch* watch, void* data)
{
    auto& self = *static_cast<BusConnection*> (data);
    self.updateFd (self.lib.watch_get_unix_fd (watch));
}

// The message loop polls each socket once, for what its enabled watches want.
void BusConnection::updateFd (int fd)
{
    auto found = fds.find (fd);
    if (found == fds.end())
        return;
    // The union of what the enabled watches want: a reading and a writing one give POLLIN |
    // POLLOUT, and once the writing one is toggled off, POLLIN alone.
    short events = 0;
    for (auto* watch : found->second.watches)
    {
        if (! lib.watch_get_enabled (watch))
            continue;
        const auto flags = lib.watch_get_flags (watch);
        if ((flags & dbus::readable) != 0)
            events |= POLLIN;
        if ((flags & dbus::writable) != 0)
            events |= POLLOUT;
    }
    auto& entry = found->second;
    // Toggles are frequent; the callback is registered again only when the set has changed.
    if (events == entry.registeredEvents)
        return;
    if (entry.registeredEvents != 0)
        juce::LinuxEventLoop::unregisterFdCallback (fd);
    entry.registeredEvents = events;
    if (events != 0)
    {
        std::weak_ptr<bool> guard = alive;
        juce::LinuxEventLoop::registerFdCallback (fd, [this, guard] (int readyFd)
        {
            if (! guard.expired())
                handleFd (readyFd);
        }, events);
    }
    // An entry whose watches are merely disabled stays, since toggleWatch may need it again.
    if (entry.watches.empty() && entry.registeredEvents == 0)
        fds.erase (found);
}

void BusConnection::handleFd (int fd)
{
    auto found = fds.find (fd);
    if (found == fds.end())
        return;
    // The callback tells only which descriptor is ready, so a poll with no waiting finds out for
    // what. If nothing is left to do by now, it returns.
    pollfd polled { fd, found->second.registeredEvents, 0 };
    if (poll (&polled, 1, 0) <= 0 || polled.revents == 0)
        return;
    unsigned int flags = 0;
    if ((polled.revents & POLLIN) != 0) flags |= dbus::readable;
    if ((polled.revents & POLLOUT) != 0) flags |= dbus::writable;
    if ((polled.revents & POLLERR) != 0) flags |= dbus::watchError;
    if ((polled.revents & POLLHUP) != 0) flags |= dbus::hangUp;

    // Handling a watch may add or remove watches.
    const auto watches = found->second.watches;
    const std::weak_ptr<bool> guard = alive;
    for (auto* watch : watches)
    {
        if (guard.expired())
            return;
        const auto& current = fds[fd].watches;
        // The order matters: a watch removed by an earlier one may have been freed, so it must be
        // found in the current list before the library is asked about it.
        if (std::find (current.begin(), current.end(), watch) == current.end() || ! lib.watch_get_enabled (watch))
            continue;
        // Errors and hang-ups go to a watch even though it does not ask for them. A reading watch
        // on a socket that is readable, writable and hung up gets readable and hangUp, but not
        // writable.
        const auto wanted = lib.watch_get_flags (watch) | dbus::watchError | dbus::hangUp;
        if ((flags & wanted) != 0)
            lib.watch_handle (watch, flags & wanted);
    }
    if (guard.expired())
        return;

    // A socket that hung up is never polled again, whatever the library did.
    if ((flags & (dbus::watchError | dbus::hangUp)) != 0)
    {
        auto again = fds.find (fd);
        if (again != fds.end() && again->second.registeredEvents != 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (fd);
            again->second.registeredEvents = 0;
        }
    }
    dispatchAll();
    if (! guard.expired() && ! isConnected())
        reportDisconnection();
}

dbus_bool_t BusConnection::addTimeout (DBusTimeout* timeout, void* data)
{
    auto& self = *static_cast<BusConnection*> (data);
    auto timer = std::make_unique<TimeoutTimer> (self, timeout);
    timer->update();
    self.timeouts[timeout] = std::move (timer);
    return 1;
}

void BusConnection::removeTimeout (DBusTimeout* timeout, void* data)
{
    auto& self = *static_cast<BusConnection*> (data);
    auto found = self.timeouts.find (timeout);
    if (found == self.timeouts.end())
        return;
    // It may be the timer that is calling: it goes later.
    found->second->finish();
    // The timer is moved out rather than destroyed, and handleAsyncUpdate frees it once its
    // callback is over.
    self.finishedTimeouts.push_back (std::move (found->second));
    self.timeouts.erase (found);
    self.triggerAsyncUpdate();
}

void BusConnection::toggleTimeout (DBusTimeout* timeout, void* data)
{
    auto& self = *static_cast<BusConnection*> (data);
    auto found = self.timeouts.find (timeout);
    if (found != self.timeouts.end())
        found->second->update();
}

void BusConnection::dispatchStatusChanged (DBusConnection*, int status, void* data)
{
    // The library does not allow dispatching from inside this callback, so it only asks for an
    // update.
    if (status == dbus::dataRemains)
        static_cast<BusConnection*> (data)->triggerAsyncUpdate();
}

void BusConnection::handleAsyncUpdate()
{
    finishedTimeouts.clear();
    const std::weak_ptr<bool> guard = alive;
    // Held calls are older than anything still to be dispatched, so they go first.
    handleHeldCalls();
    if (guard.expired())
        return;
    dispatchAll();
    if (! guard.expired() && ! isConnected())
        reportDisconnection();
}

// Hands every message read so far to the filter. Never nested: the library
// waits for its own dispatch, which on one thread would never end.
void BusConnection::dispatchAll()
{
    if (dispatching)
        return;
    const std::weak_ptr<bool> guard = alive;
    dispatching = true;
    // One call dispatches at most one message, hence the loop until the status is no longer
    // dataRemains.
    while (lib.connection_dispatch (connection) == dbus::dataRemains)
        if (guard.expired())
            return;
    dispatching = false;
}

void BusConnection::handleHeldCalls()
{
    // A handler must not start in the middle of a wait or of another handler. callAndWait asks for
    // a new update when it ends, so the calls are not forgotten.
    if (waiting || dispatching)
        return;
    const std::weak_ptr<bool> guard = alive;
    const auto& library = lib; // outlives this connection, which a call may close
    while (! held.empty())
    {
        auto* call = held.front();
        // Taken off the list first: if the handler destroys this connection, the destructor
        // releases only the calls still listed, and this one is released once, below.
        held.erase (held.begin());
        // As in a real dispatch, so a callAndWait made by the handler sends without waiting.
        dispatching = true;
        const bool handled = onMessage && onMessage (call);
        if (guard.expired())
        {
            library.message_unref (call);
            return;
        }
        dispatching = false;
        // The library answers an unhandled call itself, but filter reported this one as handled
        // when it was held, so the error is sent here.
        if (! handled)
            replyError (call, errors::unknownMethod, "No such method");
        library.message_unref (call);
    }
}

void BusConnection::reportDisconnection()
{
    // A loss can be noticed by the filter, after a socket event, in an update and by the hello;
    // the owner hears of it once.
    if (disconnectReported)
        return;
    disconnectReported = true;
    std::weak_ptr<bool> guard = alive;
    // The owner may destroy this connection: from the message loop, not from a
    // callback of the library's.
    juce::MessageManager::callAsync ([this, guard]
    {
        // A copy runs: the owner's handler may destroy this connection, and the
        // handler with it, while it runs.
        if (! guard.expired() && onDisconnected)
            if (const auto handler = onDisconnected)
                handler();
    });
}

int BusConnection::filter (DBusConnection*, DBusMessage* message, void* data)
{
    auto& self = *static_cast<BusConnection*> (data);
    const auto type = self.lib.message_get_type (message);
    if (type == dbus::signal)
    {
        const char* interface = self.lib.message_get_interface (message);
        const char* member = self.lib.message_get_member (message);
        if (interface != nullptr && member != nullptr && juce::String (interface) == "org.freedesktop.DBus.Local"
            && juce::String (member) == "Disconnected")
        {
            self.reportDisconnection();
            return dbus::notYetHandled;
        }
    }
    // Replies are left to the library, which matches them to their pending calls.
    if (type != dbus::methodCall && type != dbus::signal)
        return dbus::notYetHandled;
    // Behind those already held too, so that they keep their order.
    if (type == dbus::methodCall && (self.waiting || ! self.held.empty()) && self.holdWhileWaiting
        && self.holdWhileWaiting (message))
    {
        // The library releases its own reference when the filter returns, so a held call needs one
        // more. Returning handled keeps the library from answering it with an error meanwhile.
        self.held.push_back (self.lib.message_ref (message));
        self.triggerAsyncUpdate();
        return dbus::handled;
    }
    if (self.onMessage && self.onMessage (message))
        return dbus::handled;
    return dbus::notYetHandled;
}

//==============================================================================
void BusConnection::send (DBusMessage* message)
{
    // Takes over the caller's reference, so the message may not be used afterwards. Null, which
    // the library's constructors give when memory runs out, is ignored.
    if (message == nullptr)
        return;
    lib.connection_send (connection, message, nullptr);
    lib.message_unref (message);
}

void BusConnection::replyError (DBusMessage* call, const char* name, const juce::String& text)
{
    // The caller asked for no answer, so it gets no error either. The call itself still belongs to
    // whoever passed it in.
    if (lib.message_get_no_reply (call))
        return;
    send (lib.message_new_error (call, name, text.toRawUTF8()));
}

void BusConnection::replyArrived (DBusPendingCall* call, void* data)
{
    auto& reply = *static_cast<PendingReply*> (data);
    auto& self = *reply.owner;
    // Off the list first, so that the destructor does not cancel and release it a second time.
    self.pending.erase (std::remove (self.pending.begin(), self.pending.end(), call), self.pending.end());
    auto* message = self.lib.pending_call_steal_reply (call);
    // Moved out because the unref below deletes the PendingReply that holds it.
    auto callback = std::move (reply.onReply);
    self.lib.pending_call_unref (call); // frees reply
    if (callback)
        callback (message);
    // The message lives only as long as the callback runs; a callback that needs it longer takes
    // its own reference.
    if (message != nullptr)
        self.lib.message_unref (message);
}

void BusConnection::call (DBusMessage* message, int timeoutMs, std::function<void (DBusMessage*)> onReply)
{
    // Takes over the message's reference, as send does. With a null message nothing is sent and
    // onReply is not called.
    if (message == nullptr)
        return;
    DBusPendingCall* call = nullptr;
    // On a closed connection the library reports success but leaves the pending call null, so both
    // are checked.
    const bool sent = lib.connection_send_with_reply (connection, message, &call, timeoutMs) && call != nullptr;
    lib.message_unref (message);
    if (! sent)
    {
        std::weak_ptr<bool> guard = alive;
        // The failure is reported from the message loop, so onReply does not run before call() has
        // returned, and it gets null.
        juce::MessageManager::callAsync ([guard, callback = std::move (onReply)]
        {
            if (! guard.expired() && callback)
                callback (nullptr);
        });
        return;
    }
    pending.push_back (call);
    auto* reply = new PendingReply { this, std::move (onReply) };
    lib.pending_call_set_notify (call, &BusConnection::replyArrived, reply,
                                 [] (void* data) { delete static_cast<PendingReply*> (data); });
}

DBusMessage* BusConnection::callAndWait (DBusMessage* message, int timeoutMs)
{
    if (message == nullptr)
        return nullptr;
    if (dispatching)
    {
        // Within a dispatch the reply could not be read, so the message goes out marked as needing
        // none. Null therefore does not mean that the message was not sent.
        lib.message_set_no_reply (message, 1);
        send (message);
        return nullptr;
    }
    DBusPendingCall* call = nullptr;
    const bool sent = lib.connection_send_with_reply (connection, message, &call, timeoutMs) && call != nullptr;
    lib.message_unref (message);
    if (! sent)
        return nullptr;

    const std::weak_ptr<bool> guard = alive;
    const auto& library = lib; // outlives this connection, which a call answered meanwhile may close
    // The library's own time-out runs on a timer, which cannot fire while this loop holds the
    // message thread, so the wait keeps its own deadline.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // dispatching keeps dispatchAll and handleHeldCalls from starting during the wait; waiting
    // makes the filter hold the calls that holdWhileWaiting picks.
    dispatching = true;
    waiting = true;
    while (! lib.pending_call_get_completed (call) && lib.connection_get_is_connected (connection))
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            break;
        // Waits only for the time left: of 500 ms with 120 gone, at most 380. One pass may handle
        // some other message, so the loop checks again for the reply.
        if (! lib.connection_read_write_dispatch (connection, (int) (deadline - now)))
            break;
        if (guard.expired())
        {
            library.pending_call_cancel (call);
            library.pending_call_unref (call);
            return nullptr;
        }
    }
    dispatching = false;
    waiting = false;

    DBusMessage* reply = nullptr;
    if (lib.pending_call_get_completed (call))
        reply = lib.pending_call_steal_reply (call);
    else
        lib.pending_call_cancel (call);
    lib.pending_call_unref (call);
    // What came with the reply is handled from the message loop.
    triggerAsyncUpdate();
    // The caller owns the reply and must unref it. It may be an error message, which isReturn
    // tells apart, or null if none came in time.
    return reply;
}

} // namespace lumeto::atspi

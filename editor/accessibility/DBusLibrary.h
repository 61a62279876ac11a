#pragma once

// The D-Bus client library, loaded when it is first needed, never linked: a host
// without it loads and runs the plug-in as before, with no reader support. Only
// the few functions the reader backend uses are declared, as the library defines
// them; the types it keeps to itself stay opaque here.

#include <cstdint>

struct DBusConnection;
struct DBusMessage;
struct DBusPendingCall;
struct DBusWatch;
struct DBusTimeout;

namespace lumeto::atspi
{

using dbus_bool_t = std::uint32_t;

// The library's iterator and error live on the caller's stack; these have its
// layout (the iterator's private fields are covered with room to spare).
struct DBusMessageIter
{
    void* fields[16];
};

struct DBusError
{
    const char* name = nullptr;
    const char* message = nullptr;
    unsigned int bits = 0;
    void* padding = nullptr;
};

namespace dbus
{
    enum MessageType { methodCall = 1, methodReturn = 2, error = 3, signal = 4 };
    enum WatchFlags { readable = 1, writable = 2, watchError = 4, hangUp = 8 };
    enum HandlerResult { handled = 0, notYetHandled = 1, needMemory = 2 };
    enum DispatchStatus { dataRemains = 0, complete = 1 };

    constexpr int typeInvalid = 0, typeByte = 'y', typeBoolean = 'b', typeInt16 = 'n', typeUint16 = 'q',
                  typeInt32 = 'i', typeUint32 = 'u', typeInt64 = 'x', typeUint64 = 't', typeDouble = 'd',
                  typeString = 's', typeObjectPath = 'o', typeSignature = 'g', typeArray = 'a',
                  typeVariant = 'v', typeStruct = 'r', typeDictEntry = 'e';
    constexpr int timeoutUseDefault = -1;
}

struct DBusLibrary
{
    using AddWatch = dbus_bool_t (*) (DBusWatch*, void*);
    using WatchToggled = void (*) (DBusWatch*, void*);
    using AddTimeout = dbus_bool_t (*) (DBusTimeout*, void*);
    using TimeoutToggled = void (*) (DBusTimeout*, void*);
    using FreeData = void (*) (void*);
    using DispatchStatusChanged = void (*) (DBusConnection*, int, void*);
    using Filter = int (*) (DBusConnection*, DBusMessage*, void*);
    using PendingNotify = void (*) (DBusPendingCall*, void*);

    void (*error_init) (DBusError*);
    void (*error_free) (DBusError*);

    DBusConnection* (*connection_open_private) (const char*, DBusError*);
    dbus_bool_t (*bus_set_unique_name) (DBusConnection*, const char*);
    const char* (*bus_get_unique_name) (DBusConnection*);
    void (*connection_close) (DBusConnection*);
    void (*connection_unref) (DBusConnection*);
    dbus_bool_t (*connection_get_is_connected) (DBusConnection*);
    void (*connection_set_exit_on_disconnect) (DBusConnection*, dbus_bool_t);
    dbus_bool_t (*connection_set_watch_functions) (DBusConnection*, AddWatch, WatchToggled, WatchToggled, void*, FreeData);
    dbus_bool_t (*connection_set_timeout_functions) (DBusConnection*, AddTimeout, TimeoutToggled, TimeoutToggled, void*, FreeData);
    void (*connection_set_dispatch_status_function) (DBusConnection*, DispatchStatusChanged, void*, FreeData);
    dbus_bool_t (*connection_add_filter) (DBusConnection*, Filter, void*, FreeData);
    void (*connection_remove_filter) (DBusConnection*, Filter, void*);
    dbus_bool_t (*connection_send) (DBusConnection*, DBusMessage*, std::uint32_t*);
    dbus_bool_t (*connection_send_with_reply) (DBusConnection*, DBusMessage*, DBusPendingCall**, int);
    void (*connection_flush) (DBusConnection*);
    int (*connection_dispatch) (DBusConnection*);
    dbus_bool_t (*connection_read_write_dispatch) (DBusConnection*, int);

    int (*watch_get_unix_fd) (DBusWatch*);
    unsigned int (*watch_get_flags) (DBusWatch*);
    dbus_bool_t (*watch_get_enabled) (DBusWatch*);
    dbus_bool_t (*watch_handle) (DBusWatch*, unsigned int);

    int (*timeout_get_interval) (DBusTimeout*);
    dbus_bool_t (*timeout_get_enabled) (DBusTimeout*);
    dbus_bool_t (*timeout_handle) (DBusTimeout*);

    dbus_bool_t (*pending_call_set_notify) (DBusPendingCall*, PendingNotify, void*, FreeData);
    dbus_bool_t (*pending_call_get_completed) (DBusPendingCall*);
    DBusMessage* (*pending_call_steal_reply) (DBusPendingCall*);
    void (*pending_call_cancel) (DBusPendingCall*);
    void (*pending_call_unref) (DBusPendingCall*);

    DBusMessage* (*message_new_method_call) (const char*, const char*, const char*, const char*);
    DBusMessage* (*message_new_method_return) (DBusMessage*);
    DBusMessage* (*message_new_error) (DBusMessage*, const char*, const char*);
    DBusMessage* (*message_new_signal) (const char*, const char*, const char*);
    DBusMessage* (*message_ref) (DBusMessage*);
    void (*message_unref) (DBusMessage*);
    int (*message_get_type) (DBusMessage*);
    const char* (*message_get_path) (DBusMessage*);
    const char* (*message_get_interface) (DBusMessage*);
    const char* (*message_get_member) (DBusMessage*);
    const char* (*message_get_sender) (DBusMessage*);
    const char* (*message_get_signature) (DBusMessage*);
    const char* (*message_get_error_name) (DBusMessage*);
    dbus_bool_t (*message_get_no_reply) (DBusMessage*);
    void (*message_set_no_reply) (DBusMessage*, dbus_bool_t);
    void (*message_set_auto_start) (DBusMessage*, dbus_bool_t);

    dbus_bool_t (*message_iter_init) (DBusMessage*, DBusMessageIter*);
    void (*message_iter_init_append) (DBusMessage*, DBusMessageIter*);
    int (*message_iter_get_arg_type) (DBusMessageIter*);
    void (*message_iter_get_basic) (DBusMessageIter*, void*);
    dbus_bool_t (*message_iter_next) (DBusMessageIter*);
    void (*message_iter_recurse) (DBusMessageIter*, DBusMessageIter*);
    char* (*message_iter_get_signature) (DBusMessageIter*);
    dbus_bool_t (*message_iter_append_basic) (DBusMessageIter*, int, const void*);
    dbus_bool_t (*message_iter_open_container) (DBusMessageIter*, int, const char*, DBusMessageIter*);
    dbus_bool_t (*message_iter_close_container) (DBusMessageIter*, DBusMessageIter*);

    dbus_bool_t (*validate_utf8) (const char*, DBusError*);
    void (*free) (void*);

    // The library, loaded on the first call for its file name; null where it
    // cannot be loaded or lacks a function. Once loaded it stays loaded. Message
    // thread only.
    static const DBusLibrary* get();

    // Which library file get() loads from now on (tests point it at a file that
    // does not exist); an empty name goes back to the system's.
    static void setFileName (const char* fileName);
};

} // namespace lumeto::atspi

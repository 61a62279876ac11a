/*
 * Opens the D-Bus client library at run time and fills a table of function pointers from it, so
 * that nothing here needs the library at link time. DBusLibrary::get() takes the current file
 * name, looks it up in a cache and calls load() only for a name it has not met. The result, a full
 * table or null, is kept under that name. setFileName() changes only the name, so it takes effect
 * at the next get(). The name and the cache are plain statics without a lock, which is why calls
 * must stay on one thread.
 */
#include "editor/accessibility/DBusLibrary.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <string>
#include <type_traits>

namespace lumeto::atspi
{
namespace
{
    // The system's library by its versioned name: the one every distribution ships
    // at run time (the unversioned name comes only with the development files).
    constexpr const char* systemLibrary = "libdbus-1.so.3";

    // Returns a reference, so setFileName() can assign through it. The string is built on the
    // first call, so it does not depend on the order in which statics are initialised.
    std::string& fileName()
    {
        static std::string name = systemLibrary;
        return name;
    }

    // Gives a complete table or null, never a partly filled one. RTLD_NOW resolves the library's
    // own undefined functions here, so a broken installation fails in dlopen and not later in the
    // middle of a call.
    std::unique_ptr<DBusLibrary> load (const std::string& file)
    {
        // Local symbols: nothing of it takes the place of a function the host has.
        void* handle = dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return nullptr;

        // Value-initialised, so each pointer is null until it is bound.
        auto lib = std::make_unique<DBusLibrary>();
        // Takes the member by reference and casts the symbol's address to that member's own type.
        // Nothing checks the signature, so the declaration in the header must match the library's.
        auto bind = [handle] (auto& function, const char* symbol)
        {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (handle, symbol));
            return function != nullptr;
        };
        // Stops at the first symbol not found, leaving the later members null; the table is then
        // dropped. A function added to the header needs a line here too, or its pointer stays null
        // in a table that passes as complete.
        const bool complete = true
        && bind (lib->error_init, "dbus_error_init")
        && bind (lib->error_free, "dbus_error_free")
        && bind (lib->connection_open_private, "dbus_connection_open_private")
        && bind (lib->bus_set_unique_name, "dbus_bus_set_unique_name")
        && bind (lib->bus_get_unique_name, "dbus_bus_get_unique_name")
        && bind (lib->connection_close, "dbus_connection_close")
        && bind (lib->connection_unref, "dbus_connection_unref")
        && bind (lib->connection_get_is_connected, "dbus_connection_get_is_connected")
        && bind (lib->connection_set_exit_on_disconnect, "dbus_connection_set_exit_on_disconnect")
        && bind (lib->connection_set_watch_functions, "dbus_connection_set_watch_functions")
        && bind (lib->connection_set_timeout_functions, "dbus_connection_set_timeout_functions")
        && bind (lib->connection_set_dispatch_status_function, "dbus_connection_set_dispatch_status_function")
        && bind (lib->connection_add_filter, "dbus_connection_add_filter")
        && bind (lib->connection_remove_filter, "dbus_connection_remove_filter")
        && bind (lib->connection_send, "dbus_connection_send")
        && bind (lib->connection_send_with_reply, "dbus_connection_send_with_reply")
        && bind (lib->connection_flush, "dbus_connection_flush")
        && bind (lib->connection_dispatch, "dbus_connection_dispatch")
        && bind (lib->connection_read_write_dispatch, "dbus_connection_read_write_dispatch")
        && bind (lib->watch_get_unix_fd, "dbus_watch_get_unix_fd")
        && bind (lib->watch_get_flags, "dbus_watch_get_flags")
        && bind (lib->watch_get_enabled, "dbus_watch_get_enabled")
        && bind (lib->watch_handle, "dbus_watch_handle")
        && bind (lib->timeout_get_interval, "dbus_timeout_get_interval")
        && bind (lib->timeout_get_enabled, "dbus_timeout_get_enabled")
        && bind (lib->timeout_handle, "dbus_timeout_handle")
        && bind (lib->pending_call_set_notify, "dbus_pending_call_set_notify")
        && bind (lib->pending_call_get_completed, "dbus_pending_call_get_completed")
        && bind (lib->pending_call_steal_reply, "dbus_pending_call_steal_reply")
        && bind (lib->pending_call_cancel, "dbus_pending_call_cancel")
        && bind (lib->pending_call_unref, "dbus_pending_call_unref")
        && bind (lib->message_new_method_call, "dbus_message_new_method_call")
        && bind (lib->message_new_method_return, "dbus_message_new_method_return")
        && bind (lib->message_new_error, "dbus_message_new_error")
        && bind (lib->message_new_signal, "dbus_message_new_signal")
        && bind (lib->message_ref, "dbus_message_ref")
        && bind (lib->message_unref, "dbus_message_unref")
        && bind (lib->message_get_type, "dbus_message_get_type")
        && bind (lib->message_get_path, "dbus_message_get_path")
        && bind (lib->message_get_interface, "dbus_message_get_interface")
        && bind (lib->message_get_member, "dbus_message_get_member")
        && bind (lib->message_get_sender, "dbus_message_get_sender")
        && bind (lib->message_get_signature, "dbus_message_get_signature")
        && bind (lib->message_get_error_name, "dbus_message_get_error_name")
        && bind (lib->message_get_no_reply, "dbus_message_get_no_reply")
        && bind (lib->message_set_no_reply, "dbus_message_set_no_reply")
        && bind (lib->message_set_auto_start, "dbus_message_set_auto_start")
        && bind (lib->message_iter_init, "dbus_message_iter_init")
        && bind (lib->message_iter_init_append, "dbus_message_iter_init_append")
        && bind (lib->message_iter_get_arg_type, "dbus_message_iter_get_arg_type")
        && bind (lib->message_iter_get_basic, "dbus_message_iter_get_basic")
        && bind (lib->message_iter_next, "dbus_message_iter_next")
        && bind (lib->message_iter_recurse, "dbus_message_iter_recurse")
        && bind (lib->message_iter_get_signature, "dbus_message_iter_get_signature")
        && bind (lib->message_iter_append_basic, "dbus_message_iter_append_basic")
        && bind (lib->message_iter_open_container, "dbus_message_iter_open_container")
        && bind (lib->message_iter_close_container, "dbus_message_iter_close_container")
        && bind (lib->validate_utf8, "dbus_validate_utf8")
        && bind (lib->free, "dbus_free");
        // A library that lacks a function is not used; it stays loaded, as the
        // library may have started something of its own.
        return complete ? std::move (lib) : nullptr;
    }
}

const DBusLibrary* DBusLibrary::get()
{
    // Entries are not erased, so a pointer handed out earlier stays good after the name changes.
    // Going from the system's name to a missing file and back gives the table, null, then the same
    // table again.
    static std::map<std::string, std::unique_ptr<DBusLibrary>> loaded;
    const auto& file = fileName();
    auto found = loaded.find (file);
    // A null result is stored as well: a missing library costs one attempt, and one installed
    // later under the same name is not noticed while this cache lives.
    if (found == loaded.end())
        found = loaded.emplace (file, load (file)).first;
    return found->second.get();
}

// Unloads nothing and leaves pointers already handed out as they are.
void DBusLibrary::setFileName (const char* name)
{
    // Null is tested before the first character is read, and counts as empty. The text is copied,
    // so the caller's buffer may go afterwards.
    fileName() = name != nullptr && *name != 0 ? name : systemLibrary;
}

} // namespace lumeto::atspi

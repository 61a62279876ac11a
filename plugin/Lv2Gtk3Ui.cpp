#include "plugin/Lv2Gtk3Ui.h"

#include <lv2/options/options.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <vector>

namespace lumeto::lv2
{
namespace
{

// The few GTK 3, GLib and GObject functions the socket and the plug need, found in
// the host's process: a GTK 3 host has them loaded already.
struct Gtk
{
    using Widget = void;
    using Callback = void (*)();

    Widget* (*socketNew)() = nullptr;
    void (*socketAddId)(Widget*, unsigned long) = nullptr;
    Widget* (*plugNew)(unsigned long) = nullptr;
    unsigned long (*plugGetId)(Widget*) = nullptr;
    void (*widgetShow)(Widget*) = nullptr;
    void (*widgetDestroy)(Widget*) = nullptr;
    void (*widgetSetSizeRequest)(Widget*, int, int) = nullptr;
    void* (*objectRefSink)(void*) = nullptr;
    void* (*objectRef)(void*) = nullptr;
    void (*objectUnref)(void*) = nullptr;
    unsigned long (*signalConnectData)(void*, const char*, Callback, void*, void*, int) = nullptr;
    void (*signalHandlerDisconnect)(void*, unsigned long) = nullptr;
    int (*signalHandlerIsConnected)(void*, unsigned long) = nullptr;
    unsigned (*timeoutAdd)(unsigned, int (*)(void*), void*) = nullptr;
    int (*sourceRemove)(unsigned) = nullptr;

    bool load()
    {
        return find (socketNew, "gtk_socket_new") && find (socketAddId, "gtk_socket_add_id")
            && find (plugNew, "gtk_plug_new") && find (plugGetId, "gtk_plug_get_id")
            && find (widgetShow, "gtk_widget_show") && find (widgetDestroy, "gtk_widget_destroy")
            && find (widgetSetSizeRequest, "gtk_widget_set_size_request")
            && find (objectRefSink, "g_object_ref_sink") && find (objectRef, "g_object_ref")
            && find (objectUnref, "g_object_unref")
            && find (signalConnectData, "g_signal_connect_data")
            && find (signalHandlerDisconnect, "g_signal_handler_disconnect")
            && find (signalHandlerIsConnected, "g_signal_handler_is_connected")
            && find (timeoutAdd, "g_timeout_add") && find (sourceRemove, "g_source_remove")
            && isGtk3();
    }

private:
    template <typename Function>
    static bool find (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_DEFAULT, name));
        return function != nullptr;
    }

    // The socket and plug exist in GTK 2 as well: only a GTK 3 process is served.
    static bool isGtk3()
    {
        using Version = unsigned (*)();
        auto* major = reinterpret_cast<Version> (dlsym (RTLD_DEFAULT, "gtk_get_major_version"));
        return major != nullptr && major() == 3;
    }
};

struct GtkAllocation
{
    int x, y, width, height;
};

// One open window: the socket the host packs, the plug inside it that parents the
// framework's window, and that window's UI.
struct Window
{
    Gtk gtk;
    const LV2UI_Descriptor* x11Ui = nullptr;
    LV2UI_Handle x11Handle = nullptr;
    const LV2UI_Resize* hostResize = nullptr;
    const LV2UI_Resize* x11Resize = nullptr;
    Gtk::Widget* socket = nullptr;
    Gtk::Widget* plug = nullptr;
    unsigned long realizeHandler = 0, removedHandler = 0, allocateHandler = 0;
    unsigned idleSource = 0;
    int width = 0, height = 0;
    LV2UI_Resize resizeFeature {};
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featurePointers;

    // The framework's window asks for its size: the socket asks the host for it.
    static int resizeFromEditor (LV2UI_Feature_Handle handle, int newWidth, int newHeight)
    {
        auto& window = *static_cast<Window*> (handle);
        window.width = newWidth;
        window.height = newHeight;
        if (window.socket != nullptr)
            window.gtk.widgetSetSizeRequest (window.socket, newWidth, newHeight);
        if (window.hostResize != nullptr && window.hostResize->ui_resize != nullptr)
            window.hostResize->ui_resize (window.hostResize->handle, newWidth, newHeight);
        return 0;
    }

    // The plug enters the socket once the socket has a window of its own.
    static void socketRealized (Gtk::Widget*, void* data)
    {
        auto& window = *static_cast<Window*> (data);
        window.gtk.socketAddId (window.socket, window.gtk.plugGetId (window.plug));
        window.gtk.widgetShow (window.plug);
    }

    // The host takes the socket out of its window when it closes the effect, which
    // takes the plug out of the socket; the socket must not destroy itself then
    // (the default), as the host is already destroying it.
    static int plugRemoved (Gtk::Widget*, void*)
    {
        return 1;
    }

    // The host sized the socket (its dialog was resized): the editor follows.
    static void plugAllocated (Gtk::Widget*, GtkAllocation* allocation, void* data)
    {
        auto& window = *static_cast<Window*> (data);
        if (allocation == nullptr || window.x11Resize == nullptr || window.x11Resize->ui_resize == nullptr)
            return;
        if (allocation->width == window.width && allocation->height == window.height)
            return;
        window.x11Resize->ui_resize (window.x11Handle, allocation->width, allocation->height);
    }

    // The host may have destroyed the socket already (and with it the plug inside
    // it) when it cleans the UI up: both are held by a reference of their own, so
    // they are still there to be let go.
    void close()
    {
        if (idleSource != 0)
            gtk.sourceRemove (idleSource);
        idleSource = 0;
        if (x11Handle != nullptr)
            x11Ui->cleanup (x11Handle);
        x11Handle = nullptr;
        disconnect (plug, allocateHandler);
        disconnect (socket, realizeHandler);
        disconnect (socket, removedHandler);
        if (plug != nullptr)
        {
            gtk.widgetDestroy (plug);
            gtk.objectUnref (plug);
        }
        if (socket != nullptr)
            gtk.objectUnref (socket);
        plug = socket = nullptr;
    }

    void disconnect (Gtk::Widget* widget, unsigned long& handler)
    {
        if (widget != nullptr && handler != 0 && gtk.signalHandlerIsConnected (widget, handler))
            gtk.signalHandlerDisconnect (widget, handler);
        handler = 0;
    }
};

const LV2UI_Descriptor* wrappedX11Ui = nullptr;

// The host's features, with the plug as the parent and this window's resize in
// place of the host's.
void passFeatures (Window& window, const LV2_Feature* const* hostFeatures, unsigned long plugId)
{
    window.resizeFeature = { &window, &Window::resizeFromEditor };
    for (auto* feature = hostFeatures; feature != nullptr && *feature != nullptr; ++feature)
    {
        if (std::strcmp ((*feature)->URI, LV2_UI__parent) == 0)
            continue;
        if (std::strcmp ((*feature)->URI, LV2_UI__resize) == 0)
        {
            window.hostResize = static_cast<const LV2UI_Resize*> ((*feature)->data);
            continue;
        }
        window.features.push_back (**feature);
    }
    window.features.push_back ({ LV2_UI__parent, reinterpret_cast<void*> (plugId) });
    window.features.push_back ({ LV2_UI__resize, &window.resizeFeature });
    for (auto& feature : window.features)
        window.featurePointers.push_back (&feature);
    window.featurePointers.push_back (nullptr);
}

// The framework's window runs its events (and so paints) only in idle calls, and
// not every host makes them (jalv does not): the widget makes them itself, as
// often as the window animates. A host's own idle calls come on top, harmlessly.
constexpr unsigned idleIntervalMs = 1000 / 60;

int runX11Idle (Window& window)
{
    const auto* x11Idle = window.x11Ui->extension_data != nullptr
                              ? static_cast<const LV2UI_Idle_Interface*> (window.x11Ui->extension_data (LV2_UI__idleInterface))
                              : nullptr;
    return x11Idle != nullptr && x11Idle->idle != nullptr ? x11Idle->idle (window.x11Handle) : 0;
}

int idleTimer (void* data)
{
    runX11Idle (*static_cast<Window*> (data));
    return 1;
}

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                          LV2UI_Write_Function writeFunction, LV2UI_Controller controller,
                          LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto window = std::make_unique<Window>();
    if (wrappedX11Ui == nullptr || widget == nullptr || ! window->gtk.load())
        return nullptr;
    window->x11Ui = wrappedX11Ui;

    auto& gtk = window->gtk;
    window->socket = gtk.objectRefSink (gtk.socketNew());
    window->plug = gtk.plugNew (0);
    if (window->plug != nullptr)
        gtk.objectRef (window->plug);
    if (window->socket == nullptr || window->plug == nullptr)
    {
        window->close();
        return nullptr;
    }

    passFeatures (*window, features, gtk.plugGetId (window->plug));
    LV2UI_Widget x11Window = nullptr;
    window->x11Handle = window->x11Ui->instantiate (window->x11Ui, pluginUri, bundlePath, writeFunction, controller,
                                                    &x11Window, window->featurePointers.data());
    if (window->x11Handle == nullptr)
    {
        window->close();
        return nullptr;
    }
    if (window->x11Ui->extension_data != nullptr)
        window->x11Resize = static_cast<const LV2UI_Resize*> (window->x11Ui->extension_data (LV2_UI__resize));

    window->realizeHandler = gtk.signalConnectData (window->socket, "realize",
                                                    reinterpret_cast<Gtk::Callback> (&Window::socketRealized),
                                                    window.get(), nullptr, 0);
    window->removedHandler = gtk.signalConnectData (window->socket, "plug-removed",
                                                    reinterpret_cast<Gtk::Callback> (&Window::plugRemoved),
                                                    window.get(), nullptr, 0);
    window->allocateHandler = gtk.signalConnectData (window->plug, "size-allocate",
                                                     reinterpret_cast<Gtk::Callback> (&Window::plugAllocated),
                                                     window.get(), nullptr, 0);
    window->idleSource = gtk.timeoutAdd (idleIntervalMs, &idleTimer, window.get());
    *widget = window->socket;
    return window.release();
}

void cleanup (LV2UI_Handle handle)
{
    auto* window = static_cast<Window*> (handle);
    window->close();
    delete window;
}

void portEvent (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    auto& window = *static_cast<Window*> (handle);
    if (window.x11Ui->port_event != nullptr)
        window.x11Ui->port_event (window.x11Handle, port, size, protocol, buffer);
}

int idle (LV2UI_Handle handle)
{
    return runX11Idle (*static_cast<Window*> (handle));
}

int resizeFromHost (LV2UI_Feature_Handle handle, int width, int height)
{
    auto& window = *static_cast<Window*> (handle);
    window.gtk.widgetSetSizeRequest (window.socket, width, height);
    if (window.x11Resize != nullptr && window.x11Resize->ui_resize != nullptr)
        return window.x11Resize->ui_resize (window.x11Handle, width, height);
    return 0;
}

// The host's options (the scale factor) go to the framework's window.
const LV2_Options_Interface* x11Options (const Window& window)
{
    return window.x11Ui->extension_data != nullptr
               ? static_cast<const LV2_Options_Interface*> (window.x11Ui->extension_data (LV2_OPTIONS__interface))
               : nullptr;
}

uint32_t getOptions (LV2_Handle handle, LV2_Options_Option* options)
{
    auto& window = *static_cast<Window*> (handle);
    const auto* inner = x11Options (window);
    return inner != nullptr && inner->get != nullptr ? inner->get (window.x11Handle, options) : (uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
}

uint32_t setOptions (LV2_Handle handle, const LV2_Options_Option* options)
{
    auto& window = *static_cast<Window*> (handle);
    const auto* inner = x11Options (window);
    return inner != nullptr && inner->set != nullptr ? inner->set (window.x11Handle, options) : (uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface { &idle };
    static const LV2UI_Resize resizeInterface { nullptr, &resizeFromHost };
    static const LV2_Options_Interface optionsInterface { &getOptions, &setOptions };
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resizeInterface;
    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &optionsInterface;
    return nullptr;
}

} // namespace

const LV2UI_Descriptor* gtk3UiDescriptor (const LV2UI_Descriptor* x11Ui)
{
    static const LV2UI_Descriptor descriptor { gtk3UiUri, &instantiate, &cleanup, &portEvent, &extensionData };
    if (x11Ui == nullptr)
        return nullptr;
    wrappedX11Ui = x11Ui;
    return &descriptor;
}

} // namespace lumeto::lv2

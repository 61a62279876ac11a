// The LV2 window as a GTK 3 host shows it, in a real X server of its own: the UI
// is chosen as Audacity 3.2 chooses (the first UI suil rates as showable in a
// GTK 3 container), with none of suil's modules to hand (Debian's Audacity points
// suil at an empty module folder), and instantiated with the features Audacity
// gives a UI. The window must paint, and what is changed in it with the keyboard
// must reach the host as a message for the control input, the only way a change
// reaches the instance Audacity renders with.

// Before X11's headers, whose macros (None) would clash with its names.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gdk/gdkx.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "tests/common/PrivateHome.h"
#include "tests/common/TestedProducts.h"
#include "tests/common/WindowGrab.h"
#include "tests/lv2host/UridMap.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{

using lumeto::test::UridMap;

constexpr const char* pluginUri = "https://lumeto.audio/plugins/lumeto";

const lumeto::test::PrivateHome privateHome;


// How suil rates a UI type for a container (its suil_ui_supported): 1 shown as
// it is, 2 through one of its modules (X11 in GTK 3), 0 not at all.
unsigned suilRating (const char* containerType, const char* uiType)
{
    if (std::strcmp (containerType, uiType) == 0)
        return 1;
    if (std::strcmp (uiType, LV2_UI__X11UI) == 0
        && (std::strcmp (containerType, LV2_UI__Gtk3UI) == 0 || std::strcmp (containerType, LV2_UI__GtkUI) == 0))
        return 2;
    return 0;
}

struct ChosenUi
{
    const LilvUI* ui = nullptr;
    std::string type;
    unsigned rating = 0;
};

// As Audacity 3.2 and jalv choose: the first UI of the plug-in that suil rates
// as showable in the host's container.
ChosenUi chooseUi (LilvWorld* world, LilvUIs* uis, const char* containerType)
{
    ChosenUi chosen;
    LilvNode* container = lilv_new_uri (world, containerType);
    LILV_FOREACH (uis, i, uis)
    {
        const LilvUI* ui = lilv_uis_get (uis, i);
        const LilvNode* type = nullptr;
        if (const auto rating = lilv_ui_is_supported (ui, suilRating, container, &type); rating != 0)
        {
            chosen = { ui, lilv_node_as_uri (type), rating };
            break;
        }
    }
    lilv_node_free (container);
    return chosen;
}

// The features Audacity 3.2.4 gives a UI (LV2FeaturesList and LV2UIFeaturesList);
// a UI that requires another is refused.
const std::set<std::string> audacityUiFeatures {
    LV2_UI__noUserResize, LV2_UI__fixedSize, LV2_UI__idleInterface, LV2_UI_PREFIX "makeResident",
    LV2_BUF_SIZE__boundedBlockLength, LV2_BUF_SIZE__fixedBlockLength, LV2_OPTIONS__options,
    "http://lv2plug.in/ns/ext/uri-map", LV2_URID__map, LV2_URID__unmap, "http://lv2plug.in/ns/ext/log#log",
    "http://kxstudio.sf.net/ns/lv2ext/external-ui#Widget", LV2_UI__resize, "http://lv2plug.in/ns/ext/data-access",
    "http://kxstudio.sf.net/ns/lv2ext/external-ui#Host", "http://lv2plug.in/ns/extensions/ui#external",
    LV2_INSTANCE_ACCESS_URI, LV2_UI__parent };

// One message the UI wrote to the host.
struct Written
{
    uint32_t port, protocol;
    std::vector<uint8_t> bytes;
};

class Lv2Window : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        gtk_init (nullptr, nullptr);
    }

    void SetUp() override
    {
        bundle = lilv_new_file_uri (world, nullptr, (lumeto::test::lv2Bundle() + "/").c_str());
        lilv_world_load_bundle (world, bundle);
        LilvNode* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        ASSERT_NE (plugin, nullptr);
        uis = lilv_plugin_get_uis (plugin);

        options = { { LV2_OPTIONS_INSTANCE, 0, urids.urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                      urids.urid (LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, urids.urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t),
                      urids.urid (LV2_ATOM__Int), &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        const LV2_Feature* pluginFeatures[] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
        optionsFeature.data = options.data();
        instance = lilv_plugin_instantiate (plugin, 48000.0, pluginFeatures);
        ASSERT_NE (instance, nullptr);
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            if (std::string (lilv_node_as_string (lilv_port_get_symbol (plugin, port))) == "in")
                controlInput = i;
        }
    }

    void TearDown() override
    {
        closeUi();
        if (instance != nullptr)
            lilv_instance_free (instance);
        lilv_uis_free (uis);
        lilv_node_free (bundle);
        lilv_world_free (world);
    }

    // The chosen UI, instantiated as suil does without a module (the host's
    // container type is the UI's own): its descriptor found by URI in its binary,
    // the host's features passed as they are.
    bool openUi (const ChosenUi& chosen)
    {
        const auto binary = std::string (lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (chosen.ui)), nullptr));
        library = dlopen (binary.c_str(), RTLD_NOW);
        if (library == nullptr)
            return false;
        auto* function = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        const std::string uri = lilv_node_as_uri (lilv_ui_get_uri (chosen.ui));
        for (uint32_t i = 0; function != nullptr && function (i) != nullptr; ++i)
            if (uri == function (i)->URI)
                descriptor = function (i);
        if (descriptor == nullptr)
            return false;

        toplevel = gtk_window_new (GTK_WINDOW_TOPLEVEL);
        gtk_window_move (GTK_WINDOW (toplevel), 0, 0);
        instanceAccess.data = lilv_instance_get_handle (instance);
        parentFeature.data = toplevel; // Audacity passes its own widget
        resize.handle = this;
        resize.ui_resize = [] (LV2UI_Feature_Handle handle, int width, int height)
        {
            static_cast<Lv2Window*> (handle)->requested = { width, height };
            return 0;
        };
        resizeFeature.data = &resize;
        const LV2_Feature* uiFeatures[] { &mapFeature, &unmapFeature, &optionsFeature, &idleFeature,
                                          &instanceAccess, &parentFeature, &resizeFeature, nullptr };
        const auto bundlePath = std::string (lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (chosen.ui)), nullptr));
        LV2UI_Widget widget = nullptr;
        handle = descriptor->instantiate (descriptor, pluginUri, bundlePath.c_str(), &Lv2Window::write, this, &widget,
                                          uiFeatures);
        if (handle == nullptr || widget == nullptr)
            return false;
        gtk_container_add (GTK_CONTAINER (toplevel), static_cast<GtkWidget*> (widget));
        gtk_widget_show_all (toplevel);
        return true;
    }

    void closeUi()
    {
        if (handle != nullptr)
        {
            gtk_widget_destroy (toplevel);
            descriptor->cleanup (handle);
        }
        handle = nullptr;
    }

    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto* bytes = static_cast<const uint8_t*> (buffer);
        static_cast<Lv2Window*> (controller)->written.push_back ({ port, protocol, { bytes, bytes + size } });
    }

    // Runs the host's loop, with its idle calls to the UI, until the condition holds
    // or, against a hang only, a generous time has passed.
    bool runUntil (const std::function<bool()>& condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        const auto* idle = descriptor->extension_data != nullptr
                               ? static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface))
                               : nullptr;
        while (std::chrono::steady_clock::now() < limit)
        {
            while (gtk_events_pending())
                gtk_main_iteration_do (FALSE);
            if (idle != nullptr)
                idle->idle (handle);
            if (condition())
                return true;
            g_usleep (5000); // the loop's pace, not a wait for a state
        }
        return condition();
    }

    // Colours on screen inside the host's window: the editor painted has many
    // (its artwork), an empty or black window one or two.
    size_t coloursInWindow()
    {
        auto* display = gdk_x11_display_get_xdisplay (gdk_display_get_default());
        auto* window = gtk_widget_get_window (toplevel);
        if (window == nullptr)
            return 0;
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, gdk_x11_window_get_xid (window), &attributes);
        if (attributes.width < 100 || attributes.height < 100)
            return 0;
        const auto shown = lumeto::test::grab (display, gdk_x11_window_get_xid (window), 0, 0, attributes.width, attributes.height);
        std::set<int> colours;
        for (int y = 0; y < shown.height; y += 4)
            for (int x = 0; x < shown.width; x += 4)
            {
                const auto& p = shown.at (x, y);
                colours.insert ((p.r << 16) | (p.g << 8) | p.b);
            }
        return colours.size();
    }

    void pressKey (KeySym key)
    {
        auto* display = gdk_x11_display_get_xdisplay (gdk_display_get_default());
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), True, CurrentTime);
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), False, CurrentTime);
        XFlush (display);
    }

    // The patch:Set messages written to the control input, as property and value.
    std::vector<std::pair<std::string, float>> patchSets()
    {
        std::vector<std::pair<std::string, float>> sets;
        for (const auto& w : written)
        {
            if (w.port != controlInput || w.protocol != urids.urid (LV2_ATOM__eventTransfer) || w.bytes.size() < sizeof (LV2_Atom))
                continue;
            const auto* atom = reinterpret_cast<const LV2_Atom*> (w.bytes.data());
            if (atom->type != urids.urid (LV2_ATOM__Object) || sizeof (LV2_Atom) + atom->size != w.bytes.size())
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (atom);
            if (object->body.otype != urids.urid (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urids.urid (LV2_PATCH__property), &property, urids.urid (LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || property->type != urids.urid (LV2_ATOM__URID)
                || value->type != urids.urid (LV2_ATOM__Float))
                continue;
            sets.emplace_back (urids.uri (reinterpret_cast<const LV2_Atom_URID*> (property)->body),
                               reinterpret_cast<const LV2_Atom_Float*> (value)->body);
        }
        return sets;
    }

    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvUIs* uis = nullptr;
    LilvInstance* instance = nullptr;
    uint32_t controlInput = 0;
    UridMap urids;
    int32_t maxBlock = 512, minBlock = 1;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &urids.map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, nullptr };
    LV2_Feature parentFeature { LV2_UI__parent, nullptr };
    LV2UI_Resize resize {};
    LV2_Feature resizeFeature { LV2_UI__resize, nullptr };
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    GtkWidget* toplevel = nullptr;
    std::pair<int, int> requested { 0, 0 };
    std::vector<Written> written;
};

// A GTK 3 host takes a UI it shows as it is, needing none of suil's modules, and
// gives it every feature it requires; a GTK 2 host (Ardour) still takes the X11
// window, through suil's module as before.
TEST_F (Lv2Window, AGtk3HostTakesAWidgetItNeedsNoModuleFor)
{
    const auto gtk3 = chooseUi (world, uis, LV2_UI__Gtk3UI);
    ASSERT_NE (gtk3.ui, nullptr);
    EXPECT_EQ (gtk3.type, LV2_UI__Gtk3UI);
    EXPECT_EQ (gtk3.rating, 1u) << "a GTK 3 host would need suil's X11-in-GTK 3 module, which Debian's Audacity does not find";

    LilvNode* required = lilv_new_uri (world, LV2_CORE__requiredFeature);
    LilvNodes* features = lilv_world_find_nodes (world, lilv_ui_get_uri (gtk3.ui), required, nullptr);
    LILV_FOREACH (nodes, i, features)
        EXPECT_EQ (audacityUiFeatures.count (lilv_node_as_uri (lilv_nodes_get (features, i))), 1u)
            << "Audacity refuses a UI requiring " << lilv_node_as_uri (lilv_nodes_get (features, i));
    lilv_nodes_free (features);
    lilv_node_free (required);

    const auto gtk2 = chooseUi (world, uis, LV2_UI__GtkUI);
    ASSERT_NE (gtk2.ui, nullptr);
    EXPECT_EQ (gtk2.type, LV2_UI__X11UI);
}

// The widget opens the editor inside itself, asks the host for the editor's size
// and paints; Tab and the arrow keys change Model in it, and the host receives
// that change as a patch:Set for the control input, once, with the new value; a
// burst of changes reaches it as its last value, not step by step.
TEST_F (Lv2Window, TheWindowPaintsAndTellsTheHostWhatTheKeysChanged)
{
    const auto chosen = chooseUi (world, uis, LV2_UI__Gtk3UI);
    ASSERT_NE (chosen.ui, nullptr);
    ASSERT_TRUE (openUi (chosen));

    EXPECT_TRUE (runUntil ([&] { return requested.first >= 400 && requested.second >= 150; }))
        << "the window asked for " << requested.first << " x " << requested.second;
    ASSERT_TRUE (runUntil ([&] { return coloursInWindow() > 50; })) << "the window never painted the editor";
    EXPECT_TRUE (written.empty()) << "the window wrote to the host before anything changed";

    // A click into the editor's empty lower edge gives it the keyboard (the X
    // focus moves into the editor's own window); then Tab to the second control
    // (Model, after the power switch) and one step right: DPLUS.
    auto* display = gdk_x11_display_get_xdisplay (gdk_display_get_default());
    const auto toplevelWindow = gdk_x11_window_get_xid (gtk_widget_get_window (toplevel));
    const auto focus = [&]
    {
        Window window = 0;
        int revert = 0;
        XGetInputFocus (display, &window, &revert);
        return window;
    };
    XTestFakeMotionEvent (display, -1, requested.first / 2, requested.second - 20, 0);
    XTestFakeButtonEvent (display, 1, True, 0);
    XTestFakeButtonEvent (display, 1, False, 0);
    XFlush (display);
    ASSERT_TRUE (runUntil ([&] { const auto f = focus(); return f != None && f != PointerRoot && f != toplevelWindow; }))
        << "the click did not give the editor the keyboard";

    const std::string model = std::string (pluginUri) + ":Model";
    const auto modelSets = [&]
    {
        std::vector<float> values;
        for (const auto& [property, value] : patchSets())
            if (property == model)
                values.push_back (value);
        return values;
    };
    for (auto key : { XK_Tab, XK_Tab, XK_Right })
        pressKey (key);
    ASSERT_TRUE (runUntil ([&] { return ! modelSets().empty(); })) << "the host heard nothing of the change";
    EXPECT_EQ (modelSets(), std::vector<float> { 1.0f }) << "Model is sent once, as its plain value (DPLUS is 1)";
    for (const auto& [property, value] : patchSets())
        EXPECT_EQ (property, model) << "only what the keys changed is sent";

    // A burst of 42 changes (to STONE and back, twenty times, then on to MF12):
    // the host keeps room for only so many messages, and gets the last value,
    // not every step.
    // Each key is handled before the next is pressed (the host's loop and idle
    // calls run a few rounds in between), so a window sending every change
    // separately would send each.
    written.clear();
    std::vector<KeySym> burst;
    for (int i = 0; i < 20; ++i)
        burst.insert (burst.end(), { XK_Left, XK_Right });
    burst.insert (burst.end(), { XK_Right, XK_Right });
    for (auto key : burst)
    {
        pressKey (key);
        XSync (display, False);
        int rounds = 0;
        runUntil ([&] { return ++rounds >= 4; });
    }
    ASSERT_TRUE (runUntil ([&] { const auto sets = modelSets(); return ! sets.empty() && sets.back() == 3.0f; }))
        << "the host never heard of MF12";
    EXPECT_LT (modelSets().size(), 21u) << "the burst reached the host step by step";
}

} // namespace

#pragma once

// The LV2 window as a GTK 3 widget, for hosts built on GTK 3 that cannot embed an
// X11 window themselves. Such a host (Audacity) leaves the embedding to suil's
// X11-in-GTK 3 module, and where that module is not found (Debian's Audacity points
// suil at an empty module folder) it falls back to its generic controls, which
// reach none of Lumeto's parameters. This UI is its own embedding: a GTK socket
// holding a GTK plug, with the framework's X11 window opened inside the plug.
//
// GTK is never linked: its functions are looked up in the process when the host
// instantiates this UI, so a host on another toolkit (GTK 2, Qt) never loads it.

#include <lv2/ui/ui.h>

namespace lumeto::lv2
{

// The bundle's URI for this UI, and its descriptor, wrapping the X11 UI given.
inline constexpr const char* gtk3UiUri = "https://lumeto.audio/plugins/lumeto:Gtk3UI";
const LV2UI_Descriptor* gtk3UiDescriptor (const LV2UI_Descriptor* x11Ui);

} // namespace lumeto::lv2

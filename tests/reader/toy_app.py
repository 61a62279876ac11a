"""A small GTK 3 window that GTK itself serves over AT-SPI: a button, a toggle
button and a scale. The harness is proven on it, so a failure of Lumeto's own
reader tests is Lumeto's, not the harness's."""

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="Toy")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
window.add(box)

button = Gtk.Button(label="Press me")
toggle = Gtk.ToggleButton(label="Power")
scale = Gtk.Scale.new_with_range(Gtk.Orientation.HORIZONTAL, 0, 100, 1)
scale.set_value(40)
scale.get_accessible().set_name("Level")
presses = []


def pressed(_):
    presses.append(1)
    print(f"pressed {len(presses)}", flush=True)


button.connect("clicked", pressed)
toggle.connect("toggled", lambda t: print(f"power {'on' if t.get_active() else 'off'}", flush=True))
scale.connect("value-changed", lambda s: print(f"level {s.get_value():g}", flush=True))
for widget in (button, toggle, scale):
    box.pack_start(widget, False, False, 0)
window.connect("destroy", Gtk.main_quit)
window.set_default_size(300, 120)
window.show_all()
Gtk.main()

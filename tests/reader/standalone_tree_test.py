"""The Standalone application's window as an AT-SPI client reads and operates
it: Lumeto registers as an application, every control is there with its role,
name, value, range and step and its states; a knob set and each button pressed
through the bus change the parameters, which the state the application saves
when its window is closed holds."""

import sys
import time
import unittest

import harness
import lumeto
from harness import Atspi, GLib


class StandaloneTree(unittest.TestCase):
    def test_a_client_reads_and_operates_every_control(self):
        started = time.monotonic()
        with harness.Desktop() as desktop:
            app = desktop.start("standalone", [lumeto.tested("standalone")])
            application = app.wait_while_running(lambda: lumeto.lumeto_application(app.pid),
                                                 "the Standalone registers as an application named Lumeto")
            registered = time.monotonic() - started
            self.assertEqual(application.get_role(), Atspi.Role.APPLICATION)
            found = lumeto.wait_for_controls(lambda: lumeto.lumeto_application(app.pid),
                                             "every control is in Lumeto's tree")
            tree = harness.describe_tree(application)

            # What each control is.
            for name, role in lumeto.ROLES.items():
                self.assertEqual(found[name].get_role(), role, f"{name}'s role\n{tree}")
            self.assertTrue(lumeto.is_on(found[lumeto.ON]), f"On is on\n{tree}")
            self.assertFalse(lumeto.is_on(found[lumeto.SYNC]), f"Sync is off\n{tree}")
            self.assertEqual([lumeto.is_on(found[m]) for m in lumeto.MODELS], [True, False, False, False],
                             f"STONE is the selected model\n{tree}")
            for model in lumeto.MODELS:
                self.assertCountEqual([m.get_name() for m in lumeto.group_of(found[model])], lumeto.MODELS,
                                      f"{model} is in one group with the other models\n{tree}")
            for knob, default in lumeto.KNOBS.items():
                share, low, high, step, current = lumeto.position(found[knob])
                if knob == "Speed" and abs(current - lumeto.SPEED_DEFAULT_HZ) < 1e-4:
                    continue  # given in hertz, on its own curve
                self.assertAlmostEqual(share, default, delta=1e-4, msg=f"{knob} at its default\n{tree}")
                self.assertAlmostEqual(step / (high - low), 0.01, delta=1e-6,
                                       msg=f"{knob} steps a hundredth of its travel\n{tree}")

            # What a well-behaved client never sends is answered with the
            # standard error and changes nothing.
            bus = desktop.a11y_bus
            bus_name = harness.bus_name_of(bus, app.pid)
            self.assertIsNotNone(bus_name, "Lumeto is in the registry's list by its bus name")
            paths = {name: path for path, name in harness.object_paths(bus, bus_name).items()}
            self.assertTrue({"Depth", lumeto.ON} <= set(paths), paths)
            root = "/org/a11y/atspi/accessible/root"
            accessible, properties = "org.a11y.atspi.Accessible", "org.freedesktop.DBus.Properties"
            errors = "org.freedesktop.DBus.Error."
            hostile = [
                ("a child's index as text", root, accessible, "GetChildAtIndex", GLib.Variant("(s)", ("1",)),
                 {"InvalidArgs", "UnknownMethod"}),
                ("a path never served", root[:-4] + "999999", accessible, "GetRole", None,
                 {"UnknownObject", "UnknownMethod"}),
                ("a method no interface has", paths["Depth"], accessible, "Explode", None, {"UnknownMethod"}),
                ("a value as text", paths["Depth"], properties, "Set",
                 GLib.Variant("(ssv)", ("org.a11y.atspi.Value", "CurrentValue", GLib.Variant("s", "0.9"))),
                 {"InvalidArgs", "PropertyReadOnly", "NotSupported"}),
                ("a property no interface has", paths["Depth"], properties, "Get",
                 GLib.Variant("(ss)", ("org.a11y.atspi.Value", "Loudness")), {"InvalidArgs", "UnknownProperty"}),
                ("an action past the last", paths[lumeto.ON], "org.a11y.atspi.Action", "DoAction",
                 GLib.Variant("(i)", (99,)), {"InvalidArgs", None}),
            ]
            for what, path, interface, method, args, expected in hostile:
                result = harness.raw_call(bus, bus_name, path, interface, method, args)
                name = harness.error_name(result)
                if name is None and None in expected:
                    self.assertEqual(result, (False,), f"{what}: answered {result}")
                    continue
                self.assertIn((name or "").replace(errors, ""), expected, f"{what}: answered {result}")
            self.assertAlmostEqual(lumeto.position(found["Depth"])[0], 0.5, delta=1e-4, msg="Depth after the bad calls")
            self.assertTrue(lumeto.is_on(found[lumeto.ON]), "On after the bad calls")
            self.assertTrue(app.running(), app.describe())

            # The window the manager gave the focus to is active, as Orca needs it
            # to be to follow the focus.
            window = app.wait_while_running(lambda: harness.active_window_of(app.pid), "the window manager activates the window")
            frame = lumeto.frame_of(found[lumeto.ON])
            self.assertIsNotNone(frame, f"the controls are in a frame\n{tree}")
            harness.wait_until(lambda: "active" in harness.states(frame), "Lumeto's frame is active while it has the focus")

            # The keyboard's focus, as a reader sees it.
            desktop.press("Tab")
            harness.wait_until(lambda: "focused" in harness.states(found[lumeto.ON]), "On is focused after the first Tab")
            desktop.press("Tab")
            harness.wait_until(lambda: "focused" in harness.states(found["Model STONE"]),
                               "the selected model is focused after the second Tab")
            self.assertNotIn("focused", harness.states(found[lumeto.ON]))

            # Operated through the bus: a knob set, each button pressed.
            self.assertTrue(lumeto.set_position(found["Depth"], 0.75))
            harness.wait_until(lambda: abs(lumeto.position(found["Depth"])[0] - 0.75) < 1e-4,
                               "Depth reads the value set through the bus")
            for model in lumeto.MODELS[1:] + lumeto.MODELS[:1] + lumeto.MODELS[3:]:
                self.assertTrue(lumeto.press(found[model]))
                harness.wait_until(lambda: [lumeto.is_on(found[m]) for m in lumeto.MODELS]
                                   == [m == model for m in lumeto.MODELS], f"{model} alone is selected once pressed")
            self.assertTrue(lumeto.press(found[lumeto.ON]))
            harness.wait_until(lambda: not lumeto.is_on(found[lumeto.ON]), "On is off once pressed")
            sync = found[lumeto.SYNC]
            sync.get_action_iface().do_action(lumeto.action_index(sync, "toggle", "press", "click"))
            harness.wait_until(lambda: lumeto.is_on(sync), "Sync is on once toggled")
            self.assertTrue(app.running(), app.describe())

            # Closed as a user closes it, it saves what the bus set, and ends well.
            harness.close_window(window)
            app.wait_for_end("the Standalone ends once its window is closed")
            self.assertTrue(app.exited_cleanly(), app.describe())
            saved = lumeto.saved_parameters(desktop.home, desktop.work)
            self.assertEqual({k: saved.get(k) for k in ("On", "Model", "Depth", "Sync")},
                             {"On": "Off", "Model": "MF12", "Depth": "75", "Sync": "On"})
            print(f"Lumeto registered {registered:.2f} s after the start; desktop {desktop.timings}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main(warnings="ignore")

"""The reader tests' desktop proven on a GTK 3 window that GTK serves over
AT-SPI itself: a client reads and operates it, and Orca, with its speech in a
file, says its controls as Tab goes round them and the value the arrows set.
When this passes and a Lumeto reader test fails, the fault is Lumeto's."""

import os
import sys
import time
import unittest

import harness
from harness import Atspi


class ReaderHarness(unittest.TestCase):
    def test_a_client_and_orca_read_a_gtk_window(self):
        started = time.monotonic()
        with harness.Desktop() as desktop:
            ready = time.monotonic() - started
            toy = desktop.start("toy", [sys.executable, os.path.join(os.path.dirname(__file__), "toy_app.py")])
            app = harness.wait_until(lambda: harness.application_named("toy_app.py", toy.pid),
                                     "the GTK window is in the registry")
            nodes = {n.get_name(): n for n, _ in harness.walk(app)}
            self.assertEqual(nodes["Press me"].get_role(), Atspi.Role.PUSH_BUTTON)
            self.assertEqual(nodes["Power"].get_role(), Atspi.Role.TOGGLE_BUTTON)
            level = nodes["Level"].get_value_iface()
            self.assertEqual((level.get_current_value(), level.get_minimum_value(), level.get_maximum_value()),
                             (40.0, 0.0, 100.0))
            harness.wait_until(lambda: harness.active_window_of(toy.pid), "the window manager activates the window")

            # Through the bus: a value set, a button pressed.
            self.assertTrue(level.set_current_value(55.0))
            harness.wait_until(lambda: "level 55" in toy.log(), "the scale takes the value set through the bus")
            action = nodes["Press me"].get_action_iface()
            self.assertTrue(action.do_action(0))
            harness.wait_until(lambda: "pressed 1" in toy.log(), "the button is pressed through the bus")

            desktop.start_orca()
            mark = len(desktop.speech_lines())
            desktop.press("Tab")
            desktop.wait_for_speech(lambda s: s.startswith("Power toggle button not pressed"),
                                    "Orca says the toggle button Tab reached", mark)
            desktop.press("Tab")
            desktop.wait_for_speech(lambda s: s.startswith("Level horizontal slider 55"),
                                    "Orca says the slider with its value", mark)
            desktop.press("Right")
            desktop.wait_for_speech(lambda s: desktop.number_in(s) == 56, "Orca says the value the arrow set", mark)
            # Key echo: the keys reached Orca through the registry.
            self.assertIn("tab", [s.strip() for s in desktop.spoken_since(mark)])
            # Orca's own commands: Where Am I (keypad Enter), learn mode (the Orca
            # key, Insert, with H) and out of it.
            for keys, said in (("KP_Enter", "Level horizontal slider 56"), ("Insert+h", "Entering learn mode"),
                               ("Escape", "Exiting learn mode")):
                mark = len(desktop.speech_lines())
                desktop.press(keys)
                desktop.wait_for_words(lambda text: said in text, f"Orca answers {keys}", mark)
            self.assertTrue(toy.running(), toy.describe())
            print(f"desktop ready in {ready:.2f} s; timings {desktop.timings}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main(warnings="ignore")

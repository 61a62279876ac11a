"""Orca's own commands in the Standalone's window: keys Orca takes for itself
reach it only if the window hands each key to the registry as the X server
named it. Where Am I (keypad Enter) on a knob says the knob and its value;
the Orca key (Insert) with H enters learn mode, Escape leaves it. The same
keys are proven on a GTK window in harness_test.py."""

import re
import sys
import unittest

import harness
import lumeto


class OrcasCommandsInTheStandalone(unittest.TestCase):
    def test_where_am_i_and_learn_mode(self):
        with harness.Desktop() as desktop:
            desktop.start_orca()
            app = desktop.start("standalone", [lumeto.tested("standalone")])
            found = lumeto.wait_for_controls(lambda: app.running() and lumeto.lumeto_application(app.pid),
                                             "every control is in Lumeto's tree")
            app.wait_while_running(lambda: harness.active_window_of(app.pid), "the window manager activates the window")
            desktop.wait_for_speech(lambda line: line.startswith("Lumeto"), "Orca says the window it meets")
            for name in lumeto.TAB_ORDER[:4]:  # to Depth
                mark = len(desktop.speech_lines())
                desktop.press("Tab")
                desktop.wait_for_words(lambda text: re.search(r"\b" + name + r"\b", text) is not None,
                                       f"Orca says {name} when Tab reaches it", mark)
            harness.wait_until(lambda: "focused" in harness.states(found["Depth"]), "Depth has the focus")

            mark = len(desktop.speech_lines())
            desktop.press("KP_Enter")
            desktop.wait_for_words(lambda text: re.search(r"\bDepth\b.*slider.*50", text) is not None,
                                   "Orca's Where Am I (keypad Enter) says the knob and its value", mark)
            mark = len(desktop.speech_lines())
            desktop.press("Insert+h")
            desktop.wait_for_words(lambda text: "Entering learn mode" in text, "the Orca key with H enters learn mode", mark)
            mark = len(desktop.speech_lines())
            desktop.press("Escape")
            desktop.wait_for_words(lambda text: "Exiting learn mode" in text, "Escape leaves learn mode", mark)
            self.assertTrue(app.running(), app.describe())
            print("Orca said:\n" + "\n".join(desktop.speech_lines()), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(warnings="ignore")

"""The Standalone application with Orca, as a blind user meets it: the window
manager focuses the new window, Tab goes round the controls with real key
presses and Orca says each one's name, role, state or value; an arrow moves a
knob and Orca says the new value. What Orca says is what speech-dispatcher was
given to speak, written into a file instead of a sound card."""

import sys
import time
import unittest

import harness
import lumeto

SAYS_STATE = {
    # Orca's words for a control's kind and state, as it says them.
    lumeto.ON: lambda line: "toggle button" in line and "pressed" in line and "not pressed" not in line,
    "Model STONE": lambda line: "radio button" in line and "not selected" not in line,
    lumeto.SYNC: lambda line: "toggle button not pressed" in line,
}


def says_slider(line, name, value, step):
    """Orca's words for a slider: its name, its kind and its number."""
    if not line.startswith(name + " ") or "slider" not in line:
        return False
    number = harness.Desktop.number_in(line.split("slider", 1)[1])
    return number is not None and abs(number - value) <= step / 2 + 1e-9


class StandaloneWithOrca(unittest.TestCase):
    def test_orca_says_every_control_and_a_knobs_new_value(self):
        started = time.monotonic()
        with harness.Desktop() as desktop:
            desktop.start_orca()
            app = desktop.start("standalone", [lumeto.tested("standalone")])
            app.wait_while_running(lambda: lumeto.lumeto_application(app.pid),
                                   "the Standalone registers as an application named Lumeto")
            found = lumeto.wait_for_controls(lambda: lumeto.lumeto_application(app.pid),
                                             "every control is in Lumeto's tree")
            app.wait_while_running(lambda: harness.active_window_of(app.pid), "the window manager activates the window")
            desktop.wait_for_speech(lambda line: line.startswith("Lumeto"), "Orca says the window it meets")

            def knob(name):
                _, _, _, step, current = lumeto.position(found[name])
                return current, step

            def tab_to(name):
                mark = len(desktop.speech_lines())
                desktop.press("Tab")
                if name in SAYS_STATE:
                    says = lambda line: line.startswith(name + " ") and SAYS_STATE[name](line)  # noqa: E731
                else:
                    says = lambda line: says_slider(line, name, *knob(name))  # noqa: E731
                return desktop.wait_for_speech(says, f"Orca says {name} when Tab reaches it", mark)

            round_trip = lumeto.TAB_ORDER + [lumeto.ON]
            for name in round_trip[:4]:  # On, the models, Speed, Depth
                tab_to(name)

            before, step = knob("Depth")
            mark = len(desktop.speech_lines())
            desktop.press("Up")
            harness.wait_until(lambda: abs(knob("Depth")[0] - before - step) < 1e-6, "Up moves Depth a step")
            after = knob("Depth")[0]
            desktop.wait_for_speech(
                lambda line: (n := desktop.number_in(line)) is not None and abs(n - after) <= step / 2 + 1e-9,
                f"Orca says Depth's new value ({after})", mark)

            for name in round_trip[4:]:  # Color, Spread, Sync, and round to On
                tab_to(name)

            # Key echo: the keys reached Orca, forwarded through the registry.
            self.assertIn("tab", [line.strip() for line in desktop.speech_lines()],
                          "Orca echoes Tab\n" + "\n".join(desktop.speech_lines()))

            harness.close_window(harness.active_window_of(app.pid))
            app.wait_for_end("the Standalone ends once its window is closed")
            self.assertTrue(app.exited_cleanly(), app.describe())
            self.assertEqual(lumeto.saved_parameters(desktop.home, desktop.work).get("Depth"), "51")
            print(f"the whole run {time.monotonic() - started:.2f} s; desktop {desktop.timings}\n"
                  "Orca said:\n" + "\n".join(desktop.speech_lines()), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(warnings="ignore")

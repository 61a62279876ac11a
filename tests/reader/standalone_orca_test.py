"""The Standalone application with Orca, as a blind user meets it: the window
manager focuses the new window, Tab goes round the controls with real key
presses and Orca says each one's name, role, state or value; an arrow moves a
knob and Orca says the new value. What Orca says is what speech-dispatcher was
given to speak, written into a file instead of a sound card."""

import re
import sys
import time
import unittest

import harness
import lumeto

SAYS = {
    # Orca's words for a control's name, kind and state, in what it says after
    # Tab reaches the control (in one utterance or more).
    lumeto.ON: re.compile(r"\bOn\b.*toggle button pressed"),
    "Model STONE": re.compile(r"\bModel STONE\b.*(?<!not )selected radio button"),
    lumeto.SYNC: re.compile(r"\bSync\b.*toggle button not pressed"),
}


# What each knob shows at its default, as Orca must say it (the knob's own
# text, unit and all), and Depth after one step up.
KNOB_TEXTS = {"Speed": "0.100 Hz", "Depth": "50 %", "Color": "80 %", "Spread": "10 %"}
DEPTH_A_STEP_UP = "51 %"


def squeezed(text):
    # Orca may run a value's words apart or together.
    return re.sub(r"\s+", "", text)


def says_slider(text, name, value):
    """Orca's words for a slider: its name, its kind and its value."""
    match = re.search(r"\b" + name + r"\b.*slider(.*)", text)
    return match is not None and squeezed(match.group(1)).startswith(squeezed(value))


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
            window = app.wait_while_running(lambda: harness.active_window_of(app.pid), "the window manager activates the window")
            desktop.wait_for_speech(lambda line: line.startswith("Lumeto"), "Orca says the window it meets")

            def knob(name):
                _, _, _, step, current = lumeto.position(found[name])
                return current, step

            def tab_to(name):
                mark = len(desktop.speech_lines())
                desktop.press("Tab")
                if name in SAYS:
                    says = lambda text: SAYS[name].search(text) is not None  # noqa: E731
                else:
                    says = lambda text: says_slider(text, name, KNOB_TEXTS[name])  # noqa: E731
                return desktop.wait_for_words(says, f"Orca says {name} when Tab reaches it", mark)

            round_trip = lumeto.TAB_ORDER + [lumeto.ON]
            for name in round_trip[:4]:  # On, the models, Speed, Depth
                tab_to(name)

            before, step = knob("Depth")
            mark = len(desktop.speech_lines())
            desktop.press("Up")
            harness.wait_until(lambda: abs(knob("Depth")[0] - before - step) < 1e-6, "Up moves Depth a step")
            desktop.wait_for_words(lambda text: squeezed(DEPTH_A_STEP_UP) in squeezed(text),
                                   f"Orca says Depth's new value ({DEPTH_A_STEP_UP})", mark)

            for name in round_trip[4:]:  # Color, Spread, Sync, and round to On
                tab_to(name)

            # Key echo: the keys reached Orca, forwarded through the registry.
            self.assertIn("tab", [line.strip() for line in desktop.speech_lines()],
                          "Orca echoes Tab\n" + "\n".join(desktop.speech_lines()))

            harness.close_window(window)
            app.wait_for_end("the Standalone ends once its window is closed")
            self.assertTrue(app.exited_cleanly(), app.describe())
            self.assertEqual(lumeto.saved_parameters(desktop.home, desktop.work).get("Depth"), "51")
            print(f"the whole run {time.monotonic() - started:.2f} s; desktop {desktop.timings}\n"
                  "Orca said:\n" + "\n".join(desktop.speech_lines()), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(warnings="ignore")

"""The LV2's window in a real GTK 3 host, Debian's jalv.gtk3 (on a JACK server
of the test's own with no sound card): an AT-SPI client finds every control,
in the host's own tree or as Lumeto's application in the host's process, and a
knob set and a switch pressed through the bus reach the host as the plug-in's
parameter changes (jalv's dump of what the plug-in tells it). Clicked into,
the window is Orca's: Tab goes round its controls and an arrow steps a knob,
each said."""

import os
import re
import sys
import time
import unittest

import harness
import lumeto

URI = "https://lumeto.audio/plugins/lumeto"


def told_host(output, parameter, value):
    """Whether jalv's dump shows the plug-in telling it the parameter's value."""
    pattern = re.escape(f"<{URI}:{parameter}>") + r'\s*;\s*patch:value\s*"([-0-9.eE]+)"'
    return any(abs(float(v) - value) < 1e-4 for v in re.findall(pattern, output))


class PluginWindowInAGtkHost(unittest.TestCase):
    def test_the_lv2_window_in_jalv_is_read_and_operated(self):
        started = time.monotonic()
        with harness.Desktop() as desktop:
            desktop.start_orca()
            env = desktop.environment(JACK_DEFAULT_SERVER=f"lumeto-reader-{os.getpid()}", JACK_NO_START_SERVER="1",
                                      JACK_NO_AUDIO_RESERVATION="1",
                                      LV2_PATH=os.path.dirname(lumeto.tested("lv2")))
            jack = desktop.start_infrastructure(
                "jackd", ["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512"], env)
            jack.wait_while_running(
                lambda: desktop.run(["jack_wait", "-c", "-s", env["JACK_DEFAULT_SERVER"]], env).stdout.strip() == b"running",
                "the JACK server runs")
            # Line-buffered, so its dump is in the log as it happens.
            jalv = desktop.start("jalv", ["stdbuf", "-oL", "jalv.gtk3", "--dump", URI], env)

            def lumeto_tree():
                return lumeto.lumeto_application(jalv.pid) or harness.application_named("jalv.gtk3", jalv.pid)

            found = jalv.wait_while_running(
                lambda: lumeto_tree() is not None and len(lumeto.controls(lumeto_tree())) == len(lumeto.ROLES)
                and lumeto.controls(lumeto_tree()),
                "every control of the plug-in's window is in the accessibility tree of jalv's process")
            readable = time.monotonic() - started
            tree = harness.describe_tree(lumeto_tree())
            for name, role in lumeto.ROLES.items():
                self.assertEqual(found[name].get_role(), role, f"{name}'s role\n{tree}")
            self.assertTrue(lumeto.is_on(found[lumeto.ON]), tree)
            self.assertAlmostEqual(lumeto.position(found["Depth"])[0], 0.5, delta=1e-4, msg=tree)

            self.assertTrue(lumeto.set_position(found["Depth"], 0.75))
            jalv.wait_while_running(lambda: told_host(jalv.log(None), "Depth", 0.75),
                                    "the host hears Depth set through the bus")
            self.assertTrue(lumeto.press(found[lumeto.ON]))
            jalv.wait_while_running(lambda: told_host(jalv.log(None), "On", 0.0), "the host hears On pressed through the bus")
            harness.wait_until(lambda: not lumeto.is_on(found[lumeto.ON]), "On reads off once pressed")

            # Orca in the plug-in's window, once a click (on the phase screen,
            # which does nothing with it) has given it the keyboard focus, as a
            # user gives it.
            window = harness.wait_until(lambda: harness.active_window_of(jalv.pid), "the host's window is active")
            screen = lumeto.phase_screen(lumeto_tree())
            self.assertIsNotNone(screen, tree)
            desktop.click_at(lumeto.centre_of(screen))
            frame = lumeto.frame_of(found[lumeto.ON])
            harness.wait_until(lambda: "active" in harness.states(frame), "the plug-in's frame is active once clicked")
            for name, says in ((lumeto.ON, r"\bOn\b.*toggle button not pressed"),
                               ("Model STONE", r"\bModel STONE\b.*(?<!not )selected radio button"),
                               ("Speed", r"\bSpeed\b.*slider 0\.100 Hz"), ("Depth", r"\bDepth\b.*slider 75 %")):
                mark = len(desktop.speech_lines())
                desktop.press("Tab")
                desktop.wait_for_words(lambda text: re.search(says, text) is not None,
                                       f"Orca says {name} when Tab reaches it in the plug-in's window", mark)
            mark = len(desktop.speech_lines())
            desktop.press("Up")
            desktop.wait_for_words(lambda text: "76 %" in text, "Orca says Depth's value after Up", mark)
            jalv.wait_while_running(lambda: told_host(jalv.log(None), "Depth", 0.76), "the host hears Depth's step up")

            # The host closes its window and ends well, the plug-in with it.
            harness.close_window(window)
            jalv.wait_for_end("jalv ends once its window is closed")
            self.assertTrue(jalv.exited_cleanly(), jalv.describe())
            print(f"the window readable {readable:.2f} s after the start; desktop {desktop.timings}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main(warnings="ignore")

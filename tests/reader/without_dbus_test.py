"""Lumeto where there is no D-Bus library: it is opened at run time only, so a
system without it runs Lumeto as before, with no reader support. The library
is hidden from the programs under test by a preloaded library that refuses to
open it (LUMETO_REFUSE_DBUS names it); the system's copy stays installed for
the desktop around them."""

import os
import subprocess
import sys
import time
import unittest

import harness
import lumeto


def refusing(env, log):
    env = dict(env)
    env["LD_PRELOAD"] = os.environ["LUMETO_REFUSE_DBUS"]
    env["LUMETO_REFUSED_LOG"] = log
    return env


def attempts(log):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return f.read().split()


class WithoutDBus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def run_standalone(self, desktop, name, env):
        """The Standalone with that environment: its window, four Tabs to Depth
        and an Up, closed as a user closes it; it must end well and have saved
        what the key set."""
        app = desktop.start(name, [lumeto.tested("standalone")], env)
        window = app.wait_while_running(lambda: harness.active_window_of(app.pid), f"{name}: the window manager activates the window")
        desktop.press("Tab", "Tab", "Tab", "Tab", "Up")
        self.assertTrue(app.running(), app.describe())
        self.assertIsNone(lumeto.lumeto_application(app.pid), f"{name}: Lumeto is in the registry with no D-Bus library")
        harness.close_window(window)
        app.wait_for_end(f"{name}: the Standalone ends once its window is closed")
        self.assertTrue(app.exited_cleanly(), app.describe())
        self.assertEqual(lumeto.saved_parameters(env["HOME"], desktop.work).get("Depth"), "51", name)

    def test_the_standalone_runs_with_a_bus_and_no_library(self):
        desktop = self.desktop
        log = os.path.join(desktop.work, "refused-with-bus.txt")
        t0 = time.monotonic()
        env = refusing(desktop.environment(desktop.new_home("with-bus")), log)
        self.run_standalone(desktop, "standalone-with-bus", env)
        self.assertIn("libdbus-1.so.3", attempts(log),
                      "the Standalone did not look for the D-Bus library, so this test proves nothing")
        print(f"with a bus and no library: {time.monotonic() - t0:.2f} s", file=sys.stderr)

    def test_the_standalone_runs_with_no_bus_and_no_library(self):
        desktop = self.desktop
        env = refusing(desktop.environment(desktop.new_home("no-bus")), os.path.join(desktop.work, "refused-no-bus.txt"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        t0 = time.monotonic()
        self.run_standalone(desktop, "standalone-no-bus", env)
        print(f"with no bus and no library: {time.monotonic() - t0:.2f} s", file=sys.stderr)

    def test_the_clap_plays_with_no_bus_and_no_library(self):
        try:
            host, clap = lumeto.tested("host-render"), lumeto.tested("clap")
        except lumeto.NotListed:
            self.skipTest("no CLAP in this tree")
        desktop = self.desktop
        work = desktop.work
        source, state = os.path.join(work, "in.wav"), os.path.join(work, "state.bin")
        made = subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point", source,
                               "synth", "2", "sine", "220", "sine", "330"], capture_output=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        made = subprocess.run([lumeto.tested("render"), "--set", "Model=MF12", "--set", "Depth=75",
                               "--state-out", state], capture_output=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        outputs = []
        for name, env in (("with the library", desktop.environment()),
                          ("without", refusing(desktop.environment(), os.path.join(work, "refused.txt")))):
            if name == "without":
                env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            out = os.path.join(work, f"out-{len(outputs)}.wav")
            done = subprocess.run([host, "--clap", clap, "--state", state, "--in", source, "--out", out],
                                  env=env, capture_output=True, timeout=120)
            self.assertEqual(done.returncode, 0, f"{name}: {done.stdout.decode()}{done.stderr.decode()}")
            with open(out, "rb") as f:
                outputs.append(f.read())
        self.assertGreater(len(outputs[0]), 48000 * 2 * 4, "a whole render")
        self.assertEqual(outputs[0], outputs[1], "the CLAP plays the same without the D-Bus library")


if __name__ == "__main__":
    unittest.main(warnings="ignore")

"""The CLAP's window in a host of our own (lumeto-clap-window-host, on the CLAP
headers, which prints every event the plug-in sends its host): Lumeto is an
application of the host's process in the registry, as in any host whose
toolkit has no accessibility, and each edit made through the bus (a knob set
and stepped up and down, a switch toggled, a model pressed) reaches the host as
a user's edit: a change
gesture around the new value, which a host records as automation."""

import os
import sys
import time
import unittest

import harness
import lumeto


def edits(output):
    """The host's log as (kind, parameter, text) lines."""
    lines = []
    for line in output.splitlines():
        fields = line.split(" ", 3)
        if fields[0] in ("gesture-begin", "gesture-end") and len(fields) == 2:
            lines.append((fields[0], fields[1], ""))
        elif fields[0] == "value" and len(fields) == 4:
            lines.append(("value", fields[1], fields[3]))
    return lines


def whole_edits(output, parameter, text):
    """How many whole user's edits of the parameter to that text the host saw:
    a gesture begun, the value, the gesture ended, in that order."""
    count = 0
    seen = [e for e in edits(output) if e[1] == parameter]
    for i, (kind, _, _) in enumerate(seen):
        if kind != "gesture-begin":
            continue
        rest = seen[i + 1:]
        for j, (kind2, _, shown) in enumerate(rest):
            if kind2 in ("gesture-begin", "gesture-end"):
                break
            if kind2 == "value" and shown == text and any(k == "gesture-end" for k, _, _ in rest[j + 1:]):
                count += 1
                break
    return count


def edited(output, parameter, text, times=1):
    return whole_edits(output, parameter, text) >= times


class ClapWindowInAHostOfOurOwn(unittest.TestCase):
    def test_edits_through_the_bus_reach_the_host_as_a_users(self):
        started = time.monotonic()
        with harness.Desktop() as desktop:
            host = desktop.start("clap-host", [os.environ["LUMETO_CLAP_WINDOW_HOST"]])
            host.wait_while_running(lambda: "shown" in host.log(), "the host shows the plug-in's window")
            found = lumeto.wait_for_controls(lambda: host.running() and lumeto.lumeto_application(host.pid),
                                             "every control is in the tree of Lumeto's application in the host")
            readable = time.monotonic() - started
            tree = harness.describe_tree(lumeto.lumeto_application(host.pid))
            for name, role in lumeto.ROLES.items():
                self.assertEqual(found[name].get_role(), role, f"{name}'s role\n{tree}")

            self.assertTrue(lumeto.set_position(found["Depth"], 0.25))
            host.wait_while_running(lambda: edited(host.log(None), "DEPTH", "25"),
                                    "the host records Depth set through the bus as a user's edit")
            depth = found["Depth"].get_action_iface()
            self.assertTrue(depth.do_action(lumeto.action_index(found["Depth"], "increment")))
            host.wait_while_running(lambda: edited(host.log(None), "DEPTH", "26"),
                                    "the host records Depth stepped up through the bus as a user's edit")
            self.assertTrue(depth.do_action(lumeto.action_index(found["Depth"], "decrement")))
            host.wait_while_running(lambda: edited(host.log(None), "DEPTH", "25", times=2),
                                    "the host records Depth stepped down through the bus as a user's edit")
            sync = found[lumeto.SYNC]
            self.assertTrue(sync.get_action_iface().do_action(lumeto.action_index(sync, "toggle", "press", "click")))
            host.wait_while_running(lambda: edited(host.log(None), "SYNC", "On"),
                                    "the host records Sync toggled through the bus as a user's edit")
            self.assertTrue(lumeto.press(found["Model BIPHA"]))
            host.wait_while_running(lambda: edited(host.log(None), "MODEL", "BIPHA"),
                                    "the host records a model pressed through the bus as a user's edit")
            harness.wait_until(lambda: lumeto.is_on(found["Model BIPHA"]) and not lumeto.is_on(found["Model STONE"]),
                               "BIPHA reads selected")

            host.stop(harness.signal.SIGTERM)
            self.assertTrue(host.exited_cleanly(), host.describe())
            self.assertTrue(host.log().rstrip().endswith("closed"), host.describe())
            print(f"the window readable {readable:.2f} s after the start; desktop {desktop.timings}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main(warnings="ignore")

"""Lumeto as the reader tests meet it: where the tested programs are, the
controls its window must show a screen reader, finding them in the
accessibility tree, and the parameters a saved state holds."""

import os
import subprocess
import sys

import harness
from harness import Atspi, GLib, HarnessError

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from tested_products import NotListed, tested  # noqa: E402  (found beside the other tests' helpers)


# The window's controls in reading order: their names, AT-SPI roles, and for
# knobs the default position on their travel (the parameter's normalised value).
ON, SYNC = "On", "Sync"
MODELS = ["Model STONE", "Model DPLUS", "Model BIPHA", "Model MF12"]
KNOBS = {"Speed": 0.23299, "Depth": 0.5, "Color": 0.8, "Spread": 0.1}
TAB_ORDER = [ON, "Model STONE", "Speed", "Depth", "Color", "Spread", SYNC]
ROLES = {ON: Atspi.Role.TOGGLE_BUTTON, SYNC: Atspi.Role.TOGGLE_BUTTON,
         **{m: Atspi.Role.RADIO_BUTTON for m in MODELS}, **{k: Atspi.Role.SLIDER for k in KNOBS}}
# Speed's default in its own unit, for a backend that gives a knob's value as
# the parameter's own number rather than as its position.
SPEED_DEFAULT_HZ = 0.1


def lumeto_application(pid=None):
    """Lumeto's application in the registry (of that process, if given)."""
    return harness.application_named("Lumeto", pid)


def controls(root):
    """The window's controls by name, found anywhere under root."""
    found = {}
    for node, _ in harness.walk(root):
        try:
            name = node.get_name()
        except GLib.Error:
            continue
        if name in ROLES and name not in found:
            found[name] = node
    return found


def wait_for_controls(root_getter, what):
    """Waits until every control is in the tree; returns them by name."""
    def all_there():
        root = root_getter()
        if root is None:
            return None
        found = controls(root)
        return found if len(found) == len(ROLES) else None
    return harness.wait_until(all_there, what)


def is_on(node):
    """A switch or a radio button reads on as checked (or, for a toggle
    button, pressed: Orca takes either)."""
    s = harness.states(node)
    return "checked" in s or "pressed" in s


def position(node):
    """A knob's value as a share of its range, with the range and step."""
    value = node.get_value_iface()
    if value is None:
        raise HarnessError(f"{node.get_name()} has no Value interface")
    low, high = value.get_minimum_value(), value.get_maximum_value()
    current, step = value.get_current_value(), value.get_minimum_increment()
    if not high > low:
        raise HarnessError(f"{node.get_name()}: an empty range [{low}, {high}]")
    return (current - low) / (high - low), low, high, step, current


def set_position(node, share):
    value = node.get_value_iface()
    low, high = value.get_minimum_value(), value.get_maximum_value()
    return value.set_current_value(low + share * (high - low))


def action_index(node, *names):
    """The index of the node's action with one of the names (the first found)."""
    action = node.get_action_iface()
    if action is None:
        raise HarnessError(f"{node.get_name()} has no Action interface")
    offered = [action.get_action_name(i) for i in range(action.get_n_actions())]
    for name in names:
        if name in offered:
            return offered.index(name)
    raise HarnessError(f"{node.get_name()} offers the actions {offered}, none of {list(names)}")


def press(node):
    action = node.get_action_iface()
    return action.do_action(action_index(node, "press", "click", "activate"))


def group_of(node):
    """The members of the group a radio button belongs to (AT-SPI's MEMBER_OF)."""
    members = []
    for relation in node.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.MEMBER_OF:
            members += [relation.get_target(i) for i in range(relation.get_n_targets())]
    return members


def phase_screen(root):
    for node, _ in harness.walk(root):
        if node.get_role() == Atspi.Role.IMAGE and node.get_name() == "Phase screen":
            return node
    return None


def centre_of(node):
    """The middle of an object on the screen, as it says where it is."""
    box = node.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
    return box.x + box.width // 2, box.y + box.height // 2


def frame_of(node):
    """The window a control is in: its nearest ancestor that is a frame or a
    window (what Orca needs active to follow the focus)."""
    current = node.get_parent()
    while current is not None:
        if current.get_role() in (Atspi.Role.FRAME, Atspi.Role.WINDOW, Atspi.Role.DIALOG):
            return current
        if current.get_role() == Atspi.Role.APPLICATION:
            return None
        current = current.get_parent()
    return None


# --- saved states ----------------------------------------------------------------

_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_framework_base64(text):
    """The framework's own base-64 (a byte count, a dot, then six bits per
    character, least significant first), as the Standalone stores a state."""
    count, _, digits = text.partition(".")
    size = int(count)
    bits = 0
    for i, c in enumerate(digits):
        bits |= _BASE64.index(c) << (6 * i)
    return bits.to_bytes(max(size, (6 * len(digits) + 7) // 8), "little")[:size]


def saved_parameters(home, work):
    """The parameters' texts in the state the Standalone saved in that home
    folder when it closed, as the render tool reads that state."""
    import xml.etree.ElementTree as ElementTree
    settings = os.path.join(home, ".config", "Lumeto.settings")
    if not os.path.exists(settings):
        raise HarnessError(f"no saved settings at {settings}")
    root = ElementTree.parse(settings).getroot()
    blob = next((v.get("val") for v in root.iter("VALUE") if v.get("name") == "filterState"), None)
    if blob is None:
        raise HarnessError(f"no saved state in {settings}")
    state = os.path.join(work, "saved-state.bin")
    with open(state, "wb") as f:
        f.write(decode_framework_base64(blob))
    done = subprocess.run([tested("render"), "--state-in", state, "--params"], capture_output=True, timeout=120)
    if done.returncode != 0:
        raise HarnessError(f"the render tool did not read the saved state: status {done.returncode}: {done.stderr.decode()}")
    texts = {}
    for line in done.stdout.decode().splitlines():
        fields = line.split("\t")
        if len(fields) >= 4:
            texts[fields[1]] = fields[3]
    return texts

"""A private desktop with a screen reader, for the tests that read Lumeto's
window as a blind user's tools do.

Runs inside a private X server and a private session bus, started in that order
so the bus knows the display (scripts/with-xvfb.sh dbus-run-session -- ...).
Here it starts, each waited for by its state and never for a fixed time:

- the accessibility bus (at-spi-bus-launcher; its address from org.a11y.Bus on
  the session bus) and its registry (at-spi2-registryd, owner of
  org.a11y.atspi.Registry on that bus), with org.a11y.Status saying a screen
  reader runs, as a desktop says it when Orca starts;
- a window manager (openbox) that focuses each new window, as desktops do;
- on request, speech-dispatcher with a module that writes each text it is
  given to a file instead of a sound card, and Orca on it, with settings in the
  private home folder.

Each program runs in a process group of its own that dies with the test, and
is checked for how it ended: a crash or a hang is a failure of the test.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import warnings


def _supervise():
    """Runs the test in a child process and, once it has ended, however it
    ended (a client library that aborts the process included), ends every
    process it left behind: this process takes them in as their reaper. Exits
    with the test's status (128 plus the signal's number for a signal)."""
    if os.environ.get("LUMETO_READER_SUPERVISED"):
        return
    os.environ["LUMETO_READER_SUPERVISED"] = "1"
    # The test's folders go in one of the supervisor's, removed with it.
    parent = tempfile.mkdtemp(prefix="lumeto-reader.", dir=os.environ.get("TMPDIR") or "/tmp")
    os.environ["LUMETO_READER_FOLDER"] = parent
    import ctypes
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1)
    sys.stdout.flush()
    sys.stderr.flush()
    test = os.fork()
    if test == 0:
        PR_SET_PDEATHSIG = 1
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
        return
    signal.signal(signal.SIGTERM, lambda *_: os.kill(test, signal.SIGTERM))
    while True:
        try:
            _, status = os.waitpid(test, 0)
            break
        except InterruptedError:
            continue
    me = os.getpid()
    while True:
        left = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == me:
                            left.append(int(entry))
                except (OSError, ValueError, IndexError):
                    pass
        if not left:
            break
        for pid in left:
            for kill in (lambda: os.killpg(os.getpgid(pid), signal.SIGKILL), lambda: os.kill(pid, signal.SIGKILL)):
                try:
                    kill()
                except (ProcessLookupError, PermissionError):
                    pass
        for pid in left:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass
    if not os.environ.get("LUMETO_READER_KEEP"):
        shutil.rmtree(parent, ignore_errors=True)
    os._exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


_supervise()

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# Some of libatspi's interface getters are marked deprecated in its typelib
# with no other way to reach the interface.
warnings.filterwarnings("ignore", category=DeprecationWarning)

# One limit for a whole test, only against a hang: every wait is for a state.
GIVE_UP_SECONDS = float(os.environ.get("LUMETO_READER_LIMIT", "150"))
_start = time.monotonic()
_give_up = _start + GIVE_UP_SECONDS


class HarnessError(AssertionError):
    pass


def wait_until(state, what, poll=0.02):
    """Waits for state() to be true (returning its value); fails saying what
    did not happen. The time limit guards only against a hang."""
    while True:
        value = state()
        if value:
            return value
        if time.monotonic() > _give_up:
            raise HarnessError(f"{what}: not so within {GIVE_UP_SECONDS:.0f} s of the test's start")
        time.sleep(poll)


def _die_with_parent():
    # The child ends when the test does, whatever ends the test.
    libc = __import__("ctypes").CDLL("libc.so.6", use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Program:
    """A program of the test's, its output in a log file of its own."""

    def __init__(self, name, args, log_folder, env=None, cwd=None):
        self.name = name
        self.args = list(args)
        self.log_path = os.path.join(log_folder, name + ".log")
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            self.args, stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT,
            env=env, cwd=cwd, start_new_session=True, preexec_fn=_die_with_parent)
        self.infrastructure = False

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def ending(self):
        code = self.process.poll()
        if code is None:
            return "still running"
        if code < 0:
            return f"ended by signal {-code} ({signal.Signals(-code).name})"
        return f"exited with status {code}"

    def exited_cleanly(self):
        return self.process.poll() == 0

    def log(self, last_lines=40):
        """Its output so far: the last lines, or all for None."""
        try:
            with open(self.log_path, "rb") as f:
                lines = f.read().decode("utf-8", "replace").splitlines()
        except OSError:
            return ""
        return "\n".join(lines if last_lines is None else lines[-last_lines:])

    def describe(self):
        return f"{self.name} ({' '.join(self.args)}) {self.ending()}; its output:\n{self.log()}"

    def wait_while_running(self, state, what):
        """Waits for state() (returning its value) while the program runs; fails
        at once, saying how it ended, should it end first."""
        def check():
            value = state()
            if not value and not self.running():
                raise HarnessError(f"{what}: {self.describe()}")
            return value
        return wait_until(check, what)

    def wait_for_end(self, what=None):
        try:
            wait_until(lambda: not self.running(), what or f"{self.name} ends")
        except HarnessError as e:
            raise HarnessError(f"{e}: {self.describe()}") from None
        return self.process.returncode

    def stop(self, how=signal.SIGTERM):
        """Ends it (with how, then a kill of its group should it linger);
        returns how it was before: running or how it had ended on its own."""
        before = self.ending()
        if self.running():
            try:
                os.killpg(self.pid, how)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.pid, signal.SIGKILL)
                self.process.wait()
        else:
            try:
                os.killpg(self.pid, signal.SIGKILL)  # what it left behind
            except (ProcessLookupError, PermissionError):
                pass
        self._log.close()
        return before


def _bus_call(connection, name, path, interface, method, args=None, reply=None, timeout_ms=5000):
    return connection.call_sync(name, path, interface, method, args,
                                GLib.VariantType.new(reply) if reply else None,
                                Gio.DBusCallFlags.NO_AUTO_START, timeout_ms, None)


def name_has_owner(connection, name):
    return _bus_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)").unpack()[0]


# What Orca must listen to before a window can be shown it: the window's
# activation, the focus, and values and states changing.
ORCA_LISTENS_TO = {"Window:Activate:", "Object:StateChanged:Focused", "Object:StateChanged:Checked",
                   "Object:PropertyChange:AccessibleValue", "Object:ValueChanged:"}


class Desktop:
    """The private desktop: accessibility bus, registry, window manager, and on
    request Orca with its speech in a file. Use as a context manager."""

    _made = False

    def __init__(self, with_window_manager=True):
        # The AT-SPI client library keeps its first accessibility bus for the
        # process's lifetime: one desktop to a test program.
        if Desktop._made:
            raise HarnessError("one desktop to a process: the AT-SPI client keeps its first bus")
        Desktop._made = True
        if not os.environ.get("DISPLAY"):
            raise HarnessError("no X display: run under scripts/with-xvfb.sh")
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise HarnessError("no session bus: run under dbus-run-session")
        self.with_window_manager = with_window_manager
        self.programs = []
        self.timings = {}
        self.work = tempfile.mkdtemp(prefix="desktop.", dir=os.environ.get("LUMETO_READER_FOLDER") or "/tmp")
        self.home = os.path.join(self.work, "home")
        self.logs = os.path.join(self.work, "logs")
        self.runtime = os.path.join(self.work, "runtime")
        for folder in (self.home, self.logs, self.runtime):
            os.makedirs(folder, mode=0o700)
        self.speech_path = os.path.join(self.work, "speech.txt")
        self.orca = None
        self.speech_server = None

    # The environment every program of the desktop runs in: a home folder and a
    # runtime folder of their own, so nothing of the user's (saved settings,
    # plug-ins, a speech server's socket) stands in, and runs side by side never
    # meet.
    def environment(self, home=None, **extra):
        env = dict(os.environ)
        env["HOME"] = home or self.home
        env["XDG_RUNTIME_DIR"] = self.runtime
        for variable in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "LV2_PATH", "VST3_PATH",
                         "CLAP_PATH", "AT_SPI_BUS_ADDRESS", "SPEECHD_ADDRESS", "GTK_MODULES", "NO_AT_BRIDGE"):
            env.pop(variable, None)
        env.update(extra)
        return env

    def new_home(self, name):
        """Another empty home folder, for a program that must not meet what an
        earlier one saved."""
        home = os.path.join(self.work, name)
        os.makedirs(home, mode=0o700)
        return home

    def start(self, name, args, env=None, cwd=None):
        program = Program(name, args, self.logs, env or self.environment(), cwd)
        self.programs.append(program)
        return program

    def __enter__(self):
        os.environ["HOME"] = self.home
        os.environ["XDG_RUNTIME_DIR"] = self.runtime
        t0 = time.monotonic()
        self._start_accessibility_bus()
        self.timings["accessibility bus and registry"] = time.monotonic() - t0
        if self.with_window_manager:
            t1 = time.monotonic()
            self._start_window_manager()
            self.timings["window manager"] = time.monotonic() - t1
        return self

    def __exit__(self, kind, value, trace):
        self.close(check=kind is None)
        return False

    def close(self, check=True):
        """Stops everything; with check, fails if a program of the desktop (the
        buses, the registry, Orca, the speech server) ended before its time."""
        problems = []
        for program in reversed(self.programs):
            before = program.stop(signal.SIGKILL if program is self.orca else signal.SIGTERM)
            if check and program.infrastructure and before != "still running":
                problems.append(program.describe())
        Atspi.exit()
        if os.environ.get("LUMETO_READER_KEEP"):
            print(f"kept: {self.work}", file=sys.stderr)
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        if problems:
            raise HarnessError("a program of the desktop ended before its time:\n" + "\n".join(problems))

    def run(self, args, env=None):
        """A short command of the desktop's, run to its end (a time limit
        against a hang)."""
        return subprocess.run(args, env=env or self.environment(), capture_output=True, timeout=60)

    def start_infrastructure(self, name, args, env=None):
        program = self.start(name, args, env)
        program.infrastructure = True
        return program

    def _start_accessibility_bus(self):
        self.session_bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        launcher = self.start_infrastructure(
            "at-spi-bus-launcher", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        wait_until(lambda: self._check(launcher) and name_has_owner(self.session_bus, "org.a11y.Bus"),
                   "the accessibility bus launcher owns org.a11y.Bus")
        self.a11y_address = wait_until(lambda: self._check(launcher) and _bus_call(
            self.session_bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)").unpack()[0],
            "the accessibility bus has an address")
        self.a11y_bus = Gio.DBusConnection.new_for_address_sync(
            self.a11y_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        registry = self.start_infrastructure("at-spi2-registryd", ["/usr/libexec/at-spi2-registryd"])
        wait_until(lambda: self._check(registry) and name_has_owner(self.a11y_bus, "org.a11y.atspi.Registry"),
                   "the registry owns org.a11y.atspi.Registry on the accessibility bus")
        # As a desktop says when a screen reader starts; toolkits (and Lumeto)
        # serve their trees only then.
        for prop in ("IsEnabled", "ScreenReaderEnabled"):
            _bus_call(self.session_bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", prop, GLib.Variant("b", True))))
        wait_until(lambda: all(_bus_call(
            self.session_bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
            GLib.Variant("(ss)", ("org.a11y.Status", p)), "(v)").unpack()[0] for p in ("IsEnabled", "ScreenReaderEnabled")),
            "org.a11y.Status says a screen reader runs")

    def _check(self, program):
        if not program.running():
            raise HarnessError(program.describe())
        return True

    def _start_window_manager(self):
        config = os.path.join(self.work, "openbox-rc.xml")
        with open(config, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<openbox_config xmlns="http://openbox.org/3.4/rc">\n'
                    '  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n'
                    '  <placement><policy>Smart</policy></placement>\n'
                    '</openbox_config>\n')
        wm = self.start_infrastructure("openbox", ["openbox", "--sm-disable", "--config-file", config])
        wait_until(lambda: self._check(wm) and _root_property("_NET_SUPPORTING_WM_CHECK"),
                   "openbox manages the screen")

    # --- speech -----------------------------------------------------------

    def start_orca(self):
        """speech-dispatcher writing what it is given to speak into a file, one
        line per text, and Orca on it; waits for Orca's greeting."""
        t0 = time.monotonic()
        self._start_speech_server()
        self._write_orca_settings()
        launcher = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_orca.py")
        self.orca = self.start_infrastructure(
            "orca", [sys.executable, launcher],
            self.environment(SPEECHD_ADDRESS="unix_socket:" + self.speech_socket))
        wait_until(lambda: self._check(self.orca) and self._check(self.speech_server)
                   and "Screen reader on." in self.speech(), "Orca says it is on")
        # Orca greets before it has told the registry everything it listens
        # for; a window activated before then would go unheard.
        wait_until(lambda: self._check(self.orca) and ORCA_LISTENS_TO <= self.registered_events(),
                   "Orca listens to the events it reads windows by")
        self.timings["speech server and Orca"] = time.monotonic() - t0
        return self.orca

    def registered_events(self):
        """The events the registry has listeners for (any client's)."""
        listed = raw_call(self.a11y_bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                          "org.a11y.atspi.Registry", "GetRegisteredEvents", None)
        return set() if isinstance(listed, GLib.Error) else {event for _, event in listed[0]}

    def _start_speech_server(self):
        config = os.path.join(self.work, "speech-dispatcher")
        os.makedirs(os.path.join(config, "modules"))
        self.speech_socket = os.path.join(self.runtime, "speechd.sock")
        capture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "speech_to_file.sh")
        with open(os.path.join(config, "speechd.conf"), "w") as f:
            f.write('LogLevel 3\n'
                    f'LogDir "{self.logs}"\n'
                    'AudioOutputMethod "libao"\n'
                    # The text as Orca gives it, with no symbols spelt out
                    # ("%" left as it is, not "percent").
                    'AddModule "to-file" "sd_generic" "to-file.conf"\n'
                    'DefaultModule "to-file"\n'
                    'DefaultLanguage "en"\n')
        with open(os.path.join(config, "modules", "to-file.conf"), "w") as f:
            # The module hands the text as one argument, single-quoted with its
            # own quotes escaped; the script appends it as one line.
            f.write(f'GenericExecuteSynth "{capture} \\\'$DATA\\\' {self.speech_path}"\n'
                    'AddVoice "en" "MALE1" "to-file"\n'
                    'GenericLanguage "en" "en" "utf-8"\n'
                    'GenericRateAdd 0\nGenericPitchAdd 0\nGenericVolumeAdd 0\n'
                    'GenericRateMultiply 1\nGenericPitchMultiply 1\nGenericVolumeMultiply 1\n')
        # libao's null driver: the server never opens a sound card, whatever the
        # machine has (the module only writes text).
        with open(os.path.join(self.home, ".libao"), "w") as f:
            f.write("default_driver=null\n")
        open(self.speech_path, "w").close()
        self.speech_server = self.start_infrastructure("speech-dispatcher", [
            "speech-dispatcher", "--run-single", "--timeout", "0", "--communication-method", "unix_socket",
            "--socket-path", self.speech_socket, "--config-dir", config, "--log-dir", self.logs,
            "--pid-file", os.path.join(self.runtime, "speechd.pid")])
        wait_until(lambda: self._check(self.speech_server) and _accepts(self.speech_socket),
                   "speech-dispatcher accepts connections")

    def _write_orca_settings(self):
        # Orca's own defaults, saved as it saves them on its first start, with
        # speech through speech-dispatcher and nothing else to set up.
        folder = os.path.join(self.home, ".local", "share", "orca")
        os.makedirs(folder)
        general = {
            "firstStart": False,
            "enableSpeech": True,
            "speechServerFactory": "orca.speechdispatcherfactory",
            "enableBraille": False,
            "enableSound": False,
            "enableTutorialMessages": False,
            "onlySpeakDisplayedText": False,
            "enableSpeechIndentation": False,
            "startingProfile": ["Default", "default"],
            "activeProfile": ["Default", "default"],
        }
        with open(os.path.join(folder, "user-settings.conf"), "w") as f:
            json.dump({"general": general,
                       "profiles": {"default": {"profile": ["Default", "default"]}},
                       "pronunciations": {}, "keybindings": {}}, f, indent=4)

    def speech(self):
        """Everything spoken so far, a line per text."""
        with open(self.speech_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def speech_lines(self):
        return [line for line in self.speech().splitlines() if line.strip()]

    def spoken_since(self, mark):
        return self.speech_lines()[mark:]

    @staticmethod
    def number_in(line):
        """The number a line says on its own ("56." or "0.51"), or None."""
        text = line.strip().rstrip(".").strip()
        try:
            return float(text)
        except ValueError:
            return None

    def wait_for_words(self, predicate, what, since=0):
        """Waits until what was spoken after mark (a count of lines), as one
        text (Orca may say a control in more than one utterance), satisfies
        predicate; returns that text."""
        def found():
            self._check(self.orca)
            text = " ".join(line.strip() for line in self.spoken_since(since))
            return text if predicate(text) else None
        try:
            return wait_until(found, what)
        except HarnessError as e:
            raise HarnessError(f"{e}\nOrca said since:\n" + "\n".join(self.spoken_since(since))) from None

    def wait_for_speech(self, predicate, what, since=0):
        """Waits until a line spoken after mark (a count of lines) satisfies
        predicate; returns that line."""
        def found():
            self._check(self.orca)
            for line in self.spoken_since(since):
                if predicate(line):
                    return line
            return None
        try:
            return wait_until(found, what)
        except HarnessError as e:
            raise HarnessError(f"{e}\nOrca said since:\n" + "\n".join(self.spoken_since(since))) from None

    # --- the keyboard -------------------------------------------------------

    def press(self, *keys):
        """Real key presses through the X server, to the window with the focus."""
        for key in keys:
            done = subprocess.run(["xdotool", "key", "--clearmodifiers", key], capture_output=True, timeout=30)
            if done.returncode != 0:
                raise HarnessError(f"xdotool key {key}: status {done.returncode}: {done.stderr.decode()}")

    def click_at(self, point):
        """A real click of the first button at a point of the screen."""
        x, y = point
        done = subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], capture_output=True, timeout=30)
        if done.returncode != 0:
            raise HarnessError(f"xdotool click at {x},{y}: status {done.returncode}: {done.stderr.decode()}")


def _accepts(path):
    import socket
    if not os.path.exists(path):
        return False
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        return True
    except OSError:
        return False
    finally:
        s.close()


def _root_property(name):
    done = subprocess.run(["xprop", "-root", name], capture_output=True, timeout=30)
    return done.returncode == 0 and b"window id" in done.stdout


# --- reading the accessibility tree -------------------------------------------

def desktop():
    return Atspi.get_desktop(0)


def applications():
    d = desktop()
    return [d.get_child_at_index(i) for i in range(d.get_child_count())]


def application_named(name, pid=None):
    for app in applications():
        try:
            if app is not None and app.get_name() == name and (pid is None or app.get_process_id() == pid):
                return app
        except GLib.Error:
            continue
    return None


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def walk(node, depth=0):
    yield node, depth
    for child in children(node):
        if child is not None:
            yield from walk(child, depth + 1)


def states(node):
    state_set = node.get_state_set()
    return {s.value_nick for s in Atspi.StateType.__enum_values__.values() if state_set.contains(s)}


def describe_tree(root):
    lines = []
    for node, depth in walk(root):
        try:
            line = f"{'  ' * depth}{node.get_role_name()} {node.get_name()!r} {sorted(states(node))}"
            value = node.get_value_iface()
            if value is not None:
                line += (f" value {value.get_current_value()} in [{value.get_minimum_value()},"
                         f" {value.get_maximum_value()}] step {value.get_minimum_increment()}")
        except GLib.Error as e:
            line = f"{'  ' * depth}(unreadable: {e.message})"
        lines.append(line)
    return "\n".join(lines)


# --- windows ------------------------------------------------------------------

def active_window():
    """The window the window manager made active (_NET_ACTIVE_WINDOW), or None."""
    done = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, timeout=30)
    try:
        return int(done.stdout.strip()) if done.returncode == 0 else None
    except ValueError:
        return None


def window_pid(window):
    done = subprocess.run(["xdotool", "getwindowpid", str(window)], capture_output=True, timeout=30)
    try:
        return int(done.stdout.strip()) if done.returncode == 0 else None
    except ValueError:
        return None


def _parent_of(window):
    """The window's parent (None at the root), as xwininfo tells it."""
    done = subprocess.run(["xwininfo", "-children", "-id", str(window)], capture_output=True, timeout=30)
    for line in done.stdout.decode(errors="replace").splitlines():
        line = line.strip()
        if line.startswith("Parent window id:"):
            if "(the root window)" in line:
                return None
            return int(line.split()[3], 16)
    return None


def input_focus():
    """The window that has the X server's keyboard focus, or None."""
    done = subprocess.run(["xdotool", "getwindowfocus", "-f"], capture_output=True, timeout=30)
    try:
        return int(done.stdout.strip()) if done.returncode == 0 else None
    except ValueError:
        return None


def active_window_of(pid):
    """The window of that process that the window manager made active and that
    has the keyboard's focus, in it or in a window inside it (keys pressed from
    then on go to it), or None."""
    window = active_window()
    if window is None or window_pid(window) != pid:
        return None
    focused = input_focus()
    while focused is not None and focused != window:
        focused = _parent_of(focused)
    return window if focused == window else None


def close_window(window):
    """Asks the window to close as a window manager does when its close
    button is clicked (WM_DELETE_WINDOW); the application closes as it would."""
    import ctypes
    import ctypes.util

    if not window:
        raise HarnessError("no window to close")

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        raise HarnessError("cannot open the X display")
    # What a window manager sends a window whose close button was clicked.
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


# --- the bus itself, for what a well-behaved client never sends ----------------

def raw_call(connection, name, path, interface, method, args):
    """A method call as given (any signature); its reply's values, or the
    GLib.Error the peer answered with."""
    try:
        reply = connection.call_sync(name, path, interface, method, args, None, Gio.DBusCallFlags.NO_AUTO_START, 5000, None)
        return reply.unpack() if reply is not None else ()
    except GLib.Error as error:
        return error


def error_name(result):
    """The D-Bus error name of a failed call, or None for a reply."""
    if isinstance(result, GLib.Error):
        return Gio.DBusError.get_remote_error(result) or result.message
    return None


def bus_name_of(connection, pid):
    """The accessibility bus name of the application of that process, from
    the registry's list."""
    listed = raw_call(connection, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                      "org.a11y.atspi.Accessible", "GetChildren", None)
    if isinstance(listed, GLib.Error):
        return None
    for name, _ in listed[0]:
        owner = raw_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)))
        if not isinstance(owner, GLib.Error) and owner[0] == pid:
            return name
    return None


def object_paths(connection, name, root="/org/a11y/atspi/accessible/root"):
    """Every object path of an application's tree, with its name."""
    found, queue = {}, [root]
    while queue:
        path = queue.pop()
        got = raw_call(connection, name, path, "org.freedesktop.DBus.Properties", "Get",
                       GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")))
        found[path] = None if isinstance(got, GLib.Error) else got[0]
        children = raw_call(connection, name, path, "org.a11y.atspi.Accessible", "GetChildren", None)
        if not isinstance(children, GLib.Error):
            queue += [p for n, p in children[0] if n == name and p not in found]
    return found

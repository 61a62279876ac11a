#!/usr/bin/env python3
"""Lumeto in Ardour 7, headless (ardour7-lua with the dummy audio backend).

A stereo track plays a file through the VST3 or the LV2 under test; its controls
are set from the host as its generic controls set them, Sync among them; the
session has a tempo map that slows from 120 to 100 BPM at bar 5 and is exported
from bar 3 (the export locates there). The export must play what lumeto-render
plays with the same settings through the same tempo map. Then the saved session
is reopened and exported again, and must play the same.

  ardour_session_test.py VST3|LV2 --ardour-lua PATH --vst3-scanner PATH

The plug-ins and the render tool come from the list LUMETO_TESTED names. Ardour
gets a home folder of its own, no sound card, and sees only the plug-ins under
test. Every wait is for a state: a step's own report of its work, files complete.
"""

import argparse
import array
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from tested_products import NotListed, tested  # noqa: E402  (found beside the other tests' helpers)
RATE = 48000
SECONDS = 16                       # the file on the track
EXPORT_START, EXPORT_END = 4, 14   # seconds: from bar 3 (quarter 8 at 120 BPM)
TEMPO = "120@0,100@16"             # bpm@quarter: 100 BPM from bar 5 (8 s)
TEMPO_AT = {"4": 120, "7.99": 120, "8.01": 100, "13.99": 100}   # seconds: the map's tempo there
WINDOW = RATE                      # 1-second windows
LIMIT = 1e-3                       # rms difference allowed in a window
ATTEMPTS = 3                       # runs of a step Ardour crashed in (see ardour_step)
SETTLED_FROM = 1                   # windows; the first holds the sweep's glide onto the song position at the locate
# Seconds for the whole run, only against a hang (CTest's limit is above it).
DEADLINE = time.monotonic() + float(os.environ.get("LUMETO_ARDOUR_LIMIT", "480"))

# The settings, in the order a user sets them (Sync between others), as fractions
# of each control's range in the host and as the render tool reads them.
CONTROLS = [("Model", 1.0, "MF12"), ("Depth", 0.75, "75"), ("Sync", 1.0, "on"), ("Speed", 3 / 16, "1/1")]

# A float WAV at the session's rate, without tags or normalising.
EXPORT_FORMAT_ID = "6d3c9b2e-5a43-4f0e-9a57-1c4e8f0b7a21"
EXPORT_PRESET_ID = "b2e81f6a-0c7d-4e55-8f3a-92d4a6c1e8f3"
EXPORT_FORMAT = """<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Lumeto test float WAV" id="%s" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="SR_Session"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
""" % EXPORT_FORMAT_ID
EXPORT_PRESET = """<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="%s" name="Lumeto test">
  <ExportFormat id="%s"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
""" % (EXPORT_PRESET_ID, EXPORT_FORMAT_ID)


class Failure(Exception):
    pass


# --- WAV files: 32-bit float, as the render tool and the export write them ---

def read_wav(path):
    """(rate, channels as arrays of floats); only complete files are accepted."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure("%s is not a WAV file" % path)
    if struct.unpack_from("<I", data, 4)[0] + 8 != len(data):
        raise Failure("%s is not complete: its header gives another length" % path)
    position, fmt, samples = 12, None, None
    while position + 8 <= len(data):
        kind, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        body = data[position + 8:position + 8 + size]
        if len(body) < size:
            raise Failure("%s is not complete: chunk %r is cut short" % (path, kind))
        if kind == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
            if fmt[0] == 0xFFFE:
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif kind == b"data":
            samples = body
        position += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise Failure("%s has no format or no audio" % path)
    tag, channels, rate, _, _, bits = fmt
    if tag != 3 or bits != 32:
        raise Failure("%s is not 32-bit float" % path)
    interleaved = array.array("f")
    interleaved.frombytes(samples)
    if sys.byteorder != "little":
        interleaved.byteswap()
    return rate, [interleaved[c::channels] for c in range(channels)]


def write_wav(path, rate, channels):
    frames = len(channels[0])
    interleaved = array.array("f", bytes(4 * frames * len(channels)))
    for c, samples in enumerate(channels):
        interleaved[c::len(channels)] = samples
    if sys.byteorder != "little":
        interleaved.byteswap()
    body = interleaved.tobytes()
    block = 4 * len(channels)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 24 + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, len(channels), rate, rate * block, block, 32))
        f.write(b"data" + struct.pack("<I", len(body)) + body)


def rms(samples):
    return math.sqrt(sum(x * x for x in samples) / max(1, len(samples)))


def best_offset(actual, expected, around, span=2400, reach=2048):
    """For a failure's message: the shift (in samples) of actual against expected
    that matches a stretch of the left channel best, and its rms difference there."""
    target = expected[0][around:around + span]
    best = None
    for shift in range(-reach, reach + 1):
        stretch = actual[0][around + shift:around + shift + span]
        if len(stretch) == span:
            difference = rms([x - y for x, y in zip(stretch, target)])
            if best is None or difference < best[1]:
                best = (shift, difference)
    return best


def window_rms_differences(actual, expected):
    """The rms difference, over both channels, in each 1-second window."""
    differences = []
    for start in range(0, len(expected[0]), WINDOW):
        total, count = 0.0, 0
        for a, e in zip(actual, expected):
            for x, y in zip(a[start:start + WINDOW], e[start:start + WINDOW]):
                total += (x - y) * (x - y)
            count += len(e[start:start + WINDOW])
        differences.append(math.sqrt(total / count))
    return differences


# --- Programs ---

def start(args, env, what):
    """Runs a program to its end (in a process group of its own, so a program that
    runs out of time is ended with whatever it started): its exit code and output."""
    try:
        done = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=max(1.0, DEADLINE - time.monotonic()), start_new_session=True)
    except subprocess.TimeoutExpired as late:
        raise Failure("%s ran out of time:\n%s" % (what, (late.output or b"").decode(errors="replace")))
    return done.returncode, done.stdout.decode(errors="replace")


def run(args, env, what):
    """Runs a program that must end well (a signal or a time-out is a failure)."""
    code, text = start(args, env, what)
    if code != 0:
        raise Failure("%s ended with %s:\n%s" % (what, ending(code), text))
    return text


def ending(code):
    return "signal %d" % -code if code < 0 else "status %d" % code


def ardour_step(ardour_lua, step, env, expected, session, **settings):
    """One step of ardour_session.lua, judged by its own reports, ending in "done",
    and by the files it leaves, not by how Ardour ends: Ardour 7.3's export
    corrupts its heap now and then, with any plug-in on the track or none
    (ardour_crash_campaign.py counts it), and glibc aborts once the export's own
    objects are freed: mostly as the exporter is collected after "done" (noted),
    sometimes before (a signal before "done"). Such a step is run again, from the
    session as it was before it, up to ATTEMPTS times in all, and each crash is
    reported; a step that ends on its own without its work done fails at once."""
    env = dict(env, LUMETO_STEP=step, **settings)
    before = session + ".before-" + step
    if os.path.isdir(session):
        shutil.copytree(session, before)
    for attempt in range(1, ATTEMPTS + 1):
        if "LUMETO_EXPORT_FILE" in settings and os.path.exists(settings["LUMETO_EXPORT_FILE"]):
            os.remove(settings["LUMETO_EXPORT_FILE"])
        code, text = start([ardour_lua, os.path.join(HERE, "ardour_session.lua")], env, "Ardour's %s step" % step)
        reports = [line[len("lumeto: "):] for line in text.splitlines() if line.startswith("lumeto: ")]
        if reports and reports[-1] == "done":
            break
        if code >= 0 or attempt == ATTEMPTS:
            raise Failure("Ardour's %s step did not finish (it ended with %s):\n%s" % (step, ending(code), text))
        print("note: Ardour crashed in the %s step before its work was done (%s; Ardour's export corrupts "
              "its heap, with or without a plug-in), attempt %d of %d; the last reports: %s"
              % (step, ending(code), attempt, ATTEMPTS, " | ".join(reports[-2:])))
        shutil.rmtree(session, ignore_errors=True)
        if os.path.isdir(before):
            shutil.copytree(before, session)
    missing = [report for report in expected if report not in reports]
    if missing:
        raise Failure("Ardour's %s step did not report %s:\n%s" % (step, ", ".join(missing), text))
    if code != 0:
        print("note: Ardour's %s step did its work and then ended with %s (as its exporter was freed, "
              "most likely)" % (step, ending(code)))
    for line in reports:
        print("  ardour %s: %s" % (step, line))
    return reports


def add_file_to_track(session, dry):
    """Puts the file on the track from the start, as Ardour keeps a stereo file it
    imported into the session: one mono source per channel in the session's audio
    folder, a whole-file region and a region on the track's playlist. (Ardour's Lua
    API has no import without its editor.)"""
    name = os.path.basename(session)
    rate, channels = read_wav(dry)
    audiofiles = os.path.join(session, "interchange", name, "audiofiles")
    for side, samples in zip("LR", channels):
        write_wav(os.path.join(audiofiles, "input%%%s.wav" % side), rate, [samples])

    path = os.path.join(session, name + ".ardour")
    tree = ElementTree.parse(path)
    root = tree.getroot()
    next_id = int(root.get("id-counter"))
    ids = {}
    for key in ("L", "R", "whole", "region"):
        ids[key] = str(next_id)
        next_id += 1
    root.set("id-counter", str(next_id))

    sources = root.find("Sources")
    for side in "LR":
        ElementTree.SubElement(sources, "Source", {
            "name": "input%%%s.wav" % side, "type": "audio", "flags": "", "id": ids[side],
            "natural-position": "a0", "captured-for": "", "channel": "0", "origin": "", "gain": "1"})
    superclocks = int(root.find("TempoMap").get("superclocks-per-second"))
    length = "a%d@a0" % (len(channels[0]) * superclocks // rate)

    def region(identifier, region_name, whole):
        return {
            "name": region_name, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
            "automatic": "0", "whole-file": "1" if whole else "0", "import": "1", "external": "0",
            "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
            "position-locked": "0", "valid-transients": "0", "start": "a0", "length": length,
            "sync-position": "a0", "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1",
            "shift": "1", "layering-index": "0", "tags": "", "contents": "0", "envelope-active": "0",
            "default-fade-in": "0", "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
            "scale-amplitude": "1", "id": identifier, "type": "audio", "first-edit": "nothing",
            "source-0": ids["L"], "source-1": ids["R"], "master-source-0": ids["L"],
            "master-source-1": ids["R"], "channels": "2"}

    ElementTree.SubElement(root.find("Regions"), "Region", region(ids["whole"], "input", True))
    track = next(r for r in root.find("Routes") if r.get("name") == "Phased")
    playlist = next(p for p in root.find("Playlists") if p.get("id") == track.get("audio-playlist"))
    ElementTree.SubElement(playlist, "Region", region(ids["region"], "input.1", False))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def vst3_class_id(home):
    """The class id of the one plug-in in Ardour's VST3 index, as its scanner wrote it."""
    index = os.path.join(home, ".cache", "ardour7", "vst")
    entries = [os.path.join(index, name) for name in os.listdir(index) if name.endswith(".v3i")] if os.path.isdir(index) else []
    classes = [info for entry in entries for info in ElementTree.parse(entry).getroot().iter("VST3Info")]
    if len(classes) != 1 or classes[0].get("name") != "Lumeto":
        raise Failure("Ardour's VST3 index does not hold Lumeto alone: %s" % [c.attrib for c in classes])
    return classes[0].get("uid")


def private_home(work):
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config", "ardour7", "export"))
    with open(os.path.join(home, ".config", "ardour7", "export", "lumeto-test.format"), "w") as f:
        f.write(EXPORT_FORMAT)
    with open(os.path.join(home, ".config", "ardour7", "export", "lumeto-test.preset"), "w") as f:
        f.write(EXPORT_PRESET)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                        "XDG_RUNTIME_DIR", "JACK_DEFAULT_SERVER", "LV2_PATH", "VST3_PATH", "LADSPA_PATH")}
    env["HOME"] = home
    env["LANG"] = env["LC_ALL"] = "C.UTF-8"
    return env


def main():
    parser = argparse.ArgumentParser(description="Lumeto in Ardour 7, headless")
    parser.add_argument("format", choices=("VST3", "LV2"))
    parser.add_argument("--ardour-lua", default="ardour7-lua")
    parser.add_argument("--vst3-scanner", default="/usr/lib/ardour7/ardour-vst3-scanner")
    parser.add_argument("--lv2-uri", default="https://lumeto.audio/plugins/lumeto")
    options = parser.parse_args()
    form = options.format
    render = tested("render")
    vst3, lv2 = tested("vst3").rstrip("/"), tested("lv2").rstrip("/")
    work = tempfile.mkdtemp(prefix="lumeto-ardour-")
    try:
        env = private_home(work)
        # Only the plug-ins under test: no installed copy can stand in for them.
        env["VST3_PATH"] = os.path.dirname(vst3)
        env["LV2_PATH"] = os.path.dirname(lv2)
        if form == "VST3":
            # Ardour indexes a VST3 with its own scanner, as it does when it finds a
            # new one, and takes an index no newer (in whole seconds) than the
            # bundle for out of date: a bundle built just now is indexed once the
            # clock has passed the second it was written in.
            written = max(os.path.getmtime(os.path.join(folder, name))
                          for folder, _, names in os.walk(vst3) for name in names + ["."])
            while time.time() < math.floor(written) + 1:
                time.sleep(0.05)
            scanner_env = dict(env, LD_LIBRARY_PATH=os.path.dirname(options.vst3_scanner))
            run([options.vst3_scanner, "-f", vst3], scanner_env, "Ardour's VST3 scanner")
            plugin = vst3_class_id(env["HOME"])
        else:
            plugin = options.lv2_uri

        dry = os.path.join(work, "dry.wav")
        reference = os.path.join(work, "reference.wav")
        run([render, "--set", "On=off", "--seconds", str(SECONDS), "--out", dry], env, "lumeto-render (the dry file)")
        sets = []
        for name, _, text in CONTROLS:
            sets += ["--set", "%s=%s" % (name, text)]
        run([render, "--in", dry, "--out", reference] + sets + ["--tempo", TEMPO, "--ppq", "0", "--playing"],
            env, "lumeto-render (the reference)")

        session = os.path.join(work, "session")
        exports = {step: os.path.join(work, "%s.wav" % step) for step in ("play", "reopen")}
        settings = {
            "LUMETO_SESSION": session, "LUMETO_FORMAT": form, "LUMETO_PLUGIN": plugin,
            "LUMETO_CONTROLS": ",".join("%s=%r" % (name, fraction) for name, fraction, _ in CONTROLS),
            "LUMETO_TEMPO": TEMPO, "LUMETO_TEMPO_AT": ",".join(TEMPO_AT), "LUMETO_EXPORT": "%d,%d" % (EXPORT_START * RATE, EXPORT_END * RATE),
            "LUMETO_PRESET": EXPORT_PRESET_ID}
        ardour_step(options.ardour_lua, "create", env, ["saved"], session, **settings)
        add_file_to_track(session, dry)
        failed = False
        for step in ("play", "reopen"):
            expected = (["saved"] if step == "play" else []) + ["exported " + exports[step]]
            reports = ardour_step(options.ardour_lua, step, env, expected, session,
                                  LUMETO_EXPORT_FILE=exports[step], **settings)
            for seconds, bpm in TEMPO_AT.items():
                told = [float(r.split()[2]) for r in reports if r.startswith("tempo %s " % seconds)]
                if len(told) != 1 or abs(told[0] - bpm) > 1e-6:
                    print("FAIL: in the %s step the session's tempo at %s s is %s, not %g" % (step, seconds, told, bpm))
                    failed = True
            if step == "play":
                # What the host's controls hold once the plug-in has had its say,
                # through the save and the export.
                for name, fraction, _ in CONTROLS:
                    for when in ("saved", "exported"):
                        held = [float(r.split()[3]) for r in reports if r.startswith("control %s %s " % (when, name))]
                        if len(held) != 1 or abs(held[0] - fraction) > 1e-6:
                            print("FAIL: Ardour's %s control, set to %g of its range, holds %s when %s"
                                  % (name, fraction, held, when))
                            failed = True

        _, expected = read_wav(reference)
        expected = [c[EXPORT_START * RATE:EXPORT_END * RATE] for c in expected]
        for step, what in (("play", "as set from the host"), ("reopen", "after the session was reopened")):
            rate, actual = read_wav(exports[step])
            if rate != RATE or len(actual) != 2 or any(len(c) != len(expected[0]) for c in actual):
                print("FAIL: the export %s is not %d s of stereo at %d Hz" % (what, EXPORT_END - EXPORT_START, RATE))
                failed = True
                continue
            differences = window_rms_differences(actual, expected)
            print("rms difference from lumeto-render %s, per second from %d s: %s"
                  % (what, EXPORT_START, " ".join("%.6f" % d for d in differences)))
            late = [d for d in differences[SETTLED_FROM:] if not d <= LIMIT]
            if late:
                print("FAIL: %d of %d windows %s differ by more than %g" % (len(late), len(differences) - SETTLED_FROM, what, LIMIT))
                shift, difference = best_offset(actual, expected, 2 * RATE)
                print("  rms of the export %.6f, of lumeto-render %.6f; 2 s into the export it matches best "
                      "shifted by %d samples (rms difference %.6f)" % (rms(actual[0]), rms(expected[0]), shift, difference))
                failed = True
        return 1 if failed else 0
    except (Failure, NotListed) as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        if os.environ.get("LUMETO_KEEP_WORK"):
            print("work folder kept: %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""How often Ardour 7's Lua session tool crashes in the Ardour test's steps, and
where: a campaign run by hand, not by CTest.

Runs the steps of ardour_session.lua (create, play, reopen; no second attempt)
COUNT times for each case: Lumeto's VST3 or LV2, one of Ardour's own LV2
plug-ins (a-comp), or no plug-in on the track, each with or without the exports.
Each run has a folder of its own with a core file limit lifted, so a crash leaves
its core there (if /proc/sys/kernel/core_pattern writes to the working folder);
with --backtraces each core's crashing thread is read with gdb. At the end, a
table: per case and step, runs, crashes before the step's "done" and after it.
The backtraces need gdb (which the set-up does not install: the tests do not use
it).

  LUMETO_TESTED=build/tested-products.txt \\
    tests/ardour/ardour_crash_campaign.py --count 35 --parallel 4 \\
    --cases vst3,lv2,a-comp,none --backtraces

The cases run at once (--parallel), so each sees the same load on the machine.
"""

import argparse
import collections
import concurrent.futures
import glob
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
os.environ.setdefault("LUMETO_ARDOUR_LIMIT", str(10 ** 6))   # the test's own limit is for one check
sys.path.insert(0, HERE)
import ardour_session_test as check  # noqa: E402  (the test's WAV, session and home helpers)

LUASESSION = "/usr/lib/ardour7/luasession"   # what ardour7-lua runs, for gdb
STEPS = ("create", "play", "reopen")
A_COMP = ("urn:ardour:a-comp#stereo", "ACE Compressor",
          [("Attack", 0.5), ("Release", 0.25), ("Ratio", 0.5), ("Threshold", 0.5)])
# Frames of the C library's allocator and abort path, left out of a summary.
ALLOCATOR = re.compile(r"raise|abort|pthread_kill|libc_message|libc_fatal|malloc_printerr|_int_free|"
                       r"_int_malloc|unlink_chunk|munmap_chunk|malloc_consolidate|__libc_free|__libc_malloc|cfree|"
                       r"free_check|__debug_|operator new|operator delete|sp_counted_base::release")


def case_setup(case, work, options):
    """The environment, plug-in and controls of one case."""
    env = check.private_home(work)
    env["VST3_PATH"] = env["LV2_PATH"] = os.path.join(work, "no-plugins")
    controls = [(name, fraction) for name, fraction, _ in check.CONTROLS]
    if case == "vst3":
        vst3 = check.tested("vst3").rstrip("/")
        env["VST3_PATH"] = os.path.dirname(vst3)
        written = max(os.path.getmtime(os.path.join(folder, name))
                      for folder, _, names in os.walk(vst3) for name in names + ["."])
        while time.time() < math.floor(written) + 1:   # the scanner's index must be newer
            time.sleep(0.05)
        check.run([options.vst3_scanner, "-f", vst3],
                  dict(env, LD_LIBRARY_PATH=os.path.dirname(options.vst3_scanner)), "Ardour's VST3 scanner")
        return env, "VST3", check.vst3_class_id(env["HOME"]), "Lumeto", controls
    if case == "lv2":
        env["LV2_PATH"] = os.path.dirname(check.tested("lv2").rstrip("/"))
        return env, "LV2", options.lv2_uri, "Lumeto", controls
    if case == "a-comp":
        env["LV2_PATH"] = "/usr/lib/lv2"
        uri, name, controls = A_COMP
        return env, "LV2", uri, name, controls
    return env, "none", "none", "none", []


def backtrace(core):
    """The crashing thread's frames (function [library]), the allocator's left out."""
    text = subprocess.run(["gdb", "-batch", "-nx", "-ex", "bt 30", LUASESSION, core],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240).stdout.decode(errors="replace")
    with open(core + ".bt.txt", "w") as f:
        f.write(text)
    frames = []
    for line in text.splitlines():
        found = re.match(r"#\d+\s+(?:0x[0-9a-f]+ in )?(\S.*?) \(.*?\)(?: at| from)? ?(\S*)$", line)
        if found and not ALLOCATOR.search(found.group(1)):
            frames.append("%s [%s]" % (re.sub(r"\(.*", "", found.group(1)), os.path.basename(found.group(2))))
    return frames


def campaign(case, options, top):
    label = case + ("-no-export" if options.no_export else "")
    work = os.path.join(top, label)
    os.makedirs(work)
    env, form, plugin, name, controls = case_setup(case, work, options)
    dry = os.path.join(work, "dry.wav")
    check.run([check.tested("render"), "--set", "On=off", "--seconds", str(check.SECONDS), "--out", dry], env, "the dry file")
    results = []
    for run in range(options.count):
        folder = os.path.join(work, "run%03d" % run)
        session = os.path.join(folder, "session")
        settings = {
            "LUMETO_SESSION": session, "LUMETO_FORMAT": form, "LUMETO_PLUGIN": plugin, "LUMETO_PLUGIN_NAME": name,
            "LUMETO_CONTROLS": ",".join("%s=%r" % control for control in controls),
            "LUMETO_TEMPO": check.TEMPO, "LUMETO_TEMPO_AT": ",".join(check.TEMPO_AT),
            "LUMETO_EXPORT": "%d,%d" % (check.EXPORT_START * check.RATE, check.EXPORT_END * check.RATE),
            "LUMETO_PRESET": check.EXPORT_PRESET_ID, "LUMETO_NO_EXPORT": "1" if options.no_export else "0"}
        for step in STEPS:
            where = os.path.join(folder, step)
            os.makedirs(where)
            step_env = dict(env, LUMETO_STEP=step, LUMETO_EXPORT_FILE=os.path.join(folder, step + ".wav"), **settings)
            done = subprocess.run(["sh", "-c", 'ulimit -c unlimited; exec "$@"', "sh", options.ardour_lua,
                                   os.path.join(HERE, "ardour_session.lua")], cwd=where, env=step_env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
            text = done.stdout.decode(errors="replace")
            with open(os.path.join(where, "output.txt"), "w") as f:
                f.write(text)
            reports = [line[len("lumeto: "):] for line in text.splitlines() if line.startswith("lumeto: ")]
            result = {"case": label, "run": run, "step": step, "code": done.returncode,
                      "done": bool(reports) and reports[-1] == "done", "last": reports[-1] if reports else None,
                      "cores": sorted(glob.glob(os.path.join(where, "core*")))}
            results.append(result)
            if result["code"] != 0:
                print(json.dumps(result), flush=True)
            if not result["done"]:
                break
            if step == "create":
                check.add_file_to_track(session, dry)
        shutil.rmtree(session, ignore_errors=True)
        for export in glob.glob(os.path.join(folder, "*.wav")):
            os.remove(export)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=20, help="runs of the three steps per case")
    parser.add_argument("--cases", default="vst3,lv2,a-comp,none")
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("--no-export", action="store_true", help="the steps without their exports")
    parser.add_argument("--backtraces", action="store_true", help="gdb's backtrace of each core")
    parser.add_argument("--keep", default=None, help="the folder for the runs (kept); a temporary one otherwise")
    parser.add_argument("--ardour-lua", default="ardour7-lua")
    parser.add_argument("--vst3-scanner", default="/usr/lib/ardour7/ardour-vst3-scanner")
    parser.add_argument("--lv2-uri", default="https://lumeto.audio/plugins/lumeto")
    options = parser.parse_args()
    cases = options.cases.split(",")
    unknown = [case for case in cases if case not in ("vst3", "lv2", "a-comp", "none")]
    if unknown:
        parser.error("unknown cases: %s" % ", ".join(unknown))
    if options.backtraces and not shutil.which("gdb"):
        parser.error("--backtraces needs gdb")
    with open("/proc/sys/kernel/core_pattern") as f:
        pattern = f.read().strip()
    if pattern.startswith("|") or "/" in pattern:
        print("note: core_pattern is %r: cores are not written to the runs' folders" % pattern)
    top = options.keep or tempfile.mkdtemp(prefix="lumeto-ardour-crashes-")
    os.makedirs(top, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(options.parallel) as pool:
        results = [r for rs in pool.map(lambda case: campaign(case, options, top), cases) for r in rs]

    counts = collections.Counter()
    for r in results:
        counts[(r["case"], r["step"], "runs")] += 1
        if r["code"] != 0:
            counts[(r["case"], r["step"], "after done" if r["done"] else "before done")] += 1
    print("%-18s %-7s %5s %12s %11s" % ("case", "step", "runs", "before done", "after done"))
    for case in dict.fromkeys(r["case"] for r in results):
        for step in STEPS:
            print("%-18s %-7s %5d %12d %11d" % (case, step, counts[(case, step, "runs")],
                                                 counts[(case, step, "before done")], counts[(case, step, "after done")]))
    if options.backtraces:
        places = collections.defaultdict(list)
        for r in results:
            for core in r["cores"]:
                frames = backtrace(core)
                places[" < ".join(frames[:3])].append("%s/%s/%s" % (r["case"], r["step"], "after done" if r["done"] else "before done"))
        print("where the crashing threads were (the innermost frames past the allocator's):")
        for place, where in sorted(places.items(), key=lambda item: -len(item[1])):
            print("%3d  %s\n       %s" % (len(where), place, dict(collections.Counter(where))))
    print("runs kept in %s" % top if options.keep else "runs (and cores) in %s" % top)
    return 0


if __name__ == "__main__":
    sys.exit(main())

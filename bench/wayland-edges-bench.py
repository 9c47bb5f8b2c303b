#!/usr/bin/python3
"""Prints how region-demo meets compositors that misbehave at start-up, on private desktops
from tests/support/test-desktop: with a Wayland socket that takes the connection and never
answers, the time from exec to the one line (Wayland asked for) and to the X11 window
(Wayland chosen by the program, DISPLAY set), medians of several runs; then, for a
connection that weston's proxy drops after its first N messages, N = 0..30, the exit code
and the line.

Usage: bench/wayland-edges-bench.py [build-dir | program]   (default: build; run by hand, not by CTest)
"""
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = int(os.environ.get("RUNS", "5"))
CUTS = 30

sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from test_desktop import Launched as Desktop  # noqa: E402  (from tests/support)


def window_of(display, pid):
    """The mapped top-level window whose _NET_WM_PID is `pid`, if there is one yet."""
    from Xlib import X
    root = display.screen().root
    atom = display.intern_atom("_NET_WM_PID")
    for child in root.query_tree().children:
        try:
            prop = child.get_full_property(atom, X.AnyPropertyType)
            if prop is not None and prop.value[0] == pid and child.get_attributes().map_state == X.IsViewable:
                return child
        except Exception:   # gone meanwhile
            pass
    return None


def stalled(program):
    from Xlib import display as xdisplay
    desktop = Desktop(["--x11", "--stalled-socket=stalled"])
    try:
        x = xdisplay.Display(desktop.env["DISPLAY"])
        line, window = [], []
        for _ in range(RUNS):
            env = dict(desktop.env, WAYLAND_DISPLAY="stalled", REGION_DEMO_BACKEND="wayland")
            env.pop("DISPLAY")
            start = time.monotonic()
            done = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60)
            line.append(time.monotonic() - start)
            assert done.returncode == 1 and "does not answer" in done.stderr, done.stderr

            env = dict(desktop.env, WAYLAND_DISPLAY="stalled")
            start = time.monotonic()
            p = subprocess.Popen([program], env=env, stderr=subprocess.PIPE)
            while window_of(x, p.pid) is None:
                assert p.poll() is None, "the program ended: " + p.stderr.read().decode()
                time.sleep(0.002)
            window.append(time.monotonic() - start)
            p.kill()
            p.wait()
        print("== A Wayland socket that never answers (median of %d runs)" % RUNS)
        print("%-44s %8.0f ms" % ("exec to the line (--backend=wayland)", 1000 * statistics.median(line)))
        print("%-44s %8.0f ms" % ("exec to the X11 window (chosen, DISPLAY set)", 1000 * statistics.median(window)))
    finally:
        desktop.close()


def cuts(program):
    desktop = Desktop(["--cut-proxy=cut-%d:%d" % (n, n) for n in range(CUTS + 1)])
    try:
        print("\n== The connection dropped after weston's first N messages (--backend=wayland)")
        print("%4s %5s  %s" % ("N", "exit", "stderr"))
        for n in range(CUTS + 1):
            env = dict(desktop.env, WAYLAND_DISPLAY="cut-%d" % n, REGION_DEMO_BACKEND="wayland")
            env.pop("DISPLAY", None)
            done = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60)
            code = done.returncode if done.returncode >= 0 else 128 - done.returncode
            print("%4d %5d  %s" % (n, code, done.stderr.rstrip("\n").replace("\n", " | ")))
    finally:
        desktop.close()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    program = build
    if os.path.isdir(build):
        subprocess.run(["cmake", "--build", build, "-j", str(os.cpu_count()), "--target", "region-demo"],
                       check=True, stdout=subprocess.DEVNULL)
        program = os.path.join(build, "region-demo")
    stalled(program)
    cuts(program)


if __name__ == "__main__":
    main()

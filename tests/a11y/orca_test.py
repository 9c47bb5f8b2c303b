#!/usr/bin/python3
"""What Orca, the screen reader, says of the program, read from Orca's own log in order: on a
private desktop from tests/support/test-desktop with Orca started by tests/support/orca-launcher
(mouse review on, no speech server, every utterance logged as a SPEECH OUTPUT line). Every
step waits for what Orca said, never for time.

Usage: orca_test.py CASE REGION_DEMO ATSPI_APP --scene=SCENE.json [--window-system=x11|wayland]
(CASE: window_opens, mouse_review, burst, error_box, scale2)
On X11 the desktop has openbox, which Orca's mouse review needs (it finds windows through the
window manager); on Wayland (a weston nested in the Xvfb) Orca has no mouse review, and only
the focus and the description are heard.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_test as a  # noqa: E402  (the scene, the waits, the X helpers)
from atspi_test import Failure, check, wait_for  # noqa: E402

WAYLAND = False
LEFT, LENS, RIGHT = " Region1", " Region1 Region2", " Region2"


class OrcaLog:
    """The utterances in Orca's debug log, in order."""

    def __init__(self, path, orca):
        self.path, self.orca = path, orca

    def said(self):
        if self.orca.poll() is not None:
            raise Failure("Orca ended (exit %s)" % self.orca.returncode)
        out = []
        with open(self.path, errors="replace") as f:
            for line in f:
                head, _, rest = line.partition("SPEECH OUTPUT: '")
                if not rest:
                    continue
                # 'text' then the voice's settings ({...}), if any
                rest = rest.rstrip("\n")
                end = rest.rfind("'{") if rest.endswith("}") else rest.rfind("'")
                out.append(rest[:end])
        return out

    def after(self, start, what, until):
        """Waits until what was said from utterance `start` on satisfies `until`; returns it."""
        try:
            return wait_for(lambda: (lambda s: s if until(s) else None)(self.said()[start:]) or None,
                            "Orca to say " + what)
        except Failure as failure:
            with open(self.path, errors="replace") as f:
                seen = [line.rstrip() for line in f if "MOUSE REVIEW: Object" in line or "EVENT MANAGER" in line]
            raise Failure("%s; it said %r; the end of its log: %s" % (failure, self.said()[start:], seen[-8:]))


class Desktop(a.Desktop):
    """Xvfb with openbox (or a weston in it), the buses, the registry and Orca; the programs,
    the pointer and the ending are the accessibility tests' own."""

    def __init__(self):
        if not shutil.which("orca") or not os.path.isdir("/usr/lib/python3/dist-packages/orca"):
            raise Failure("Orca is not installed: these tests run the real screen reader (the Debian package orca)")
        options = ["--orca"] + (["--weston", "--weston-size=%dx%d" % a.WESTON_SIZE] if WAYLAND else ["--wm"])
        try:
            self.launched = a.test_desktop.Launched(options, capture_errors=True)
        except RuntimeError as e:
            raise Failure(str(e))
        self.env = self.launched.env
        log = next(n[1] for n in self.launched.notes if n[0] == "orca-log")
        self.orca = OrcaLogProcess(self.launched.pids["orca"])
        self.log = OrcaLog(log, self.orca)
        outputs = [int(n[1]) for n in self.launched.notes if n[0] == "weston-output"]
        self.output = outputs[0] if outputs else None
        self.socket = self.env.pop("WAYLAND_DISPLAY", None)
        self.programs = []


class OrcaLogProcess:
    """Orca's process, a part of the desktop: whether it still runs."""

    def __init__(self, pid):
        self.pid, self.returncode = pid, None

    def poll(self):
        if self.returncode is None and not os.path.exists("/proc/%d" % self.pid):
            self.returncode = "gone"
        return self.returncode


class Program:
    """The program's window: where its client area is in the X screen's pixels (or in
    weston's output), and moves in its logical client coordinates."""

    def __init__(self, desktop, program, scale=1, name="^Form1$", origin_in=a.region_demo_origin):
        self.desktop, self.program, self.scale = desktop, program, scale
        if desktop.output is not None:
            def find():
                if program.poll() is not None:
                    raise Failure("the program ended: %r" % (program.communicate(),))
                return origin_in(a.x_capture(desktop.env["DISPLAY"], desktop.output, *a.WESTON_SIZE))
            self.x, self.y = wait_for(find, "the program's window in weston's output")
            return

        def window():
            if program.poll() is not None:
                raise Failure("the program ended: %r" % (program.communicate(),))
            out = subprocess.run(["xdotool", "search", "--pid", str(program.pid), "--name", name], env=desktop.env,
                                 capture_output=True, text=True, timeout=a.WAIT)
            return out.stdout.split()[0] if out.returncode == 0 and out.stdout.strip() else None
        self.id = wait_for(window, "the window")
        self.x = self.y = None

    def at(self, px, py):
        """The screen point of the client's logical point, at the centre of its device pixels
        (on X11 where the window is now: the manager may still place it)."""
        if self.desktop.output is None:
            geometry = dict(line.split("=") for line in self.desktop.xdotool("getwindowgeometry", "--shell",
                                                                             self.id).stdout.split())
            self.x, self.y = int(geometry["X"]), int(geometry["Y"])
        s = self.scale
        return self.x + px * s + s // 2, self.y + py * s + s // 2

    def move(self, px, py):
        if self.desktop.output is not None:
            self.desktop.pointer(*self.at(px, py))
            return
        # Relative to the window as it is when the pointer moves, again if the manager moved
        # the window meanwhile.
        s = self.scale
        while True:
            before = self.at(0, 0)
            self.desktop.xdotool("mousemove", "--window", self.id, str(px * s + s // 2), str(py * s + s // 2))
            if self.at(0, 0) == before:
                return

    def move_to(self, caption):
        px, py = a.place(caption)
        self.move(px, a.STRIP_TOP + py)


def opened(desktop, argv, extra_env=None, frame="Form1", name="^Form1$", origin_in=a.region_demo_origin):
    """Starts a program with the pointer parked and waits for Orca to present its window and
    then the focused paint area; returns the window."""
    desktop.park()
    program = desktop.start_program(argv, extra_env=extra_env)
    said = desktop.log.after(0, "the window and its focused paint area",
                             lambda s: any(frame in u and "frame" in u for u in s) and
                             any("canvas" in u for u in s[next(i for i, u in enumerate(s) if frame in u and "frame" in u):]))
    first = next(i for i, u in enumerate(said) if frame in u and "frame" in u)
    check(any("canvas" in u for u in said[first + 1:]), "the paint area after the frame: %r" % said)
    return Program(desktop, program, int((extra_env or {}).get("GDK_SCALE", "1")), name, origin_in)


def case_window_opens(region_demo, _app):
    """The window opens: Orca says "Form1 frame", then the paint area, labelled by the caption."""
    with Desktop() as desktop:
        opened(desktop, [region_demo])
        said = desktop.log.said()
        frame = next(i for i, u in enumerate(said) if "Form1" in u and "frame" in u)
        check(any(u.startswith("Label1") and "canvas" in u for u in said[frame + 1:]),
              "the paint area heard with its label: %r" % said[frame:])


def case_mouse_review(region_demo, _app):
    """Over the left crescent, the lens, the right crescent and white the captions are heard in
    turn, then nothing; over the label's strip and outside the window nothing new either."""
    with Desktop() as desktop:
        window = opened(desktop, [region_demo])
        for caption in (LEFT, LENS, RIGHT):
            start = len(desktop.log.said())
            window.move_to(caption)
            said = desktop.log.after(start, repr(caption), lambda s: caption in s)
            # On entering the paint area mouse review may present the window and the paint
            # area (with the caption as its label); nothing else, and no other caption.
            others = [u for u in said if u != caption and u != "Form1" and not u.endswith("canvas.")]
            check(others == [], "with %r Orca said %r" % (caption, said))
        # White says nothing: the next caption is the next thing heard. So are the label's
        # strip and the outside of the window (the pointer goes there without leaving the
        # screen).
        start = len(desktop.log.said())
        window.move_to("")
        window.move(140, 10)
        desktop.pointer(*window.at(a.CLIENT_SIZE[0] + 40, 10))
        window.move_to(LEFT)
        said = desktop.log.after(start, repr(LEFT), lambda s: LEFT in s)
        check([u for u in said if not u.endswith("canvas.") and u != "Form1"] == [LEFT],
              "after white, the strip and outside Orca said %r" % said)
        if WAYLAND:
            return
        # Mouse review found the paint area under the X screen's pixels of the pointer.
        check(any(" Region" in u and u.endswith("canvas.") for u in desktop.log.said()),
              "mouse review presented the paint area: %r" % desktop.log.said())


def case_burst(region_demo, _app):
    """200 moves as fast as XTest takes them, over one crescent and the other and last onto the
    lens: the last caption heard is the lens's, with at most a handful before it."""
    from Xlib import X, display as xdisplay
    from Xlib.ext import xtest
    with Desktop() as desktop:
        window = opened(desktop, [region_demo])
        window.move_to(LEFT)
        desktop.log.after(0, repr(LEFT), lambda s: LEFT in s)
        start = len(desktop.log.said())
        d = xdisplay.Display(desktop.env["DISPLAY"])
        window.at(0, 0)   # where the window is now
        points = [a.left_or_right(i + 1) for i in range(199)] + [a.place(LENS)]
        for px, py in points:
            s = window.scale
            xtest.fake_input(d, X.MotionNotify, x=window.x + px * s, y=window.y + (a.STRIP_TOP + py) * s)
        d.sync()
        said = desktop.log.after(start, repr(LENS), lambda s: LENS in s)
        captions = [u for u in said if u in (LEFT, RIGHT, LENS)]
        check(captions[-1] == LENS and len(captions) <= 6, "the burst was heard as %r" % said)
        print("200 moves heard as %d captions: %r" % (len(captions), captions))


def case_error_box(_region_demo, atspi_app):
    """The error box: Orca says its message and "OK" (the focused button), and Enter closes it."""
    with Desktop() as desktop:
        window = opened(desktop, [atspi_app] + (["--wayland"] if WAYLAND else []), frame="Test", name="^Test$",
                        origin_in=a.test_form_origin)
        start = len(desktop.log.said())
        window.move(100, 60)   # over the paint box, whose move handler fails
        said = desktop.log.after(start, "the box's message and its button",
                                 lambda s: any("the move handler failed" in u for u in s) and
                                 any("OK" in u and "button" in u for u in s))
        message = next(i for i, u in enumerate(said) if "the move handler failed" in u)
        check(any("OK" in u for u in said[message:]), "OK after the message: %r" % said)
        if WAYLAND:
            return
        boxes = lambda: subprocess.run(["xdotool", "search", "--pid", str(window.program.pid), "--name", "^Test$"],
                                       env=desktop.env, capture_output=True, text=True).stdout.split()
        check(len(boxes()) == 2, "the box is up beside the window")
        desktop.xdotool("key", "Return")
        wait_for(lambda: len(boxes()) == 1, "Enter to close the box")
        check(window.program.poll() is None, "the program goes on after the box")


def case_scale2(region_demo, _app):
    """At GDK_SCALE=2 (which Orca does not get) the extents are the X screen's device pixels:
    mouse review finds the paint area under the pointer and presents it with its caption
    (after the label's old text when Orca read the label before the caption changed)."""
    with Desktop() as desktop:
        window = opened(desktop, [region_demo], extra_env={"GDK_SCALE": "2"})
        start = len(desktop.log.said())
        window.move_to(RIGHT)
        desktop.log.after(start, "the paint area with the caption %r, from mouse review" % RIGHT,
                          lambda s: any(RIGHT in u and u.endswith("canvas.") for u in s))


def case_latency_figures(region_demo, _app, moves=int(os.environ.get("MOVES", "60"))):
    """Not a test, a figure for bench/a11y-bench.sh: from the pointer's move (XTest) to the
    caption in Orca's log, over one crescent and the other in turn. Each move waits for the
    last caption to be said and then 0.2 s more, so that none is held back behind the one
    before it (a description goes out at most every 150 ms)."""
    import datetime
    import time
    from Xlib import X, display as xdisplay
    from Xlib.ext import xtest
    with Desktop() as desktop:
        window = opened(desktop, [region_demo])
        d = xdisplay.Display(desktop.env["DISPLAY"])
        window.at(0, 0)
        times = []
        for i in range(moves):
            px, py = a.left_or_right(i)
            caption = LEFT if i % 2 == 0 else RIGHT
            start = len(desktop.log.said())
            time.sleep(0.2)
            moved = time.time()
            xtest.fake_input(d, X.MotionNotify, x=window.x + px, y=window.y + a.STRIP_TOP + py)
            d.sync()
            desktop.log.after(start, repr(caption), lambda s: caption in s)
            with open(desktop.log.path, errors="replace") as f:
                line = [l for l in f if "SPEECH OUTPUT: '%s'" % caption in l][-1]
            said = datetime.datetime.combine(datetime.date.today(),
                                             datetime.datetime.strptime(line.split(" - ")[0], "%H:%M:%S.%f").time())
            times.append((said.timestamp() - moved) * 1000)
        times.sort()
        print("%-40s %8.1f ms (p90 %.1f, of %d moves)" % ("pointer move to the caption in Orca's log",
                                                        times[len(times) // 2], times[len(times) * 9 // 10], moves))


def main():
    global WAYLAND
    case, region_demo, atspi_app, WAYLAND = a.case_arguments("orca_test.py", sys.argv[1:])
    return a.run_case("orca " + case, globals()["case_" + case], WAYLAND, region_demo, atspi_app)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The program as a screen reader sees it, through pyatspi, on a private desktop from
tests/support/test-desktop: its own Xvfb, session bus (which activates nothing), accessibility
bus launcher and registry, all gone when the case ends. The program's application is found by
its process id: other applications on the bus neither pass nor fail a case.

Usage: atspi_test.py CASE REGION_DEMO ATSPI_APP --scene=SCENE.json [--window-system=x11|wayland]
(CASE: tree, captions, error_box, activation, coordinates, announcement, no_session_bus,
accessibility_off, accessibility_turned_on, stalled_session_bus, stopped_accessibility_bus, hostile_caller)
Each case runs in a process of its own: pyatspi binds to one accessibility bus when imported.
With --window-system=wayland the program runs on a private weston nested in the Xvfb (its
output an X window that XTest moves reach the program through), with no DISPLAY of its own.
SCENE.json: the scene as the C++ tests describe it, written by the build (tests/support).
"""
import ctypes
import json
import os
import select
import signal
import subprocess
import sys
import time

WAIT = 15.0          # seconds any one awaited thing may take
WESTON_SIZE = (800, 600)
WAYLAND = False      # set from the command line
# From the scene file (load_scene): client pixels at the design size.
STRIP_TOP = None     # the paint area's Top
CLIENT_SIZE = None
PAINT_HEIGHT = None
CIRCLES = []         # (x, y, diameter, 0xAARRGGBB) of the paint area, in painting order
PLACES = []          # (x, y, caption): a pointer place of the paint area, what the label then reads


def load_scene(path):
    global STRIP_TOP, CLIENT_SIZE, PAINT_HEIGHT, CIRCLES, PLACES
    try:
        with open(path) as f:
            scene = json.load(f)
    except (OSError, ValueError) as e:
        sys.exit("atspi_test.py: --scene: %s" % e)
    STRIP_TOP = scene["strip_height"]
    CLIENT_SIZE = tuple(scene["client_size"])
    PAINT_HEIGHT = scene["paint_box_height"]
    CIRCLES = [(c["x"], c["y"], c["diameter"], c["color"]) for c in scene["circles"]]
    PLACES = [(p["x"], p["y"], p["report"]) for p in scene["points"]]


def place(caption):
    """The first pointer place of the paint area where the label reads `caption`."""
    return next((x, y) for x, y, c in PLACES if c == caption)


def left_or_right(i):
    """The left circle alone for an even i, the right one alone for an odd i."""
    return place(" Region1") if i % 2 == 0 else place(" Region2")


def blue_green_red(argb):
    return bytes(((argb >> 0) & 0xFF, (argb >> 8) & 0xFF, (argb >> 16) & 0xFF))


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def check_usage(condition, option):
    if not condition:
        sys.exit("atspi_test.py: unknown option %s (--scene=FILE, --window-system=x11 or --window-system=wayland)"
                 % option)


def wait_for(predicate, what, timeout=WAIT, pump=None, every=0.02):
    deadline = time.monotonic() + timeout
    while True:
        if pump:
            pump()
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        if not pump:
            time.sleep(every)


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import test_desktop  # noqa: E402  (from tests/support)


class Desktop:
    """A private desktop from the test launcher: Xvfb, a session bus of its own that activates
    nothing, and on request the accessibility bus with accessibility on or off. Ends with
    its programs when closed, or at the end of a `with`."""

    def __init__(self, session_bus=True, accessibility=True):
        """accessibility=False: the launcher and the registry run, but accessibility is off;
        session_bus="stalled": a session bus that takes connections and never answers.
        Under WAYLAND a weston runs in the Xvfb, and the program is its client."""
        options = ["--x11"]
        if WAYLAND:
            options += ["--weston", "--weston-size=%dx%d" % WESTON_SIZE]
        if session_bus == "stalled":
            options += ["--stalled-session-bus"]
        elif session_bus:
            options += ["--accessibility=" + ("on" if accessibility else "off")]
        try:
            self.launched = test_desktop.Launched(
                options, env={k: v for k, v in os.environ.items() if k not in ("XDG_RUNTIME_DIR",)},
                capture_errors=True)
        except RuntimeError as e:
            raise Failure(str(e))
        self.env = self.launched.env
        self.pids = self.launched.pids
        outputs = [int(note[1]) for note in self.launched.notes if note[0] == "weston-output"]
        self.output = outputs[0] if outputs else None
        self.socket = self.env.pop("WAYLAND_DISPLAY", None)
        self.a11y_address = self.env.get("AT_SPI_BUS_ADDRESS")
        self.programs = []

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, check=True,
                              timeout=WAIT)

    def capture(self):
        """The pixels of weston's output, 4 bytes each (blue, green, red, unused), row-major."""
        return x_capture(self.env["DISPLAY"], self.output, *WESTON_SIZE)

    def client_origin(self, program, origin_in):
        """Where the program's client area lies in weston's output, found from its picture by
        `origin_in` (a Wayland client is not told where its window is)."""
        def find():
            if program.poll() is not None:
                raise Failure("the program ended: %r" % (program.communicate(),))
            return origin_in(self.capture())
        return wait_for(find, "the program's window in weston's output")

    def gdbus(self, args, bus=None):
        where = ["--address", bus] if bus else ["--session"]
        dest, path, method = args[:3]
        out = subprocess.run(["gdbus", "call", *where, "-d", dest, "-o", path, "-m", method, *args[3:]],
                             env=self.env, capture_output=True, text=True, timeout=WAIT)
        check(out.returncode == 0, "gdbus %s: %s" % (method, out.stderr.strip()))
        text = out.stdout.strip()
        # ('unix:path=...',) -> unix:path=...
        return text[2:-3] if text.startswith("('") else text

    def start_program(self, argv, asan="", extra_env=None):
        """asan: more ASAN_OPTIONS for the program, when it is built with the sanitizers;
        extra_env: more variables for it (GDK_SCALE)."""
        env = dict(self.env)
        env.update(extra_env or {})
        if asan:
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), asan]))
        if self.socket is not None:
            del env["DISPLAY"]
            env["WAYLAND_DISPLAY"] = self.socket
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.programs.append(p)
        return p

    def pointer(self, x, y):
        """To (x, y) of the screen; under WAYLAND of weston's output."""
        if self.output is not None:
            self.xdotool("mousemove", "--window", str(self.output), str(x), str(y))
        else:
            self.xdotool("mousemove", str(x), str(y))

    def park(self):
        """The pointer where no window opens (weston draws it into its output)."""
        if self.output is not None:
            self.pointer(WESTON_SIZE[0] - 1, WESTON_SIZE[1] - 1)
        else:
            self.pointer(0, 0)

    def close(self):
        """Ends the program and every part of the desktop."""
        for p in self.programs:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.launched.close()


class Client:
    """pyatspi on the desktop's accessibility bus, with the events it has received."""

    def __init__(self, desktop, *events):
        for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR", "GSETTINGS_BACKEND"):
            if k in desktop.env:
                os.environ[k] = desktop.env[k]
            else:
                os.environ.pop(k, None)
        import pyatspi  # binds to the bus named in the environment
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.events = []
        if events:
            pyatspi.Registry.registerEventListener(self._record, *events)

    def _record(self, event):
        # Whose it is, asked as it comes: an application that has gone can no longer say.
        pids = {process_id(event.source), process_id(event.any_data)}
        self.events.append((event.type, event.source, event.detail1, event.detail2, event.any_data, pids))

    def events_of(self, program, start=0):
        """The events from or about the program's own application (those of an application
        that had gone before it could be asked are counted in, to be safe)."""
        return [e[:5] for e in self.events[start:] if program.pid in e[5] or e[5] == {None}]

    def pump(self):
        while self.context.iteration(False):
            pass
        time.sleep(0.005)

    def application_of(self, program):
        """The program's application on the desktop, found by its process id as a screen reader
        finds the application of a window; None if it has none. Other applications on the bus
        (a portal, anything a desktop starts) are not looked at."""
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and process_id(app) == program.pid:
                return app
        return None

    def application(self, program, name):
        app = wait_for(lambda: self.application_of(program), "the application " + name + " on the desktop",
                       pump=self.pump)
        check(app.name == name, "the program's application is named %r" % app.name)
        return app

    def wait_events(self, program, start, count, what):
        wait_for(lambda: len(self.events_of(program, start)) >= count, what, pump=self.pump)


def process_id(accessible):
    try:
        return accessible.get_process_id()
    except Exception:   # not an accessible, or its application has gone
        return None


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def frame_border():
    """Left, top, right, bottom of the frame the program draws itself around its client area
    where the compositor draws none (weston): the window's node covers it."""
    return (1, 31, 1, 1) if WAYLAND else (0, 0, 0, 0)


def controls(frame):
    """The frame's controls: its children but the title bar of the frame the program draws
    itself where the compositor draws none (weston)."""
    return [k for k in children(frame) if not (role(k) == "filler" and k.name == "title bar")]


def role(accessible):
    return accessible.getRoleName()


def screen_extents(pyatspi, accessible):
    e = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def window_extents(pyatspi, accessible):
    e = accessible.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return e.x, e.y, e.width, e.height


def region_demo_origin(pixels):
    # The circle painted last is whole in the picture: its centre column and its last row.
    x, y, diameter, colour = CIRCLES[-1]
    box = bounds_of(pixels, WESTON_SIZE[0], blue_green_red(colour))
    if box is None:
        return None
    left, _, right, bottom = box
    return (left + right) // 2 - (x + diameter // 2), bottom - (y + diameter) - STRIP_TOP


def test_form_origin(pixels):
    # atspi_app fills its client area with magenta; only the label's ink lies over it.
    box = bounds_of(pixels, WESTON_SIZE[0], b"\xff\x00\xff")
    return box[:2] if box else None


def client_on_screen(desktop, pyatspi, frame, program, origin_in=region_demo_origin):
    """Where the pointer must go for the client area's top-left: on X11 the frame says, on
    Wayland only the picture does."""
    if WAYLAND:
        return desktop.client_origin(program, origin_in)
    return screen_extents(pyatspi, frame)[:2]


def frame_of(client, app):
    frames = [c for c in children(app) if role(c) == "frame"]
    check(len(frames) == 1, "one frame, got %r" % [role(c) for c in children(app)])
    return frames[0]


def start_and_find(desktop, argv, name, *events, asan=""):
    """Starts a program with the pointer parked where no window opens, then a client that
    listens for `events`, and finds the program's application `name` and its one frame:
    (program, client, app, frame)."""
    desktop.park()
    program = desktop.start_program(argv, asan=asan)
    client = Client(desktop, *events)
    app = client.application(program, name)
    return program, client, app, frame_of(client, app)


def case_tree(region_demo, atspi_app):
    """The application, its frame and the controls in the order of the window definition; another
    application on the same desktop (as a portal or anything a desktop starts) changes nothing."""
    with Desktop() as desktop:
        bystander = desktop.start_program([atspi_app] + (["--wayland"] if WAYLAND else []))
        client = Client(desktop)
        client.application(bystander, "atspi_app")
        program = desktop.start_program([region_demo])
        pyatspi = client.pyatspi
        app = client.application(program, "region-demo")
        check(role(app) == "application", "role of the application: " + role(app))
        frame = frame_of(client, app)
        check(frame.name == "Form1", "frame name %r" % frame.name)
        check(frame.parent == app, "the frame's parent is the application")
        states = frame.getState()
        for s in (pyatspi.STATE_SHOWING, pyatspi.STATE_VISIBLE, pyatspi.STATE_RESIZABLE):
            check(states.contains(s), "frame state %s" % s)
        bl, bt, br, bb = frame_border()
        window_size = (CLIENT_SIZE[0] + bl + br, CLIENT_SIZE[1] + bt + bb)
        check(window_extents(pyatspi, frame) == (0, 0) + window_size, "frame extents in the window")
        # Its size, whatever is known of its place (once 0 x 0 on Wayland).
        size = tuple(frame.queryComponent().getSize())
        check(size == window_size, "frame size %r" % (size,))

        kids = controls(frame)
        check([role(k) for k in kids] == ["canvas", "label"], "controls %r" % [role(k) for k in kids])
        paint, label = kids
        if WAYLAND:
            # weston draws no frame: the program's own, whose title bar holds the caption and
            # a push button that closes the window.
            bars = [k for k in children(frame) if k not in kids]
            check(len(bars) == 1, "one title bar")
            parts = children(bars[0])
            check([role(k) for k in parts] == ["label", "push button"], "the title bar's parts %r" % [role(k) for k in parts])
            check(parts[0].name == "Form1", "the title %r" % parts[0].name)
            check(parts[1].name == "Close", "the close button %r" % parts[1].name)
            action = parts[1].queryAction()
            check(action.nActions == 1 and action.getName(0) == "click", "the close button's action")
        check(label.name == "Label1", "label name %r" % label.name)
        check(label.queryText().getText(0, -1) == "Label1", "label text")
        check(label.queryText().characterCount == 6, "label character count")
        check(window_extents(pyatspi, paint) == (bl, bt + STRIP_TOP, CLIENT_SIZE[0], PAINT_HEIGHT),
              "paint area extents in the window")
        lx, ly, _, lh = window_extents(pyatspi, label)
        check((lx, ly) == (bl + 17, bt + 11) and lh > 0, "label extents in the window")
        check(paint.getState().contains(pyatspi.STATE_FOCUSABLE), "the paint area is focusable")
        # Labelled by the label, which labels it, and described by its caption.
        relations = [(r.getRelationType(), r.getNTargets(), r.getTarget(0)) for r in paint.getRelationSet()]
        check(relations == [(pyatspi.RELATION_LABELLED_BY, 1, label)], "the paint area's relations %r" % relations)
        relations = [(r.getRelationType(), r.getNTargets(), r.getTarget(0)) for r in label.getRelationSet()]
        check(relations == [(pyatspi.RELATION_LABEL_FOR, 1, paint)], "the label's relations %r" % relations)
        check(paint.description == "Label1", "the paint area's description %r" % paint.description)
        check(paint.getIndexInParent() == 0 and label.getIndexInParent() == 1, "indices in parent")
        check(frame.queryComponent().getAccessibleAtPoint(100, 100, pyatspi.WINDOW_COORDS) == paint,
              "the paint area under a window point in it")
        if WAYLAND:
            # A Wayland client is never told where the compositor put its window: in screen
            # coordinates the size at the origin, as GTK 4 answers, and no point of the screen
            # is said to be in it; the window's own coordinates answer.
            for accessible in (frame, paint, label):
                _, _, w, h = window_extents(pyatspi, accessible)
                check(screen_extents(pyatspi, accessible) == (0, 0, w, h),
                      "no screen place claimed for the %s" % role(accessible))
                check(not accessible.queryComponent().contains(1, 1, pyatspi.DESKTOP_COORDS),
                      "no screen point in the %s" % role(accessible))
            check(frame.queryComponent().getAccessibleAtPoint(100, 100, pyatspi.DESKTOP_COORDS) is None,
                  "nothing under a screen point")
        else:
            x, y, w, h = screen_extents(pyatspi, frame)
            check((w, h) == CLIENT_SIZE, "frame size %r" % ((w, h),))
            # Centred on the 1024x768 screen, without a window manager: no frame around it.
            check((x, y) == ((1024 - CLIENT_SIZE[0]) // 2, (768 - CLIENT_SIZE[1]) // 2), "frame position %r" % ((x, y),))
            check(screen_extents(pyatspi, paint) == (x, y + STRIP_TOP, CLIENT_SIZE[0], PAINT_HEIGHT),
                  "paint area extents")
            check(screen_extents(pyatspi, label)[:2] == (x + 17, y + 11), "label extents")
            check(frame.queryComponent().getAccessibleAtPoint(x + 100, y + 100, pyatspi.DESKTOP_COORDS) == paint,
                  "the paint area under a point in it")
        check(program.poll() is None, "the program still runs")


def case_captions(region_demo, _app):
    """Pointer moves change the label: the client hears the name and the text, in order, and
    the paint area's description, the caption, once for each change."""
    with Desktop() as desktop:
        program, client, _, frame = start_and_find(desktop, [region_demo], "region-demo",
                                                   "object:property-change:accessible-name", "object:text-changed",
                                                   "object:property-change:accessible-description")
        pyatspi = client.pyatspi
        paint, label = controls(frame)
        x, y = client_on_screen(desktop, pyatspi, frame, program)
        top = y + STRIP_TOP

        def expected(before, after):
            events = [("object:property-change:accessible-name", after)]
            if before:
                events.append(("object:text-changed:delete", before))
            if after:
                events.append(("object:text-changed:insert", after))
            return events

        def described(start):
            return [data for kind, source, _, _, data in client.events_of(program, start)
                    if kind == "object:property-change:accessible-description" and source == paint]

        def heard(start):
            out = []
            for kind, source, detail1, detail2, data in client.events_of(program, start):
                if kind == "object:property-change:accessible-description":
                    continue
                check(source == label, "event %s from the label" % kind)
                if kind.startswith("object:text-changed"):
                    check((detail1, detail2) == (0, len(data)), "offset and length of %s" % kind)
                out.append((kind, data))
            return out

        previous = "Label1"
        # Each place whose caption is not the one before it: every move is one change.
        for px, py, caption in PLACES:
            if caption == previous:
                continue
            start = len(client.events)
            desktop.pointer(x + px, top + py)
            want = expected(previous, caption)
            # A description may be held back for a moment after the one before it.
            client.wait_events(program, start, len(want) + 1, "the events of the caption %r" % caption)
            wait_for(lambda: described(start), "the description %r" % caption, pump=client.pump)
            check(heard(start) == want, "for %r heard %r" % (caption, heard(start)))
            check(described(start) == [caption], "described as %r" % described(start))
            check(paint.description == caption, "the paint area's description %r" % paint.description)
            check(label.name == caption and label.queryText().getText(0, -1) == caption,
                  "the label reads %r" % caption)
            previous = caption

        # Over the strip the label keeps its text: nothing is heard before the next real change.
        start = len(client.events)
        desktop.pointer(x + 140, y + 10)
        for px, py, caption in PLACES:   # the paint area, outside both circles: no change either
            if not caption:
                desktop.pointer(x + px, top + py)
        px, py = place(" Region1")
        desktop.pointer(x + px, top + py)
        want = expected("", " Region1")
        client.wait_events(program, start, len(want) + 1, "the events after the strip")
        check(heard(start) == want, "after the strip heard %r" % heard(start))
        check(described(start) == [" Region1"], "after the strip described as %r" % described(start))


def x_focus(desktop, window):
    """Gives the X keyboard focus to `window` (None: to nobody), as a window manager does."""
    from Xlib import X, display as xdisplay
    d = xdisplay.Display(desktop.env["DISPLAY"])
    target = d.create_resource_object("window", window) if window else X.NONE
    d.set_input_focus(target, X.RevertToNone, X.CurrentTime)
    d.sync()
    d.close()


ACTIVATION_EVENTS = ("window:activate", "window:deactivate", "object:state-changed:active",
                     "object:state-changed:focused")


def case_activation(region_demo, atspi_app):
    """The frame is active while the window has the window system's keyboard focus, and the
    paint area focused: each change is heard as window:activate or deactivate with
    state-changed:active, and state-changed:focused for the paint area."""
    with Desktop() as desktop:
        desktop.park()
        client = Client(desktop, *ACTIVATION_EVENTS)   # listening before the window opens
        program = desktop.start_program([region_demo])
        app = client.application(program, "region-demo")
        frame = frame_of(client, app)
        paint = controls(frame)[0]
        pyatspi = client.pyatspi

        def heard(start):
            return [(kind, role(source), detail1) for kind, source, detail1, _, _ in client.events_of(program, start)]
        activated = [("object:state-changed:active", "frame", 1), ("window:activate", "frame", 0),
                     ("object:state-changed:focused", "canvas", 1)]
        deactivated = [("object:state-changed:focused", "canvas", 0), ("object:state-changed:active", "frame", 0),
                       ("window:deactivate", "frame", 0)]

        def states():
            return (frame.getState().contains(pyatspi.STATE_ACTIVE), paint.getState().contains(pyatspi.STATE_FOCUSED))
        if WAYLAND:
            # The compositor gives a new window the keyboard; another window takes it.
            wait_for(lambda: heard(0) == activated, "the window activated as it opens", pump=client.pump)
            check(states() == (True, True), "active and focused: %r" % (states(),))
            start = len(client.events)
            # A click on the title bar gives the keyboard to the decoration's surface: still the
            # window's, so nothing is heard before the other window takes it.
            x, y = desktop.client_origin(program, region_demo_origin)
            desktop.pointer(x + CLIENT_SIZE[0] // 2, y - 12)
            desktop.xdotool("click", "1")
            desktop.start_program([atspi_app, "--wayland"])
            wait_for(lambda: heard(start) == deactivated, "the window deactivated by another", pump=client.pump)
            check(states() == (False, False), "inactive: %r" % (states(),))
            return
        window = Window(desktop, program)
        client.pump()
        check(heard(0) == [] and states() == (False, False), "not active before the focus came: %r" % heard(0))
        for focus, want, active in [(window.id, activated, True), (None, deactivated, False),
                                    (window.id, activated, True)]:
            start = len(client.events)
            x_focus(desktop, focus)
            wait_for(lambda: heard(start) == want, "%s heard, got %r" % (want, heard(start)), pump=client.pump)
            check(states() == (active, active), "states %r" % (states(),))


def case_coordinates(region_demo, _app):
    """Extents, Contains and GetAccessibleAtPoint in each coordinate type at scales 1 and 2:
    in the X screen's pixels, device pixels at GDK_SCALE=2; window ones from the client
    area's corner, parent ones from the parent's."""
    with Desktop() as desktop:
        client = Client(desktop)   # one for the run: pyatspi binds to one bus
        pyatspi = client.pyatspi
        for scale in (1, 2):
            desktop.park()
            program = desktop.start_program([region_demo], extra_env={"GDK_SCALE": str(scale)})
            frame = frame_of(client, client.application(program, "region-demo"))
            paint, label = controls(frame)
            parent_coords = pyatspi.Atspi.CoordType.PARENT
            window = Window(desktop, program)
            out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window.id)], env=desktop.env,
                                 capture_output=True, text=True, check=True, timeout=WAIT).stdout
            geometry = dict(line.split("=") for line in out.split())
            ox, oy = int(geometry["X"]), int(geometry["Y"])
            check((int(geometry["WIDTH"]), int(geometry["HEIGHT"])) == (CLIENT_SIZE[0] * scale, CLIENT_SIZE[1] * scale),
                  "the window at scale %d: %r" % (scale, geometry))
            lx, ly, lw, lh = window_extents(pyatspi, label)
            check(lw > 0 and lh > 0 and (lx, ly) == (17 * scale, 11 * scale), "label in the window at %d" % scale)
            s = scale
            cases = [
                # accessible, coordinate type, extents
                (frame, pyatspi.DESKTOP_COORDS, (ox, oy, CLIENT_SIZE[0] * s, CLIENT_SIZE[1] * s)),
                (frame, pyatspi.WINDOW_COORDS, (0, 0, CLIENT_SIZE[0] * s, CLIENT_SIZE[1] * s)),
                (paint, pyatspi.DESKTOP_COORDS, (ox, oy + STRIP_TOP * s, CLIENT_SIZE[0] * s, PAINT_HEIGHT * s)),
                (paint, pyatspi.WINDOW_COORDS, (0, STRIP_TOP * s, CLIENT_SIZE[0] * s, PAINT_HEIGHT * s)),
                (paint, parent_coords, (0, STRIP_TOP * s, CLIENT_SIZE[0] * s, PAINT_HEIGHT * s)),
                (label, pyatspi.DESKTOP_COORDS, (ox + lx, oy + ly, lw, lh)),
                (label, parent_coords, (lx, ly, lw, lh)),
            ]
            for accessible, kind, want in cases:
                component = accessible.queryComponent()
                got = tuple(component.getExtents(kind))
                what = "%s in coordinates %d at scale %d" % (role(accessible), int(kind), s)
                check(got == want, "%s: %r, not %r" % (what, got, want))
                x, y, w, h = want
                # The half-open rectangle's edges, and the point under them.
                for px, py, inside in [(x, y, True), (x + w - 1, y + h - 1, True), (x + w, y, False), (x, y - 1, False)]:
                    check(bool(component.contains(px, py, kind)) == inside, "%s contains (%d, %d)" % (what, px, py))
            origin = {pyatspi.DESKTOP_COORDS: (ox, oy), pyatspi.WINDOW_COORDS: (0, 0)}
            for kind, (bx, by) in origin.items():
                at = frame.queryComponent().getAccessibleAtPoint
                check(at(bx + lx, by + ly, kind) == label, "the label at its corner at scale %d" % s)
                check(at(bx + (CLIENT_SIZE[0] - 1) * s + s - 1, by + (CLIENT_SIZE[1] * s) - 1, kind) == paint,
                      "the paint area at its last device pixel at scale %d" % s)
                check(at(bx + CLIENT_SIZE[0] * s, by, kind) is None, "nothing beside the window at scale %d" % s)
            Window.close(window)


def case_announcement(region_demo, _app):
    """A listener of announcements hears each caption as a polite Object:Announcement from the
    paint area while the window is not active, and through the description alone while it is."""
    with Desktop() as desktop:
        desktop.park()
        client = Client(desktop, "object:announcement", "object:property-change:accessible-description")
        program = desktop.start_program([region_demo])
        frame = frame_of(client, client.application(program, "region-demo"))
        paint = controls(frame)[0]
        window = Window(desktop, program)
        x_focus(desktop, None)   # the pointer's window takes no focus either

        def heard(start):
            return [(kind, source, detail1, data) for kind, source, detail1, _, data in client.events_of(program, start)]
        for caption, focused in [(" Region1", False), (" Region2", True), ("", False), (" Region1 Region2", False)]:
            if focused:
                x_focus(desktop, window.id)
            start = len(client.events)
            px, py = place(caption)
            window.move(px, STRIP_TOP + py)
            described = ("object:property-change:accessible-description", paint, 0, caption)
            announced = ("object:announcement", paint, 1, caption)   # polite
            want = [described] if focused or not caption else [described, announced]
            wait_for(lambda: heard(start) == want, "%r heard as %r, got %r" % (caption, want, heard(start)),
                     pump=client.pump)
            if focused:
                x_focus(desktop, None)


def case_error_box(_region_demo, atspi_app):
    """The error box is published with its message, activated with its button focused, and
    dismissed through its button's action."""
    with Desktop() as desktop:
        program, client, app, frame = start_and_find(desktop, [atspi_app] + (["--wayland"] if WAYLAND else []),
                                                     "atspi_app", "object:children-changed", "window:activate",
                                                     "object:state-changed:focused")
        pyatspi = client.pyatspi
        paint = controls(frame)[0]
        x, y = client_on_screen(desktop, pyatspi, frame, program, test_form_origin)
        px, py, pw, ph = window_extents(pyatspi, paint)
        desktop.pointer(x + px + pw // 2, y + py + ph // 2)   # the move handler fails: the box comes up

        def from_app():
            # The registry's own announcement of the application may come first.
            return [(kind, data) for kind, source, _, _, data in client.events_of(program)
                    if source == app and kind.startswith("object:children-changed")]

        def since_box(start):
            return [(kind, source, detail1) for kind, source, detail1, _, _ in client.events_of(program, start)
                    if not kind.startswith("object:children-changed")]
        start = len(client.events)
        wait_for(lambda: from_app(), "the box to be announced", pump=client.pump)
        kind, box = from_app()[0]
        check(kind == "object:children-changed:add", "announced as %s" % kind)
        check(role(box) == "alert" and box.name == "Test", "the box: %s %r" % (role(box), box.name))
        check(len(children(app)) == 2, "the application has the frame and the box")
        message, button = children(box)
        check(message.queryText().getText(0, -1) == "the move handler failed", "the box's message")
        check(role(button) == "push button" and button.name == "OK", "the OK button")
        action = button.queryAction()
        check(action.nActions == 1 and action.getName(0) == "click", "the button's action")
        # The box is the active window, its button has the focus; its message labels nothing.
        want = [("window:activate", box, 0), ("object:state-changed:focused", button, 1)]
        wait_for(lambda: [e for e in since_box(start) if e[1] in (box, button)] == want,
                 "the box activated and its button focused, heard %r" % since_box(start), pump=client.pump)
        check(box.getState().contains(pyatspi.STATE_ACTIVE), "the box is active")
        check(button.getState().contains(pyatspi.STATE_FOCUSED), "the button is focused")
        check(not frame.getState().contains(pyatspi.STATE_ACTIVE), "the frame is not active under the box")
        check(len(message.getRelationSet()) == 0, "the message has no relation")

        # Out of the way first: a move over the paint area once the box has gone would bring
        # the next one up (the compositor tells the window where the pointer is as it re-enters).
        desktop.park()
        check(action.doAction(0), "the action was done")
        wait_for(lambda: len(from_app()) >= 2, "the box to go", pump=client.pump)
        kind, gone = from_app()[1]
        check(kind == "object:children-changed:remove" and gone == box, "the box went: %s" % kind)
        check([role(c) for c in children(app)] == ["frame"], "only the frame is left: %r" % [(role(c), c.name) for c in children(app)])
        check(program.poll() is None, "the program goes on after the box")


def ask_to_close(display, window):
    """Sends the window the close request a window manager sends (WM_DELETE_WINDOW)."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
    d = x.XOpenDisplay(display.encode())
    check(d, "cannot open " + display)
    event = ClientMessage(type=33, window=window, message_type=x.XInternAtom(d, b"WM_PROTOCOLS", 0), format=32)
    event.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, window, 0, 0, ctypes.byref(event))
    x.XFlush(d)
    x.XCloseDisplay(d)


def one_thread(program):
    """The bus costs no thread: once the fonts' loader is done, by the first frame, one is left."""
    wait_for(lambda: len(os.listdir("/proc/%d/task" % program.pid)) == 1, "the program on one thread")


class Window:
    """The program's window on the desktop: where it is, its label's strip as it shows, pointer
    moves in client coordinates, and the close a user asks for."""

    def __init__(self, desktop, program):
        self.desktop, self.program = desktop, program
        self.drawable = None
        if WAYLAND:
            self.x, self.y = desktop.client_origin(program, region_demo_origin)
            return

        def window():
            if program.poll() is not None:
                raise Failure("the program ended: %r" % (program.communicate(),))
            out = subprocess.run(["xdotool", "search", "--pid", str(program.pid), "--name", "^Form1$"],
                                 env=desktop.env, capture_output=True, text=True, timeout=WAIT)
            return out.stdout.split()[0] if out.returncode == 0 and out.stdout.strip() else None
        self.id = int(wait_for(window, "the window"))

    def move(self, px, py):
        if WAYLAND:
            self.desktop.pointer(self.x + px, self.y + py)
        else:
            subprocess.run(["xdotool", "mousemove", "--window", str(self.id), str(px), str(py)], env=self.desktop.env,
                           check=True, timeout=WAIT)

    def strip(self):
        """The pixels above the paint area, where the label is."""
        if not WAYLAND:
            from Xlib import X, display as xdisplay
            if self.drawable is None:
                self.drawable = xdisplay.Display(self.desktop.env["DISPLAY"]).create_resource_object("window", self.id)
            return self.drawable.get_image(0, 0, CLIENT_SIZE[0], STRIP_TOP, X.ZPixmap, 0xFFFFFFFF).data
        pixels, stride = self.desktop.capture(), 4 * WESTON_SIZE[0]
        return b"".join(pixels[(self.y + r) * stride + 4 * self.x:(self.y + r) * stride + 4 * (self.x + CLIENT_SIZE[0])]
                        for r in range(STRIP_TOP))

    def follows(self, px, py, what, picture=None):
        """Moves to (px, py) of the client area and waits for the label's strip to change, or
        to show `picture`; returns what it shows."""
        before = self.strip()
        self.move(px, py)
        return wait_for(lambda: (lambda now: now if now != before and picture in (None, now) else None)(self.strip()),
                        "the label to follow the pointer " + what)

    def close(self):
        """Asks to close as a user does; the program must exit 0 having printed nothing. The
        seconds it took."""
        start = time.monotonic()
        if WAYLAND:
            # The close button at the right end of the title bar that libdecor draws above the client.
            self.desktop.pointer(self.x + CLIENT_SIZE[0] - 16, self.y - 12)
            self.desktop.xdotool("click", "1")
        else:
            ask_to_close(self.desktop.env["DISPLAY"], self.id)
        out, err = self.program.communicate(timeout=WAIT)
        took = time.monotonic() - start
        check(self.program.returncode == 0, "exit code %s, printed %r" % (self.program.returncode, err))
        check(out == b"" and err == b"", "printed %r %r" % (out, err))
        return took


def quiet_run(desktop, region_demo, meanwhile=None):
    """Starts the program, checks it settles on one thread and that the label follows a move
    over the paint area, calls meanwhile() if given, and closes it; it must exit 0 having
    printed nothing."""
    desktop.park()
    program = desktop.start_program([region_demo])
    window = Window(desktop, program)
    one_thread(program)
    px, py = place(" Region1")
    window.follows(px, STRIP_TOP + py, "over the left circle")
    if meanwhile:
        meanwhile(program)
    window.close()


def case_no_session_bus(region_demo, _app):
    """With no session bus at all the program starts, works and prints nothing, on one thread."""
    with Desktop(session_bus=False) as desktop:
        quiet_run(desktop, region_demo)


def case_accessibility_off(region_demo, _app):
    """With accessibility off the program stays off the bus, silently."""
    with Desktop(accessibility=False) as desktop:
        client = Client(desktop, "object:children-changed")
        ran = []

        def meanwhile(program):
            # The registry's answer comes after any announcement it made while the program ran.
            check(client.application_of(program) is None, "the program's application on the desktop")
            client.pump()
            ran.append(program)
        quiet_run(desktop, region_demo, meanwhile)
        client.pump()
        heard = client.events_of(ran[0])
        check(heard == [], "the registry heard of the program: %r" % heard)


def case_accessibility_turned_on(region_demo, _app):
    """Accessibility turned on while the program runs, as when a screen reader starts after it:
    the program joins the bus and its tree is read; turned off again, it leaves."""
    with Desktop(accessibility=False) as desktop:
        client = Client(desktop)

        def switch(on):
            desktop.gdbus(["org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                           "org.a11y.Status", "IsEnabled", "<true>" if on else "<false>"])

        def meanwhile(program):
            check(client.application_of(program) is None, "on the desktop before accessibility was on")
            switch(True)
            app = client.application(program, "region-demo")
            frame = frame_of(client, app)
            check(frame.name == "Form1", "the frame's name: %r" % frame.name)
            switch(False)
            wait_for(lambda: client.application_of(program) is None, "the program leaving the desktop",
                     pump=client.pump)
            switch(True)
            client.application(program, "region-demo")
        # Once its window is up the program has asked the session bus, and accessibility was off.
        quiet_run(desktop, region_demo, meanwhile)


def case_stalled_session_bus(region_demo, _app):
    """A session bus that takes the connection and never answers holds nothing back: the
    window shows, the label follows the pointer, and the program closes at once."""
    with Desktop(session_bus="stalled") as desktop:
        quiet_run(desktop, region_demo)


def rss_kb(program):
    with open("/proc/%d/status" % program.pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def case_stopped_accessibility_bus(region_demo, _app, changes=int(os.environ.get("REGION_DEMO_CHANGES", "20000"))):
    """The accessibility bus stops reading while a client listens: caption changes go on
    costing no memory, and the program still closes at once with exit code 0."""
    from Xlib import X, display as xdisplay
    from Xlib.ext import xtest
    with Desktop() as desktop:
        # Memory the sanitizers hold back from reuse (their quarantine) would count as grown:
        # the thread's own quarantine too, which the global one's size of 0 leaves at 1 MB of
        # freed bytes (some 1.5 to 2 MB of small blocks).
        program, client, _, frame = start_and_find(desktop, [region_demo], "region-demo",
                                                   "object:property-change:accessible-name", "object:text-changed",
                                                   asan="quarantine_size_mb=0:thread_local_quarantine_size_kb=0")
        window = Window(desktop, program)
        x, y = client_on_screen(desktop, client.pyatspi, frame, program)
        top = y + STRIP_TOP
        # The daemon of the accessibility bus is the launcher's child.
        launcher = desktop.pids["accessibility-bus"]

        def parent(pid):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    return int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                return None
        daemons = [int(p) for p in os.listdir("/proc") if p.isdigit() and parent(p) == launcher]
        check(daemons, "the accessibility bus's daemon")
        for pid in daemons:
            os.kill(pid, signal.SIGSTOP)
        d = xdisplay.Display(desktop.env["DISPLAY"])
        strip = window.strip

        def caption_changes(count):
            # Left and right circle in turn, each move waited for on screen: a move that the
            # program took together with the next would change no caption.
            shown = strip()
            for i in range(count):
                px, py = left_or_right(i)
                xtest.fake_input(d, X.MotionNotify, x=x + px, y=top + py)
                d.sync()
                # Read back often: thousands of moves each waited for add up.
                shown = wait_for(lambda: (lambda now: now if now != shown else None)(strip()),
                                 "the label after move %d" % i, every=0.001)
        caption_changes(2000)   # what a couple of thousand changes settle at
        start = rss_kb(program)
        caption_changes(changes)
        grown = rss_kb(program) - start
        check(grown < 2048, "memory grew by %d kB over %d caption changes" % (grown, changes))
        took = window.close()
        print("%d caption changes with the accessibility bus stopped: memory %+d kB, closed in %.0f ms"
              % (changes, grown, took * 1000))


FLOOD_RATE = 5000   # calls a second


def flood(address, name, label, seconds):
    """Calls the program's objects FLOOD_RATE times a second with the edges of 32 bits, unknown
    members and paths, replies read as they come, until `seconds` have passed."""
    from gi.repository import Gio, GLib
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    root = "/org/a11y/atspi/accessible/root"
    calls = [(label, "org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (-2**31, 2**31 - 1))),
             (label, "org.a11y.atspi.Text", "GetTextBeforeOffset", GLib.Variant("(iu)", (-2**31, 0))),
             (label, "org.a11y.atspi.Text", "GetTextAfterOffset", GLib.Variant("(iu)", (2**31 - 1, 0))),
             (root, "org.a11y.atspi.Accessible", "GetChildAtIndex", GLib.Variant("(i)", (-2**31,))),
             (root, "org.a11y.atspi.Accessible", "Nothing", None),
             ("/org/a11y/atspi/accessible/Nobody", "org.a11y.atspi.Accessible", "GetRole", None)]
    context = GLib.MainContext.default()
    start = time.monotonic()
    sent = 0
    answered = [0]

    def count(*_):
        answered[0] += 1
        if answered[0] == 500:   # the flood is on: the test may move
            print("flooding", flush=True)
    while time.monotonic() - start < seconds:
        due = int((time.monotonic() - start) * FLOOD_RATE)
        while sent < due:
            path, interface, member, args = calls[sent % len(calls)]
            bus.call(name, path, interface, member, args, None, Gio.DBusCallFlags.NO_AUTO_START, -1, None, count)
            sent += 1
        while context.iteration(False):
            pass
        time.sleep(0.001)


def a11y_connection(desktop):
    from gi.repository import Gio
    return Gio.DBusConnection.new_for_address_sync(
        desktop.a11y_address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def bus_name_of(desktop, program):
    """The program's unique name on the accessibility bus, among the registry's applications."""
    from gi.repository import Gio, GLib
    bus = a11y_connection(desktop)
    apps = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
                         "GetChildren", None, None, Gio.DBusCallFlags.NONE, -1, None).unpack()[0]

    def pid_of(name):
        return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None,
                             Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    return next(n for n, _ in apps if pid_of(n) == program.pid)


def case_hostile_caller(region_demo, _app):
    """A caller on the accessibility bus sends numbers at the edges of 32 bits, unknown
    members and paths, 5,000 calls a second: each gets its answer or D-Bus's standard error,
    and the label goes on following the pointer throughout."""
    from gi.repository import Gio, GLib
    with Desktop() as desktop:
        program, _, _, frame = start_and_find(desktop, [region_demo], "region-demo")
        label = controls(frame)[1].path
        bus = a11y_connection(desktop)
        name = bus_name_of(desktop, program)

        def call(path, interface, member, signature=None, args=()):
            try:
                return bus.call_sync(name, path, interface, member, GLib.Variant(signature, args) if signature else None,
                                     None, Gio.DBusCallFlags.NONE, -1, None).unpack()
            except GLib.Error as e:
                return Gio.DBusError.get_remote_error(e)
        text = "org.a11y.atspi.Text"
        for args, want in [(("GetText", "(ii)", (-2**31, 2**31 - 1)), ("Label1",)),
                           (("GetText", "(ii)", (2**31 - 1, -2**31)), ("",)),
                           (("GetTextBeforeOffset", "(iu)", (-2**31, 0)), ("", 0, 0)),
                           (("GetTextAfterOffset", "(iu)", (2**31 - 1, 0)), ("", 0, 0)),
                           (("GetTextAtOffset", "(iu)", (2**31 - 1, 2**32 - 1)), ("Label1", 0, 6)),   # the line
                           (("GetCharacterAtOffset", "(i)", (-2**31,)), (0,))]:
            got = call(label, text, *args)
            check(got == want, "%s%r answered %r" % (args[0], args[2], got))
        for (path, interface, member), error in [
                ((label, text, "Nothing"), "org.freedesktop.DBus.Error.UnknownMethod"),
                # sd-bus names the method and the interface in one error
                ((label, "org.a11y.atspi.Nothing", "GetText"), "org.freedesktop.DBus.Error.UnknownMethod"),
                (("/org/a11y/atspi/accessible/Nobody", text, "GetText"), "org.freedesktop.DBus.Error.UnknownObject")]:
            got = call(path, interface, member)
            check(got == error, "%s.%s on %s answered %r" % (interface, member, path, got))
        check(call(label, text, "GetText", "(s)", ("x",)) == "org.freedesktop.DBus.Error.InvalidArgs",
              "arguments of the wrong type are refused")

        window = Window(desktop, program)
        shows = {i: window.follows(left_or_right(i)[0], STRIP_TOP + left_or_right(i)[1], "before the flood")
                 for i in (0, 1)}
        flooder = subprocess.Popen([sys.executable, os.path.abspath(__file__), "flood", desktop.a11y_address, name,
                                    label, str(20 * WAIT)], env=desktop.env, stdout=subprocess.PIPE)   # ended below
        try:
            check(select.select([flooder.stdout], [], [], WAIT)[0] and flooder.stdout.readline() == b"flooding\n",
                  "the flood to begin")
            for i in range(12 if WAYLAND else 40):   # a Wayland picture is read back from the whole output
                px, py = left_or_right(i)
                window.follows(px, STRIP_TOP + py, "during the flood (move %d)" % i, shows[i % 2])
            check(flooder.poll() is None, "the flood went on throughout (exit %s)" % flooder.poll())
        finally:
            flooder.kill()
            flooder.wait()
        window.close()


def case_flood_figures(region_demo, _app):
    """Not a test, the figures for bench/a11y-bench.sh: the pointer move (XTest) to the label's
    new pixels and the program's memory while a caller sends FLOOD_RATE calls a second for 10 s."""
    from Xlib import X, display as xdisplay
    from Xlib.ext import xtest
    with Desktop() as desktop:
        program, client, _, frame = start_and_find(desktop, [region_demo], "region-demo")
        label = controls(frame)[1].path
        x, y = client_on_screen(desktop, client.pyatspi, frame, program)
        name = bus_name_of(desktop, program)
        window = Window(desktop, program)
        d = xdisplay.Display(desktop.env["DISPLAY"])
        strip = window.strip
        flooder = subprocess.Popen([sys.executable, os.path.abspath(__file__), "flood", desktop.a11y_address, name,
                                    label, "12"], env=desktop.env, stdout=subprocess.PIPE)
        try:
            check(select.select([flooder.stdout], [], [], WAIT)[0] and flooder.stdout.readline() == b"flooding\n",
                  "the flood to begin")
            start, memory, times, i = time.monotonic(), [rss_kb(program)], [], 0
            while time.monotonic() - start < 10:
                shown = strip()
                t0 = time.perf_counter()
                px, py = left_or_right(i)
                xtest.fake_input(d, X.MotionNotify, x=x + px, y=y + STRIP_TOP + py)
                d.sync()
                while strip() == shown:
                    pass
                times.append((time.perf_counter() - t0) * 1000)
                i += 1
                if time.monotonic() - start > len(memory):
                    memory.append(rss_kb(program))
            check(flooder.poll() is None, "the flood went on throughout")
        finally:
            flooder.kill()
            flooder.wait()
        times.sort()
        print("%d calls a second for 10 s: %d moves, move to the label's pixels median %.2f ms, p90 %.2f ms, "
              "max %.2f ms; memory %d kB at the start, %d kB at the end, %d kB at most"
              % (FLOOD_RATE, len(times), times[len(times) // 2], times[len(times) * 9 // 10], times[-1],
                 memory[0], memory[-1], max(memory)))
        window.close()


def case_stalled_figures(region_demo, _app, runs=10):
    """Not a test, a figure for bench/a11y-bench.sh: exec to the window's scene on screen with a
    session bus that never answers (median of `runs`; read back from the screen, so a few ms
    coarse)."""
    times = []
    for _ in range(runs):
        with Desktop(session_bus="stalled") as desktop:
            desktop.park()
            start = time.monotonic()
            program = desktop.start_program([region_demo])
            Window(desktop, program)
            times.append((time.monotonic() - start) * 1000)
    times.sort()
    print("%-40s %8.1f ms (max %.1f)" % ("Wayland: exec to the scene on screen" if WAYLAND else
                                        "X11: exec to the scene on screen", times[len(times) // 2], times[-1]))


def x_capture(display, window, width, height):
    """The window's pixels through XGetImage, 4 bytes each, row-major."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int)]
    d = x.XOpenDisplay(display.encode())
    check(d, "cannot open " + display)
    try:
        image = x.XGetImage(d, window, 0, 0, width, height, 0xFFFFFFFF, 2)   # ZPixmap
        check(image, "cannot read the window back")
        i = XImage.from_address(image)
        check(i.bits_per_pixel == 32, "a 32-bit picture")
        stride = i.bytes_per_line   # read before the image is freed
        rows = ctypes.string_at(i.data, stride * height)
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XFree(i.data)
        x.XFree(image)
        return b"".join(rows[r * stride:r * stride + 4 * width] for r in range(height))
    finally:
        x.XCloseDisplay(d)


def bounds_of(pixels, width, colour):
    """The half-open box (left, top, right, bottom) of the pixels of exactly `colour` (blue,
    green, red), if any."""
    box = None
    stride = 4 * width
    for y in range(len(pixels) // stride):
        row = pixels[y * stride:(y + 1) * stride]
        if colour not in row:
            continue
        at = [i // 4 for i in range(0, stride, 4) if row[i:i + 3] == colour]
        if not at:
            continue
        left, right = at[0], at[-1] + 1
        box = (left, y, right, y + 1) if box is None else (
            min(box[0], left), box[1], max(box[2], right), y + 1)
    return box


def case_arguments(program, argv):
    """CASE REGION-DEMO ATSPI-APP [--scene=FILE] [--window-system=x11|wayland]: the case, the two
    programs and whether it runs on Wayland, with the scene loaded."""
    case, region_demo, atspi_app = argv[:3]
    scene = None
    wayland = False
    for option in argv[3:]:
        if option.startswith("--scene="):
            scene = option[len("--scene="):]
            continue
        check_usage(option in ("--window-system=x11", "--window-system=wayland"), option)
        wayland = option == "--window-system=wayland"
    if scene is None:
        sys.exit("%s: --scene=SCENE.json is needed (the build writes it in tests/support)" % program)
    load_scene(scene)
    return case, region_demo, atspi_app, wayland


def run_case(name, case, wayland, *arguments):
    """Runs one case: its verdict in one line, and the exit code."""
    try:
        case(*arguments)
    except Failure as failure:
        print("FAILED (%s%s): %s" % (name, " on Wayland" if wayland else "", failure), file=sys.stderr)
        return 1
    print("passed:", name, "on Wayland" if wayland else "on X11")
    return 0


def main():
    global WAYLAND
    if sys.argv[1:2] == ["flood"]:
        flood(sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]))
        return 0
    case, region_demo, atspi_app, WAYLAND = case_arguments("atspi_test.py", sys.argv[1:])
    return run_case(case, globals()["case_" + case], WAYLAND, region_demo, atspi_app)


if __name__ == "__main__":
    sys.exit(main())

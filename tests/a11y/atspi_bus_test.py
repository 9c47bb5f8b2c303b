#!/usr/bin/python3
"""Hostile peers on the accessibility bus, on a private desktop as atspi_test.py makes them: peers
that write raw D-Bus messages and never read what comes back, a monitor of the bus that sees
what the program sends, and spoofed registry signals. Every wait is for a message or a change on
screen, never for time; other applications on the bus are not looked at.

Usage: atspi_bus_test.py CASE REGION_DEMO ATSPI_APP --scene=SCENE.json
(CASE: unprivileged_calls, unread_calls, spoofed_listeners, registry_restart; unread_figures
and spoofed_figures print figures for bench/a11y-bench.sh)
       atspi_bus_test.py flood ADDRESS NAME CALLS      (a caller that never reads its replies)
       atspi_bus_test.py spoof ADDRESS SIGNALS         (EventListenerRegistered, not from the registry)
"""
import os
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_test as t  # noqa: E402  (the desktop, the program's window, the scene)
from atspi_test import check, Failure  # noqa: E402

ROOT = "/org/a11y/atspi/accessible/root"
SCENE = None   # the scene file's path, from the command line


class RawBus:
    """A connection to a message bus that writes D-Bus messages as they are made and reads only
    what it asks for: what it does not read piles up in the daemon, as for a peer that stopped."""

    def __init__(self, address):
        from gi.repository import Gio
        self.Gio = Gio
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(self._path(address))
        self.sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
        line = b""
        while not line.endswith(b"\r\n"):
            chunk = self.sock.recv(1)
            check(chunk, "the bus ended the authentication")
            line += chunk
        check(line.startswith(b"OK "), "the bus refused us: %r" % line)
        self.sock.sendall(b"BEGIN\r\n")
        self.serial = 0
        self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello")
        self.name = self.read().get_body().unpack()[0]

    @staticmethod
    def _path(address):
        for part in address.split(";"):
            kind, _, rest = part.partition(":")
            keys = dict(kv.split("=", 1) for kv in rest.split(",") if "=" in kv)
            if kind == "unix" and "path" in keys:
                return keys["path"]
            if kind == "unix" and "abstract" in keys:
                return "\0" + keys["abstract"]
        raise Failure("no unix address in %r" % address)

    def send(self, message):
        self.serial += 1
        message.set_serial(self.serial)
        self.sock.sendall(message.to_blob(self.Gio.DBusCapabilityFlags.NONE))
        return self.serial

    def call(self, destination, path, interface, member, body=None, reply=True):
        m = self.Gio.DBusMessage.new_method_call(destination, path, interface, member)
        if body is not None:
            m.set_body(body)
        if not reply:
            m.set_flags(self.Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        return self.send(m)

    def signal(self, path, interface, member, body):
        m = self.Gio.DBusMessage.new_signal(path, interface, member)
        m.set_body(body)
        return self.send(m)

    def _exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            check(chunk, "the bus closed the connection")
            data += chunk
        return data

    def read(self):
        head = self._exactly(16)
        return self.Gio.DBusMessage.new_from_blob(head + self._exactly(self.Gio.DBusMessage.bytes_needed(head) - 16),
                                                  self.Gio.DBusCapabilityFlags.NONE)

    def read_until(self, predicate, what, timeout=None):
        """Messages up to the first for which predicate(message) is true, in the order they came;
        the socket waits at most `timeout` (WAIT) for each."""
        self.sock.settimeout(timeout or t.WAIT)
        seen = []
        try:
            while True:
                m = self.read()
                seen.append(m)
                if predicate(m):
                    return seen
        except socket.timeout:
            raise Failure("timed out waiting for " + what)
        finally:
            self.sock.settimeout(None)

    def delivered(self):
        """Once the bus has read everything we wrote (the socket's queue, SIOCOUTQ, is empty)."""
        import fcntl
        while struct.unpack("i", fcntl.ioctl(self.sock.fileno(), 0x5411, b"\0" * 4))[0] > 0:
            time.sleep(0.002)

    def close(self):
        self.sock.close()


def reply_to(serial, sender):
    from gi.repository import Gio
    return lambda m: (m.get_message_type() in (Gio.DBusMessageType.METHOD_RETURN, Gio.DBusMessageType.ERROR)
                      and m.get_reply_serial() == serial and m.get_sender() == sender)


def monitor(address, rules):
    """A connection that has become a monitor of the bus, seeing what `rules` match."""
    from gi.repository import GLib
    bus = RawBus(address)
    serial = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                      "BecomeMonitor", GLib.Variant("(asu)", (rules, 0)))
    answer = bus.read_until(reply_to(serial, "org.freedesktop.DBus"), "the bus to make us a monitor")[-1]
    check(answer.get_error_name() is None, "BecomeMonitor: %s" % answer.get_error_name())
    return bus


def answered(address, name, attempts=3):
    """Once a call of ours to the program is answered, it has served every call that came
    before it: the bus hands them over in order."""
    for attempt in range(attempts):
        bus = RawBus(address)
        try:
            serial = bus.call(name, ROOT, "org.a11y.atspi.Accessible", "GetRole")
            bus.read_until(reply_to(serial, name), "the program's answer")
            return
        except Failure:
            # A program whose write queue is full answers nobody, and says so by not answering.
            if attempt == attempts - 1:
                raise
        finally:
            bus.close()


def flood(address, name, calls):
    """Calls the program `calls` times, says its name and, once the bus has read them all, that
    it has sent them, and keeps the replies unread until its standard input closes."""
    from gi.repository import GLib
    bus = RawBus(address)
    print(bus.name, flush=True)
    for i in range(calls):
        bus.call(name, ROOT, "org.a11y.atspi.Accessible", "GetChildAtIndex", GLib.Variant("(i)", (i % 3 - 1,)))
    bus.delivered()
    print("sent", flush=True)
    sys.stdin.read()


def spoof(address, signals):
    """EventListenerRegistered signals from a peer that is not the registry, each for a
    listener and an event of its own, then says it has sent them all and waits for its
    standard input to close."""
    from gi.repository import GLib
    bus = RawBus(address)
    print(bus.name, flush=True)
    for i in range(signals):
        bus.signal("/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "EventListenerRegistered",
                   GLib.Variant("(ssas)", (":1.%d" % (100000 + i), "object:property-change:accessible-name:%d" % i, [])))
    bus.delivered()
    print("sent", flush=True)
    sys.stdin.read()


def start(desktop, region_demo, *events, asan="quarantine_size_mb=0"):
    """The program, its window, its unique name on the accessibility bus, and a pyatspi client
    listening for `events`."""
    program, client, _, frame = t.start_and_find(desktop, [region_demo], "region-demo", *events, asan=asan)
    return program, client, frame, t.Window(desktop, program), t.bus_name_of(desktop, program)


def helpers(desktop, what, count, *args):
    """`count` processes of this script running `what` on the desktop's accessibility bus, each
    once it has said its unique name and that it has sent everything: (processes, names)."""
    procs = [subprocess.Popen([sys.executable, os.path.abspath(__file__), what, desktop.a11y_address, *map(str, args)],
                              env=desktop.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE) for _ in range(count)]
    names = []
    for p in procs:
        names.append(p.stdout.readline().decode().strip())
        check(names[-1].startswith(":"), "a helper's unique name: %r" % names[-1])
    for p in procs:
        check(p.stdout.readline() == b"sent\n", "a helper to send everything")
    return procs, names


def gone(procs, desktop, names):
    """Ends the helpers and waits until the bus says each has left."""
    from gi.repository import Gio, GLib
    for p in procs:
        p.stdin.close()
        p.wait()
    bus = t.a11y_connection(desktop)

    def left():
        for name in names:
            try:
                bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                              GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE, -1, None)
                return False
            except GLib.Error:
                pass
        return True
    t.wait_for(left, "the helpers to leave the bus")


def case_unprivileged_calls(region_demo, _app):
    """A call is answered without the program asking the bus who the caller is: sd-bus's check of
    a privileged member is a call to the bus that the program would wait for, at every call."""
    from gi.repository import Gio
    with t.Desktop() as desktop:
        program, _, frame, _, name = start(desktop, region_demo)
        watch = monitor(desktop.a11y_address, ["sender='%s'" % name])
        caller = RawBus(desktop.a11y_address)
        label = t.children(frame)[1].path
        from gi.repository import GLib
        calls = [(ROOT, "org.a11y.atspi.Accessible", "GetRole", None),
                 (label, "org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, -1))),
                 (label, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (1,))),
                 (ROOT, "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.atspi.Application", "Id", GLib.Variant("i", 7))))]
        for path, interface, member, body in calls:
            serial = caller.call(name, path, interface, member, body)
            seen = watch.read_until(reply_to(serial, name), "the answer to " + member)
            # GetConnectionCredentials, GetConnectionUnixUser and their kind: who the caller is.
            asked = [m.get_member() for m in seen
                     if m.get_message_type() == Gio.DBusMessageType.METHOD_CALL and m.get_destination() == "org.freedesktop.DBus"
                     and m.get_member().startswith("GetConnection")]
            check(asked == [], "before answering %s the program asked the bus %r" % (member, asked))
            check(seen[-1].get_message_type() == Gio.DBusMessageType.METHOD_RETURN,
                  "%s answered %s" % (member, seen[-1].get_error_name()))
        check(program.poll() is None, "the program still runs")


def case_unread_calls(region_demo, _app, callers=4, calls=20000, moves=12):
    """Four callers send 20,000 calls each and never read a reply: the label follows the pointer
    throughout, a caller that reads its answers is answered, and once they have left the program
    holds no more memory than before."""
    with t.Desktop() as desktop:
        program, _, _, window, name = start(desktop, region_demo)
        shows = {i: window.follows(t.left_or_right(i)[0], t.STRIP_TOP + t.left_or_right(i)[1], "before the callers")
                 for i in (0, 1)}
        # What a first caller that leaves settles at.
        procs, names = helpers(desktop, "flood", 1, name, 2000)
        gone(procs, desktop, names)
        answered(desktop.a11y_address, name)
        before = t.rss_kb(program)
        served, flood = threading.Event(), []

        def sent():
            # Once every call is with the bus, ours comes to the program after them.
            try:
                flood.extend(helpers(desktop, "flood", callers, name, calls))
                answered(desktop.a11y_address, name)
            finally:
                served.set()
        waiter = threading.Thread(target=sent)
        waiter.start()
        try:
            i = 0
            while not served.is_set() or i < moves:
                px, py = t.left_or_right(i)
                window.follows(px, t.STRIP_TOP + py, "with %d calls unread (move %d)" % (callers * calls, i),
                               shows[i % 2])
                # A caller that reads its answers, as a screen reader does, is answered meanwhile.
                answered(desktop.a11y_address, name, attempts=1)
                i += 1
        finally:
            waiter.join()
        check(len(flood) == 2, "the callers to send their calls")
        procs, names = flood
        gone(procs, desktop, names)
        answered(desktop.a11y_address, name)
        grown = t.rss_kb(program) - before
        check(grown < 8192, "once the callers left the program kept %d kB more" % grown)
        print("%d unread calls from %d callers: the program kept %+d kB once they left" % (callers * calls, callers, grown))
        window.close()


def case_spoofed_listeners(region_demo, _app, spoofs=20000):
    """EventListenerRegistered signals from a peer that is not the registry count for nothing:
    with a client listening only for text changes, a caption change announces no name change,
    and 20,000 of them cost the program no memory."""
    from gi.repository import Gio
    with t.Desktop() as desktop:
        program, client, frame, window, name = start(desktop, region_demo, "object:text-changed")
        watch = monitor(desktop.a11y_address, ["type='signal',sender='%s'" % name])
        spoofer = RawBus(desktop.a11y_address)
        from gi.repository import GLib
        spoofer.signal("/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "EventListenerRegistered",
                       GLib.Variant("(ssas)", (spoofer.name, "object:property-change:accessible-name", [])))
        # Answered after the signal, which the bus handed over first if it was to be delivered at all.
        serial = spoofer.call(name, ROOT, "org.a11y.atspi.Accessible", "GetRole")
        spoofer.read_until(reply_to(serial, name), "the program's answer")
        before = t.rss_kb(program)
        procs, names = helpers(desktop, "spoof", 1, spoofs)
        answered(desktop.a11y_address, name)
        for i in range(2):
            px, py = t.left_or_right(i)
            window.follows(px, t.STRIP_TOP + py, "after the spoofed listeners (move %d)" % i)
            heard = watch.read_until(lambda m: m.get_member() == "TextChanged", "the text change's announcement")
            said = [m.get_member() for m in heard if m.get_message_type() == Gio.DBusMessageType.SIGNAL]
            check("PropertyChange" not in said, "a name change nobody listens for was announced: %r" % said)
        grown = t.rss_kb(program) - before
        gone(procs, desktop, names)
        check(grown < 2048, "%d spoofed listeners took %d kB" % (spoofs, grown))
        print("%d spoofed listener signals: the program grew by %+d kB" % (spoofs, grown))
        window.close()


def case_registry_restart(region_demo, _app):
    """A registry that replaces one that went finds the program on its desktop, and what its
    listeners register is heard: the program follows the registry's new owner."""
    import signal
    from gi.repository import Gio, GLib
    with t.Desktop() as desktop:
        program, _, frame, window, name = start(desktop, region_demo)
        bus = t.a11y_connection(desktop)

        def owner():
            try:
                return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetNameOwner", GLib.Variant("(s)", ("org.a11y.atspi.Registry",)), None,
                                     Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
            except GLib.Error:
                return None
        first = owner()
        os.kill(desktop.pids["registry"], signal.SIGTERM)
        t.wait_for(lambda: owner() is None, "the registry to go")
        registry = subprocess.Popen(["/usr/libexec/at-spi2-registryd"], env=desktop.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL)
        try:
            t.wait_for(lambda: owner() not in (None, first), "a new registry")

            def on_desktop():
                apps = bus.call_sync("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Accessible", "GetChildren", None,
                                     None, Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
                return name in [n for n, _ in apps]
            t.wait_for(on_desktop, "the program on the new registry's desktop")
            # A listener of the new registry's: a caption change is announced to it.
            watch = monitor(desktop.a11y_address, ["type='signal',sender='%s'" % name])
            listener = t.Client(desktop, "object:text-changed")
            answered(desktop.a11y_address, name)   # the registration's signal came before our call
            px, py = t.left_or_right(0)
            window.follows(px, t.STRIP_TOP + py, "after the registry's restart")
            listener.pump()
            watch.read_until(lambda m: m.get_member() == "TextChanged", "the caption's announcement")
            window.close()
        finally:
            registry.terminate()
            registry.wait()


class Mover:
    """Label-changing pointer moves through XTest, each timed from the move to the label's new
    pixels read back from the X window, with the program's CPU time (schedstat) per move."""

    def __init__(self, desktop, client, frame, program, window):
        from Xlib import display as xdisplay
        self.d = xdisplay.Display(desktop.env["DISPLAY"])
        self.x, self.y = t.client_on_screen(desktop, client.pyatspi, frame, program)
        self.program, self.window, self.i = program, window, 0

    def cpu_ns(self):
        with open("/proc/%d/schedstat" % self.program.pid) as f:
            return int(f.read().split()[0])

    def waited_ns(self):
        """The time the program has spent runnable but waiting for a processor."""
        with open("/proc/%d/schedstat" % self.program.pid) as f:
            return int(f.read().split()[1])

    def move(self):
        """One move; the milliseconds until its label showed."""
        from Xlib import X
        from Xlib.ext import xtest
        shown = self.window.strip()
        px, py = t.left_or_right(self.i)
        self.i += 1
        start = time.perf_counter()
        xtest.fake_input(self.d, X.MotionNotify, x=self.x + px, y=self.y + t.STRIP_TOP + py)
        self.d.sync()
        deadline = time.monotonic() + t.WAIT
        while self.window.strip() == shown:
            check(time.monotonic() < deadline, "the label to follow move %d" % self.i)
        return (time.perf_counter() - start) * 1000

    def cpu_per_move_us(self, moves):
        before = self.cpu_ns()
        for _ in range(moves):
            self.move()
        return (self.cpu_ns() - before) / moves / 1000


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def case_spoofed_figures(region_demo, _app, spoofs=100000, moves=600, rounds=7):
    """Not a test, figures for bench/a11y-bench.sh: the program's memory and CPU per caption
    change (with a client listening for text changes) before and after `spoofs`
    EventListenerRegistered signals from a peer that is not the registry, side by side in one run."""
    with t.Desktop() as desktop:
        # Text changes only: every caption change also asks whether anyone wants its name change,
        # which nobody does, so that a list of listeners is searched to its end.
        program, client, frame, window, name = start(desktop, region_demo, "object:text-changed", asan="")
        mover = Mover(desktop, client, frame, program, window)
        mover.cpu_per_move_us(moves)   # what the first moves settle at
        quiet = [mover.cpu_per_move_us(moves) for _ in range(rounds)]
        before = t.rss_kb(program)
        procs, names = helpers(desktop, "spoof", 1, spoofs)
        answered(desktop.a11y_address, name)
        after = t.rss_kb(program)
        spoofed = [mover.cpu_per_move_us(moves) for _ in range(rounds)]
        gone(procs, desktop, names)
        print("%-46s %8.1f us a caption change (median of %d x %d moves, %.1f to %.1f)"
              % ("CPU, a client listening for text changes", median(quiet), rounds, moves, min(quiet), max(quiet)))
        print("%-46s %8.1f us (%.1f to %.1f)   %.2fx   (goal: at most 1.2x)"
              % ("the same after %d spoofed listeners" % spoofs, median(spoofed), min(spoofed), max(spoofed),
                 median(spoofed) / median(quiet)))
        print("%-46s %+8d kB   (goal: at most 2048 kB)" % ("memory grown by the spoofed listeners", after - before))
        window.close()


def unread_run(region_demo, callers, calls):
    """One desktop's figures for case_unread_figures: a dict of them."""
    from gi.repository import Gio, GLib
    with t.Desktop() as desktop:
        program, client, frame, window, name = start(desktop, region_demo, asan="")
        mover = Mover(desktop, client, frame, program, window)
        mover.cpu_per_move_us(50)
        quiet = [mover.move() for _ in range(200)]
        procs, names = helpers(desktop, "flood", 1, name, 2000)   # what a first caller settles at
        gone(procs, desktop, names)
        answered(desktop.a11y_address, name)
        before, peak = t.rss_kb(program), 0
        served = threading.Event()
        started = time.monotonic()
        flood, failed = [], []

        def wait_served():
            # Once every call is with the bus, ours comes to the program after them.
            try:
                flood.extend(helpers(desktop, "flood", callers, name, calls))
                answered(desktop.a11y_address, name)
            except Failure as e:
                failed.append(e)
            served.set()
        waiter = threading.Thread(target=wait_served)
        waiter.start()
        flooded, slow = [], []
        while not served.is_set():
            waited, ran = mover.waited_ns(), mover.cpu_ns()
            flooded.append(mover.move())
            if flooded[-1] > 20:
                # How much of it the program spent waiting for a processor, and running.
                slow.append((flooded[-1], (mover.waited_ns() - waited) / 1e6, (mover.cpu_ns() - ran) / 1e6))
            peak = max(peak, t.rss_kb(program))
        took = time.monotonic() - started
        waiter.join()
        if failed:
            raise failed[0]
        procs, names = flood
        # The replies that the bus holds for the callers are about the calls the program answered.
        stats = t.a11y_connection(desktop)
        replies = sum(stats.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Debug.Stats",
                                      "GetConnectionStats", GLib.Variant("(s)", (n,)), None, Gio.DBusCallFlags.NONE, -1,
                                      None).unpack()[0]["OutgoingMessages"] for n in names)
        gone(procs, desktop, names)
        answered(desktop.a11y_address, name)
        after = t.rss_kb(program)
        window.close()
    flooded.sort()
    return {"quiet": median(quiet), "median": median(flooded), "p90": flooded[len(flooded) * 9 // 10],
            "max": flooded[-1], "moves": len(flooded), "seconds": took, "before": before, "peak": peak - before,
            "after": after - before, "replies": replies, "slow": slow}


def case_unread_figures(region_demo, _app, callers=4, calls=20000, runs=int(os.environ.get("FLOOD_RUNS", "3"))):
    # (each run in a process of its own: see unread_run)
    """Not a test, figures for bench/a11y-bench.sh: while `callers` processes send `calls` calls
    each and never read a reply, label-changing moves one after the other until the program has
    served them all; its memory before, at most, and once the callers left. Medians of `runs`
    desktops."""
    import json
    # A process for each desktop: pyatspi binds to the first bus it is shown.
    results = []
    for _ in range(runs):
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "unread_run", region_demo, _app,
                              "--scene=" + SCENE, str(callers), str(calls)], capture_output=True, text=True)
        check(out.returncode == 0, "a run: %s" % out.stderr.strip()[-500:])
        results.append(json.loads(out.stdout.splitlines()[-1]))

    def m(key):
        return median([r[key] for r in results])
    print("%-46s %8.2f ms" % ("move to the label, no calls", m("quiet")))
    print("%-46s %8.2f ms (p90 %.2f, max %.2f; %d moves in %.1f s)   (goal: max within 50 ms)"
          % ("the same during %d unread calls" % (callers * calls), m("median"), m("p90"), m("max"), m("moves"),
             m("seconds")))
    print("%-46s %8d kB, at most %+d kB, %+d kB once the callers left   (goal: within 2048 kB)"
          % ("memory before the calls", m("before"), m("peak"), m("after")))
    print("%-46s %8d of %d (the others were not answered)" % ("replies held for the callers", m("replies"),
                                                              callers * calls))
    slow = [move for r in results for move in r["slow"]]
    print("(medians of %d runs; the largest max %.2f ms, the largest memory kept %+d kB; %d moves over 20 ms, "
          "of their %.0f ms the program waited %.0f for a processor and ran %.0f)"
          % (runs, max(r["max"] for r in results), max(r["after"] for r in results), len(slow),
             sum(m for m, _, _ in slow), sum(w for _, w, _ in slow), sum(c for _, _, c in slow)))


def main():
    if sys.argv[1:2] == ["flood"]:
        flood(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return 0
    if sys.argv[1:2] == ["spoof"]:
        spoof(sys.argv[2], int(sys.argv[3]))
        return 0
    global SCENE
    case, region_demo, atspi_app = sys.argv[1:4]
    SCENE = next((o[len("--scene="):] for o in sys.argv[4:] if o.startswith("--scene=")), None)
    if SCENE is None:
        sys.exit("atspi_bus_test.py: --scene=SCENE.json is needed (the build writes it in tests/support)")
    t.load_scene(SCENE)
    if case == "unread_run":
        import json
        print(json.dumps(unread_run(region_demo, int(sys.argv[5]), int(sys.argv[6]))))
        return 0
    try:
        globals()["case_" + case](region_demo, atspi_app)
    except Failure as failure:
        print("FAILED (%s): %s" % (case, failure), file=sys.stderr)
        return 1
    print("passed:", case)
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The test desktop (tests/support/test-desktop) from Python: started with its options and read
until it is ready, for the accessibility tests and the benchmarks that need a private desktop.
"""
import os
import subprocess

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test-desktop")


class Launched:
    """A running test desktop: `env`, what its programs get (the base environment with the
    launcher's set and unset lines applied); `pids`, the process of each part; `notes`, its
    other lines before ready, split in words ("weston-output ID WxH"). Raises RuntimeError
    when the desktop does not start. Ends when closed."""

    def __init__(self, options, env=None, capture_errors=False):
        self.process = subprocess.Popen([LAUNCHER, *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE if capture_errors else None)
        self.env = dict(os.environ if env is None else env)
        self.pids = {}
        self.notes = []
        for line in self.process.stdout:
            words = line.decode().rstrip("\n").split(" ", 2)
            if words == ["ready"]:
                return
            if words[0] == "set":
                self.env[words[1]] = words[2]
            elif words[0] == "unset":
                self.env.pop(words[1], None)
            elif words[0] == "pid":
                self.pids[words[1]] = int(words[2])
            else:
                self.notes.append(line.decode().split())
        errors = self.process.communicate()[1] if capture_errors else b""
        raise RuntimeError("the test desktop did not start" + (": " + errors.decode() if errors else ""))

    def close(self):
        """Ends every part of the desktop."""
        self.process.stdin.close()
        self.process.wait()

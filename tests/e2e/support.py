"""Runs the built helper as a parent application does, in an environment of the test's own."""

import os
import queue
import subprocess
import tempfile
import threading
import time
import unittest

HELPER = os.environ.get("QUORVEL_HELPER", "")
SANITIZED = os.environ.get("QUORVEL_SANITIZE", "0") in ("1", "ON", "TRUE", "true")


def isolated_environment(root):
    """Every place the platform looks for the user's services points into root."""
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "run")
    for folder in (home, runtime):
        os.makedirs(folder, mode=0o700, exist_ok=True)
    return {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_RUNTIME_DIR": runtime,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(runtime, "no-bus"),
        "PULSE_SERVER": "unix:" + os.path.join(runtime, "no-pulse"),
        "TZ": "UTC",
        "LANG": "C.UTF-8",
        "ASAN_OPTIONS": "detect_leaks=0",
    }


class HelperTestCase(unittest.TestCase):
    """A test with its own temporary home; run() starts the helper there."""

    def setUp(self):
        if not HELPER:
            self.skipTest("QUORVEL_HELPER is not set")
        self._root = tempfile.TemporaryDirectory(prefix="quorvel-e2e-")
        # Cleanups run last to first: whatever a test starts later is stopped before this.
        self.addCleanup(self._root.cleanup)
        self.root = self._root.name
        os.chmod(self.root, 0o755)
        self.env = isolated_environment(self.root)

    def run_helper(self, *args, stdin=subprocess.DEVNULL, timeout=20, env=None):
        """Runs a one-shot command; returns (stdout bytes, stderr bytes, status)."""
        done = subprocess.run(
            [HELPER, *args],
            stdin=stdin,
            capture_output=True,
            env=env or self.env,
            timeout=timeout,
        )
        return done.stdout, done.stderr, done.returncode

    def start_helper(self, *args, env=None):
        """Starts a long-running command with a standard input pipe the test controls."""
        return subprocess.Popen(
            [HELPER, *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env or self.env,
        )

    def start_pulse_server(self, *setup):
        """Starts a private audio server with the given script lines; the helper will use it."""
        server = PulseServer(self.root, self.env, setup)
        self.addCleanup(server.stop)
        self.env = server.env
        return server


class StatusLines:
    """Collects the status lines of a long-running helper as they arrive."""

    def __init__(self, process):
        self.process = process
        self._lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self._lines.put(line)
        self._lines.put(None)  # end of output

    def next(self, timeout=10):
        """The next line (None at end of output); fails the wait after timeout seconds."""
        return self._lines.get(timeout=timeout)

    def quiet(self, period=1.0):
        """True when no line comes within period seconds."""
        try:
            self._lines.put(self._lines.get(timeout=period))
            return False
        except queue.Empty:
            return True


class PulseServer:
    """A private audio server with no hardware, on a socket in the test's own folder."""

    def __init__(self, root, env, setup):
        self.socket = os.path.join(root, "run", "pulse-native")
        self.env = dict(env, PULSE_SERVER="unix:" + self.socket)
        script = os.path.join(root, "pulse.pa")
        with open(script, "w") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n"
                    % self.socket)
            f.writelines(line + "\n" for line in setup)
        self._log = open(os.path.join(root, "pulse.log"), "wb")
        # Run as root it only warns; its own output goes to the log, out of the test's way.
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "-F", script, "--daemonize=no", "--system=no",
             "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
             "--log-target=stderr"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT, env=self.env)
        self._recorders = []
        self.wait_until(lambda: self._pactl_ok("info"), "the audio server to answer")

    def _pactl_ok(self, *args):
        return subprocess.run(["pactl", *args], stdin=subprocess.DEVNULL, capture_output=True,
                              env=self.env, timeout=10).returncode == 0

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], stdin=subprocess.DEVNULL, capture_output=True,
                              env=self.env, timeout=10, check=True, text=True).stdout

    def source_states(self):
        """Source name to state, e.g. {"mic1": "RUNNING"}."""
        rows = (line.split("\t") for line in self.pactl("list", "short", "sources").splitlines())
        return {row[1]: row[-1] for row in rows}

    def record(self, source=None):
        """Starts a recording (from the default source when none is named)."""
        device = ["-d", source] if source else []
        recorder = subprocess.Popen(["parec", *device], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env=self.env)
        self._recorders.append(recorder)
        return recorder

    def stop_recording(self, recorder):
        recorder.kill()
        recorder.wait()

    @staticmethod
    def wait_until(condition, what, timeout=10):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.05)

    def kill(self):
        self.process.kill()
        self.process.wait()

    def stop(self):
        for recorder in self._recorders:
            self.stop_recording(recorder)
        self.kill()
        self._log.close()

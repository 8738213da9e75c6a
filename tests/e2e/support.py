"""Runs the built helper as a parent application does, in an environment of the test's own."""

import os
import subprocess
import tempfile
import unittest

HELPER = os.environ.get("QUORVEL_HELPER", "")
SANITIZED = bool(os.environ.get("QUORVEL_SANITIZE", ""))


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
        self.root = self._root.name
        os.chmod(self.root, 0o755)
        self.env = isolated_environment(self.root)

    def tearDown(self):
        self._root.cleanup()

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
        helper = subprocess.Popen(
            [HELPER, *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env or self.env,
        )
        self.addCleanup(self._stop, helper)
        return helper

    @staticmethod
    def _stop(helper):
        if helper.poll() is None:
            helper.kill()
        helper.wait()
        for stream in (helper.stdin, helper.stdout, helper.stderr):
            if stream and not stream.closed:
                stream.close()

    def end_input(self, helper, timeout=20):
        """Closes the helper's standard input; returns (rest of stdout, stderr, status)."""
        if not helper.stdin.closed:
            helper.stdin.close()
        helper.stdin = None
        out, err = helper.communicate(timeout=timeout)
        return out, err, helper.returncode

"""Runs the built helper as a parent application does, in an environment of the test's own."""

import os
import select
import socket
import shutil
import subprocess
import tempfile
import time
import unittest

HELPER = os.environ.get("QUORVEL_HELPER", "")
SANITIZED = bool(os.environ.get("QUORVEL_SANITIZE", ""))
AUDIO_SERVER = os.environ.get("QUORVEL_AUDIO_SERVER", "pulseaudio")
TSAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tsan.supp")
# How long a wait for a state (a line, a server's answer, a source's state) may take: enough for a
# sanitized helper and the audio servers on a loaded two-core machine. A wait ends as soon as its
# state is there, so this costs nothing when all is well.
PATIENCE = 60


def wait_until(condition, what, timeout=PATIENCE, detail=None):
    """Asks condition() until it gives a true value, which it returns; after timeout seconds
    fails, naming what it waited for and adding detail() when given (a log's end, the last
    state seen)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s%s"
                                 % (what, "; " + detail() if detail else ""))
        time.sleep(0.1)


def isolated_environment(root):
    """Every place the platform looks for the user's services points into root."""
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "run")
    for folder in (home, runtime):
        os.makedirs(folder, mode=0o700, exist_ok=True)
    # A copy beside the test's own files, which a helper run as another user can read too; the
    # checkout may not be open to that user.
    suppressions = os.path.join(root, "tsan.supp")
    shutil.copyfile(TSAN_SUPPRESSIONS, suppressions)
    os.chmod(suppressions, 0o644)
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
        # The thread sanitizer otherwise sleeps a second at exit, while the other threads run on.
        "TSAN_OPTIONS": "atexit_sleep_ms=0 suppressions=" + suppressions,
    }


# The private bus's configuration ({socket}: its socket), shared with the Node.js client's tests.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "session_bus.conf")) as _file:
    BUS_CONFIG = _file.read()


class SessionBus:
    """A private session bus on a socket of its own, with no services to activate."""

    def __init__(self, folder):
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as file:
            file.write(BUS_CONFIG.format(socket=os.path.join(folder, "bus")))
        self.process = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        # The address comes once the bus listens.
        self.address = self.process.stdout.readline().decode().strip()
        if not self.address:
            self.stop()
            raise RuntimeError("dbus-daemon did not start")

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class Output:
    """A running helper's standard output, read with a time limit for each wait."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.buffer = b""

    def _fill(self, deadline):
        """Reads what comes before the deadline; False at the end of output or of time."""
        ready, _, _ = select.select([self.fd], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            return False
        chunk = os.read(self.fd, 4096)
        self.buffer += chunk
        return bool(chunk)

    def line(self, timeout=PATIENCE):
        """The next line, or what came before the output ended or the time ran out."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer and self._fill(deadline):
            pass
        line, newline, self.buffer = self.buffer.partition(b"\n")
        return line + newline

    def drain(self, timeout):
        """Everything that comes until the output ends or the time runs out."""
        deadline = time.monotonic() + timeout
        while self._fill(deadline):
            pass
        rest, self.buffer = self.buffer, b""
        return rest

    def quiet(self, period=1.0):
        """True when nothing comes within period seconds (or the output ends first)."""
        return self.drain(period) == b""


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

    def start_helper(self, *args, env=None, ignore_sigpipe=False):
        """Starts a long-running command with a standard input pipe the test controls; with
        ignore_sigpipe the helper inherits a parent's ignored SIGPIPE."""
        helper = subprocess.Popen(
            [HELPER, *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env or self.env,
            restore_signals=not ignore_sigpipe,  # this interpreter itself ignores SIGPIPE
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

    def start_session_bus(self):
        """A private session bus that the helper and the test's services find."""
        bus = SessionBus(self.env["XDG_RUNTIME_DIR"])
        self.addCleanup(bus.stop)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        return bus

    def end_helper(self, helper, output):
        """Closes a long-running helper's standard input; returns (rest of output, stderr, status)."""
        helper.stdin.close()
        rest = output.drain(PATIENCE)
        status = helper.wait(PATIENCE)
        error = helper.stderr.read()
        helper.stdout.close()
        helper.stderr.close()
        return rest, error, status

    def start_pulse_server(self, *setup):
        """Starts a private audio server with the given script lines; the helper will use it.
        QUORVEL_AUDIO_SERVER=pipewire makes it PipeWire's pulse server instead of PulseAudio."""
        kind = PipeWireServer if AUDIO_SERVER == "pipewire" else PulseServer
        server = kind(self.root, self.env, setup)
        self.addCleanup(server.stop)
        self.env = server.env
        return server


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
        self.started(lambda: self.wait_until(lambda: self._pactl_ok("info"),
                                             "the audio server to answer"))

    def started(self, wait):
        """Runs the start-up's waits; a start-up that fails stops what it started."""
        try:
            wait()
        except BaseException:
            self.stop()
            raise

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

    def load_source(self, name):
        """Adds a source that takes input, as a microphone would."""
        self.pactl("load-module", "module-null-source", "source_name=" + name)

    def unload(self, name):
        """Unloads the module that made the source or sink of that name."""
        for line in self.pactl("list", "short", "modules").splitlines():
            index, _, arguments = (line.split("\t") + ["", ""])[:3]  # some span several lines
            if any(word.endswith("_name=" + name) for word in arguments.split()):
                self.pactl("unload-module", index)
                return
        raise AssertionError("no module made " + name)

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

    def set_default_source(self, name):
        self.pactl("set-default-source", name)

    def wait_until(self, condition, what, timeout=PATIENCE):
        deadline = time.monotonic() + timeout
        while not condition():
            ended = [daemon.args[0] for daemon in self.daemons() if daemon.poll() is not None]
            if ended or time.monotonic() > deadline:
                reason = "%s ended" % ", ".join(ended) if ended else "timed out"
                raise AssertionError("%s waiting for %s; the server's log ends:\n%s"
                                     % (reason, what, self.log_tail()))
            time.sleep(0.05)

    def daemons(self):
        """The server's processes, which must run until the test stops them."""
        return [self.process]

    def log_tail(self):
        self._log.flush()
        with open(self._log.name, "rb") as log:
            return log.read()[-3000:].decode(errors="replace")

    def kill(self):
        self.process.kill()
        self.process.wait()

    def stop(self):
        for recorder in self._recorders:
            self.stop_recording(recorder)
        self.kill()
        self._log.close()


class PipeWireServer(PulseServer):
    """PipeWire with WirePlumber and its pulse server, no hardware, on a runtime folder and a
    session bus of the test's own. The script lines are run through pactl, and a null source is
    made as PipeWire makes one: a null sink of the media class of a virtual source."""

    def __init__(self, root, env, setup):
        runtime = env["XDG_RUNTIME_DIR"]
        self.socket = os.path.join(runtime, "pulse", "native")
        self._bus = SessionBus(runtime)
        home = env["HOME"]
        self.env = dict(env, PULSE_SERVER="unix:" + self.socket,
                        DBUS_SESSION_BUS_ADDRESS=self._bus.address,
                        # The machine's system bus is not the test's.
                        DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(runtime, "no-bus"),
                        XDG_STATE_HOME=os.path.join(home, ".local", "state"))
        self._log = open(os.path.join(root, "pipewire.log"), "wb")
        self._daemons = []
        self._recorders = []
        self.started(lambda: self._set_up(runtime, setup))

    def _start(self, daemon):
        self._daemons.append(subprocess.Popen(
            [daemon], stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT,
            env=self.env))
        return self._daemons[-1]

    def _set_up(self, runtime, setup):
        # Each daemon in turn, once the one it connects to is there: WirePlumber and the pulse
        # server give up at once when PipeWire does not answer yet.
        self._start("pipewire")
        socket_path = os.path.join(runtime, "pipewire-0")
        self.wait_until(lambda: self._listening(socket_path), "PipeWire to listen")
        self._start("wireplumber")
        self.wait_until(self._session_manager_ready, "WirePlumber's default metadata")
        self.process = self._start("pipewire-pulse")  # the one that speaks the pulse protocol
        self.wait_until(lambda: self._pactl_ok("info"), "the audio server to answer")
        for line in setup:
            words = line.split()
            if words[:2] == ["load-module", "module-null-source"]:
                self.load_source(words[2].split("=", 1)[1])
            elif words[0] == "load-module":
                self.pactl(*words)
            elif words[0] == "set-default-source":
                self.set_default_source(words[1])
            else:
                raise ValueError("no PipeWire form of " + line)

    def daemons(self):
        return self._daemons

    @staticmethod
    def _listening(path):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            return probe.connect_ex(path) == 0

    def _session_manager_ready(self):
        try:
            found = subprocess.run(["pw-metadata", "-n", "default"], stdin=subprocess.DEVNULL,
                                   capture_output=True, env=self.env, timeout=10).stdout
        except subprocess.TimeoutExpired:
            return False
        return b'Found "default" metadata' in found

    def set_default_source(self, name):
        """Defaults live in WirePlumber's metadata, which comes a while after the pulse server
        answers and may take a setting only once WirePlumber has seen the source: set until it
        holds."""
        def taken():
            self._pactl_ok("set-default-source", name)
            return self.pactl("get-default-source").strip() == name
        self.wait_until(taken, "WirePlumber to take %s as the default source" % name)

    def load_source(self, name):
        self.pactl("load-module", "module-null-sink", "sink_name=" + name,
                   "media.class=Audio/Source/Virtual")
        self.wait_until(lambda: name in self.source_states(), "the source " + name)

    def stop(self):
        for recorder in self._recorders:
            self.stop_recording(recorder)
        for daemon in reversed(self._daemons):
            daemon.kill()
            daemon.wait()
        self._bus.stop()
        self._log.close()

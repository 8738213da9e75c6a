"""`mic` against a private audio server: null sources as microphones, parec as the recorder."""

import os
import shutil
import signal
import socket
import subprocess
import time

from support import AUDIO_SERVER, HELPER, PATIENCE, HelperTestCase, Output

SOURCES = ("load-module module-null-source source_name=mic1",
           "load-module module-null-source source_name=mic2",
           "load-module module-null-sink sink_name=speaker")
NO_DEVICES = b"cannot list audio devices\n"


class MicTestCase(HelperTestCase):
    def start_mic(self):
        helper = self.start_helper("mic")
        return helper, Output(helper.stdout)

    def finish(self, helper, lines):
        """Closes standard input; the helper must end with status 0 and write nothing more."""
        self.assertEqual(self.end_helper(helper, lines), (b"", b"", 0))

    def wait_for_state(self, source, state):
        self.server.wait_until(lambda: self.server.source_states().get(source) == state,
                               "%s to be %s" % (source, state))

    def wait_for_recording(self, source):
        """Until a recording is attached to source. A monitor's state need not show it: PipeWire
        1.4 keeps a null sink's monitor IDLE while it is recorded."""
        def attached():
            rows = [line.split("\t") for line in self.server.pactl(
                "list", "short", "sources").splitlines()]
            index = {row[1]: row[0] for row in rows}.get(source)
            outputs = self.server.pactl("list", "short", "source-outputs").splitlines()
            return index is not None and any(line.split("\t")[1] == index for line in outputs)
        self.server.wait_until(attached, "a recording from " + source)

    @staticmethod
    def tree(folder):
        """Every file and folder below folder, by its path from there."""
        return sorted(os.path.relpath(os.path.join(place, name), folder)
                      for place, folders, files in os.walk(folder) for name in folders + files)

    def wait_until_stopped(self, source):
        """Idle, or already suspended (as WirePlumber does a while after the last recording)."""
        self.server.wait_until(
            lambda: self.server.source_states().get(source) in ("IDLE", "SUSPENDED"),
            source + " to stop")


class FirstLineTest(MicTestCase):
    def setUp(self):
        super().setUp()
        self.server = self.start_pulse_server(*SOURCES)

    def test_off_with_nothing_recording(self):
        helper, lines = self.start_mic()
        self.assertEqual(lines.line(), b"off\n")
        self.finish(helper, lines)

    def test_on_with_a_recording_running(self):
        self.server.record("mic2")
        self.wait_for_state("mic2", "RUNNING")
        helper, lines = self.start_mic()
        self.assertEqual(lines.line(), b"on\n")
        self.finish(helper, lines)

    def test_standard_input_closed_at_start(self):
        for args in (("mic",), ("mic", "extra", "words")):
            with self.subTest(args=args):
                self.assertEqual(self.run_helper(*args), (b"off\n", b"", 0))

    def test_a_parent_that_stopped_reading_ends_it_by_broken_pipe(self):
        # The audio library must leave the default action for a broken pipe in place.
        helper = self.start_helper("mic")
        self.assertEqual(helper.stdout.readline(), b"off\n")
        helper.stdout.close()
        self.server.record("mic1")
        # The server's side first: a helper still alive once the source records is the fault.
        self.wait_for_state("mic1", "RUNNING")
        self.assertEqual(helper.wait(timeout=PATIENCE), -signal.SIGPIPE)
        self.assertEqual(helper.stderr.read(), b"")

    def test_a_parent_that_ignores_broken_pipes_ends_it_at_that_write(self):
        helper = self.start_helper("mic", ignore_sigpipe=True)
        self.assertEqual(helper.stdout.readline(), b"off\n")
        helper.stdout.close()
        self.server.record("mic1")
        self.wait_for_state("mic1", "RUNNING")
        self.assertEqual(helper.wait(timeout=PATIENCE), 1)
        self.assertEqual(helper.stderr.read(), b"")

    def test_library_log_kept_off_standard_error(self):
        # The most verbose client log libpulse has, with a server and without one.
        verbose = dict(self.env, PULSE_LOG="4")
        self.assertEqual(self.run_helper("mic", env=verbose), (b"off\n", b"", 0))
        verbose["PULSE_SERVER"] = "unix:" + os.path.join(self.root, "run", "no-such-server")
        self.assertEqual(self.run_helper("mic", env=verbose), (b"", NO_DEVICES, 1))

    def test_a_library_that_lacks_its_functions_is_no_device_list(self):
        # An empty libpulse.so.0 found first: the helper must not use half a library.
        folder = os.path.join(self.root, "lib")
        os.mkdir(folder)
        subprocess.run(["cc", "-shared", "-o", os.path.join(folder, "libpulse.so.0"), "-x", "c",
                        "/dev/null"], check=True)
        env = dict(self.env, LD_LIBRARY_PATH=folder)
        self.assertEqual(self.run_helper("mic", env=env), (b"", NO_DEVICES, 1))


class ChangeTest(MicTestCase):
    def setUp(self):
        super().setUp()
        self.server = self.start_pulse_server(*SOURCES)
        self.helper, self.lines = self.start_mic()
        self.assertEqual(self.lines.line(), b"off\n")

    def test_a_recording_starts_and_stops(self):
        for _ in range(2):
            recorder = self.server.record("mic1")
            self.assertEqual(self.lines.line(), b"on\n")
            self.server.stop_recording(recorder)
            self.assertEqual(self.lines.line(), b"off\n")
        self.finish(self.helper, self.lines)

    def test_two_recordings_and_one_stops(self):
        first = self.server.record("mic1")
        self.assertEqual(self.lines.line(), b"on\n")
        second = self.server.record("mic2")
        self.wait_for_state("mic2", "RUNNING")
        self.server.stop_recording(first)
        self.wait_until_stopped("mic1")
        self.assertTrue(self.lines.quiet())
        self.server.stop_recording(second)
        self.assertEqual(self.lines.line(), b"off\n")
        self.finish(self.helper, self.lines)

    def test_only_a_monitor_recorded(self):
        recorder = self.server.record("speaker.monitor")
        self.wait_for_recording("speaker.monitor")
        self.assertTrue(self.lines.quiet())
        self.server.stop_recording(recorder)
        self.server.record("mic1")
        self.assertEqual(self.lines.line(), b"on\n")
        self.finish(self.helper, self.lines)

    def test_standard_input_closed_while_running(self):
        self.server.record("mic1")
        self.assertEqual(self.lines.line(), b"on\n")
        self.finish(self.helper, self.lines)

    def test_server_killed_while_running(self):
        self.server.kill()
        self.assertEqual(self.lines.line(), b"")
        self.assertEqual(self.helper.wait(timeout=PATIENCE), 1)
        self.assertEqual(self.helper.stderr.read(), NO_DEVICES)


class BurstTest(MicTestCase):
    def test_the_lines_follow_a_burst_of_changes(self):
        names = ["burst%d" % i for i in range(24)]  # PulseAudio allows about 30 recordings
        self.server = self.start_pulse_server(
            *("load-module module-null-source source_name=" + name for name in names))
        helper, lines = self.start_mic()
        self.assertEqual(lines.line(), b"off\n")
        # A few at a time: PulseAudio refuses connections beyond a short backlog.
        recorders = []
        for batch in range(0, len(names), 3):
            recorders += [self.server.record(name) for name in names[batch:batch + 3]]
            self.server.wait_until(lambda: list(self.server.source_states().values()).count(
                "RUNNING") == len(recorders), "the recordings to start")
        self.assertEqual(lines.drain(1), b"on\n")
        # All but the last stop as fast as they can: still one recording.
        for recorder in recorders[:-1]:
            self.server.stop_recording(recorder)
        self.server.wait_until(lambda: [name for name, state in self.server.source_states().items()
                                        if state == "RUNNING"] == names[-1:], "the stops")
        self.assertEqual(lines.drain(1), b"")
        self.server.stop_recording(recorders[-1])
        self.assertEqual(lines.line(), b"off\n")
        self.finish(helper, lines)


class NewSourceTest(MicTestCase):
    def test_a_new_source_that_is_already_recording(self):
        # The recorder follows the default source; the new source takes over as default as it
        # arrives, so it is recording from its first moment.
        self.server = self.start_pulse_server(
            "load-module module-null-sink sink_name=speaker",
            "set-default-source speaker.monitor",
            "load-module module-switch-on-connect ignore_virtual=no")
        self.server.record()
        self.wait_for_recording("speaker.monitor")
        helper, lines = self.start_mic()
        self.assertEqual(lines.line(), b"off\n")
        self.server.load_source("fresh")
        if AUDIO_SERVER == "pipewire":
            # WirePlumber makes no virtual source the default by itself; the recorder follows.
            self.server.set_default_source("fresh")
        self.assertEqual(lines.line(), b"on\n")
        self.finish(helper, lines)

    def test_a_recorded_source_removed_and_the_recording_moved(self):
        # PulseAudio moves the recording with module-rescue-streams, PipeWire with WirePlumber.
        rescue = ["load-module module-rescue-streams"] if AUDIO_SERVER == "pulseaudio" else []
        self.server = self.start_pulse_server(*SOURCES[:2], "set-default-source mic2", *rescue)
        helper, lines = self.start_mic()
        self.assertEqual(lines.line(), b"off\n")
        self.server.record("mic1")
        self.assertEqual(lines.line(), b"on\n")
        self.server.unload("mic1")
        self.wait_for_state("mic2", "RUNNING")
        # The copy may see the source go before the recording arrives on the other one.
        self.assertIn(lines.drain(1), (b"", b"off\non\n"))
        self.finish(helper, lines)

    def test_a_new_source_that_is_idle(self):
        self.server = self.start_pulse_server(*SOURCES)
        helper, lines = self.start_mic()
        self.assertEqual(lines.line(), b"off\n")
        self.server.load_source("fresh")
        self.wait_until_stopped("fresh")
        self.assertTrue(lines.quiet())
        # Its own listener reports it once it records.
        self.server.record("fresh")
        self.assertEqual(lines.line(), b"on\n")
        self.finish(helper, lines)


class NoServerTest(MicTestCase):
    def test_no_server_is_no_device_list(self):
        self.assertEqual(self.run_helper("mic"), (b"", NO_DEVICES, 1))

    def test_no_server_is_started(self):
        # libpulse starts a server for a client that lets it (never for root): as another user,
        # with a client configuration that asks for it, and a stand-in server that leaves a mark.
        home, runtime = self.env["HOME"], self.env["XDG_RUNTIME_DIR"]
        mark = os.path.join(home, "spawned")
        spawn = os.path.join(self.root, "spawn")
        with open(spawn, "w") as f:
            f.write("#!/bin/sh\ntouch %s\n" % mark)
        os.chmod(spawn, 0o755)
        config = os.path.join(self.env["XDG_CONFIG_HOME"], "pulse")
        os.makedirs(config)
        with open(os.path.join(config, "client.conf"), "w") as f:
            f.write("autospawn = yes\ndaemon-binary = %s\n" % spawn)
        for folder in (home, runtime):
            subprocess.run(["chown", "-R", "nobody:nogroup", folder], check=True)
        env = dict(self.env)
        del env["PULSE_SERVER"]
        as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]

        subprocess.run([*as_nobody, "pactl", "info"], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=20)
        self.assertTrue(os.path.exists(mark), "pactl should have started the stand-in")
        os.remove(mark)
        # A copy in the test's folder, which the other user can reach wherever the build is.
        helper = shutil.copy(HELPER, os.path.join(self.root, "quorvel-helper"))
        done = subprocess.run([*as_nobody, helper, "mic"], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=20)
        self.assertEqual((done.stdout, done.stderr, done.returncode), (b"", NO_DEVICES, 1))
        self.assertFalse(os.path.exists(mark))


class SilentServerTest(MicTestCase):
    """A server that never answers keeps the start-up waiting; the end of input still ends it."""

    def end_while_waiting(self, after):
        helper = self.start_helper("mic")
        time.sleep(after)
        helper.stdin.close()
        # Inside libpulse's own 30 s time-out for an answer.
        self.assertEqual(helper.wait(timeout=20), 0)
        self.assertEqual((helper.stdout.read(), helper.stderr.read()), (b"", b""))

    def test_a_socket_that_accepts_and_never_answers(self):
        listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listening.close)
        path = os.path.join(self.root, "run", "silent")
        listening.bind(path)
        listening.listen()
        self.env["PULSE_SERVER"] = "unix:" + path
        for after in (0, 0.3, 1.5):
            with self.subTest(after=after):
                self.end_while_waiting(after)

    def test_a_stopped_server(self):
        server = self.start_pulse_server(*SOURCES)
        os.kill(server.process.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, server.process.pid, signal.SIGCONT)
        for after in (0, 1.5):
            with self.subTest(after=after):
                self.end_while_waiting(after)

    def test_a_server_stopped_while_running(self):
        server = self.start_pulse_server(*SOURCES)
        helper, lines = self.start_mic()
        self.assertEqual(lines.line(), b"off\n")
        os.kill(server.process.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, server.process.pid, signal.SIGCONT)
        self.finish(helper, lines)


class NoFileWrittenTest(MicTestCase):
    def test_a_home_without_a_cookie_stays_empty(self):
        # The server keeps its own cookie in a home of its own.
        server = self.start_pulse_server(*SOURCES)
        home = os.path.join(self.root, "empty-home")
        env = dict(self.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        cases = {"no cookie anywhere": {},
                 "a cookie named that is not there": {"PULSE_COOKIE": os.path.join(home, "c")}}
        for case, extra in cases.items():
            with self.subTest(case):
                os.mkdir(home)
                helper = self.start_helper("mic", env=dict(env, **extra))
                lines = Output(helper.stdout)
                self.assertEqual(lines.line(), b"off\n")
                recorder = server.record("mic1")
                self.assertEqual(lines.line(), b"on\n")
                server.stop_recording(recorder)
                self.assertEqual(lines.line(), b"off\n")
                self.finish(helper, lines)
                self.assertEqual(self.tree(home), [])
                os.rmdir(home)


class NoFolderMadeTest(MicTestCase):
    """libpulse creates the runtime folder it looks in for the user's server, when it is missing:
    the helper looks for the server without it, wherever the server is."""

    def snapshot(self, folders):
        """What is in the folders, with the modes (libpulse changes a folder's mode to its own),
        and libpulse's folders in /tmp."""
        trees = {folder: [(path, oct(os.lstat(os.path.join(folder, path)).st_mode))
                          for path in self.tree(folder)] for folder in folders}
        return trees, sorted(name for name in os.listdir("/tmp") if name.startswith("pulse-"))

    def test_an_empty_home_runtime_and_temporary_folder_stay_empty(self):
        server = self.start_pulse_server(*SOURCES)
        socket_path = server.env["PULSE_SERVER"][len("unix:"):]
        home, runtime, temporary, config = (os.path.join(self.root, name) for name in
                                            ("client-home", "client-run", "client-tmp", "conf"))
        for folder in (home, runtime, temporary, config):
            os.mkdir(folder, 0o700)
        named = os.path.join(config, "client.conf")
        with open(named, "w") as f:
            f.write("; the server named here\ndefault-server = unix:%s\n" % socket_path)
        # The user's runtime folder as a server would make it, or with another mode.
        found = os.path.join(self.root, "found")
        os.mkdir(found, 0o700)
        os.mkdir(os.path.join(found, "pulse"), 0o755)
        os.symlink(socket_path, os.path.join(found, "pulse", "native"))
        env = dict(self.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=runtime, TMPDIR=temporary)
        del env["PULSE_SERVER"]
        found_env = dict(env, XDG_RUNTIME_DIR=found)
        no_runtime = dict(env)
        del no_runtime["XDG_RUNTIME_DIR"]
        cases = {
            "PULSE_SERVER": (dict(env, PULSE_SERVER="unix:" + socket_path), b"off\n"),
            "client.conf's default-server": (dict(env, PULSE_CLIENTCONFIG=named), b"off\n"),
            "the user's socket in the runtime folder": (found_env, b"off\n"),
            "no server anywhere": (env, b""),
            "no server and no XDG_RUNTIME_DIR": (no_runtime, b""),
            "client.conf's server and no XDG_RUNTIME_DIR":
                (dict(no_runtime, PULSE_CLIENTCONFIG=named), b"off\n"),
        }
        folders = (home, runtime, temporary, found)
        for case, (case_env, line) in cases.items():
            with self.subTest(case):
                before = self.snapshot(folders)
                status = 0 if line else 1
                self.assertEqual(self.run_helper("mic", env=case_env),
                                 (line, b"" if line else NO_DEVICES, status))
                self.assertEqual(self.snapshot(folders), before)

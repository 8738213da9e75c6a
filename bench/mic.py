#!/usr/bin/python3
"""`mic` beside `pactl subscribe` on a private audio server: idle wake-ups and CPU, resident
memory, and the delay from a recording starting to each of them seeing it.

Usage: bench/mic.py [path/to/quorvel-helper] [rounds]
"""

import os
import queue
import random
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import proc  # noqa: E402
import recordings  # noqa: E402
from support import PipeWireServer, PulseServer, isolated_environment  # noqa: E402

DEFAULT_HELPER = os.path.join(HERE, "..", "build", "quorvel-helper")
IDLE_SECONDS = 10
SETTLE_SECONDS = 0.5  # the start-up's tail after the first line: the watchdog thread starting


class Lines:
    """The lines a process writes, each with the monotonic time it arrived."""

    def __init__(self, process):
        self._lines = queue.Queue()
        threading.Thread(target=self._read, args=(process.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self._lines.put((time.monotonic(), line.decode().strip()))

    def wait_for(self, predicate, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            at, line = self._lines.get(timeout=max(0.0, deadline - time.monotonic()))
            if predicate(line):
                return at

    def drain(self):
        while not self._lines.empty():
            self._lines.get()

    def all(self):
        """Every (time, line) that came and was not read yet."""
        seen = []
        while not self._lines.empty():
            seen.append(self._lines.get())
        return seen


def idle(pid):
    time.sleep(SETTLE_SECONDS)
    return proc.idle([pid], IDLE_SECONDS)[0]


def source_index(server, name):
    for line in server.pactl("list", "short", "sources").splitlines():
        index, source = line.split("\t")[:2]
        if source == name:
            return index


def measure(helper=DEFAULT_HELPER, rounds=20):
    """The figures of mic and of pactl subscribe, each a dict: idle wake-ups and CPU, resident
    memory idle and after the recordings, and the delays to each recording in seconds."""
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as root:
        os.chmod(root, 0o755)
        server = PulseServer(root, isolated_environment(root),
                             ["load-module module-null-source source_name=mic1",
                              "load-module module-null-source source_name=mic2",
                              "load-module module-null-sink sink_name=speaker"])
        try:
            return run(server, helper, rounds)
        finally:
            server.stop()


def start(helper, env):
    process = subprocess.Popen([helper, "mic"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env)
    return process, Lines(process)


def subscribe(env):
    process = subprocess.Popen(["pactl", "subscribe"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    return process, Lines(process)


def run(server, helper, rounds):
    mic, mic_lines = start(helper, server.env)
    mic_lines.wait_for(lambda line: line == "off")
    ours = dict(idle(mic.pid), idle_memory=proc.memory(mic.pid))

    pactl, pactl_lines = subscribe(server.env)
    # Connected and subscribed once it reports a change; one made before that goes unseen.
    deadline = time.monotonic() + 10
    while True:
        server.pactl("set-source-mute", "mic2", "toggle")
        try:
            pactl_lines.wait_for(lambda line: "'change' on source" in line, timeout=0.5)
            break
        except queue.Empty:
            if time.monotonic() > deadline:
                raise
    theirs = dict(idle(pactl.pid), idle_memory=proc.memory(pactl.pid))

    change = "Event 'change' on source #%s" % source_index(server, "mic1")
    ours["delays"], theirs["delays"] = [], []
    switches = [proc.counters(pid)[0] for pid in (mic.pid, pactl.pid)]
    for _ in range(rounds):
        mic_lines.drain()
        pactl_lines.drain()
        started = time.monotonic()
        recorder = server.record("mic1")
        ours["delays"].append(mic_lines.wait_for(lambda line: line == "on") - started)
        theirs["delays"].append(pactl_lines.wait_for(lambda line: line == change) - started)
        server.stop_recording(recorder)
        mic_lines.wait_for(lambda line: line == "off")
        time.sleep(0.2)
    time.sleep(0.5)  # the last events of the last recording have reached both
    for figures, pid, before in zip((ours, theirs), (mic.pid, pactl.pid), switches):
        figures["switches_per_round"] = (proc.counters(pid)[0] - before) / rounds
    ours["memory"] = proc.memory(mic.pid)
    theirs["memory"] = proc.memory(pactl.pid)

    mic.stdin.close()
    mic.wait()
    pactl.kill()
    pactl.wait()
    return ours, theirs


def burst(helper=DEFAULT_HELPER, sources=200, changes=2000, seconds=10):
    """Recordings start and stop on many sources at an even pace, by one client; the burst ends
    with every recording stopped. The delay from the last stop to the helper's last line, "off",
    and to pactl subscribe's event for that source; CPU and context switches over the burst."""
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as root:
        os.chmod(root, 0o755)
        env = isolated_environment(root)
        # Every recording costs PulseAudio descriptors: more than its default 256.
        config = os.path.join(env["XDG_CONFIG_HOME"], "pulse")
        os.makedirs(config)
        with open(os.path.join(config, "daemon.conf"), "w") as f:
            f.write("rlimit-nofile = 8192\n")
        names = ["mic%d" % i for i in range(sources)]
        server = PulseServer(root, env, ["load-module module-null-source source_name=" + name
                                         for name in names])
        try:
            return run_burst(server, helper, names, changes, seconds)
        finally:
            server.stop()


def run_burst(server, helper, names, changes, seconds):
    streams = recordings.Recordings(server.env["PULSE_SERVER"], names)
    mic, mic_lines = start(helper, server.env)
    mic_lines.wait_for(lambda line: line == "off")
    pactl, pactl_lines = subscribe(server.env)
    time.sleep(1)
    indexes = {name: source_index(server, name) for name in names}
    before = [proc.counters(pid) for pid in (mic.pid, pactl.pid)]
    rng = random.Random(10)
    pace = seconds / changes
    begin = time.monotonic()

    def change(count, index, running):
        time.sleep(max(0.0, begin + count * pace - time.monotonic()))
        streams.set(index, running)

    # Random starts and stops, then the ones still running stop: the last change is an "off".
    toggles = changes - len(names) // 2
    for count in range(toggles):
        index = rng.randrange(len(names))
        change(count, index, not streams.running[index])
    still = [index for index, running in enumerate(streams.running) if running]
    for count, index in enumerate(still, toggles):
        change(count, index, False)
    last = time.monotonic()
    time.sleep(3)
    after = [proc.counters(pid) for pid in (mic.pid, pactl.pid)]
    ours, theirs = ({"switches": a[0] - b[0], "cpu_ms": (a[1] - b[1]) * 1000 / proc.TICKS}
                    for a, b in zip(after, before))
    mic_seen = mic_lines.all()
    ours["right"] = bool(mic_seen) and mic_seen[-1][1] == "off"
    ours["delay"] = max(0.0, mic_seen[-1][0] - last) if mic_seen else None
    event = "Event 'change' on source #%s" % indexes[names[still[-1]]]
    theirs["delay"] = max(at for at, line in pactl_lines.all() if line == event) - last
    ours["changes"] = theirs["changes"] = toggles + len(still)
    ours["seconds"] = theirs["seconds"] = last - begin
    mic.stdin.close()
    mic.wait()
    pactl.kill()
    pactl.wait()
    return ours, theirs


def end_of_input(helper, after, env):
    """Seconds from closing the helper's standard input, after seconds after its start (0: it
    starts at end of file), to its exit, and its status."""
    mic = subprocess.Popen([helper, "mic"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=env)
    time.sleep(after)
    closed = time.monotonic()
    mic.stdin.close()
    status = mic.wait(60)
    return time.monotonic() - closed, status


def hang(helper=DEFAULT_HELPER, rounds=5):
    """EOF to exit while the audio server does not answer: a socket that accepts and never
    replies, and a stopped PulseAudio; beside it, a server that answers. Median seconds of each
    case, and whether every run ended with status 0."""
    cases = {}
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as root:
        os.chmod(root, 0o755)
        env = isolated_environment(root)
        silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        silent.bind(os.path.join(root, "run", "silent"))
        silent.listen(64)
        server = PulseServer(root, env, ["load-module module-null-source source_name=mic1"])
        try:
            silent_env = dict(env, PULSE_SERVER="unix:" + os.path.join(root, "run", "silent"))
            runs = {"answering server, EOF 2 s after start": (server.env, 2),
                    "silent socket, EOF 2 s after start": (silent_env, 2),
                    "silent socket, EOF from the start": (silent_env, 0)}
            for name, (case_env, after) in runs.items():
                cases[name] = [end_of_input(helper, after, case_env) for _ in range(rounds)]
            os.kill(server.process.pid, signal.SIGSTOP)
            cases["stopped server, EOF 2 s after start"] = [
                end_of_input(helper, 2, server.env) for _ in range(rounds)]
            os.kill(server.process.pid, signal.SIGCONT)
        finally:
            server.stop()
            silent.close()
    return {name: (proc.median_p90([seconds for seconds, _ in runs])[0],
                   all(status == 0 for _, status in runs)) for name, runs in cases.items()}


def pipewire_idle(helper=DEFAULT_HELPER):
    """Wake-ups and CPU of mic and pactl subscribe side by side over 10 s of quiet on PipeWire's
    pulse server, once WirePlumber has suspended the source after a recording."""
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as root:
        os.chmod(root, 0o755)
        server = PipeWireServer(root, isolated_environment(root),
                                ["load-module module-null-source source_name=mic1"])
        try:
            mic, mic_lines = start(helper, server.env)
            mic_lines.wait_for(lambda line: line == "off")
            pactl = subprocess.Popen(["pactl", "subscribe"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env=server.env)
            recorder = server.record("mic1")
            mic_lines.wait_for(lambda line: line == "on")
            server.stop_recording(recorder)
            mic_lines.wait_for(lambda line: line == "off")
            server.wait_until(lambda: server.source_states()["mic1"] == "SUSPENDED",
                              "the source to be suspended")
            time.sleep(SETTLE_SECONDS)
            figures = proc.idle([mic.pid, pactl.pid], IDLE_SECONDS)
            for process in (mic, pactl):
                process.kill()
                process.wait()
            return figures
        finally:
            server.stop()


def main():
    helper = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_HELPER
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    ours, theirs = measure(helper, rounds)
    print("| process | wake-ups, %d s idle | CPU, %d s idle (stat / schedstat) "
          "| anonymous (private, resident), idle | the same after the recordings "
          "| delay to a recording, median (p90) | context switches per recording |"
          % (IDLE_SECONDS, IDLE_SECONDS))
    print("|---|---|---|---|---|---|---|")
    for name, figures in (("`quorvel-helper mic`", ours), ("`pactl subscribe`", theirs)):
        median, p90 = proc.median_p90(figures["delays"])
        memory = ["%d kB (%d kB, %.2f MiB)" % (m["anon_kb"], m["private_kb"], m["rss_mib"])
                  for m in (figures["idle_memory"], figures["memory"])]
        print("| %s | %d | %.0f ms / %.0f µs | %s | %s | %.1f ms (%.1f ms) | %.1f |"
              % (name, figures["wakeups"], figures["cpu_ms"], figures["runtime_us"], *memory,
                 median * 1000, p90 * 1000, figures["switches_per_round"]))
    print("\ndelay ratio mic / pactl (median): %.2f over %d rounds"
          % (proc.median_p90(ours["delays"])[0] / proc.median_p90(theirs["delays"])[0], rounds))

    ours, theirs = burst(helper)
    print("\n%d changes on 200 sources in %.1f s; the helper's last line %s"
          % (ours["changes"], ours["seconds"], "right" if ours["right"] else "WRONG"))
    print("\n| process | delay from the last change | CPU over the burst | context switches |")
    print("|---|---|---|---|")
    for name, figures in (("`quorvel-helper mic`", ours), ("`pactl subscribe`", theirs)):
        print("| %s | %.2f ms | %.0f ms | %d |"
              % (name, figures["delay"] * 1000, figures["cpu_ms"], figures["switches"]))

    print("\n| end of input, median of 5 | to exit | status 0 |")
    print("|---|---|---|")
    for name, (seconds, clean) in hang(helper).items():
        print("| %s | %.1f ms | %s |" % (name, seconds * 1000, "yes" if clean else "no"))

    ours, theirs = pipewire_idle(helper)
    print("\nPipeWire, %d s of quiet after the suspend: wake-ups %d (pactl subscribe %d), "
          "CPU %.0f µs (%.0f µs)" % (IDLE_SECONDS, ours["wakeups"], theirs["wakeups"],
                                     ours["runtime_us"], theirs["runtime_us"]))


if __name__ == "__main__":
    main()

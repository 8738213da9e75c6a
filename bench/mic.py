#!/usr/bin/python3
"""`mic` beside `pactl subscribe` on a private audio server: idle wake-ups and CPU, resident
memory, and the delay from a recording starting to each of them seeing it.

Usage: bench/mic.py [path/to/quorvel-helper] [rounds]
"""

import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import proc  # noqa: E402
from support import PulseServer, isolated_environment  # noqa: E402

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


def run(server, helper, rounds):
    env = server.env
    mic = subprocess.Popen([helper, "mic"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, env=env)
    mic_lines = Lines(mic)
    mic_lines.wait_for(lambda line: line == "off")
    ours = dict(idle(mic.pid), idle_memory=proc.memory(mic.pid))

    pactl = subprocess.Popen(["pactl", "subscribe"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    pactl_lines = Lines(pactl)
    # Connected and subscribed once it reports a change.
    server.pactl("set-source-mute", "mic2", "toggle")
    pactl_lines.wait_for(lambda line: "'change' on source" in line)
    theirs = dict(idle(pactl.pid), idle_memory=proc.memory(pactl.pid))

    change = "Event 'change' on source #%s" % source_index(server, "mic1")
    ours["delays"], theirs["delays"] = [], []
    for _ in range(rounds):
        mic_lines.drain()
        pactl_lines.drain()
        start = time.monotonic()
        recorder = server.record("mic1")
        ours["delays"].append(mic_lines.wait_for(lambda line: line == "on") - start)
        theirs["delays"].append(pactl_lines.wait_for(lambda line: line == change) - start)
        server.stop_recording(recorder)
        mic_lines.wait_for(lambda line: line == "off")
        time.sleep(0.2)
    ours["memory"] = proc.memory(mic.pid)
    theirs["memory"] = proc.memory(pactl.pid)

    mic.stdin.close()
    mic.wait()
    pactl.kill()
    pactl.wait()
    return ours, theirs


def main():
    helper = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_HELPER
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    ours, theirs = measure(helper, rounds)
    print("| process | wake-ups, %d s idle | CPU, %d s idle (stat / schedstat) "
          "| resident (anonymous), idle | resident (anonymous), after the recordings "
          "| delay to a recording, median (p90) |" % (IDLE_SECONDS, IDLE_SECONDS))
    print("|---|---|---|---|---|---|")
    for name, figures in (("`quorvel-helper mic`", ours), ("`pactl subscribe`", theirs)):
        median, p90 = proc.median_p90(figures["delays"])
        print("| %s | %d | %.0f ms / %.0f µs | %.2f MiB (%.2f MiB) | %.2f MiB (%.2f MiB) "
              "| %.1f ms (%.1f ms) |"
              % (name, figures["wakeups"], figures["cpu_ms"], figures["runtime_us"],
                 figures["idle_memory"]["rss_mib"], figures["idle_memory"]["anon_mib"],
                 figures["memory"]["rss_mib"], figures["memory"]["anon_mib"],
                 median * 1000, p90 * 1000))
    print("\ndelay ratio mic / pactl (median): %.2f over %d rounds"
          % (proc.median_p90(ours["delays"])[0] / proc.median_p90(theirs["delays"])[0], rounds))


if __name__ == "__main__":
    main()

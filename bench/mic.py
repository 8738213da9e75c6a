#!/usr/bin/python3
"""`mic` beside `pactl subscribe` on a private audio server: idle wake-ups and CPU, resident
memory, and the delay from a recording starting to each of them seeing it.

Usage: bench/mic.py [path/to/quorvel-helper] [rounds]
"""

import os
import queue
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from support import PulseServer, isolated_environment  # noqa: E402

HELPER = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "quorvel-helper")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
IDLE_SECONDS = 10
SETTLE_SECONDS = 0.5  # the start-up's tail after the first line: the watchdog thread starting
TICKS = os.sysconf("SC_CLK_TCK")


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


def process_counters(pid):
    """Context switches, CPU ticks (user + system) and run time in ns over all threads."""
    switches = ticks = runtime = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        task = "/proc/%d/task/%s/" % (pid, tid)
        with open(task + "status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
        with open(task + "stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])  # utime, stime
        with open(task + "schedstat") as f:
            runtime += int(f.read().split()[0])
    return switches, ticks, runtime


def memory_mib(pid):
    """Resident and anonymous (private, not file-backed) memory."""
    with open("/proc/%d/smaps_rollup" % pid) as f:
        fields = dict(line.split()[:2] for line in f if line.endswith("kB\n"))
    return int(fields["Rss:"]) / 1024, int(fields["Anonymous:"]) / 1024


def idle(pid):
    time.sleep(SETTLE_SECONDS)
    before = process_counters(pid)
    time.sleep(IDLE_SECONDS)
    after = process_counters(pid)
    switches, ticks, runtime = (a - b for a, b in zip(after, before))
    return switches, ticks * 1000 / TICKS, runtime / 1000


def source_index(server, name):
    for line in server.pactl("list", "short", "sources").splitlines():
        index, source = line.split("\t")[:2]
        if source == name:
            return index


def main():
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as root:
        os.chmod(root, 0o755)
        server = PulseServer(root, isolated_environment(root),
                             ["load-module module-null-source source_name=mic1",
                              "load-module module-null-source source_name=mic2",
                              "load-module module-null-sink sink_name=speaker"])
        try:
            run(server)
        finally:
            server.stop()


def run(server):
    env = server.env
    mic = subprocess.Popen([HELPER, "mic"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, env=env)
    mic_lines = Lines(mic)
    mic_lines.wait_for(lambda line: line == "off")
    mic_idle = idle(mic.pid)
    mic_resident = memory_mib(mic.pid)

    pactl = subprocess.Popen(["pactl", "subscribe"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    pactl_lines = Lines(pactl)
    # Connected and subscribed once it reports a change.
    server.pactl("set-source-mute", "mic2", "toggle")
    pactl_lines.wait_for(lambda line: "'change' on source" in line)
    pactl_idle = idle(pactl.pid)
    pactl_resident = memory_mib(pactl.pid)

    change = "Event 'change' on source #%s" % source_index(server, "mic1")
    mic_delays, pactl_delays = [], []
    for _ in range(ROUNDS):
        mic_lines.drain()
        pactl_lines.drain()
        start = time.monotonic()
        recorder = server.record("mic1")
        mic_delays.append(mic_lines.wait_for(lambda line: line == "on") - start)
        pactl_delays.append(pactl_lines.wait_for(lambda line: line == change) - start)
        server.stop_recording(recorder)
        mic_lines.wait_for(lambda line: line == "off")
        time.sleep(0.2)

    rows = [("`quorvel-helper mic`", mic, mic_idle, mic_resident, mic_delays),
            ("`pactl subscribe`", pactl, pactl_idle, pactl_resident, pactl_delays)]
    print("| process | wake-ups, %d s idle | CPU, %d s idle (stat / schedstat) "
          "| resident (anonymous), idle | resident (anonymous), after the recordings "
          "| delay to a recording, median (p90) |" % (IDLE_SECONDS, IDLE_SECONDS))
    print("|---|---|---|---|---|---|")
    for name, process, (switches, cpu_ms, cpu_us), resident, delays in rows:
        ordered = sorted(delays)
        p90 = ordered[int(0.9 * (len(ordered) - 1))]
        print("| %s | %d | %.0f ms / %.0f µs | %.2f MiB (%.2f MiB) | %.2f MiB (%.2f MiB) "
              "| %.1f ms (%.1f ms) |" % (name, switches, cpu_ms, cpu_us, *resident,
                                         *memory_mib(process.pid),
                                         statistics.median(delays) * 1000, p90 * 1000))
    print("\ndelay ratio mic / pactl (median): %.2f over %d rounds"
          % (statistics.median(mic_delays) / statistics.median(pactl_delays), ROUNDS))

    mic.stdin.close()
    mic.wait()
    pactl.kill()
    pactl.wait()


if __name__ == "__main__":
    main()

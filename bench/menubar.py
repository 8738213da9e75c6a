#!/usr/bin/python3
"""menubar against dbus-monitor watching the same signal, on a private session bus.

Usage: bench/menubar.py [HELPER] [CHANGES]   (default build/quorvel-helper, 40 changes)
Prints a Markdown table: wake-ups and CPU over 10 s idle after the first line, resident memory,
and the delay from the portal's SettingChanged to the status line and to dbus-monitor's print.
"""

import glob
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from support import SessionBus, isolated_environment  # noqa: E402

PORTAL = os.path.join(ROOT, "tests", "e2e", "portal_service.py")
MATCH = "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged'"
IDLE_SECONDS = 10
TICKS = os.sysconf("SC_CLK_TCK")


def context_switches(pid):
    total = 0
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        with open(status) as file:
            for line in file:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def resident_kib(pid, field):
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def wait_for(stream, needle, timeout=10):
    """Reads the stream until a line holding needle; returns the monotonic time it came."""
    deadline = time.monotonic() + timeout
    while True:
        ready, _, _ = select.select([stream], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            raise TimeoutError(needle)
        line = stream.readline()
        if not line:
            raise EOFError(needle)
        if needle in line:
            return time.monotonic_ns()


def main():
    helper = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "quorvel-helper")
    changes = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as root:
        env = isolated_environment(root)
        bus = SessionBus(env["XDG_RUNTIME_DIR"])
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        portal = subprocess.Popen(["/usr/bin/python3", PORTAL, "1"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, env=env, bufsize=0)
        wait_for(portal.stdout, b"ready")
        monitor = subprocess.Popen(["dbus-monitor", "--address", bus.address, MATCH],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=env,
                                   bufsize=0)
        menubar = subprocess.Popen([helper, "menubar"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, env=env, bufsize=0)
        try:
            wait_for(menubar.stdout, b"dark")
            time.sleep(0.5)  # dbus-monitor has printed its own start-up by now
            rows = measure(menubar, monitor, portal, changes)
        finally:
            for process in (menubar, monitor, portal):
                process.kill()
                process.wait()
            bus.stop()
    print("| measure | menubar | dbus-monitor |")
    print("|---|---|---|")
    for name, ours, theirs in rows:
        print(f"| {name} | {ours} | {theirs} |")


def measure(menubar, monitor, portal, changes):
    pids = (menubar.pid, monitor.pid)
    switches = [context_switches(pid) for pid in pids]
    cpu = [cpu_seconds(pid) for pid in pids]
    time.sleep(IDLE_SECONDS)
    switches = [context_switches(pid) - before for pid, before in zip(pids, switches)]
    cpu = [cpu_seconds(pid) - before for pid, before in zip(pids, cpu)]
    memory = [resident_kib(pid, "VmRSS") for pid in pids]
    anonymous = [resident_kib(pid, "RssAnon") for pid in pids]

    delays = ([], [])
    words = {2: b"light", 1: b"dark"}
    for i in range(changes):
        value = 2 if i % 2 == 0 else 1
        portal.stdin.write(b"%d\n" % value)
        emitted = int(portal.stdout.readline().split()[1])
        # Both read side by side: whichever comes first is read first.
        pending = {menubar.stdout: words[value], monitor.stdout: b"uint32 %d" % value}
        came = {}
        while pending:
            ready, _, _ = select.select(list(pending), [], [], 10)
            if not ready:
                raise TimeoutError("no reaction to a change")
            for stream in ready:
                line = stream.readline()
                if pending[stream] in line:
                    came[stream] = time.monotonic_ns()
                    del pending[stream]
        delays[0].append((came[menubar.stdout] - emitted) / 1e6)
        delays[1].append((came[monitor.stdout] - emitted) / 1e6)
        time.sleep(0.05)

    def spread(values):
        return (f"{statistics.median(values):.2f} ms "
                f"(p90 {statistics.quantiles(values, n=10)[-1]:.2f} ms)")

    return [
        (f"wake-ups in {IDLE_SECONDS} s idle (context switches, all threads)", *switches),
        (f"CPU in {IDLE_SECONDS} s idle", *(f"{seconds * 1000:.0f} ms" for seconds in cpu)),
        ("resident memory (VmRSS)", *(f"{kib / 1024:.1f} MiB" for kib in memory)),
        ("of it anonymous, the rest file pages (RssAnon)", *(f"{kib} KiB" for kib in anonymous)),
        (f"delay SettingChanged to output, median of {changes}", *map(spread, delays)),
    ]


if __name__ == "__main__":
    main()

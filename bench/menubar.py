#!/usr/bin/python3
"""menubar against dbus-monitor watching the same signal, on a private session bus.

Usage: bench/menubar.py [HELPER] [CHANGES]   (default build/quorvel-helper, 40 changes)
Prints a Markdown table: the time from start to the first line against dbus-send's from start to
its answer to the same read, wake-ups and CPU over 10 s idle after the first line, private and
resident memory, and the delay from the portal's SettingChanged to the status line and to
dbus-monitor's print. Then the same on a bus without a portal, where KDE's kdeglobals decides:
wake-ups and CPU over 2 s idle, memory, and the delay from a rename of a new kdeglobals over the
old one to the line.
"""

import contextlib
import os
import select
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import proc  # noqa: E402
from support import SessionBus, isolated_environment  # noqa: E402

PORTAL = os.path.join(ROOT, "tests", "e2e", "portal_service.py")
MATCH = "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged'"
DEFAULT_HELPER = os.path.join(ROOT, "build", "quorvel-helper")
IDLE_SECONDS = 10
DESKTOP_IDLE_SECONDS = 2
KDE = {b"dark": "[Colors:Window]\nBackgroundNormal=32,35,38\n",
       b"light": "[Colors:Window]\nBackgroundNormal=239,240,241\n"}
READ = ["--print-reply", "--dest=org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings.ReadOne", "string:org.freedesktop.appearance",
        "string:color-scheme"]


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


@contextlib.contextmanager
def session(with_portal):
    """A temporary environment on a private session bus, with the portal stand-in (answering
    dark) on it when asked; yields (env, portal or None) and stops them both after."""
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as root:
        env = isolated_environment(root)
        bus = SessionBus(env["XDG_RUNTIME_DIR"])
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        portal = None
        try:
            if with_portal:
                portal = subprocess.Popen(["/usr/bin/python3", PORTAL, "1"],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                          bufsize=0)
                wait_for(portal.stdout, b"ready")
            yield env, portal
        finally:
            if portal:
                portal.kill()
                portal.wait()
            bus.stop()


def measure(helper=DEFAULT_HELPER, changes=40):
    """The figures of menubar and of dbus-monitor, each a dict: idle wake-ups and CPU, resident
    memory idle and after the changes, and the delays to each change in seconds."""
    with session(with_portal=True) as (env, portal):
        monitor = subprocess.Popen(
            ["dbus-monitor", "--address", env["DBUS_SESSION_BUS_ADDRESS"], MATCH],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=env, bufsize=0)
        menubar = subprocess.Popen([helper, "menubar"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, env=env, bufsize=0)
        try:
            wait_for(menubar.stdout, b"dark")
            time.sleep(0.5)  # dbus-monitor has printed its own start-up by now
            return run(menubar, monitor, portal, changes)
        finally:
            for process in (menubar, monitor):
                process.kill()
                process.wait()


def first_line(helper=DEFAULT_HELPER, runs=20):
    """Seconds from start to the helper's first line and to dbus-send's answer to the same read,
    each a list, taken in turns on one bus with one portal."""
    with session(with_portal=True) as (env, _):
        ours, theirs = [], []
        for _ in range(runs):
            started = time.monotonic_ns()
            menubar = subprocess.Popen([helper, "menubar"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, env=env, bufsize=0)
            ours.append((wait_for(menubar.stdout, b"dark") - started) / 1e9)
            menubar.stdin.close()
            menubar.wait()
            menubar.stdout.close()
            started = time.monotonic_ns()
            subprocess.run(["dbus-send", "--session", *READ], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, env=env, check=True)
            theirs.append((time.monotonic_ns() - started) / 1e9)
        return ours, theirs


def write_kdeglobals(config, word):
    os.makedirs(config, exist_ok=True)
    path = os.path.join(config, "kdeglobals")
    with open(path + ".new", "w") as file:
        file.write(KDE[word])
    os.rename(path + ".new", path)


def desktop(helper=DEFAULT_HELPER, changes=20):
    """menubar and dbus-monitor on a bus without a portal: idle wake-ups and CPU, memory, and
    (menubar's only) the delays from each kdeglobals replaced to its line, in seconds."""
    with session(with_portal=False) as (env, _):
        write_kdeglobals(env["XDG_CONFIG_HOME"], b"dark")
        monitor = subprocess.Popen(
            ["dbus-monitor", "--address", env["DBUS_SESSION_BUS_ADDRESS"], MATCH],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env)
        menubar = subprocess.Popen([helper, "menubar"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, env=env, bufsize=0)
        try:
            wait_for(menubar.stdout, b"dark")
            time.sleep(0.5)
            pids = (menubar.pid, monitor.pid)
            figures = proc.idle(pids, DESKTOP_IDLE_SECONDS)
            for pid, measured in zip(pids, figures):
                measured["memory"] = proc.memory(pid)
            delays = []
            for i in range(changes):
                word = b"light" if i % 2 == 0 else b"dark"
                started = time.monotonic_ns()
                write_kdeglobals(env["XDG_CONFIG_HOME"], word)
                delays.append((wait_for(menubar.stdout, word) - started) / 1e9)
                time.sleep(0.05)
            figures[0]["delays"] = delays
            return figures
        finally:
            for process in (menubar, monitor):
                process.kill()
                process.wait()


def run(menubar, monitor, portal, changes):
    pids = (menubar.pid, monitor.pid)
    figures = proc.idle(pids, IDLE_SECONDS)
    for pid, measured in zip(pids, figures):
        measured["idle_memory"] = proc.memory(pid)
        measured["delays"] = []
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
        for stream, measured in zip((menubar.stdout, monitor.stdout), figures):
            measured["delays"].append((came[stream] - emitted) / 1e9)
        time.sleep(0.05)
    for pid, measured in zip(pids, figures):
        measured["memory"] = proc.memory(pid)
    return figures


def main():
    helper = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_HELPER
    changes = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    starts = first_line(helper)
    figures = measure(helper, changes)
    without_portal = desktop(helper, changes // 2)

    def delay(measured):
        median, p90 = proc.median_p90(measured["delays"])
        return f"{median * 1000:.2f} ms (p90 {p90 * 1000:.2f} ms)"

    def seconds(values):
        median, p90 = proc.median_p90(values)
        return f"{median * 1000:.2f} ms (p90 {p90 * 1000:.2f} ms)"

    rows = [
        (f"start to the first line, median of {len(starts[0])}; peer: dbus-send's read",
         *map(seconds, starts)),
        (f"wake-ups in {IDLE_SECONDS} s idle (context switches, all threads)",
         *(str(m["wakeups"]) for m in figures)),
        (f"CPU in {IDLE_SECONDS} s idle (stat / schedstat)",
         *(f"{m['cpu_ms']:.0f} ms / {m['runtime_us']:.0f} µs" for m in figures)),
        ("private memory, idle", *(f"{m['idle_memory']['private_kb']:,} kB" for m in figures)),
        ("private memory, after the changes", *(f"{m['memory']['private_kb']:,} kB"
                                                for m in figures)),
        ("anonymous memory, idle / after the changes", *(
            f"{m['idle_memory']['anon_kb']:,} kB / {m['memory']['anon_kb']:,} kB" for m in figures)),
        ("resident memory, idle (anonymous)", *(
            f"{m['idle_memory']['rss_mib']:.2f} MiB ({m['idle_memory']['anon_mib']:.2f} MiB)"
            for m in figures)),
        ("resident memory, after the changes (anonymous)", *(
            f"{m['memory']['rss_mib']:.2f} MiB ({m['memory']['anon_mib']:.2f} MiB)"
            for m in figures)),
        (f"delay SettingChanged to output, median of {changes}", *map(delay, figures)),
        (f"no portal: wake-ups in {DESKTOP_IDLE_SECONDS} s idle",
         *(str(m["wakeups"]) for m in without_portal)),
        (f"no portal: CPU in {DESKTOP_IDLE_SECONDS} s idle (schedstat)",
         *(f"{m['runtime_us']:.0f} µs" for m in without_portal)),
        ("no portal: anonymous memory, idle",
         *(f"{m['memory']['anon_kb']:,} kB" for m in without_portal)),
        (f"no portal: delay kdeglobals replaced to output, median of {changes // 2}",
         seconds(without_portal[0]["delays"]), "—"),
    ]
    print("| measure | menubar | dbus-monitor |")
    print("|---|---|---|")
    for name, ours, theirs in rows:
        print(f"| {name} | {ours} | {theirs} |")


if __name__ == "__main__":
    main()

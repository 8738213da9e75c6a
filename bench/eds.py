#!/usr/bin/python3
"""Times read over Evolution Data Server against the same events in the folders: bench/store_read.py's
10,000 events in one EDS calendar on this computer, read over one week and over one year with EDS
already running and the calendar held open, as a desktop session's calendar server holds it
(warm), EDS and folders in turns; and the first read of a session, which starts EDS's services
(cold).

Usage: bench/eds.py [path/to/quorvel-helper]   (default: build/quorvel-helper)
Needs evolution-data-server (scripts/bootstrap --tests installs it); EDS runs on a private session bus of
its own. Prints a Markdown table."""

import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from eds_support import CalendarHolder, EdsBus, EdsSources, eds_environment  # noqa: E402
from support import isolated_environment  # noqa: E402

sys.path.insert(0, HERE)
import store_read  # noqa: E402

WEEK_MS = ("1812326400000", "1812931200000")  # 2027-06-07 to 2027-06-14, UTC


def eds_items():
    """The folders' 10,000 events, drawn in the same order, as one calendar's file."""
    rng = random.Random(2027)
    events = []
    for number in range(store_read.EVENTS):
        text = store_read.item(number, rng)
        events.append(text[text.index("BEGIN:VEVENT"):text.index("END:VCALENDAR")])
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvel bench//EN\r\n" + store_read.BERLIN
            .replace("\n", "\r\n") + "\r\n" + "".join(events) + "END:VCALENDAR\r\n")


def listing(helper, env, window):
    done = subprocess.run([helper, "read", *window], env=env, capture_output=True, check=True)
    return done.stdout


def in_turns(helper, window, envs, runs, warmup=3):
    """Wall times (mean, standard deviation, min, max in ms) of read over the window in each of
    envs, taken in turns so that a change in the machine's load reaches all alike."""
    times = [[] for _ in envs]
    for turn in range(runs + warmup):
        order = list(enumerate(envs))
        for index, env in order if turn % 2 else order[::-1]:
            start = time.perf_counter()
            subprocess.run([helper, "read", *window], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, check=True)
            if turn >= warmup:
                times[index].append(1000 * (time.perf_counter() - start))
    return [[statistics.mean(t), statistics.stdev(t), min(t), max(t)] for t in times]


def cold_read(helper, root, env, eds_env, number):
    """One read that starts EDS on a new bus, in milliseconds."""
    bus = EdsBus(os.path.join(root, "cold-%d" % number), eds_env)
    try:
        env = dict(env, DBUS_SESSION_BUS_ADDRESS=bus.address)
        start = time.monotonic()
        listing(helper, env, WEEK_MS)
        return (time.monotonic() - start) * 1000
    finally:
        bus.stop()


def measure_all(helper, runs=20, cold_runs=5):
    """Timings (mean, standard deviation, min, max in ms) of read over EDS and over the folders,
    week and year, and of cold reads; with the occurrence counts."""
    helper = os.path.abspath(helper)
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-eds-") as root:
        env = isolated_environment(root)
        env["TZ"] = "UTC"
        eds_env = eds_environment(env, root)
        EdsSources(eds_env).local_calendar("bench", "Bench", eds_items(),
                                           email="me@example.com")
        folders = dict(env, XDG_DATA_HOME=os.path.join(root, "folders"))
        store_read.write_store(os.path.join(folders["XDG_DATA_HOME"], "calendars"))
        cold = [cold_read(helper, root, env, eds_env, i) for i in range(cold_runs)]
        bus = EdsBus(os.path.join(root, "warm"), eds_env)
        holder = None
        try:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
            holder = CalendarHolder(dict(eds_env, DBUS_SESSION_BUS_ADDRESS=bus.address))
            times = {"cold": [sum(cold) / len(cold), 0, min(cold), max(cold)]}
            for name, window in (("week", WEEK_MS), ("year", store_read.YEAR_MS)):
                ours, theirs = listing(helper, env, window), listing(helper, folders, window)
                if json.loads(ours)["events"] != json.loads(theirs)["events"]:
                    sys.exit("EDS and the folders list different events over the " + name)
                times[name + "_occurrences"] = ours.count(b'"id"')
                times["eds_" + name], times["folders_" + name] = in_turns(
                    helper, window, [env, folders], runs)
            return times
        finally:
            if holder:
                holder.stop()
            bus.stop()


def main():
    times = measure_all(sys.argv[1] if len(sys.argv) > 1 else "build/quorvel-helper")
    print("%d occurrences in the week, %d in the year\n"
          % (times["week_occurrences"], times["year_occurrences"]))
    print(store_read.table([("`read` from EDS, one week, warm", times["eds_week"]),
                          ("`read` from folders, same week", times["folders_week"])]) + "\n")
    print(store_read.table([("`read` from EDS, one year, warm", times["eds_year"]),
                          ("`read` from folders, same year", times["folders_year"])]) + "\n")
    print(store_read.table([("`read` from EDS, one week, cold (starts EDS)", times["cold"])]))


if __name__ == "__main__":
    main()

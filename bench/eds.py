#!/usr/bin/python3
"""Times read over Evolution Data Server against the same events in the folders: bench/store_read.py's
10,000 events in one EDS calendar on this computer, read over one week and over one year with EDS
already running and the calendar held open, as a desktop session's calendar server holds it
(warm), EDS and folders in turns; and the first read of a session, which starts EDS's services
(cold).

Usage: bench/eds.py [path/to/quorvel-helper [path/to/other-helper]] [--zones N]
(default: build/quorvel-helper). With another helper, its warm reads from EDS are timed too, in
turns with the first's over the same calendar (the two must list the same document). --zones N
names N time zones in the calendar instead of one (up to 16, each with its VTIMEZONE in the file),
the items spread over them in turn.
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


# Names the zone database knows with changes of offset (so that it, not the calendar's definition,
# gives their times), for --zones.
ZONES = ["Europe/Berlin", "Europe/London", "Europe/Paris", "Europe/Madrid", "Europe/Rome",
         "Europe/Helsinki", "Europe/Athens", "America/New_York", "America/Chicago",
         "America/Denver", "America/Los_Angeles", "America/Toronto", "America/Halifax",
         "America/Sao_Paulo", "Australia/Sydney", "Pacific/Auckland"]


def eds_items(zones=1):
    """The folders' 10,000 events, drawn in the same order, as one calendar's file; over more than
    one zone, the items' TZIDs name the first zones of ZONES in turn, each with a VTIMEZONE."""
    rng = random.Random(2027)
    events = []
    for number in range(store_read.EVENTS):
        text = store_read.item(number, rng)
        event = text[text.index("BEGIN:VEVENT"):text.index("END:VCALENDAR")]
        events.append(event.replace("TZID=Europe/Berlin", "TZID=" + ZONES[number % zones]))
    definitions = "".join(store_read.BERLIN.replace("TZID:Europe/Berlin", "TZID:" + zone)
                          .replace("\n", "\r\n") + "\r\n" for zone in ZONES[:zones])
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvel bench//EN\r\n" + definitions +
            "".join(events) + "END:VCALENDAR\r\n")


def listing(helper, env, window):
    done = subprocess.run([helper, "read", *window], env=env, capture_output=True, check=True)
    return done.stdout


def in_turns(helper, window, envs, runs, warmup=3):
    """Wall times (mean, standard deviation, min, max in ms) of read over the window in each of
    envs (an environment, or a pair of a helper and an environment), taken in turns so that a
    change in the machine's load reaches all alike."""
    reads = [env if isinstance(env, tuple) else (helper, env) for env in envs]
    times = [[] for _ in envs]
    for turn in range(runs + warmup):
        order = list(enumerate(reads))
        for index, (who, env) in order if turn % 2 else order[::-1]:
            start = time.perf_counter()
            subprocess.run([who, "read", *window], env=env, stdin=subprocess.DEVNULL,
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


def measure_all(helper, runs=20, cold_runs=5, other=None, zones=1):
    """Timings (mean, standard deviation, min, max in ms) of read over EDS and over the folders,
    week and year, and of cold reads; with the occurrence counts. With another helper, also its
    reads over EDS (other_week, other_year), in turns with the first's."""
    helper = os.path.abspath(helper)
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-eds-") as root:
        env = isolated_environment(root)
        env["TZ"] = "UTC"
        eds_env = eds_environment(env, root)
        EdsSources(eds_env).local_calendar("bench", "Bench", eds_items(zones),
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
                ours = listing(helper, env, window)
                if zones == 1 and (json.loads(ours)["events"]
                                   != json.loads(listing(helper, folders, window))["events"]):
                    sys.exit("EDS and the folders list different events over the " + name)
                times[name + "_occurrences"] = ours.count(b'"id"')
                if other:
                    other = os.path.abspath(other)
                    if listing(other, env, window) != ours:
                        sys.exit("the two helpers list different documents over the " + name)
                    times["eds_" + name], times["other_" + name] = in_turns(
                        helper, window, [env, (other, env)], runs)
                    continue
                times["eds_" + name], times["folders_" + name] = in_turns(
                    helper, window, [env, folders], runs)
            return times
        finally:
            if holder:
                holder.stop()
            bus.stop()


def main():
    arguments = sys.argv[1:]
    zones = 1
    if "--zones" in arguments:
        at = arguments.index("--zones")
        zones = max(1, min(len(ZONES), int(arguments[at + 1])))
        del arguments[at:at + 2]
    helper = arguments[0] if arguments else "build/quorvel-helper"
    other = arguments[1] if len(arguments) > 1 else None
    times = measure_all(helper, other=other, zones=zones)
    print("%d occurrences in the week, %d in the year, %d zone names\n"
          % (times["week_occurrences"], times["year_occurrences"], zones))
    peer, label = ("other", "`read` from EDS by " + other) if other else ("folders",
                                                                        "`read` from folders")
    print(store_read.table([("`read` from EDS, one week, warm", times["eds_week"]),
                          (label + ", same week", times[peer + "_week"])]) + "\n")
    print(store_read.table([("`read` from EDS, one year, warm", times["eds_year"]),
                          (label + ", same year", times[peer + "_year"])]) + "\n")
    print(store_read.table([("`read` from EDS, one week, cold (starts EDS)", times["cold"])]))


if __name__ == "__main__":
    main()

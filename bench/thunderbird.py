#!/usr/bin/python3
"""Times read over Thunderbird's calendars against the same events in the folders: bench/store_read.py's
10,000 events, drawn in the same order, written as Thunderbird's storage calendar writes them into
the cached copy of a CalDAV calendar of a profile that Debian's thunderbird made, read over one
week and over the year 2027 while that Thunderbird runs (headless, in a network namespace of its
own, holding its databases with their exclusive lock).

Usage: bench/thunderbird.py [path/to/quorvel-helper]   (default: build/quorvel-helper)
Needs hyperfine and thunderbird (scripts/bootstrap --tests installs both); run as root, for unshare.
Prints the occurrence counts and a Markdown table of wall time (hyperfine) and of processor time
(user and system, of the process and its threads, from wait4), with a floor beside them
(bench/floor_thunderbird next to the helper: it copies the database and its -wal into memory, a
tmpfs, opens the copy and runs the helper's SELECTs, stepping every row), and the year's wall-time
ratio of the helper to the floor."""

import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from thunderbird_support import Rows, Thunderbird, copy_profile, zoned  # noqa: E402

sys.path.insert(0, HERE)
import store_read  # noqa: E402

WEEK_MS = ("1812326400000", "1812931200000")  # 2027-06-07 to 2027-06-14, UTC
BERLIN = "Europe/Berlin"


def fields(text):
    """The properties of one of bench/store_read.py's item files, by name (ATTENDEE a list)."""
    found = {"ATTENDEE": []}
    for line in text.split("\r\n"):
        name, _, value = line.partition(":")
        name = name.split(";")[0]
        if name == "ATTENDEE":
            found[name].append(line)
        else:
            found.setdefault(name, value)
    return found


def wall(value):
    """A DTSTART value of the item files (20270105T093000) in Berlin."""
    return zoned("%s-%s-%sT%s:%s" % (value[0:4], value[4:6], value[6:8], value[9:11],
                                       value[11:13]), BERLIN)


def write_rows(database):
    """The folders' 10,000 events, drawn in the same order, as rows of one cached calendar."""
    rng = random.Random(2027)
    rows = Rows(database)
    for number in range(store_read.EVENTS):
        item = fields(store_read.item(number, rng))
        rows.event("team-1", item["UID"], item["SUMMARY"], wall(item["DTSTART"]),
                   wall(item["DTEND"]), zone=BERLIN,
                   properties=[("LOCATION", item["LOCATION"]),
                               ("DESCRIPTION", item["DESCRIPTION"].replace("\\n", "\n"))],
                   attendees=item["ATTENDEE"],
                   rules=["RRULE:" + item["RRULE"]] if "RRULE" in item else [])
    rows.commit()
    rows.close()


def processor_ms(helper, env, window, runs):
    """User and system time of each of runs reads, in milliseconds, after one to warm up."""
    times = []
    for _ in range(runs + 1):
        process = subprocess.Popen([helper, "read", *window], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        if status:
            sys.exit("read failed")
        times.append(1000 * (usage.ru_utime + usage.ru_stime))
    return times[1:]


def listing(helper, env, window):
    done = subprocess.run([helper, "read", *window], env=env, capture_output=True, check=True)
    return done.stdout


def against_folders(helper, source, env, folders, root, runs):
    """read over a week and a year from a source and from the same events in folders: both must
    list the same events; their occurrences, wall times and processor times."""
    results = {}
    for name, window in (("week", WEEK_MS), ("year", store_read.YEAR_MS)):
        ours, theirs = listing(helper, env, window), listing(helper, folders, window)
        if json.loads(ours)["events"] != json.loads(theirs)["events"]:
            sys.exit("%s and the folders list different events over the %s" % (source, name))
        results[name + "_occurrences"] = ours.count(b'"id"')
        command = "%s read %s %s" % ((helper,) + window)
        for who, who_env in ((source, env), ("folders", folders)):
            results["%s_%s" % (who, name)] = store_read.measure(who_env, root, command, runs, 3)
            results["%s_%s_cpu" % (who, name)] = processor_ms(helper, who_env, window, runs)
    return results


def measure_all(helper, runs=20):
    helper = os.path.abspath(helper)
    if not shutil.which("hyperfine") or not shutil.which("thunderbird"):
        sys.exit("hyperfine and thunderbird are needed: run scripts/bootstrap --tests")
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-thunderbird-") as root:
        home = os.path.join(root, "home")
        profile = copy_profile(home)
        base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LANG": "C.UTF-8"}
        env = dict(base, HOME=home, XDG_DATA_HOME=os.path.join(root, "no-folders"))
        folders = dict(base, HOME=os.path.join(root, "other"),
                       XDG_DATA_HOME=os.path.join(root, "folders"))
        database = os.path.join(profile, "calendar-data", "cache.sqlite")
        write_rows(database)
        store_read.write_store(os.path.join(folders["XDG_DATA_HOME"], "calendars"))
        thunderbird = Thunderbird(home, profile)
        try:
            thunderbird.wait_until_holding(database)
            results = {"database_bytes": os.path.getsize(database)}
            results.update(against_folders(helper, "thunderbird", env, folders, root, runs))
            floor = os.path.join(os.path.dirname(helper), "bench", "floor_thunderbird")
            results["floor"] = store_read.measure(env, root, "%s %s" % (floor, database), runs, 3)
            return results
        finally:
            thunderbird.stop()


def main():
    times = measure_all(sys.argv[1] if len(sys.argv) > 1 else "build/quorvel-helper")
    print("%d occurrences in the week, %d in the year; cache.sqlite %.1f MB\n"
          % (times["week_occurrences"], times["year_occurrences"],
             times["database_bytes"] / 1e6))
    lines = ["| `read`, 20 runs | wall mean [ms] | wall min [ms] | CPU mean [ms] | CPU min [ms] |",
             "|:---|---:|---:|---:|---:|"]
    for name in ("week", "year"):
        for source, label in (("thunderbird", "Thunderbird, while it runs"),
                              ("folders", "the same events from folders")):
            mean, _, low, _ = times["%s_%s" % (source, name)]
            cpu = times["%s_%s_cpu" % (source, name)]
            lines.append("| %s, one %s | %.1f | %.1f | %.1f | %.1f |"
                         % (label, name, mean, low, statistics.mean(cpu), min(cpu)))
    mean, _, low, _ = times["floor"]
    lines.append("| floor: the database copied into memory, the same SELECTs | %.1f | %.1f | | |"
                 % (mean, low))
    print("\n".join(lines))
    print("\nthe year's mean wall time: %.2f times the floor's"
          % (times["thunderbird_year"][0] / mean))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Times read as a whole process: over an empty store against /bin/true, and over a generated
store of 10,000 events against khal list on the same folders and year.

Usage: bench/store_read.py [path/to/quorvel-helper]   (default: build/quorvel-helper)
       bench/store_read.py --against path/to/other-helper [path/to/quorvel-helper]
       bench/store_read.py --threads [path/to/quorvel-helper]
       bench/store_read.py --floor [path/to/quorvel-helper]
Needs hyperfine and khal (scripts/bootstrap --tests installs both). Prints two Markdown tables; khal takes about a minute a run.
With --against it only times read over the year, the helper and the other one (an earlier build,
say) in turns on the same store, 40 runs each, and prints their wall and processor times (all
threads) side by side. With --threads it times read over the year with the process held to one
processor and then to 15 (taskset), 20 runs each in turns, and prints the speed-up. With --floor
it times read over the year against the floor (build/bench/floor_read, which reads the same
files and writes the helper's document, captured first), in turns, 40 runs each, over this
store and over one of 100,000 events (20 runs each), and prints their ratios."""

import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

EVENTS = 10000
ACCOUNTS = {"work": ("Work", "caldav", 4), "corp": ("Corp", "exchange", 3),
            "home": ("Home", "caldav", 3)}
YEAR = ("2027-01-01 00:00", "2028-01-01 00:00")  # in UTC
YEAR_MS = ("1798761600000", "1830297600000")

BERLIN = """BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
TZNAME:CEST
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
TZNAME:CET
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
END:VTIMEZONE"""


def item(number, rng):
    """One event file: half single events, half weekly series, spread over 2027."""
    day = rng.randrange(365)
    month, mday = divmod_day(day)
    hour, minute = rng.randrange(7, 19), rng.choice((0, 15, 30, 45))
    start = "2027%02d%02dT%02d%02d00" % (month, mday, hour, minute)
    end = "2027%02d%02dT%02d%02d00" % (month, mday, hour + 1, minute)
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//quorvel bench//EN", BERLIN,
             "BEGIN:VEVENT", "UID:bench-%05d@example.com" % number,
             "DTSTAMP:20260101T000000Z",
             "DTSTART;TZID=Europe/Berlin:" + start, "DTEND;TZID=Europe/Berlin:" + end,
             "SUMMARY:Meeting %d" % number, "LOCATION:Room %d" % rng.randrange(1, 40),
             "DESCRIPTION:Agenda for meeting %d\\nSecond line" % number,
             "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.com",
             "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:other%d@example.com" % number]
    if number % 2:
        lines.append("RRULE:FREQ=WEEKLY;COUNT=%d" % rng.randrange(2, 21))
    lines += ["END:VEVENT", "END:VCALENDAR"]
    return "\r\n".join(lines) + "\r\n"


def divmod_day(day):
    lengths = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    month = 0
    while day >= lengths[month]:
        day -= lengths[month]
        month += 1
    return month + 1, day + 1


def write_store(root, events=EVENTS):
    rng = random.Random(2027)
    calendars = []
    for folder, (title, kind, count) in ACCOUNTS.items():
        os.makedirs(os.path.join(root, folder))
        with open(os.path.join(root, folder, "displayname"), "w") as file:
            file.write(title + "\n")
        with open(os.path.join(root, folder, "type"), "w") as file:
            file.write(kind + "\n")
        with open(os.path.join(root, folder, "addresses"), "w") as file:
            file.write("me@example.com\n")
        for i in range(count):
            calendars.append(os.path.join(root, folder, "calendar%d" % i))
            os.makedirs(calendars[-1])
    for number in range(events):
        path = os.path.join(calendars[number % len(calendars)], "bench-%05d.ics" % number)
        with open(path, "w") as file:
            file.write(item(number, rng))
    return calendars


def khal_config(folder, calendars):
    config = os.path.join(folder, "khal.conf")
    with open(config, "w") as file:
        file.write("[calendars]\n")
        for i, calendar in enumerate(calendars):
            file.write("[[c%d]]\npath = %s\n" % (i, calendar))
        file.write("[sqlite]\npath = %s\n" % os.path.join(folder, "khal.db"))
        file.write("[locale]\nlocal_timezone = UTC\ndefault_timezone = UTC\n"
                   "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n")
    return config


def measure(environment, folder, command, runs, warmup):
    """Mean, standard deviation, min and max in milliseconds of a whole-process command."""
    result = os.path.join(folder, "result.json")
    subprocess.run(["hyperfine", "--shell=none", "--style=none", "--warmup", str(warmup),
                    "--runs", str(runs), "--export-json", result, command],
                   env=environment, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    with open(result) as file:
        times = json.load(file)["results"][0]
    # One run has no standard deviation.
    return [1000 * (times[key] if times[key] is not None else float("nan"))
            for key in ("mean", "stddev", "min", "max")]


def table(rows):
    """A Markdown table, relative to the first row."""
    lines = ["| Command | Mean [ms] | Min [ms] | Max [ms] | Relative |", "|:---|---:|---:|---:|---:|"]
    for name, (mean, stddev, low, high) in rows:
        lines.append("| %s | %.1f ± %.1f | %.1f | %.1f | %.2f |"
                     % (name, mean, stddev, low, high, mean / rows[0][1][0]))
    return "\n".join(lines)


def measure_all(helper, floor_runs=1000, read_runs=20, khal_runs=3):
    """Timings (mean, standard deviation, min, max in ms) of /bin/true and read over an empty
    store, and of read and khal list over the generated year; with the year's occurrences and
    document size."""
    helper = os.path.abspath(helper)
    for tool in ("hyperfine", "khal"):
        if not shutil.which(tool):
            sys.exit("%s is not installed: run scripts/bootstrap --tests" % tool)
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as folder:
        base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder, "TZ": "UTC",
                "LANG": "C.UTF-8"}
        empty = dict(base, XDG_DATA_HOME=os.path.join(folder, "empty"))
        os.makedirs(os.path.join(empty["XDG_DATA_HOME"], "calendars"))
        full = dict(base, XDG_DATA_HOME=os.path.join(folder, "full"))
        calendars = write_store(os.path.join(full["XDG_DATA_HOME"], "calendars"))
        config = khal_config(folder, calendars)
        read = "%s read %s %s" % ((helper,) + YEAR_MS)
        khal = "khal -c %s list --day-format '' %s" % (config, " ".join("'%s'" % t for t in YEAR))
        subprocess.run(khal, shell=True, env=full, check=True, stdout=subprocess.DEVNULL)
        listed = subprocess.run([helper, "read", *YEAR_MS], env=full, capture_output=True)
        warmup = max(1, floor_runs // 20)
        return {
            "occurrences": listed.stdout.count(b'"id"'), "bytes": len(listed.stdout),
            "true": measure(empty, folder, "/bin/true", floor_runs, warmup),
            "empty": measure(empty, folder, read, floor_runs, warmup),
            "year": measure(full, folder, read, read_runs, 3),
            "khal": measure(full, folder, khal, khal_runs, 1),
        }


def run_timed(command, env, cpus=None):
    """Wall and processor time (user and system, all threads) in ms of one read over the year;
    a command given as a list is run as it is."""
    prefix = ["taskset", "-c", cpus] if cpus else []
    arguments = list(command) if isinstance(command, tuple) else [command, "read", *YEAR_MS]
    start = time.perf_counter()
    process = subprocess.Popen(prefix + arguments, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = 1000 * (time.perf_counter() - start)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("%s failed" % command)
    return wall, 1000 * (usage.ru_utime + usage.ru_stime)


def year_store(folder, events=EVENTS):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder, "TZ": "UTC",
           "LANG": "C.UTF-8", "XDG_DATA_HOME": os.path.join(folder, "full")}
    write_store(os.path.join(env["XDG_DATA_HOME"], "calendars"), events)
    return env


def in_turns(variants, env, runs):
    """(wall, processor) times of each variant (a command and the processors it may use), taken
    in turns so that a change in the machine's load reaches all alike; three warm-up turns."""
    times = {variant: [] for variant in variants}
    for turn in range(runs + 3):
        order = variants if turn % 2 else variants[::-1]
        for command, cpus in order:
            measured = run_timed(command, env, cpus)
            if turn >= 3:
                times[(command, cpus)].append(measured)
    return [times[variant] for variant in variants]


def side_by_side(helper, other, runs=40):
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as folder:
        return in_turns([(helper, None), (other, None)], year_store(folder), runs)


def summary(times):
    walls, cpus = [t[0] for t in times], [t[1] for t in times]
    return (statistics.mean(walls), statistics.median(walls), min(walls), statistics.mean(cpus),
            statistics.median(cpus))


def print_side_by_side(helper, other):
    mine, theirs = side_by_side(os.path.abspath(helper), os.path.abspath(other))
    lines = ["| `read`, one year | wall mean [ms] | wall median [ms] | wall min [ms] "
             "| processor mean [ms] | processor median [ms] |", "|:---|---:|---:|---:|---:|---:|"]
    for name, times in ((helper, mine), (other, theirs)):
        lines.append("| `%s` | %.1f | %.1f | %.1f | %.1f | %.1f |" % ((name,) + summary(times)))
    print("\n".join(lines))
    a, b = summary(mine), summary(theirs)
    print("\n%s takes %.2f of the other's wall time by the mean (%.2f by the median), %.2f of its "
          "processor time by the mean (%.2f by the median)" % (
              helper, a[0] / b[0], a[1] / b[1], a[3] / b[3], a[4] / b[4]))


def print_threads(helper, runs=20):
    helper = os.path.abspath(helper)
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as folder:
        one, many = in_turns([(helper, "0"), (helper, "0-14")], year_store(folder), runs)
    lines = ["| `read`, one year | wall mean [ms] | wall median [ms] | wall min [ms] "
             "| processor mean [ms] | processor median [ms] |", "|:---|---:|---:|---:|---:|---:|"]
    for name, times in (("1 processor", one), ("15 processors", many)):
        lines.append("| %s | %.1f | %.1f | %.1f | %.1f | %.1f |" % ((name,) + summary(times)))
    print("\n".join(lines))
    print("\nspeed-up from 1 to 15: %.2f by the mean, %.2f by the median" % (
        summary(one)[0] / summary(many)[0], summary(one)[1] / summary(many)[1]))


def against_floor(helper, floor, events, runs):
    """The helper's and the floor's times over a store of this many events, in turns."""
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as folder:
        env = year_store(folder, events)
        document = os.path.join(folder, "document.json")
        with open(document, "wb") as out:
            subprocess.run([helper, "read", *YEAR_MS], env=env, stdout=out, check=True)
        size = os.path.getsize(document)
        mine, floors = in_turns([(helper, None), ((floor, document), None)], env, runs)
    return size, mine, floors


def print_floor(helper):
    helper = os.path.abspath(helper)
    floor = os.path.join(os.path.dirname(helper), "bench", "floor_read")
    lines = ["| `read`, one year | runs | helper wall mean / median [ms] | floor wall mean / "
             "median [ms] | wall ratio | helper processor mean / median [ms] | floor processor "
             "mean / median [ms] | processor ratio |", "|:---|---:|---:|---:|---:|---:|---:|---:|"]
    for events, runs in ((EVENTS, 40), (10 * EVENTS, 20)):
        size, mine, floors = against_floor(helper, floor, events, runs)
        a, b = summary(mine), summary(floors)
        lines.append("| %s events (%.1f MB of JSON) | %d | %.1f / %.1f | %.1f / %.1f | %.2f | "
                     "%.1f / %.1f | %.1f / %.1f | %.2f |" % (
                         format(events, ","), size / 1e6, runs, a[0], a[1], b[0], b[1],
                         a[0] / b[0], a[3], a[4], b[3], b[4], a[3] / b[3]))
    print("\n".join(lines))
    print("\nratios by the mean; load average %.1f at the end" % os.getloadavg()[0])


def main():
    args = sys.argv[1:]
    if args[:1] == ["--against"]:
        return print_side_by_side(args[2] if len(args) > 2 else "build/quorvel-helper", args[1])
    if args[:1] == ["--floor"]:
        return print_floor(args[1] if len(args) > 1 else "build/quorvel-helper")
    if args[:1] == ["--threads"]:
        return print_threads(args[1] if len(args) > 1 else "build/quorvel-helper")
    times = measure_all(args[0] if args else "build/quorvel-helper")
    print("%d occurrences in the year, %d bytes of JSON\n" % (times["occurrences"], times["bytes"]))
    print(table([("`/bin/true`", times["true"]), ("`read`, empty store", times["empty"])]) + "\n")
    print(table([("`read`, 10,000 events, one year", times["year"]),
                 ("`khal list`, same folders and year", times["khal"])]))


if __name__ == "__main__":
    main()

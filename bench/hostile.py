#!/usr/bin/python3
"""read over hostile and odd calendar stores: each case is a generated store with its bad file(s)
beside a file of good events whose times are known. For each case: wall time, CPU time and peak
memory of the read process (as /usr/bin/time reports them), the events listed, whether every
good event is listed with its right times, and the exit status. Prints one Markdown table.

Usage: bench/hostile.py [--only NAME[,NAME...]] [--timeout SECONDS] [path/to/quorvel-helper]
(default: build/quorvel-helper; a run is killed after --timeout seconds, default 300). The whole
table takes about a minute with a helper that bounds every case; it needs 1 GB of free disk for
the large-file cases (sparse files take no space), and time, util-linux's prlimit and setpriv."""

import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

MINUTE, HOUR, DAY = 60 * 1000, 3600 * 1000, 86400 * 1000


def ms(text):
    return round(datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp() * 1000)


JANUARY = (ms("2027-01-01T00:00Z"), ms("2027-02-01T00:00Z"))


def calendar(*components):
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//quorvel bench//EN"]
    for component in components:
        lines.extend(component.strip().splitlines())
    lines.append("END:VCALENDAR")
    return "\r\n".join(lines) + "\r\n"


def event(uid, *properties):
    return "\n".join(["BEGIN:VEVENT", "UID:" + uid, "DTSTAMP:20260101T000000Z", *properties,
                      "END:VEVENT"])


def observance(kind, start, offset_from, offset_to, *lines):
    return "\n".join(["BEGIN:" + kind, "DTSTART:" + start, "TZOFFSETFROM:" + offset_from,
                      "TZOFFSETTO:" + offset_to, *lines, "END:" + kind])


def zone(tzid, *observances):
    return "\n".join(["BEGIN:VTIMEZONE", "TZID:" + tzid, *observances, "END:VTIMEZONE"])


def berlin_like(tzid, minutes):
    """A zone like Berlin's, its offsets some minutes off, so that no two are the same."""
    winter, summer = 60 + minutes % 600, 120 + minutes % 600
    text = lambda m: "+%02d%02d" % divmod(m, 60)
    return zone(tzid,
                observance("DAYLIGHT", "19700329T020000", text(winter), text(summer),
                           "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"),
                observance("STANDARD", "19701025T030000", text(summer), text(winter),
                           "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"))


BERLIN = berlin_like("Europe/Berlin", 0)


# The good file every store holds: (id, start, end) of each event read must list in January.
GOOD_FILE = calendar(
    BERLIN,
    event("good-weekly", "DTSTART;TZID=Europe/Berlin:20270105T090000",
          "DTEND;TZID=Europe/Berlin:20270105T093000", "RRULE:FREQ=WEEKLY;COUNT=4",
          "SUMMARY:Weekly"),
    event("good-single", "DTSTART:20270120T150000Z", "DTEND:20270120T160000Z",
          "SUMMARY:Single"))
GOOD = [("good-weekly@%d" % s, s, s + 30 * MINUTE) for s in
        (ms("2027-01-%02dT08:00Z" % d) for d in (5, 12, 19, 26))] + [
    ("good-single@%d" % ms("2027-01-20T15:00Z"), ms("2027-01-20T15:00Z"),
     ms("2027-01-20T16:00Z"))]


def write(root, relative, content):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(content.encode() if isinstance(content, str) else content)
    return path


# Each builder writes the hostile part of a store into root (the calendars folder).

def minute_zone(root):
    every = "BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;BYMONTHDAY=%s;BYHOUR=%s;BYMINUTE=%s" % (
        ",".join(map(str, range(1, 32))), ",".join(map(str, range(24))), "%s")
    even = ",".join(map(str, range(0, 60, 2)))
    odd = ",".join(map(str, range(1, 60, 2)))
    write(root, "work/hostile/zone.ics", calendar(
        zone("Restless",
             observance("STANDARD", "19700101T000000", "+0200", "+0100",
                        "RRULE:FREQ=YEARLY;" + every % even),
             observance("DAYLIGHT", "19700101T000100", "+0100", "+0200",
                        "RRULE:FREQ=YEARLY;" + every % odd)),
        event("restless", "DTSTART;TZID=Restless:20270104T090000")))


def many_rules(matching):
    def build(root):
        never = "" if matching else ";BYMONTH=2;BYMONTHDAY=30"
        rules = ["RRULE:FREQ=SECONDLY;INTERVAL=%d%s" % (i, never) for i in range(1, 1001)]
        write(root, "work/hostile/rules.ics", calendar(
            event("rules", "DTSTART:20270104T090000Z", *rules)))
    return build


def walking_series(root):
    # Each walks the 100,000 seconds its series may take and finds nothing: the file's budget
    # ends the expansion.
    write(root, "work/hostile/walks.ics", calendar(*(
        event("walk%d" % i, "DTSTART:20270104T%02d0000Z" % (i % 24),
              "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30") for i in range(30))))


def costly_zones_in_one_item(root):
    # 100 zones, each just within the zone caps, each named by one EXDATE of the same item, the
    # last instance of the year 2500 making libical expand every one of them to then.
    zones = [zone("C%d" % z, *(observance("STANDARD", "19700101T000000", "+0100", "+0100",
                                          "RRULE:FREQ=YEARLY;BYMONTH=%d;BYMONTHDAY=%d" % (
                                              i % 12 + 1, i // 12 + 1 + z % 20))
                               for i in range(12))) for z in range(100)]
    exdates = ["EXDATE;TZID=C%d:25000101T%02d%02d00" % (z, z // 60, z % 60) for z in range(100)]
    write(root, "work/hostile/costly.ics", calendar(*zones, event(
        "costly", "DTSTART:20270104T090000Z", "RRULE:FREQ=YEARLY", *exdates)))


def exdates_in_big_zone(root):
    observances = [observance("STANDARD", "%04d0101T000000" % (1000 + i), "+0100", "+0100")
                   for i in range(5000)]
    exdates = ["EXDATE;TZID=Big:%s" % (datetime.datetime(2020, 1, 1) + datetime.timedelta(
        hours=i)).strftime("%Y%m%dT%H%M%S") for i in range(5000)]
    write(root, "work/hostile/exdates.ics", calendar(
        zone("Big", *observances),
        event("exdates", "DTSTART;TZID=Big:20200101T000000", "RRULE:FREQ=HOURLY;COUNT=6000",
              *exdates)))


def yearly_observances(root):
    observances = [observance("DAYLIGHT" if i % 2 else "STANDARD", "19700101T000000",
                              "+0100", "+0200" if i % 2 else "+0100",
                              "RRULE:FREQ=YEARLY;BYMONTH=%d;BYMONTHDAY=%d;BYHOUR=%d" % (
                                  i % 12 + 1, i % 28 + 1, i % 24))
                   for i in range(20000)]
    write(root, "work/hostile/observances.ics", calendar(
        zone("Crowded", *observances),
        event("crowded", "DTSTART;TZID=Crowded:20270104T090000")))


def zones_in_one_file(root):
    parts = []
    for i in range(10000):
        parts += [berlin_like("Z%d" % i, i),
                  event("z%d" % i, "DTSTART;TZID=Z%d:20270110T090000" % i)]
    write(root, "work/hostile/zones.ics", calendar(*parts))


def zones_in_many_files(root):
    for i in range(10000):
        write(root, "work/hostile%d/z%d.ics" % (i % 10, i), calendar(
            berlin_like("Z%d" % i, i), event("z%d" % i, "DTSTART;TZID=Z%d:20270110T090000" % i)))


def zone_race(root):
    names = ["Asia/Calcutta", "US/Eastern", "Europe/Kiev"]
    for i in range(300):
        write(root, "work/race%d/r%d.ics" % (i % 4, i), calendar(
            event("race%d" % i, "DTSTART;TZID=%s:20270111T090000" % names[i % 3])))


def long_line(megabytes):
    def build(root):
        write(root, "work/hostile/long.ics", calendar(
            event("long", "DTSTART:20270104T090000Z", "DESCRIPTION:" + "x" * (megabytes << 20))))
    return build


def many_parameters(root):
    write(root, "work/hostile/parameters.ics", calendar(
        event("parameters", "DTSTART:20270104T090000Z",
              "SUMMARY" + ";P=1" * 100000 + ":Parameters")))


def sparse(name):
    def build(root):
        path = os.path.join(root, "work", "hostile", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.truncate(100 << 30)
    return build


def big_file(root):
    one = event("big-%d", "DTSTART:20270104T090000Z", "DTEND:20270104T100000Z",
                "SUMMARY:" + "b" * 400)
    body = "\r\n".join(one.splitlines()) + "\r\n"
    path = os.path.join(root, "work", "hostile", "big.ics")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvel bench//EN\r\n")
        count = (500 << 20) // len(body)
        for i in range(count):
            file.write(body.replace("%d", str(i), 1))
        file.write("END:VCALENDAR\r\n")


def secondly(root):
    # One series a file: a file's own budget would cut 20 in one file short.
    for i in range(20):
        write(root, "work/hostile/s%d.ics" % i, calendar(
            event("s%d" % i, "DTSTART:20270104T%02d0000Z" % i, "RRULE:FREQ=SECONDLY")))


def thousand_files(root):
    for i in range(1000):
        write(root, "work/many%d/f%d.ics" % (i % 8, i), calendar(
            BERLIN, event("f%d" % i, "DTSTART;TZID=Europe/Berlin:20270111T090000",
                          "RRULE:FREQ=WEEKLY;COUNT=3", "SUMMARY:File %d" % i)))


def nul_byte(root):
    write(root, "work/hostile/nul.ics", calendar(
        event("nul", "DTSTART:20270104T090000Z", "DESCRIPTION:before\0after")))


def long_duration(root):
    write(root, "work/hostile/duration.ics", calendar(
        event("duration", "DTSTART:20270104T090000Z", "DURATION:P100000W")))


def far_future(root):
    write(root, "work/hostile/future.ics", calendar(
        event("future", "DTSTART:26000104T090000Z", "RRULE:FREQ=DAILY;COUNT=10")))


def attendees(root):
    write(root, "work/addresses",
          "".join("me%d@example.com\n" % i for i in range(50000)))
    write(root, "work/hostile/attendees.ics", calendar(event(
        "attendees", "DTSTART:20270104T090000Z",
        *("ATTENDEE;PARTSTAT=ACCEPTED:mailto:other%d@example.com" % i for i in range(50000)))))


def this_and_future(root):
    write(root, "work/hostile/range.ics", calendar(
        event("range", "DTSTART:20270104T090000Z", "DTEND:20270104T100000Z",
              "RRULE:FREQ=DAILY;COUNT=6"),
        event("range", "RECURRENCE-ID;RANGE=THISANDFUTURE:20270106T090000Z",
              "DTSTART:20270106T110000Z", "DTEND:20270106T113000Z")))


def spaced_tzid(root):
    write(root, "work/hostile/spaced.ics", calendar(
        berlin_like(" 1", 180), event("spaced", "DTSTART;TZID= 1:20270104T090000")))


def solidus_tzid(root):
    write(root, "work/hostile/solidus.ics", calendar(
        event("solidus", "DTSTART;TZID=/Europe/Stockholm:20270704T090000")))


def short_zone(root):
    # Berlin by name, its definition only from 2030 on: before that the zone database's offsets.
    write(root, "work/hostile/short.ics", calendar(
        zone("Europe/Berlin",
             observance("DAYLIGHT", "20300331T020000", "+0100", "+0200",
                        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"),
             observance("STANDARD", "20301027T030000", "+0200", "+0100",
                        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU")),
        event("short", "DTSTART;TZID=Europe/Berlin:20270704T090000")))


def windows_names(root):
    write(root, "work/hostile/windows.ics", calendar(
        event("pacific", "DTSTART;TZID=Pacific Standard Time:20270704T090000"),
        event("west", "DTSTART;TZID=W. Europe Standard Time:20270704T090000")))


JULY = (ms("2027-07-01T00:00Z"), ms("2027-08-01T00:00Z"))


class Case:
    def __init__(self, name, item, build, window=JANUARY, expected=(), runs=1, limits=(),
                 as_nobody=False, good=True):
        self.name, self.item, self.build, self.window = name, item, build, window
        self.expected, self.runs, self.limits = list(expected), runs, limits
        self.as_nobody, self.good = as_nobody, good


def at(text, minutes=0):
    return (ms(text), ms(text) + minutes * MINUTE)


CASES = [
    Case("zone race: 300 files, 3 zones loaded on first use, 20 runs", 1, zone_race, runs=20,
         expected=[("race%d@%d" % (i, s), s, s) for i in range(300) for s in [ms(
             ["2027-01-11T09:00+05:30", "2027-01-11T09:00-05:00", "2027-01-11T09:00+02:00"][
                 i % 3])]]),
    Case("zone changing every minute (845 bytes)", 2, minute_zone),
    Case("1,000 RRULEs in one VEVENT", 2, many_rules(True)),
    Case("1,000 RRULEs, no instance in the window", 2, many_rules(False)),
    Case("30 series walking 100,000 periods each, one file", 2, walking_series),
    Case("100 costly zones named by one VEVENT's EXDATEs", 2, costly_zones_in_one_item),
    Case("5,000 observances, 5,000 EXDATE;TZID", 2, exdates_in_big_zone),
    Case("20,000 yearly observances", 2, yearly_observances),
    Case("10,000 distinct VTIMEZONEs in one file", 2, zones_in_one_file),
    Case("10,000 files, one distinct VTIMEZONE each", 2, zones_in_many_files),
    Case("one 2 MB line", 3, long_line(2)),
    Case("one 8 MB line", 3, long_line(8)),
    Case("one 16 MB line", 3, long_line(16)),
    Case("one 200 MB line", 3, long_line(200)),
    Case("one line of 100,000 parameters", 3, many_parameters),
    Case("100 GB sparse .ics", 4, sparse("sparse.ics")),
    Case("100 GB sparse displayname", 4, sparse("displayname")),
    Case("500 MB file", 4, big_file),
    Case("20 SECONDLY series, 20 files (2,000,000 events)", 5, secondly, window=(
        ms("2027-01-04T00:00Z"), ms("2027-02-01T00:00Z"))),
    Case("1,000 files, RLIMIT_NPROC 1, as nobody", 6, thousand_files, as_nobody=True,
         limits=[("nproc", 1)]),
    Case("1,000 files, RLIMIT_NPROC 4, as nobody", 6, thousand_files, as_nobody=True,
         limits=[("nproc", 4)]),
    Case("1,000 files, RLIMIT_AS 512 MB", 6, thousand_files,
         limits=[("as", 512 << 20)]),
    Case("NUL byte in a DESCRIPTION", 7, nul_byte,
         expected=[("nul@%d" % ms("2027-01-04T09:00Z"),) + at("2027-01-04T09:00Z")]),
    Case("DURATION:P100000W", 8, long_duration, expected=[(
        "duration@%d" % ms("2027-01-04T09:00Z"), ms("2027-01-04T09:00Z"),
        ms("2027-01-04T09:00Z") + 100000 * 7 * DAY)]),
    Case("daily series starting in 2600", 9, far_future,
         window=(ms("2600-01-01T00:00Z"), ms("2600-02-01T00:00Z")), good=False,
         expected=[("future@%d" % s, s, s) for s in
                   (ms("2600-01-04T09:00Z") + d * DAY for d in range(10))]),
    Case("50,000 attendees, 50,000 own addresses", 10, attendees),
    Case("RECURRENCE-ID;RANGE=THISANDFUTURE", 11, this_and_future, expected=[
        ("range@%d" % s, s, s + e) for s, e in
        [(ms("2027-01-04T09:00Z"), HOUR), (ms("2027-01-05T09:00Z"), HOUR)] +
        [(ms("2027-01-%02dT11:00Z" % d), 30 * MINUTE) for d in (6, 7, 8, 9)]]),
    Case("TZID with a leading space", 11, spaced_tzid,
         expected=[("spaced@%d" % ms("2027-01-04T09:00+04:00"),) + at("2027-01-04T09:00+04:00")]),
    Case("TZID=/Europe/Stockholm", 11, solidus_tzid, window=JULY,
         good=False, expected=[("solidus@%d" % ms("2027-07-04T09:00+02:00"),)
                               + at("2027-07-04T09:00+02:00")]),
    Case("VTIMEZONE not covering the event", 11, short_zone, window=JULY, good=False,
         expected=[("short@%d" % ms("2027-07-04T09:00+02:00"),) + at("2027-07-04T09:00+02:00")]),
    Case("Windows zone names", 11, windows_names, window=JULY, good=False, expected=[
        ("pacific@%d" % ms("2027-07-04T09:00-07:00"),) + at("2027-07-04T09:00-07:00"),
        ("west@%d" % ms("2027-07-04T09:00+02:00"),) + at("2027-07-04T09:00+02:00")]),
]


def command(helper, case, stats_path):
    """read under /usr/bin/time, which forks it from a small process: the peak memory of a child
    forked from this script would start at the script's own, which grows with the documents."""
    prefix = ["/usr/bin/time", "-f", "%e %U %S %M", "-o", stats_path]
    if case.as_nobody:
        prefix += ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    if case.limits:
        prefix += ["prlimit"] + ["--%s=%d" % limit for limit in case.limits] + ["--"]
    return prefix + [helper, "read", str(case.window[0]), str(case.window[1])]


def run_once(helper, case, env, out_path, timeout):
    """Runs read once: (wall s, CPU s, peak KiB, exit description)."""
    stats_path = out_path + ".time"
    with open(out_path, "wb") as out:
        child = subprocess.Popen(command(helper, case, stats_path), stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=subprocess.PIPE, env=env,
                                 start_new_session=True)
        try:
            stderr = child.communicate(timeout=timeout)[1]
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            return timeout, None, None, "timeout"
    with open(stats_path) as file:
        lines = file.read().splitlines()
    wall, user, system, peak = lines[-1].split()
    killed = [line for line in lines if line.startswith("Command terminated by signal")]
    if killed:
        outcome = "signal " + killed[0].split()[-1]
    else:
        outcome = "status %d" % child.returncode + (" + stderr" if stderr else "")
    return float(wall), float(user) + float(system), int(peak), outcome


def listed(out_path):
    """Events listed and {id: (start, end)} of the wanted ids, or None when not strict JSON."""
    size = os.path.getsize(out_path)
    with open(out_path, "rb") as file:
        data = file.read()
    if size <= 64 << 20:
        def reject(constant):
            raise ValueError(constant)
        try:
            document = json.loads(data.decode("utf-8"), parse_constant=reject)
        except ValueError:
            return None
        events = document.get("events", [])
        return len(events), {e["id"]: (e["start"], e["end"]) for e in events}
    # Too large to parse here: counted, and the wanted events found by their text.
    found = {}
    for match in re.finditer(rb'\{[^{}]*"id":"((?:good|s0)-?[^"]*)"[^{}]*\}', data):
        record = json.loads(match.group(0))
        found[record["id"]] = (record["start"], record["end"])
    return data.count(b'"id":'), found


def measure(helper, case, folder, timeout):
    store = os.path.join(folder, "data", "calendars")
    os.makedirs(store)
    if case.good:
        write(store, "work/good/good.ics", GOOD_FILE)
    case.build(store)
    os.chmod(folder, 0o755)
    for path, _, _ in os.walk(folder):
        os.chmod(path, 0o755)
    env = {"PATH": "/usr/bin:/bin", "HOME": folder, "XDG_DATA_HOME": os.path.join(folder, "data"),
           "TZ": "UTC", "LANG": "C.UTF-8"}
    expected = (GOOD if case.good else []) + case.expected
    runs, documents = [], set()
    for _ in range(case.runs):
        out_path = os.path.join(folder, "out.json")
        wall, cpu, peak, outcome = run_once(helper, case, env, out_path, timeout)
        result = listed(out_path)
        right = result is not None and all(result[1].get(i) == (s, e) for i, s, e in expected)
        if result:
            documents.add(frozenset(result[1].items()))
        runs.append((wall, cpu, peak, result[0] if result else None, right, outcome))
    return runs, len(documents)


def row(case, runs, results):
    finished = [r for r in runs if r[1] is not None]
    wall = "%.2f s" % max(r[0] for r in runs)
    cpu = "%.2f s" % max(r[1] for r in finished) if finished else "—"
    peak = "%.0f MiB" % (max(r[2] for r in finished) / 1024) if finished else "—"
    if len(finished) < len(runs):
        wall = "> " + wall
    counts = sorted({r[3] for r in runs}, key=lambda c: -1 if c is None else c)
    outcomes = sorted({r[5] for r in runs})
    right = sum(r[4] for r in runs)
    listed_text = "/".join("not JSON" if c is None else "{:,}".format(c) for c in counts)
    right_text = ("yes" if right == len(runs) else "**no**") if len(runs) == 1 else (
        "%d of %d runs" % (right, len(runs)) + ("" if results <= 1 else
                                                ", %d different results" % results))
    return "| %d | %s | %s | %s | %s | %s | %s | %s |" % (
        case.item, case.name, wall, cpu, peak, listed_text, right_text, ", ".join(outcomes))


HEADER = ["| item | case | wall (max) | CPU (max) | peak memory | events listed | right times "
          "| exit |", "|---:|:---|---:|---:|---:|---:|:---|:---|"]


def table(helper, timeout=300, only=None, progress=None):
    """The table's lines, one case after another; progress(line) is called with each."""
    lines = list(HEADER)
    for number, case in enumerate(CASES):
        if only and not any(word in case.name for word in only) and str(number) not in only:
            continue
        folder = tempfile.mkdtemp(prefix="quorvel-hostile-")
        try:
            lines.append(row(case, *measure(helper, case, folder, timeout)))
        finally:
            shutil.rmtree(folder)
        if progress:
            progress(lines[-1])
    return lines


def main():
    args = sys.argv[1:]
    only, timeout = None, 300
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--only":
            only = args.pop(0).split(",")
        elif option == "--timeout":
            timeout = float(args.pop(0))
    helper = os.path.abspath(args[0] if args else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build", "quorvel-helper"))
    print("\n".join(HEADER), flush=True)
    table(helper, timeout, only, progress=lambda line: print(line, flush=True))


if __name__ == "__main__":
    main()

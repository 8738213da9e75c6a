#!/usr/bin/python3
"""Times read over one large exported calendar: 60,000 meetings from 2012 on, each with five
attendees, a meeting-link description and a reminder, about 100 MB in one .ics file, read for
the week of 2027-01-04. Prints wall time, processor time and peak resident memory (from wait4)
of 10 runs after one to warm up.

Usage: bench/large_export.py [path/to/quorvel-helper]   (default: build/quorvel-helper)
"""

import datetime
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MEETINGS = 60000
WEEK = ("1799020800000", "1799625600000")  # 2027-01-04 to 2027-01-11, UTC
BERLIN = ("BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
          "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
          "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\n"
          "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
          "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n")


def meeting(number):
    """Four meetings a working day, half an hour each, from 2012-01-02 on."""
    day = datetime.date(2012, 1, 2) + datetime.timedelta(days=number // 4 // 5 * 7 + number // 4 % 5)
    start = datetime.datetime.combine(day, datetime.time(9 + 2 * (number % 4)))
    lines = ["BEGIN:VEVENT", "UID:%06d@export.example.org" % number, "DTSTAMP:20260101T000000Z",
             "SUMMARY:Meeting %d" % number,
             "DTSTART;TZID=Europe/Berlin:" + start.strftime("%Y%m%dT%H%M%S"),
             "DTEND;TZID=Europe/Berlin:" + (start + datetime.timedelta(minutes=30)).strftime(
                 "%Y%m%dT%H%M%S"),
             "DESCRIPTION:Join the meeting: https://meet.example.org/%06d\\n" % number +
             "Dial in: +49 30 1234567\\, PIN %06d\\n" % number + "Agenda\\n" * 100,
             "LOCATION:Room %d" % (number % 40)]
    lines += ["ATTENDEE;CN=Person %d;PARTSTAT=ACCEPTED;ROLE=REQ-PARTICIPANT:mailto:p%d@example.org"
              % (n, n) for n in range(5)]
    lines += ["BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Reminder", "TRIGGER:-PT15M",
              "END:VALARM", "END:VEVENT"]
    return "\r\n".join(lines) + "\r\n"


def write_export(path):
    with open(path, "w") as out:
        out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n" + BERLIN)
        for number in range(MEETINGS):
            out.write(meeting(number))
        out.write("END:VCALENDAR\r\n")


def run(helper, env):
    start = time.perf_counter()
    child = subprocess.Popen([helper, "read", *WEEK], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, env=env)
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    assert status == 0
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, output


def main():
    helper = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build",
                                                                 "quorvel-helper")
    with tempfile.TemporaryDirectory() as root:
        calendars = os.path.join(root, "data", "calendars", "export", "work")
        os.makedirs(calendars)
        path = os.path.join(calendars, "all.ics")
        write_export(path)
        env = {"HOME": root, "XDG_DATA_HOME": os.path.join(root, "data"), "TZ": "UTC",
               "XDG_CONFIG_HOME": os.path.join(root, "config"), "PATH": os.environ["PATH"]}
        run(helper, env)
        runs = [run(helper, env) for _ in range(10)]
        events = runs[-1][3].count(b'"id":')
        print("%.1f MB, %d meetings, %d events that week" %
              (os.path.getsize(path) / 1e6, MEETINGS, events))
        print("| read, one week of the export | median | min |")
        print("|:---|---:|---:|")
        for name, values, unit in (("wall", [r[0] * 1e3 for r in runs], "ms"),
                                   ("processor", [r[1] * 1e3 for r in runs], "ms"),
                                   ("peak resident", [r[2] / 1024 for r in runs], "MiB")):
            print("| %s | %.1f %s | %.1f %s |" % (name, statistics.median(values), unit,
                                                  min(values), unit))


if __name__ == "__main__":
    main()

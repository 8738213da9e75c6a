"""read on its reader threads: zones that libical loads on first use, named by files that
several threads read at once, come back at the same, right instant in every run; and limits a
parent sets on threads and memory leave fewer threads, never a failed read."""

import datetime
import os
import subprocess
import zoneinfo

from calendar_support import AS_NOBODY, CalendarTestCase, ms, strict_json, vcalendar, vevent
from support import HELPER

SANITIZER = os.environ.get("QUORVEL_SANITIZE", "")

# Zone database names that libical does not list up front (they are not in zone.tab) and loads
# when a file first names them, as calendar services still write them.
LATE_ZONES = ["Asia/Calcutta", "US/Eastern", "Europe/Kiev", "Asia/Saigon", "US/Pacific",
              "America/Buenos_Aires", "Asia/Katmandu", "Australia/ACT", "Canada/Newfoundland",
              "US/Central", "US/Mountain", "Canada/Eastern", "Europe/Belfast", "Asia/Istanbul",
              "America/Indianapolis"] + ["Etc/GMT%+d" % hours for hours in range(-12, 13) if hours]
WINDOW = (ms("2027-01-01T00:00Z"), ms("2027-03-01T00:00Z"))


def instant(zone, wall):
    """Milliseconds since 1970 of a wall-clock time in a zone of the zone database."""
    moment = datetime.datetime.fromisoformat(wall).replace(tzinfo=zoneinfo.ZoneInfo(zone))
    return round(moment.timestamp() * 1000)


class LateZonesTest(CalendarTestCase):
    FILES = 640
    RUNS = 4

    def test_same_instant_whatever_the_thread(self):
        expected = {}
        for i in range(self.FILES):
            zone = LATE_ZONES[i % len(LATE_ZONES)]
            day = 4 + i % 20
            wall = "2027-01-%02dT%02d:%02d" % (day, 8 + i % 9, i % 60)
            start = instant(zone, wall)
            uid = "late-%d" % i
            expected["%s@%d" % (uid, start)] = (start, start + 45 * 60 * 1000)
            # A weekly series: every instance is converted in its zone again.
            second = instant(zone, "2027-01-%02d%s" % (day + 7, wall[10:]))
            expected["%s@%d" % (uid, second)] = (second, second + 45 * 60 * 1000)
            local = wall.replace("-", "").replace(":", "") + "00"
            # The third instance is excluded, its EXDATE naming the zone too.
            month, mday = (1, day + 14) if day + 14 <= 31 else (2, day + 14 - 31)
            third = "2027%02d%02d%s" % (month, mday, local[8:])
            self.write("work/cal%d/e%d.ics" % (i % 8, i), vcalendar(vevent(
                uid, "DTSTART;TZID=%s:%s" % (zone, local), "DURATION:PT45M",
                "RRULE:FREQ=WEEKLY;COUNT=3", "EXDATE;TZID=%s:%s" % (zone, third))))
        for _ in range(self.RUNS):
            events = self.events(*WINDOW)
            self.assertEqual({e["id"]: (e["start"], e["end"]) for e in events}, expected)
            self.assertEqual(len(events), len(expected))


def office(offsets, daylight_rule, name):
    """A VTIMEZONE named Office: standard and summer offsets, the summer rule, a zone name."""
    standard, summer = offsets
    return "\n".join([
        "BEGIN:VTIMEZONE", "TZID:Office", "X-LIC-LOCATION:" + name,
        "BEGIN:STANDARD", "DTSTART:19701025T030000", "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU",
        "TZOFFSETFROM:" + summer, "TZOFFSETTO:" + standard, "TZNAME:" + name, "END:STANDARD",
        "BEGIN:DAYLIGHT", "DTSTART:19700329T020000", "RRULE:FREQ=YEARLY;BYMONTH=" + daylight_rule,
        "TZOFFSETFROM:" + standard, "TZOFFSETTO:" + summer, "TZNAME:" + name, "END:DAYLIGHT",
        "END:VTIMEZONE"])


HOME_ZONE = "\n".join(["BEGIN:VTIMEZONE", "TZID:Home", "BEGIN:STANDARD", "DTSTART:19700101T000000",
                       "TZOFFSETFROM:-0300", "TZOFFSETTO:-0300", "END:STANDARD", "END:VTIMEZONE"])


class SharedZonesTest(CalendarTestCase):
    # Files share a zone object where their definitions agree on what the changes are made of,
    # whatever their names; a definition that differs in any of it is a zone of its own.
    DEFINITIONS = [
        (("+0100", "+0200"), "3;BYDAY=-1SU", "CET", "2027-04-05T09:00+02:00"),
        (("+0100", "+0200"), "3;BYDAY=-1SU", "Other name", "2027-04-05T09:00+02:00"),
        (("+0100", "+0300"), "3;BYDAY=-1SU", "CET", "2027-04-05T09:00+03:00"),
        (("+0000", "+0200"), "3;BYDAY=-1SU", "CET", "2027-04-05T09:00+02:00"),
        (("+0100", "+0200"), "4;BYDAY=2SU", "CET", "2027-04-05T09:00+01:00"),
    ]

    def test_definitions_of_one_name(self):
        home = HOME_ZONE
        expected = {}
        for i in range(200):
            offsets, rule, name, start = self.DEFINITIONS[i % len(self.DEFINITIONS)]
            zones = [office(offsets, rule, name), home][::1 if i % 2 else -1]
            self.write("work/cal%d/e%d.ics" % (i % 3, i), vcalendar(
                *zones, vevent("e%d" % i, "DTSTART;TZID=Office:20270405T090000"),
                vevent("h%d" % i, "DTSTART;TZID=Home:20270405T090000")))
            expected["e%d@%d" % (i, ms(start))] = ms(start)
            expected["h%d@%d" % (i, ms("2027-04-05T09:00-03:00"))] = ms("2027-04-05T09:00-03:00")
        events = self.events(ms("2027-04-01T00:00Z"), ms("2027-04-10T00:00Z"))
        self.assertEqual({e["id"]: e["start"] for e in events}, expected)


class ParentLimitsTest(CalendarTestCase):
    FILES = 1000

    def test_limits_on_processes_and_address_space(self):
        if "thread" in SANITIZER:
            self.skipTest("the thread sanitizer needs a thread of its own")
        for i in range(self.FILES):
            self.write("work/cal%d/e%d.ics" % (i % 4, i), vcalendar(vevent(
                "e%d" % i, "DTSTART;TZID=Europe/Berlin:20270104T%02d%02d00" % (8 + i % 9, i % 60),
                "DURATION:PT30M", "RRULE:FREQ=WEEKLY;COUNT=%d" % (2 + i % 5),
                "SUMMARY:Event %d" % i)))
        self.open_to_everyone()
        whole = self.read(*WINDOW, as_nobody=True)
        self.assertEqual(len(whole["events"]), sum(2 + i % 5 for i in range(self.FILES)))
        cases = [["--nproc=1"], ["--nproc=2"], ["--nproc=4"]]
        if not SANITIZER:  # the address sanitizer reserves terabytes for its own bookkeeping
            cases += [["--as=536870912"], ["--as=536870912", "--nproc=3"]]
        for limits in cases:
            with self.subTest(limits=limits):
                done = subprocess.run(
                    ["prlimit", *limits, "--", *AS_NOBODY, HELPER, "read", *map(str, WINDOW)],
                    stdin=subprocess.DEVNULL, capture_output=True, env=self.env, timeout=60)
                self.assertEqual((done.stderr, done.returncode), (b"", 0))
                self.assertEqual(strict_json(done.stdout), whole)

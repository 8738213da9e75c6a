"""The calendar engine end to end: what real feeds hold is read whole whatever their age, the same
bytes come back under load, legacy zone names read right on a database without them, and a
duration of days follows the wall clock over a change."""

import datetime
import os
import shutil
import subprocess
import zoneinfo

from calendar_support import CalendarTestCase, ms, vcalendar, vevent
from support import HELPER

HOUR, DAY = 3600 * 1000, 86400 * 1000
JANUARY = (ms("2027-01-01T00:00Z"), ms("2027-02-01T00:00Z"))
BERLIN = zoneinfo.ZoneInfo("Europe/Berlin")


def at(zone, wall):
    """Milliseconds since 1970 of a wall-clock time in a zone (the first of a repeated hour)."""
    return round(datetime.datetime.fromisoformat(wall).replace(tzinfo=zone).timestamp() * 1000)


def feed():
    """A subscribed feed as a team calendar exports it: 400 weekly series since 2012 (80 of them
    on a Friday, Saturday or Sunday, which January 2027 holds five times), 30 weekday stand-ups
    since 2016 and, last, one single event; with the events January 2027 must list."""
    items, expected = [], []
    for i in range(400):
        weekday = 4 + i % 3 if i < 80 else i % 4  # Monday 0
        first = datetime.date(2012, 1, 2) + datetime.timedelta(days=weekday + 7 * (i % 50))
        hour, minute = 7 + i % 11, 15 * (i % 4)
        items.append(vevent(
            "weekly-%03d" % i, "DTSTART;TZID=Europe/Berlin:%sT%02d%02d00" % (
                first.strftime("%Y%m%d"), hour, minute),
            "DURATION:PT45M", "RRULE:FREQ=WEEKLY", "SUMMARY:Weekly %d" % i))
        day = datetime.date(2027, 1, 1) + datetime.timedelta(days=(weekday - 4) % 7)
        while day.month == 1:
            start = at(BERLIN, "%sT%02d:%02d" % (day.isoformat(), hour, minute))
            expected.append(("weekly-%03d@%d" % (i, start), start, start + 45 * 60 * 1000))
            day += datetime.timedelta(days=7)
    for i in range(30):
        items.append(vevent(
            "standup-%02d" % i, "DTSTART;TZID=Europe/Berlin:20160104T%02d%02d00" % (
                8 + i // 4, 15 * (i % 4)),
            "DTEND;TZID=Europe/Berlin:20160104T%02d%02d10" % (8 + i // 4, 15 * (i % 4)),
            "RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "SUMMARY:Stand-up %d" % i))
        for d in range(1, 32):
            day = datetime.date(2027, 1, d)
            if day.weekday() < 5:
                start = at(BERLIN, "%sT%02d:%02d" % (day.isoformat(), 8 + i // 4, 15 * (i % 4)))
                expected.append(("standup-%02d@%d" % (i, start), start, start + 10 * 1000))
    items.append(vevent("single", "DTSTART:20270130T120000Z", "DTEND:20270130T130000Z"))
    start = ms("2027-01-30T12:00Z")
    expected.append(("single@%d" % start, start, start + HOUR))
    return vcalendar(*items), sorted(expected, key=lambda e: (e[1], e[2], e[0]))


class FeedTest(CalendarTestCase):
    def test_an_old_feed_lists_every_event_of_the_window(self):
        text, expected = feed()
        self.assertEqual(len(expected), 2311)
        self.write("subscribed/team/feed.ics", text)
        self.assertEqual(self.spans(*JANUARY), expected)

    def test_an_export_of_ten_thousand_series_is_read_whole(self):
        # One file just under 8 MiB, as a calendar client exports a whole calendar.
        items = []
        for i in range(10000):
            items.append(vevent(
                "series-%05d" % i, "DTSTART;TZID=Europe/Berlin:20200106T%02d0000" % (8 + i % 10),
                "DTEND;TZID=Europe/Berlin:20200106T%02d3000" % (8 + i % 10), "RRULE:FREQ=WEEKLY",
                "SUMMARY:Series %d" % i, "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.com",
                "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:other%d@example.com" % i,
                "DESCRIPTION:" + "Agenda, notes and links of the series. " * 13))
        text = vcalendar(*items)
        self.assertLess(len(text.encode()), 8 << 20)
        self.assertGreater(len(text.encode()), 7 << 20)
        self.write("work/team/export.ics", text)
        events = self.events(ms("2027-01-04T00:00Z"), ms("2027-01-05T00:00Z"))
        self.assertEqual(sorted(e["id"].split("@")[0] for e in events),
                         ["series-%05d" % i for i in range(10000)])

    def test_same_bytes_under_load(self):
        # The feed, and floating times in Berlin's repeated hour beside July events in other
        # files: every reading, alone or among others, gives the same document.
        text, _ = feed()
        self.env["TZ"] = "Europe/Berlin"
        self.write("subscribed/team/feed.ics", text)
        for i in range(200):
            self.write("work/team/f%03d.ics" % i, vcalendar(
                vevent("july-%d" % i, "DTSTART:20270704T%02d0000" % (i % 24)),
                vevent("autumn-%d" % i, "DTSTART:20271031T023000", "DURATION:PT1H")))
        window = [str(ms("2027-01-01T00:00Z")), str(ms("2028-01-01T00:00Z"))]
        command = [HELPER, "read", *window]
        alone = subprocess.run(command, env=self.env, capture_output=True, check=True).stdout
        autumn = at(BERLIN, "2027-10-31T02:30")
        self.assertEqual(autumn, ms("2027-10-31T00:30Z"))  # the first of the repeated hour
        self.assertEqual(alone.count(b'"start":%d' % autumn), 200)
        hogs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(8)]
        try:
            readers = [subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE)
                       for _ in range(12)]
            outputs = [reader.communicate(timeout=120)[0] for reader in readers]
        finally:
            for hog in hogs:
                hog.kill()
                hog.wait()
        for output in outputs:
            self.assertEqual(output, alone)


class LegacyNamesTest(CalendarTestCase):
    def test_legacy_names_on_a_database_without_them(self):
        # A zone database as Debian 13 installs it without tzdata-legacy: canonical names only.
        database = os.path.join(self.root, "zoneinfo")
        for name in ("America/New_York", "Asia/Kolkata", "Europe/Kyiv", "Europe/Berlin"):
            os.makedirs(os.path.dirname(os.path.join(database, name)), exist_ok=True)
            shutil.copyfile(os.path.join("/usr/share/zoneinfo", name),
                            os.path.join(database, name))
        self.env["TZDIR"] = database
        cases = [("US/Eastern", "America/New_York"), ("Asia/Calcutta", "Asia/Kolkata"),
                 ("Europe/Kiev", "Europe/Kyiv")]
        self.write("work/team/legacy.ics", vcalendar(*(
            vevent("legacy-%d" % i, "DTSTART;TZID=%s:20270704T090000" % legacy)
            for i, (legacy, _) in enumerate(cases))))
        starts = [at(zoneinfo.ZoneInfo(name), "2027-07-04T09:00") for _, name in cases]
        expected = sorted(("legacy-%d@%d" % (i, s), s, s) for i, s in enumerate(starts))
        self.assertEqual(sorted(self.spans(ms("2027-07-01T00:00Z"), ms("2027-08-01T00:00Z"))),
                         expected)


class DurationTest(CalendarTestCase):
    def test_days_follow_the_wall_clock_over_a_change(self):
        self.env["TZ"] = "America/New_York"
        self.write("work/team/durations.ics", vcalendar(
            vevent("floating", "DTSTART:20071102T070000", "DURATION:P1D",
                   "RRULE:FREQ=DAILY;COUNT=3"),
            vevent("berlin", "DTSTART;TZID=Europe/Berlin:20071027T070000", "DURATION:P1D"),
            vevent("exact", "DTSTART;TZID=Europe/Berlin:20071027T070000", "DURATION:PT24H")))
        spans = self.spans(ms("2007-10-01T00:00Z"), ms("2007-12-01T00:00Z"))
        floating = [ms("2007-11-02T11:00Z"), ms("2007-11-03T11:00Z"), ms("2007-11-04T12:00Z")]
        ends = [ms("2007-11-03T11:00Z"), ms("2007-11-04T12:00Z"), ms("2007-11-05T12:00Z")]
        berlin = ms("2007-10-27T05:00Z")
        self.assertEqual(sorted(spans), sorted(
            [("floating@%d" % s, s, e) for s, e in zip(floating, ends)] +
            [("berlin@%d" % berlin, berlin, ms("2007-10-28T06:00Z")),
             ("exact@%d" % berlin, berlin, berlin + 24 * HOUR)]))

"""Calendar files that cost libical far more than their size, and odd but real files, in their
zones and rules: each sits beside good events that must come back with their right times."""

import datetime
import zoneinfo

from calendar_support import CalendarTestCase, ms, vcalendar, vevent

MINUTE, HOUR, DAY = 60 * 1000, 3600 * 1000, 86400 * 1000
JANUARY = (ms("2027-01-01T00:00Z"), ms("2027-02-01T00:00Z"))

GOOD = vcalendar(
    vevent("good-zoned", "DTSTART;TZID=Europe/Berlin:20270105T090000", "DURATION:PT30M",
           "RRULE:FREQ=WEEKLY;COUNT=3"),
    vevent("good-utc", "DTSTART:20270120T150000Z", "DTEND:20270120T160000Z"))
GOOD_SPANS = [("good-zoned@%d" % s, s, s + 30 * MINUTE) for s in
              (ms("2027-01-%02dT08:00Z" % d) for d in (5, 12, 19))] + [
    ("good-utc@%d" % ms("2027-01-20T15:00Z"), ms("2027-01-20T15:00Z"), ms("2027-01-20T16:00Z"))]


def instant(zone, wall):
    """Milliseconds since 1970 of a wall-clock time in a zone of the zone database."""
    moment = datetime.datetime.fromisoformat(wall).replace(tzinfo=zoneinfo.ZoneInfo(zone))
    return round(moment.timestamp() * 1000)


def observance(kind, start, offset_from, offset_to, *lines):
    return "\n".join(["BEGIN:" + kind, "DTSTART:" + start, "TZOFFSETFROM:" + offset_from,
                      "TZOFFSETTO:" + offset_to, *lines, "END:" + kind])


def vtimezone(tzid, *observances):
    return "\n".join(["BEGIN:VTIMEZONE", "TZID:" + tzid, *observances, "END:VTIMEZONE"])


def yearly_zone(tzid, winter="+0300", summer="+0400"):
    return vtimezone(
        tzid,
        observance("DAYLIGHT", "19700329T020000", winter, summer,
                   "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"),
        observance("STANDARD", "19701025T030000", summer, winter,
                   "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"))


class HostileFileTest(CalendarTestCase):
    """Files whose zones or rules would keep libical busy for minutes are cut where the README
    says; the zone parts that are cut read as if absent (here: floating, in UTC)."""

    def check(self, name, text, window, expected):
        with self.subTest(name):
            self.use_new_store(name.replace(" ", "-"))
            self.write("work/good/good.ics", GOOD)
            self.write("work/hostile/hostile.ics", text)
            spans = self.spans(*window)
            for span in GOOD_SPANS:
                self.assertIn(span, spans)
            self.assertEqual([s for s in spans if not s[0].startswith("good-")], expected)

    def test_costly_zones(self):
        every_minute = "BYMONTHDAY=%s;BYHOUR=%s;BYMINUTE=%s" % (
            ",".join(map(str, range(1, 32))), ",".join(map(str, range(24))),
            ",".join(map(str, range(60))))
        at_nine = ms("2027-01-04T09:00Z")
        zoned = ms("2027-01-04T09:00+03:00")
        cases = {
            # A yearly rule whose BY parts make it change every minute of the year.
            "zone changing every minute": ([vtimezone("Z", observance(
                "STANDARD", "19700101T000000", "+0200", "+0300",
                "RRULE:FREQ=YEARLY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;" + every_minute))],
                at_nine),
            "more observances than the cap": ([vtimezone("Z", *(observance(
                "STANDARD", "%04d0101T000000" % (1000 + i), "+0300", "+0300")
                for i in range(1001)))], at_nine),
            "as many as the cap": ([vtimezone("Z", *(observance(
                "STANDARD", "%04d0101T000000" % (1000 + i), "+0300", "+0300")
                for i in range(1000)))], zoned),
            # Yearly rules since 1970 that libical would walk up to its last year, 2582.
            "too many yearly rules": ([vtimezone("Z", *(observance(
                "STANDARD", "19700101T000000", "+0300", "+0300",
                "RRULE:FREQ=YEARLY;BYMONTH=%d;BYMONTHDAY=%d" % (i % 12 + 1, i // 12 + 1))
                for i in range(40)))], at_nine),
        }
        for name, (zones, start) in cases.items():
            self.check(name, vcalendar(*zones, vevent("e", "DTSTART;TZID=Z:20270104T090000")),
                       JANUARY, [("e@%d" % start, start, start)])

    def test_zones_of_a_file_past_the_cap(self):
        # Each zone its own offset: +01:00 for the first, +01:01 for the second, ...
        parts, expected = [], []
        for i in range(101):
            offset = "+%02d%02d" % divmod(60 + i, 60)
            parts += [vtimezone("Z%d" % i, observance("STANDARD", "19700101T000000", offset,
                                                     offset)),
                      vevent("e%d" % i, "DTSTART;TZID=Z%d:20270110T090000" % i)]
            start = ms("2027-01-10T09:00Z") - (60 + i) * MINUTE * (i < 100)
            expected.append(("e%d@%d" % (i, start), start, start))
        self.check("zones past the cap", vcalendar(*parts), JANUARY, sorted(
            expected, key=lambda span: (span[1], span[2], span[0])))

    def test_rules_of_a_series_share_one_cap(self):
        # A rule that can never match is over in a few steps, jumping the months it excludes: the
        # series' second rule has all but those left.
        self.check("rules share the periods", vcalendar(vevent(
            "walk", "DTSTART:20270104T090000Z", "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30",
            "RRULE:FREQ=DAILY;COUNT=3")), JANUARY,
            [("walk@%d" % s, s, s) for s in (ms("2027-01-%02dT09:00Z" % d) for d in (4, 5, 6))])
        # Two rules that could each find 100,000 instances: the first takes the periods and the
        # instances the series may have.
        self.use_new_store("two")
        self.write("work/hostile/two.ics", vcalendar(vevent(
            "two", "DTSTART:20270104T000000Z", "RRULE:FREQ=SECONDLY;INTERVAL=2",
            "RRULE:FREQ=SECONDLY;INTERVAL=3")))
        starts = [e["start"] for e in self.events(ms("2027-01-01T00:00Z"), "INF")]
        first = ms("2027-01-04T00:00Z")
        self.assertEqual(len(starts), 100000)
        self.assertEqual(len(set(starts)), 100000)
        self.assertTrue(all((s - first) % 2000 == 0 or (s - first) % 3000 == 0 for s in starts))
        self.assertLessEqual(starts[-1], first + 200000 * 1000)


class OddFileTest(CalendarTestCase):
    """Files as mail clients and servers write them, read as their senders meant."""

    def test_odd_files(self):
        july = (ms("2027-07-01T00:00Z"), ms("2027-08-01T00:00Z"))
        berlin_july = instant("Europe/Berlin", "2027-07-04T09:00")
        # Berlin by name, with offsets of its own from 2020 to the last change in June 2022.
        few_years = vtimezone(
            "Europe/Berlin", observance("STANDARD", "20200101T000000", "+0500", "+0500"),
            observance("DAYLIGHT", "20210601T000000", "+0500", "+0600", "RDATE:20220601T000000"))
        cases = {
            "zone named with white space around": (
                [yearly_zone(" 1"), vevent("e", 'DTSTART;TZID=" 1 ":20270704T090000')],
                july, [("e", "2027-07-04T09:00+04:00", 0)]),
            "globally unique zone name": (
                [vevent("e", "DTSTART;TZID=/Europe/Stockholm:20270704T090000")],
                july, [("e", instant("Europe/Stockholm", "2027-07-04T09:00"), 0)]),
            "Windows zone names": (
                [vevent("e", "DTSTART;TZID=Pacific Standard Time:20270704T090000"),
                 vevent("f", "DTSTART;TZID=W. Europe Standard Time:20270704T100000")],
                july, [("f", instant("Europe/Berlin", "2027-07-04T10:00"), 0),
                       ("e", instant("America/Los_Angeles", "2027-07-04T09:00"), 0)]),
            "database zone defined only from a later year": (
                [vtimezone("Europe/Berlin", observance(
                    "DAYLIGHT", "20300331T020000", "+0500", "+0600",
                    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"), observance(
                    "STANDARD", "20301027T030000", "+0600", "+0500",
                    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU")),
                 vevent("e", "DTSTART;TZID=Europe/Berlin:20270704T090000")],
                july, [("e", berlin_july, 0)]),
            "database zone defined for a few years only": (
                [few_years,
                 vevent("e", "DTSTART;TZID=Europe/Berlin:20270704T090000")],
                july, [("e", berlin_july, 0)]),
            # A database name is read with the database, also where the file's definition covers.
            "database zone within the few years defined": (
                [few_years,
                 vevent("e", "DTSTART;TZID=Europe/Berlin:20210704T090000")],
                (ms("2021-07-01T00:00Z"), ms("2021-08-01T00:00Z")),
                [("e", instant("Europe/Berlin", "2021-07-04T09:00"), 0)]),
            "own zone defined for a few years only": (
                [vtimezone("Fictional",
                           observance("STANDARD", "20200101T000000", "+0500", "+0500"),
                           observance("DAYLIGHT", "20210601T000000", "+0500", "+0600")),
                 vevent("e", "DTSTART;TZID=Fictional:20270704T090000")],
                july, [("e", "2027-07-04T09:00+06:00", 0)]),
            "duration past 2^31 seconds": (
                [vevent("e", "DTSTART:20270704T090000Z", "DURATION:P100000W")],
                july, [("e", "2027-07-04T09:00Z", 100000 * 7 * DAY)]),
            "series in a zone after the year 2582": (
                [vevent("e", "DTSTART;TZID=Europe/Berlin:26000705T090000",
                        "RRULE:FREQ=WEEKLY;COUNT=3", "DURATION:PT1H")],
                (ms("2600-07-01T00:00Z"), ms("2600-08-01T00:00Z")),
                [("e", instant("Europe/Berlin", "2600-07-%02dT09:00" % d), HOUR)
                 for d in (5, 12, 19)]),
            "series crossing the year 2582 in a file's zone": (
                [yearly_zone("Z"),
                 vevent("e", "DTSTART;TZID=Z:25821230T090000", "RRULE:FREQ=DAILY;COUNT=4")],
                (ms("2582-12-01T00:00Z"), ms("2583-02-01T00:00Z")),
                [("e", "%sT09:00+03:00" % d, 0)
                 for d in ("2582-12-30", "2582-12-31", "2583-01-01", "2583-01-02")]),
        }
        for name, (components, window, expected) in cases.items():
            with self.subTest(name):
                self.use_new_store(name.replace(" ", "-").replace("^", ""))
                self.write("work/good/good.ics", GOOD)
                self.write("work/odd/odd.ics", vcalendar(*components))
                spans = self.spans(*window)
                if window == JANUARY:
                    for span in GOOD_SPANS:
                        self.assertIn(span, spans)
                wanted = []
                for uid, start, length in expected:
                    start = start if isinstance(start, int) else ms(start)
                    wanted.append(("%s@%d" % (uid, start), start, start + length))
                self.assertEqual([s for s in spans if not s[0].startswith("good-")], wanted)

    def test_this_and_future(self):
        # Daily at 09:00 UTC. From the 6th on the series moves to 11:00 and lasts 30 minutes;
        # from the 9th on to 08:00 the day before, for 2 hours. The 8th alone is moved again.
        self.write("work/good/good.ics", GOOD)
        self.write("work/odd/range.ics", vcalendar(
            vevent("d", "DTSTART:20270104T090000Z", "DTEND:20270104T100000Z",
                   "RRULE:FREQ=DAILY;COUNT=8", "SUMMARY:Daily"),
            vevent("d", "RECURRENCE-ID;RANGE=THISANDFUTURE:20270106T090000Z",
                   "DTSTART:20270106T110000Z", "DTEND:20270106T113000Z", "SUMMARY:Later"),
            vevent("d", "RECURRENCE-ID:20270108T090000Z", "DTSTART:20270108T150000Z",
                   "DURATION:PT5M", "SUMMARY:Once"),
            vevent("d", "RECURRENCE-ID;RANGE=THISANDFUTURE:20270109T090000Z",
                   "DTSTART:20270108T080000Z", "DURATION:PT2H", "SUMMARY:Earlier")))
        expected = [("2027-01-04T09:00Z", HOUR, "Daily"), ("2027-01-05T09:00Z", HOUR, "Daily"),
                    ("2027-01-06T11:00Z", 30 * MINUTE, "Later"),
                    ("2027-01-07T11:00Z", 30 * MINUTE, "Later"),
                    ("2027-01-08T08:00Z", 2 * HOUR, "Earlier"),
                    ("2027-01-08T15:00Z", 5 * MINUTE, "Once"),
                    ("2027-01-09T08:00Z", 2 * HOUR, "Earlier"),
                    ("2027-01-10T08:00Z", 2 * HOUR, "Earlier")]
        events = [e for e in self.events(*JANUARY) if e["id"].startswith("d@")]
        self.assertEqual([(e["id"], e["start"], e["end"], e["title"]) for e in events], [
            ("d@%d" % ms(start), ms(start), ms(start) + length, title)
            for start, length, title in expected])
        # An instance that moves back into a window from past its end is found.
        self.assertEqual([e["title"] for e in self.events(ms("2027-01-10T07:00Z"),
                                                          ms("2027-01-10T08:30Z"))],
                         ["Earlier"])

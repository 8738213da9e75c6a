"""Recurring items of a calendar store: rules, dates, exceptions, overrides and time zones."""

import os

from calendar_support import CalendarTestCase, ms, vcalendar, vevent

JANUARY = (ms("2027-01-01T00:00Z"), ms("2027-02-01T00:00Z"))


class SeriesTest(CalendarTestCase):
    def test_exception_and_overrides(self):
        # Mondays 09:00 in Berlin. The second is excluded (in UTC), the third moves a day on, the
        # fourth moves out of January and the sixth moves into it. Overrides come first in the
        # file and name their instance in UTC or in the zone.
        self.write("work/team/standup.ics", vcalendar(
            vevent("standup", "RECURRENCE-ID:20270118T080000Z",
                   "DTSTART;TZID=Europe/Berlin:20270119T100000",
                   "DTEND;TZID=Europe/Berlin:20270119T103000", "SUMMARY:Moved"),
            vevent("standup", "RECURRENCE-ID;TZID=Europe/Berlin:20270125T090000",
                   "DTSTART;TZID=Europe/Berlin:20270301T090000",
                   "DTEND;TZID=Europe/Berlin:20270301T093000", "SUMMARY:Moved out"),
            vevent("standup", "RECURRENCE-ID;TZID=Europe/Berlin:20270208T090000",
                   "DTSTART:20270128T110000Z", "DTEND:20270128T113000Z", "SUMMARY:Moved in"),
            vevent("standup", "DTSTART;TZID=Europe/Berlin:20270104T090000",
                   "DTEND;TZID=Europe/Berlin:20270104T093000", "RRULE:FREQ=WEEKLY;COUNT=6",
                   "EXDATE:20270111T080000Z", "SUMMARY:Standup"),
        ))
        events = self.events(*JANUARY)
        self.assertEqual([(e["title"], e["start"], e["end"]) for e in events], [
            ("Standup", ms("2027-01-04T08:00Z"), ms("2027-01-04T08:30Z")),
            ("Moved", ms("2027-01-19T09:00Z"), ms("2027-01-19T09:30Z")),
            ("Moved in", ms("2027-01-28T11:00Z"), ms("2027-01-28T11:30Z")),
        ])
        self.assertEqual(events[1]["id"], "standup@%d" % ms("2027-01-19T09:00Z"))
        march = self.events(ms("2027-02-01T00:00Z"), ms("2027-04-01T00:00Z"))
        self.assertEqual([(e["title"], e["start"]) for e in march],
                         [("Standup", ms("2027-02-01T08:00Z")),
                          ("Moved out", ms("2027-03-01T08:00Z"))])

    def test_rules(self):
        # (DTSTART and rule lines, the starts expected in January 2027)
        cases = {
            "weekdays until an instant in UTC": (
                ["DTSTART;TZID=Europe/Berlin:20270104T090000",
                 "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20270113T080000Z"],
                ["2027-01-04T08:00Z", "2027-01-06T08:00Z", "2027-01-11T08:00Z",
                 "2027-01-13T08:00Z"]),
            "until in a zone east of UTC": (
                ["DTSTART;TZID=Asia/Tokyo:20270104T090000", "RRULE:FREQ=DAILY;UNTIL=20270106T000000Z"],
                ["2027-01-04T00:00Z", "2027-01-05T00:00Z", "2027-01-06T00:00Z"]),
            "until a date": (
                ["DTSTART:20270104T230000Z", "RRULE:FREQ=DAILY;UNTIL=20270106"],
                ["2027-01-04T23:00Z", "2027-01-05T23:00Z", "2027-01-06T23:00Z"]),
            "count with extra dates": (
                ["DTSTART:20270105T100000Z", "RRULE:FREQ=WEEKLY;COUNT=2",
                 "RDATE:20270103T100000Z,20270112T100000Z", "RDATE:20270128T100000Z"],
                ["2027-01-03T10:00Z", "2027-01-05T10:00Z", "2027-01-12T10:00Z",
                 "2027-01-28T10:00Z"]),
            "last weekday of the month": (
                ["DTSTART:20261231T150000Z",
                 "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"],
                ["2027-01-29T15:00Z"]),
            "second to last Sunday, excluded": (
                ["DTSTART:20270124T150000Z", "RRULE:FREQ=MONTHLY;BYDAY=-2SU",
                 "EXDATE:20270124T150000Z"], []),
            "start that does not fit the rule counts first": (
                ["DTSTART:20270102T100000Z", "RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=3"],
                ["2027-01-02T10:00Z", "2027-01-04T10:00Z", "2027-01-11T10:00Z"]),
            "rule with no instance at all": (
                ["DTSTART:20270102T100000Z", "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"],
                ["2027-01-02T10:00Z"]),
            # libical would step through every second to its last year: minutes of work.
            "rule with no instance, every second": (
                ["DTSTART:20270102T100000Z", "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30"],
                ["2027-01-02T10:00Z"]),
            "daily, as a rule every minute": (
                ["DTSTART:20270102T090000Z", "RRULE:FREQ=MINUTELY;BYHOUR=9;BYMINUTE=0"],
                ["2027-01-%02dT09:00Z" % day for day in range(2, 32)]),
            "series started years before": (
                ["DTSTART:20000103T100000Z", "RRULE:FREQ=MONTHLY;BYMONTHDAY=31"],
                ["2027-01-31T10:00Z"]),
            "rule without FREQ": (
                ["DTSTART:20270102T100000Z", "RRULE:COUNT=3"], ["2027-01-02T10:00Z"]),
        }
        for name, (lines, starts) in cases.items():
            with self.subTest(name):
                self.use_new_store(name.replace(" ", "-"))
                self.write("work/team/item.ics", vcalendar(vevent("item", *lines)))
                self.assertEqual([e["start"] for e in self.events(*JANUARY)],
                                 [ms(start) for start in starts])

    def test_durations_and_periods(self):
        self.write("work/team/a.ics", vcalendar(
            vevent("duration", "DTSTART:20270104T100000Z", "DURATION:PT1H30M",
                   "RRULE:FREQ=DAILY;COUNT=2"),
            vevent("period", "DTSTART:20270110T100000Z", "DTEND:20270110T101500Z",
                   "RDATE;VALUE=PERIOD:20270111T100000Z/20270111T120000Z,20270112T100000Z/PT3H"),
            vevent("no end", "DTSTART:20270120T100000Z")))
        self.assertEqual(self.spans(*JANUARY), [
            ("duration@%d" % ms("2027-01-04T10:00Z"), ms("2027-01-04T10:00Z"), ms("2027-01-04T11:30Z")),
            ("duration@%d" % ms("2027-01-05T10:00Z"), ms("2027-01-05T10:00Z"), ms("2027-01-05T11:30Z")),
            ("period@%d" % ms("2027-01-10T10:00Z"), ms("2027-01-10T10:00Z"), ms("2027-01-10T10:15Z")),
            ("period@%d" % ms("2027-01-11T10:00Z"), ms("2027-01-11T10:00Z"), ms("2027-01-11T12:00Z")),
            ("period@%d" % ms("2027-01-12T10:00Z"), ms("2027-01-12T10:00Z"), ms("2027-01-12T13:00Z")),
            ("no end@%d" % ms("2027-01-20T10:00Z"), ms("2027-01-20T10:00Z"), ms("2027-01-20T10:00Z")),
        ])

    def test_endless_rules_are_bounded(self):
        self.write("work/team/minutes.ics", vcalendar(
            vevent("minutes", "DTSTART:20270104T000000Z", "RRULE:FREQ=MINUTELY")))
        day = self.events(ms("2027-01-05T00:00Z"), ms("2027-01-06T00:00Z"))
        self.assertEqual(len(day), 1440)
        self.assertEqual((day[0]["start"], day[-1]["start"]),
                         (ms("2027-01-05T00:00Z"), ms("2027-01-05T23:59Z")))
        # With no end to the window, the series stops after its first 100,000 instances.
        self.write("work/team/minutes.ics", vcalendar(
            vevent("seconds", "DTSTART:20270104T000000Z", "RRULE:FREQ=SECONDLY")))
        endless = self.events(ms("2027-01-01T00:00Z"), "INF")
        self.assertEqual(len(endless), 100000)
        self.assertEqual(endless[-1]["start"], ms("2027-01-04T00:00Z") + 99999 * 1000)


class TimeZoneTest(CalendarTestCase):
    VTIMEZONE = """BEGIN:VTIMEZONE
        TZID:{tzid}
        BEGIN:STANDARD
        DTSTART:19701025T030000
        RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
        TZOFFSETFROM:{summer}
        TZOFFSETTO:{winter}
        END:STANDARD
        BEGIN:DAYLIGHT
        DTSTART:19700329T020000
        RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
        TZOFFSETFROM:{winter}
        TZOFFSETTO:{summer}
        END:DAYLIGHT
        END:VTIMEZONE"""

    def zone(self, tzid, winter, summer):
        return self.VTIMEZONE.format(tzid=tzid, winter=winter, summer=summer)

    def test_zone_sources(self):
        self.write("work/team/zones.ics", vcalendar(
            self.zone("Fictional/Zone", "+0530", "+0630"),
            # A name the zone database knows is read with the database, whatever the file says.
            self.zone("Europe/Berlin", "+0300", "+0400"),
            vevent("file zone", "DTSTART;TZID=Fictional/Zone:20270315T090000",
                   "RRULE:FREQ=WEEKLY;COUNT=3"),
            vevent("file zone named like a system one", "DTSTART;TZID=Europe/Berlin:20270316T090000"),
        ))
        self.write("work/team/system.ics", vcalendar(
            vevent("system zone", "DTSTART;TZID=America/New_York:20270301T090000",
                   "RRULE:FREQ=WEEKLY;COUNT=3"),
            vevent("utc", "DTSTART:20270302T090000Z"),
        ))
        spans = self.spans(ms("2027-03-01T00:00Z"), ms("2027-04-01T00:00Z"))
        self.assertEqual(sorted(id for id, _, _ in spans), sorted(
            "%s@%d" % (uid, ms(start)) for uid, start in [
                ("system zone", "2027-03-01T09:00-05:00"),
                ("system zone", "2027-03-08T09:00-05:00"),
                # The United States change to summer time on 14 March 2027.
                ("system zone", "2027-03-15T09:00-04:00"),
                ("utc", "2027-03-02T09:00Z"),
                ("file zone", "2027-03-15T09:00+05:30"),
                ("file zone", "2027-03-22T09:00+05:30"),
                # The fictional zone changes on the last Sunday of March (28 March 2027).
                ("file zone", "2027-03-29T09:00+06:30"),
                ("file zone named like a system one", "2027-03-16T09:00+01:00"),
            ]))

    def test_floating_and_unknown_zones_are_local(self):
        # A TZID that climbs out of the zone database is no zone: opening the pipe it names would
        # hang the read.
        pipe = os.path.join(self.root, "pipe")
        os.mkfifo(pipe)
        # Nor is a definition that changes every minute, or would if any minute matched: libical
        # would walk it minute by minute, for minutes.
        restless = self.zone("Restless", "+0100", "+0200").replace(
            "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30")
        self.write("work/team/local.ics", vcalendar(
            restless,
            vevent("floating", "DTSTART:20270104T090000", "DTEND:20270104T100000"),
            vevent("unknown", "DTSTART;TZID=Nowhere/Special:20270105T090000"),
            vevent("escaping", "DTSTART;TZID=%s%s:20270106T090000" % ("../" * 30, pipe[1:])),
            vevent("restless", "DTSTART;TZID=Restless:20270107T090000")))
        for zone, offset in [("UTC", "Z"), ("Asia/Tokyo", "+09:00"), ("America/New_York", "-05:00")]:
            with self.subTest(zone):
                self.env["TZ"] = zone
                self.assertEqual([(e["start"], e["end"]) for e in self.events(*JANUARY)], [
                    (ms("2027-01-04T09:00" + offset), ms("2027-01-04T10:00" + offset)),
                    (ms("2027-01-05T09:00" + offset), ms("2027-01-05T09:00" + offset)),
                    (ms("2027-01-06T09:00" + offset), ms("2027-01-06T09:00" + offset)),
                    (ms("2027-01-07T09:00" + offset), ms("2027-01-07T09:00" + offset)),
                ])

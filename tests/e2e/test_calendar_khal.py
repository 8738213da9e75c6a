"""read against Debian's khal, an independent recurrence engine: the same recurring calendars over
the same window must give the same occurrences."""

import datetime
import os
import shutil
import subprocess
import unittest

from calendar_support import CalendarTestCase, ms, vcalendar, vevent

KHAL = shutil.which("khal")
ZONE = "Europe/Berlin"  # the local zone of both, for floating times
WINDOW = ("2027-01-01T00:00+01:00", "2028-01-01T00:00+01:00")

CUSTOM_EASTERN = """BEGIN:VTIMEZONE
    TZID:Custom Eastern
    BEGIN:STANDARD
    DTSTART:20071104T020000
    RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
    TZOFFSETFROM:-0400
    TZOFFSETTO:-0500
    END:STANDARD
    BEGIN:DAYLIGHT
    DTSTART:20070311T020000
    RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
    TZOFFSETFROM:-0500
    TZOFFSETTO:-0400
    END:DAYLIGHT
    END:VTIMEZONE"""

# One item (UID) a file, as vdir folders keep them.
FIXTURES = {
    "work/team/standup.ics": vcalendar(
        # Across both of Berlin's changes, until an instant in UTC, with exceptions and overrides.
        vevent("standup", "DTSTART;TZID=Europe/Berlin:20270104T091500",
               "DTEND;TZID=Europe/Berlin:20270104T093000",
               "RRULE:FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20271108T081500Z",
               "EXDATE;TZID=Europe/Berlin:20270329T091500,20271101T091500",
               "EXDATE:20270107T081500Z"),
        vevent("standup", "RECURRENCE-ID;TZID=Europe/Berlin:20270401T091500",
               "DTSTART;TZID=Europe/Berlin:20270401T140000",
               "DTEND;TZID=Europe/Berlin:20270401T150000", "SUMMARY:Moved"),
        vevent("standup", "RECURRENCE-ID:20271028T071500Z",
               "DTSTART:20271029T120000Z", "DTEND:20271029T130000Z", "SUMMARY:Moved in UTC")),
    "work/team/board.ics": vcalendar(
        # Second Tuesday of the month in New York, through the United States' changes.
        vevent("board", "DTSTART;TZID=America/New_York:20270112T170000",
               "DTEND;TZID=America/New_York:20270112T183000",
               "RRULE:FREQ=MONTHLY;BYDAY=2TU;COUNT=12")),
    "work/team/sydney.ics": vcalendar(
        # Every other Thursday in Sydney, whose summer time ends in April and starts in October.
        vevent("sydney", "DTSTART;TZID=Australia/Sydney:20270107T080000",
               "DTEND;TZID=Australia/Sydney:20270107T090000",
               "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TH;UNTIL=20271231T000000Z")),
    "work/team/kolkata.ics": vcalendar(
        vevent("kolkata", "DTSTART;TZID=Asia/Kolkata:20270301T073000",
               "DTEND;TZID=Asia/Kolkata:20270301T080000", "RRULE:FREQ=DAILY;COUNT=10",
               "RDATE;TZID=Asia/Kolkata:20270320T073000,20270321T183000",
               "EXDATE;TZID=Asia/Kolkata:20270303T073000")),
    "work/team/custom.ics": vcalendar(
        CUSTOM_EASTERN,
        vevent("custom", "DTSTART;TZID=Custom Eastern:20270301T120000",
               "DTEND;TZID=Custom Eastern:20270301T130000",
               "RRULE:FREQ=WEEKLY;COUNT=5")),
    "home/personal/last-weekday.ics": vcalendar(
        vevent("last weekday", "DTSTART:20270129T170000Z", "DTEND:20270129T173000Z",
               "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1")),
    "home/personal/first-weekday.ics": vcalendar(
        vevent("first weekday", "DTSTART;TZID=Europe/London:20270101T083000",
               "DTEND;TZID=Europe/London:20270101T090000",
               "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1;COUNT=12")),
    "home/personal/change-days.ics": vcalendar(
        vevent("change days", "DTSTART;TZID=Europe/Berlin:20270328T120000",
               "DTEND;TZID=Europe/Berlin:20270328T130000",
               "RRULE:FREQ=YEARLY;BYMONTH=3,10;BYDAY=-1SU")),
    "home/personal/floating.ics": vcalendar(
        vevent("lunch", "DTSTART:20270101T120000", "DTEND:20270101T130000",
               "RRULE:FREQ=WEEKLY;BYDAY=FR;COUNT=30")),
    "home/personal/dates.ics": vcalendar(
        vevent("dates", "DTSTART;TZID=America/Los_Angeles:20270210T090000",
               "DTEND;TZID=America/Los_Angeles:20270210T100000",
               "RDATE;TZID=America/Los_Angeles:20270315T090000,20270701T090000",
               "RDATE:20271120T170000Z")),
    "home/personal/every-third-day.ics": vcalendar(
        vevent("every third day", "DTSTART:20271201T220000Z", "DURATION:PT4H",
               "RRULE:FREQ=DAILY;INTERVAL=3;UNTIL=20271225T220000Z")),
    "home/personal/long.ics": vcalendar(
        vevent("long", "DTSTART;TZID=Europe/Berlin:20270601T180000",
               "DTEND;TZID=Europe/Berlin:20270603T100000")),
}

CONFIG = """[calendars]
{calendars}
[sqlite]
path = {database}
[locale]
local_timezone = {zone}
default_timezone = {zone}
timeformat = %H:%M
dateformat = %Y-%m-%d
longdateformat = %Y-%m-%d
datetimeformat = %Y-%m-%d %H:%M
longdatetimeformat = %Y-%m-%dT%H:%M:%S%z
"""


class KhalDifferentialTest(CalendarTestCase):
    def setUp(self):
        if not KHAL:
            self.skipTest("khal is not installed (scripts/bootstrap --tests installs it)")
        super().setUp()
        self.env["TZ"] = ZONE

    def khal_occurrences(self):
        calendars = sorted({os.path.dirname(path) for path in FIXTURES})
        sections = "".join("[[c%d]]\npath = %s\n" % (i, os.path.join(self.store, folder))
                           for i, folder in enumerate(calendars))
        config = os.path.join(self.root, "khal.conf")
        with open(config, "w") as file:
            file.write(CONFIG.format(calendars=sections, zone=ZONE,
                                     database=os.path.join(self.root, "khal.db")))
        start, end = (datetime.datetime.fromisoformat(t).strftime("%Y-%m-%d %H:%M")
                      for t in WINDOW)
        done = subprocess.run(
            [KHAL, "-c", config, "list", "--day-format", "",
             "--format", "{uid}|{start-long}|{end-long}", start, end],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, env=self.env, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        # khal lists an occurrence under each day it touches.
        occurrences = set()
        for line in done.stdout.splitlines():
            if line.strip():
                uid, start, end = line.split("|")
                occurrences.add((uid, ms(start), ms(end)))
        return sorted(occurrences)

    def test_same_occurrences_as_khal(self):
        for path, text in FIXTURES.items():
            self.write(path, text)
        ours = sorted((e["id"].rsplit("@", 1)[0], e["start"], e["end"])
                      for e in self.events(*(ms(t) for t in WINDOW)))
        theirs = self.khal_occurrences()
        self.assertGreater(len(ours), 100)
        self.maxDiff = None
        self.assertEqual(ours, theirs)


if __name__ == "__main__":
    unittest.main()

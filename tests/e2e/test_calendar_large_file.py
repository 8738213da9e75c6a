"""A calendar kept as one file larger than a file read whole (an export of years of meetings): read
a batch of items at a time, it lists what a small file of the same items lists."""

import datetime
import os

from calendar_support import CalendarTestCase, central_european_zone, ms, vcalendar, vevent

DAY = datetime.timedelta(days=1)
FIRST = datetime.date(2012, 1, 2)
DAYS = 5400  # to 2026-10-13: with what follows, some 11 MB
DESCRIPTION = "Join: https://meet.example.org/" + "x" * 1400


def meeting(number):
    day = FIRST + number * DAY
    attendees = ["ATTENDEE;PARTSTAT=ACCEPTED;CN=P%d:mailto:p%d@example.org" % (n, n)
                 for n in range(5)]
    return vevent("m%05d" % number, "SUMMARY:Meeting %d" % number,
                  "DTSTART;TZID=Office:%s" % day.strftime("%Y%m%dT090000"),
                  "DTEND;TZID=Office:%s" % day.strftime("%Y%m%dT093000"),
                  "DESCRIPTION:" + DESCRIPTION, *attendees)


# In the week of 2027-01-04: a series at its start, whose moved instance is the file's last item;
# one more meeting that week; and a second calendar in the same file, whose zone of the same name
# is an hour east of the first's.
WEEK = (ms("2027-01-04T00:00:00Z"), ms("2027-01-11T00:00:00Z"))
SERIES = vevent("series", "SUMMARY:Standup", "DTSTART;TZID=Office:20270104T100000",
                "DTEND;TZID=Office:20270104T101500", "RRULE:FREQ=DAILY;COUNT=5")
MOVED = vevent("series", "SUMMARY:Standup, later", "RECURRENCE-ID;TZID=Office:20270106T100000",
               "DTSTART;TZID=Office:20270106T150000", "DTEND;TZID=Office:20270106T151500")
ONE_MORE = vevent("week", "SUMMARY:Review", "DTSTART;TZID=Office:20270107T130000",
                  "DTEND;TZID=Office:20270107T140000")
EAST_ZONE = ("BEGIN:VTIMEZONE\r\nTZID:Office\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
             "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n")
EAST = vevent("east", "SUMMARY:Abroad", "DTSTART;TZID=Office:20270108T090000",
              "DTEND;TZID=Office:20270108T100000")


class LargeFileTest(CalendarTestCase):
    def test_a_large_export_lists_what_the_same_items_list_in_a_small_file(self):
        zone = central_european_zone("Office")
        export = vcalendar(zone, SERIES, ONE_MORE, *(meeting(n) for n in range(DAYS)), MOVED) + \
            vcalendar(EAST_ZONE, EAST)
        path = self.write("work/export/all.ics", export)
        self.assertGreater(os.path.getsize(path), 9 << 20)
        large = self.read(*WEEK)
        os.remove(path)
        self.write("work/export/week.ics", vcalendar(zone, SERIES, ONE_MORE, MOVED) +
                   vcalendar(EAST_ZONE, EAST))
        small = self.read(*WEEK)
        self.assertEqual(large, small)
        titles = sorted(e["title"] for e in large["events"])
        self.assertEqual(titles, ["Abroad", "Review", "Standup", "Standup", "Standup",
                                  "Standup", "Standup, later"])
        abroad = next(e for e in large["events"] if e["title"] == "Abroad")
        self.assertEqual(abroad["start"], ms("2027-01-08T07:00:00Z"))

    def test_an_old_week_of_the_export(self):
        zone = central_european_zone("Office")
        self.write("work/export/all.ics", vcalendar(zone, *(meeting(n) for n in range(DAYS))))
        # 2012-01-02 is a Monday: the export's first week holds its first seven meetings.
        events = self.events(ms("2012-01-02T00:00:00Z"), ms("2012-01-09T00:00:00Z"))
        self.assertEqual([e["id"] for e in events],
                         ["m%05d@%d" % (n, ms("2012-01-%02dT08:00:00Z" % (2 + n)))
                          for n in range(7)])

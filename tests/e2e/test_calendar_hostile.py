"""Hostile calendar files: each case is a small generated fixture beside good events, which must
all come back with their right times; the fixture itself is read as far as its caps allow."""

import os

from calendar_support import CalendarTestCase, ms, vcalendar, vevent

TEN = ms("2027-01-04T10:00Z")
HOUR = 3600 * 1000
MIB = 1 << 20
CRLF = "\r\n"
GOOD = [("good-%d@%d" % (i, TEN + i * HOUR), TEN + i * HOUR, TEN + i * HOUR + HOUR // 2)
        for i in range(3)]


def good_file(i):
    start = "20270104T%02d0000Z" % (10 + i)
    end = "20270104T%02d3000Z" % (10 + i)
    return vcalendar(vevent("good-%d" % i, "DTSTART:" + start, "DTEND:" + end, "SUMMARY:Good"))


def hostile(*lines):
    """An event at 12:00 for half an hour with the given extra content lines, unstripped."""
    head = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//quorvel tests//EN", "BEGIN:VEVENT",
            "UID:hostile", "DTSTART:20270104T120000Z", "DTEND:20270104T123000Z"]
    return CRLF.join(head + list(lines) + ["END:VEVENT", "END:VCALENDAR"]) + CRLF


HOSTILE = (TEN + 2 * HOUR, TEN + 2 * HOUR + HOUR // 2)


class HostileFilesTest(CalendarTestCase):
    # name: (fixture, what read lists of it: None when the file is skipped, else its title and
    # text)
    CASES = {
        "a 2 MiB line, over the cap: that property is left out": (
            hostile("SUMMARY:Kept", "DESCRIPTION:" + "x" * (2 * MIB)), ("Kept", "")),
        "a line just under the cap is kept": (
            hostile("DESCRIPTION:" + "x" * (MIB - 100)), ("", "x" * (MIB - 100))),
        "a folded line over the cap": (
            hostile("SUMMARY:Kept", "DESCRIPTION:" + "\r\n ".join(["y" * 70] * 16000)),
            ("Kept", "")),
        "a line with too many parameters": (
            hostile("SUMMARY" + ";X-P=1" * 100 + ":Too many", "LOCATION;X-P=1;X-Q=\"a;b\":Room"),
            ("", "Room")),
        "no line end in 3 MiB": ("BEGIN:VCALENDAR" + "z" * (3 * MIB), None),
        "a NUL byte in a description": (
            hostile("SUMMARY:Nul", "DESCRIPTION:before\0after"),
            ("Nul", "before\ufffdafter")),
        "lines ended by CR alone": (hostile("SUMMARY:Old Mac").replace(CRLF, "\r"),
                                    ("Old Mac", "")),
        "more lines than a file is read to: the item they cut short is left out": (
            hostile("SUMMARY:Kept").replace("END:VCALENDAR", CRLF.join(
                ["BEGIN:VEVENT", "UID:hostile-cut", "DTSTART:20270104T130000Z"] +
                ["ATTENDEE:mailto:a%d@example.com" % i for i in range(70000)] +
                ["END:VEVENT", "END:VCALENDAR"])),
            ("Kept", "")),
        # Read a batch at a time like any large file: its item is kept without the line over
        # the cap.
        "a file over 8 MiB": (hostile("DESCRIPTION:" + "\r\n ".join(["w" * 70] * 130000)),
                              ("", "")),
    }

    def test_hostile_files_beside_good_ones(self):
        for name, (fixture, expected) in self.CASES.items():
            with self.subTest(name):
                self.use_new_store(name.replace(" ", "-"))
                for i in range(3):
                    self.write("work/team/good-%d.ics" % i, good_file(i))
                self.write("work/team/hostile.ics", fixture)
                events = self.events(TEN - HOUR, TEN + 24 * HOUR)
                self.assertEqual([(e["id"], e["start"], e["end"]) for e in events
                                  if e["id"].startswith("good")], GOOD)
                listed = [(e["title"], e["text"]) for e in events if e["id"].startswith("hostile")]
                self.assertEqual(listed, [expected] if expected else [])
                for event in events:
                    if event["id"].startswith("hostile"):
                        self.assertEqual((event["start"], event["end"]), HOSTILE)

    def test_huge_sparse_files_are_read_only_as_far_as_used(self):
        for i in range(3):
            self.write("work/team/good-%d.ics" % i, good_file(i))
        for name in ("work/team/sparse.ics", "work/displayname", "work/type", "work/addresses"):
            with open(self.write(name, ""), "wb") as file:
                file.truncate(100 << 30)
        document = self.read(TEN - HOUR, TEN + 24 * HOUR)
        self.assertEqual([(e["id"], e["start"], e["end"]) for e in document["events"]], GOOD)
        # A type of NUL bytes is no known word: the folder is a local calendar, not an account.
        self.assertEqual(document["accounts"], [])

    def test_many_attendees_against_many_addresses(self):
        self.write("work/addresses", "".join("me%d@example.com\n" % i for i in range(5000)))
        attendees = ["ATTENDEE;PARTSTAT=ACCEPTED:mailto:other%d@example.com" % i
                     for i in range(5000)]
        self.write("work/team/crowd.ics", vcalendar(
            vevent("crowd", "DTSTART:20270104T100000Z", *attendees,
                   "ATTENDEE;PARTSTAT=DECLINED:mailto:ME4999@example.com"),
            vevent("others", "DTSTART:20270104T110000Z", *attendees)))
        events = self.events(TEN - HOUR, TEN + 24 * HOUR)
        self.assertEqual([(e["id"], e["declined"]) for e in events],
                         [("crowd@%d" % TEN, True), ("others@%d" % (TEN + HOUR), False)])

    def test_addresses_over_their_cap_keep_their_whole_lines(self):
        # 4 MiB and more of addresses: the last line cut by the cap is dropped, not read in part.
        line = "someone-with-a-long-address@example.com\n"
        count = (4 * MIB) // len(line)
        cut = "me@example.com.and-more-after-the-cap"
        self.write("work/addresses", line * count + cut + "\n")
        self.write("work/team/a.ics", vcalendar(
            vevent("cut", "DTSTART:20270104T100000Z",
                   "ATTENDEE;PARTSTAT=DECLINED:mailto:" + cut[:(4 * MIB) - count * len(line)])))
        self.assertEqual([e["declined"] for e in self.events(TEN - HOUR, TEN + HOUR)], [False])

    def test_several_calendars_in_one_file(self):
        # Each is read, as libical puts them under one root, also a stub-shared zone in each.
        zone = "\n".join(["BEGIN:VTIMEZONE", "TZID:Plus Two", "BEGIN:STANDARD",
                          "DTSTART:19700101T000000", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0200",
                          "END:STANDARD", "END:VTIMEZONE"])
        self.write("work/team/three.ics", "".join(
            vcalendar(zone, vevent("c%d" % i, "DTSTART;TZID=Plus Two:20270104T%02d0000" % (12 + i)))
            for i in range(3)))
        self.assertEqual([(e["id"], e["start"]) for e in self.events(TEN - HOUR, TEN + 24 * HOUR)],
                         [("c%d@%d" % (i, TEN + i * HOUR), TEN + i * HOUR) for i in range(3)])

"""read while the store changes under it: the root folder swapped for another, and calendar files
cut short as a writer leaves them."""

import datetime
import os
import re
import subprocess
import threading

from calendar_support import (CalendarTestCase, central_european_zone, ms, strict_json, vcalendar,
                              vevent)
from support import HELPER

TEN = ms("2027-01-04T10:00Z")
HOUR = 3600 * 1000
MINUTE = 60 * 1000
YEAR = 365 * 24 * HOUR


def store_event(store, i):
    """The one event of file i of a store: (id, title, start, end) as read lists it."""
    start = TEN + (i if store == "a" else 2 * i) * MINUTE
    return ("%s-%d@%d" % (store, i, start), "%s %d" % (store.upper(), i), start,
            start + (30 if store == "a" else 45) * MINUTE)


def write_store(folder, store, files):
    for i in range(files):
        calendar = os.path.join(folder, "work", "cal%d" % (i % 4))
        os.makedirs(calendar, exist_ok=True)
        uid, title, start, end = store_event(store, i)
        with open(os.path.join(calendar, "e%d.ics" % i), "w") as file:
            file.write(vcalendar(vevent(uid.split("@")[0], "SUMMARY:" + title,
                                        "DTSTART:" + utc(start), "DTEND:" + utc(end))))


def utc(milliseconds):
    moment = datetime.datetime.fromtimestamp(milliseconds / 1000, datetime.timezone.utc)
    return moment.strftime("%Y%m%dT%H%M%SZ")


class RootReplacedTest(CalendarTestCase):
    FILES = 3000

    def test_root_swapped_while_read_runs(self):
        write_store(self.store, "a", self.FILES)
        other = os.path.join(self.root, "other")
        write_store(other, "b", self.FILES)
        parked = os.path.join(self.root, "parked")
        expected = {}
        for store in ("a", "b"):
            for i in range(self.FILES):
                uid, title, start, end = store_event(store, i)
                expected[uid] = (title, start, end)

        stop = threading.Event()
        swaps = [0]

        def swap():
            # The root is renamed away and the other store put in its place, over and over.
            while not stop.is_set():
                os.rename(self.store, parked)
                os.rename(other, self.store)
                os.rename(parked, other)
                swaps[0] += 1

        swapper = threading.Thread(target=swap)
        swapper.start()
        try:
            documents = [self.run_read() for _ in range(8)]
        finally:
            stop.set()
            swapper.join()
        self.assertGreater(swaps[0], 0)
        for document in documents:
            if set(document) == {"access"}:  # read while no root was in place
                self.assertEqual(document["access"], "notDetermined")
                continue
            self.assertEqual(set(document), {"access", "accounts", "events"})
            self.assertEqual(document["access"], "granted")
            self.assertIn(document["accounts"], ([], ["work"]))
            # Files are read by path, so one document can list files of both stores; each event
            # comes whole from one of them, and no file twice.
            ids = [e["id"] for e in document["events"]]
            self.assertEqual(len(ids), len(set(ids)))
            for event in document["events"]:
                self.assertEqual((event["title"], event["start"], event["end"]),
                                 expected[event["id"]])
                self.assertEqual((event["text"], event["declined"]), ("", False))

    def run_read(self):
        done = subprocess.run([HELPER, "read", str(TEN - HOUR), str(TEN + YEAR)],
                              stdin=subprocess.DEVNULL, capture_output=True, env=self.env,
                              timeout=60)
        self.assertEqual((done.stderr, done.returncode), (b"", 0))
        return strict_json(done.stdout)


class TruncatedFileTest(CalendarTestCase):
    FULL = vcalendar(
        central_european_zone("Office"),
        vevent("series", "DTSTART;TZID=Office:20270104T110000",
               "DTEND;TZID=Office:20270104T120000", "RRULE:FREQ=DAILY;COUNT=5;BYDAY=MO,TU,WE",
               "EXDATE;TZID=Office:20270105T110000", "SUMMARY:Caf\u00e9 \u20ac \U0001F600",
               "ATTENDEE;PARTSTAT=DECLINED;CN=Me:mailto:me@example.com"),
        vevent("series", "RECURRENCE-ID;TZID=Office:20270106T110000",
               "DTSTART;TZID=Office:20270106T140000", "DURATION:PT90M",
               r"DESCRIPTION:moved\, once\nsecond line"),
        vevent("single", "DTSTART:20270104T100000Z", "DTEND:20270104T103000Z",
               "LOCATION:R\u00e4um 1", "URL:https://example.com/x"))
    OTHER = vcalendar(
        vevent("other", "DTSTART:20270104T100000Z", "DTEND:20270104T110000Z", "SUMMARY:Other"),
        vevent("other-series", "DTSTART:20270104T100000Z", "RRULE:FREQ=DAILY;COUNT=2"))

    def test_files_cut_at_every_byte(self):
        full = self.FULL.encode()
        self.write("work/addresses", "me@example.com\n")
        self.write("work/team/other.ics", self.OTHER)
        self.write("work/team/full.ics", full)
        window = (TEN - 2 * HOUR, TEN + 10 * 24 * HOUR)
        alone = self.events(*window)
        other = [e for e in alone if e["id"].startswith("other")]
        self.assertEqual(len(other), 3)
        self.assertEqual(len(alone), len(other) + 5)  # three of the series, its override, the single one
        # One cut file each, from the empty file to one byte short of the whole one.
        for cut in range(len(full)):
            self.write("work/cut/%05d.ics" % cut, full[:cut])
        events = self.events(*window)
        self.assertEqual([e for e in events if e["id"].startswith("other")], other)
        for event in events:
            self.assertEqual(set(event), {"id", "title", "start", "end", "text", "declined"})
            self.assertRegex(event["id"], re.compile(r".*@-?\d+\Z", re.S))
            self.assertLessEqual(event["start"], event["end"])

    def test_file_rewritten_while_read_runs(self):
        self.write("work/team/other.ics", self.OTHER)
        path = self.write("work/team/full.ics", self.FULL)
        full = self.FULL.encode()
        stop = threading.Event()

        def rewrite():
            # As an editor without atomic saves does: truncate, then write in small pieces.
            while not stop.is_set():
                with open(path, "wb", buffering=0) as file:
                    for at in range(0, len(full), 64):
                        file.write(full[at:at + 64])

        writer = threading.Thread(target=rewrite)
        writer.start()
        try:
            for _ in range(20):
                ids = [e["id"] for e in self.events(TEN - 2 * HOUR, TEN + 10 * 24 * HOUR)]
                self.assertEqual(len([i for i in ids if i.startswith("other")]), 3)
        finally:
            stop.set()
            writer.join()

"""What read lists from a calendar store: the window, the order, the accounts, the record fields,
and the rest of the store surviving broken parts."""

import os
import subprocess
import unicodedata

from calendar_support import CalendarTestCase, ms, strict_json, vcalendar, vevent
from support import HELPER

TEN = ms("2027-01-04T10:00Z")
HOUR = 3600 * 1000


class WindowTest(CalendarTestCase):
    def test_selection(self):
        self.write("work/team/a.ics", vcalendar(
            vevent("hour", "DTSTART:20270104T100000Z", "DTEND:20270104T110000Z"),
            vevent("instant", "DTSTART:20270104T100000Z"),
            vevent("later", "DTSTART:20300104T100000Z"),
            vevent("much later", "DTSTART:20320104T100000Z")))
        cases = [
            ((TEN - HOUR, TEN + HOUR // 2), ["instant", "hour"]),
            ((TEN + HOUR // 2, TEN + 2 * HOUR), ["hour"]),
            ((TEN + HOUR, TEN + 2 * HOUR), []),  # ends as the window starts
            ((TEN - HOUR, TEN), []),  # the window's end is excluded
            ((TEN - HOUR, TEN + 0.5), ["instant", "hour"]),  # fractions of a millisecond count
            ((TEN + HOUR - 0.5, TEN + 2 * HOUR), ["hour"]),
            ((TEN, TEN), []),
            ((TEN + HOUR, TEN), []),  # inverted
            (("NAN", TEN + HOUR), []),
            (("-INF", TEN + HOUR), []),
            ((TEN - HOUR, "NAN"), []),
            # No end: the window is cut to its first four years.
            ((TEN - HOUR, "INF"), ["instant", "hour", "later"]),
            ((TEN - HOUR, 1e300), ["instant", "hour", "later"]),
        ]
        for (start, end), uids in cases:
            with self.subTest(start=start, end=end):
                self.assertEqual([e["id"].split("@")[0] for e in self.events(start, end)], uids)

    def test_order_by_start_end_and_identifier(self):
        # Spread over two accounts and files so that no folder order can pass for the right one.
        self.write("a/x/1.ics", vcalendar(
            vevent("c", "DTSTART:20270104T100000Z", "DTEND:20270104T120000Z"),
            vevent("late", "DTSTART:20270104T110000Z", "DTEND:20270104T113000Z")))
        self.write("b/y/2.ics", vcalendar(
            vevent("b", "DTSTART:20270104T100000Z", "DTEND:20270104T110000Z"),
            vevent("a", "DTSTART:20270104T100000Z", "DTEND:20270104T110000Z"),
            vevent("early", "DTSTART:20270104T090000Z", "DTEND:20270104T130000Z")))
        ids = [e["id"].split("@")[0] for e in self.events(TEN - 2 * HOUR, TEN + 4 * HOUR)]
        self.assertEqual(ids, ["early", "a", "b", "c", "late"])

    def test_all_day_and_canceled_events_are_left_out(self):
        self.write("work/team/a.ics", vcalendar(
            vevent("all day", "DTSTART;VALUE=DATE:20270104", "DTEND;VALUE=DATE:20270105"),
            vevent("all day without end", "DTSTART;VALUE=DATE:20270104"),
            vevent("canceled", "DTSTART:20270104T100000Z", "STATUS:CANCELLED"),
            vevent("tentative", "DTSTART:20270104T100000Z", "STATUS:TENTATIVE"),
            vevent("series", "DTSTART:20270104T100000Z", "RRULE:FREQ=DAILY;COUNT=3",
                   "STATUS:CONFIRMED"),
            vevent("series", "RECURRENCE-ID:20270105T100000Z", "DTSTART:20270105T100000Z",
                   "STATUS:CANCELLED")))
        self.assertEqual([e["id"] for e in self.events(TEN - HOUR, TEN + 3 * 24 * HOUR)],
                         ["series@%d" % TEN, "tentative@%d" % TEN,
                          "series@%d" % (TEN + 2 * 24 * HOUR)])


class RecordTest(CalendarTestCase):
    def test_fields(self):
        self.write("work/team/a.ics", vcalendar(
            vevent("full", "DTSTART:20270104T100000Z", "DTEND:20270104T110000Z",
                   r"SUMMARY:Plan\, review", "URL:https://example.com/m?id=1",
                   r"LOCATION:Room 1\; east", r"DESCRIPTION:First\nsecond"),
            vevent("empty location", "DTSTART:20270104T100000Z", "LOCATION:",
                   "DESCRIPTION:x"),
            vevent("all empty", "DTSTART:20270104T100000Z", "SUMMARY;LANGUAGE=en:", "URL:",
                   "LOCATION:", "DESCRIPTION:"),
            "BEGIN:VEVENT\nDTSTART:20270104T100000Z\nEND:VEVENT"))
        events = {e["id"]: e for e in self.events(TEN, TEN + HOUR)}
        self.assertEqual(events["full@%d" % TEN], {
            "id": "full@%d" % TEN, "title": "Plan, review", "start": TEN, "end": TEN + HOUR,
            "text": "https://example.com/m?id=1\nRoom 1; east\nFirst\nsecond", "declined": False})
        # An empty URL, LOCATION or DESCRIPTION is absent, as EDS reads it; an empty title stays.
        self.assertEqual(events["empty location@%d" % TEN]["text"], "x")
        self.assertEqual((events["all empty@%d" % TEN]["title"],
                          events["all empty@%d" % TEN]["text"]), ("", ""))
        self.assertEqual((events["@%d" % TEN]["title"], events["@%d" % TEN]["text"]), ("", ""))

    def test_declined_by_the_accounts_own_address(self):
        self.write("work/addresses", "Me@Example.com\r\n  second@example.com \n")
        self.write("other/addresses", "someone@example.com\n")
        attendee = "ATTENDEE;PARTSTAT={};CN=X:{}"
        cases = {
            "declined": ([attendee.format("DECLINED", "mailto:me@example.COM")], True),
            "second address": ([attendee.format("DECLINED", "MAILTO:Second@Example.com")], True),
            "accepted": ([attendee.format("ACCEPTED", "mailto:me@example.com")], False),
            "another declined": ([attendee.format("DECLINED", "mailto:you@example.com"),
                                  attendee.format("ACCEPTED", "mailto:me@example.com")], False),
            "twice": ([attendee.format("ACCEPTED", "mailto:me@example.com"),
                       attendee.format("DECLINED", "mailto:me@example.com")], True),
            "no attendees": ([], False),
        }
        for uid, (lines, _) in cases.items():
            self.write("work/team/%s.ics" % uid, vcalendar(
                vevent(uid, "DTSTART:20270104T100000Z", *lines)))
        # The same address in an account that is not its own does not count.
        self.write("other/cal/declined.ics", vcalendar(vevent(
            "elsewhere", "DTSTART:20270104T100000Z",
            attendee.format("DECLINED", "mailto:me@example.com"))))
        declined = {e["id"].split("@")[0]: e["declined"] for e in self.events(TEN, TEN + HOUR)}
        expected = {uid: flag for uid, (_, flag) in cases.items()}
        expected["elsewhere"] = False
        self.assertEqual(declined, expected)


class AccountsTest(CalendarTestCase):
    def test_titles_types_and_order(self):
        composed = unicodedata.normalize("NFC", "Café")
        decomposed = unicodedata.normalize("NFD", "Café")
        accounts = {
            # folder: (displayname or None, type or None)
            "a-zeta": ("Zeta\r\nsecond line ignored", None),
            "b-alpha": ("alpha", " CalDAV\n"),
            "c-cafe": (composed, "exchange"),
            "d-cafe": (decomposed, "MobileMe"),
            "e-alpha-again": ("alpha", "caldav"),
            "f-untitled": ("", None),
            "g-local": ("Local", "local"),
            "h-subscribed": ("Holidays", "subscribed"),
            "i-birthdays": ("Birthdays", "birthdays"),
            "j-unknown": ("Unknown", "smoke-signal"),
        }
        for folder, (title, kind) in accounts.items():
            self.make_calendar(folder + "/calendar")
            if title is not None:
                self.write(folder + "/displayname", title)
            if kind is not None:
                self.write(folder + "/type", kind)
        self.make_calendar("k-two-calendars/one")
        self.make_calendar("k-two-calendars/two")
        self.make_calendar(".hidden/calendar")
        self.make_calendar("l-no-calendars")
        self.write("m-file-not-folder", "")
        document = self.read(0, 1000)
        self.assertEqual(document["events"], [])
        self.assertEqual(document["accounts"],
                         [composed, "Zeta", "alpha", "f-untitled", "k-two-calendars"])

    def test_events_of_non_accounts_are_still_listed(self):
        self.write("mine/type", "local")
        self.write("mine/cal/a.ics", vcalendar(vevent("local", "DTSTART:20270104T100000Z")))
        document = self.read(TEN, TEN + 1)
        self.assertEqual((document["accounts"], [e["id"] for e in document["events"]]),
                         ([], ["local@%d" % TEN]))


class BrokenStoreTest(CalendarTestCase):
    GOOD = vcalendar(vevent("good", "DTSTART:20270104T100000Z", "SUMMARY:Good"))

    def good_ids(self, **options):
        return sorted(e["id"].split("@")[0] for e in self.events(TEN, TEN + HOUR, **options))

    def test_broken_files_are_skipped(self):
        self.write("work/team/good.ics", self.GOOD)
        self.write("work/team/empty.ics", "")
        self.write("work/team/garbage.ics", b"\x00\xff\xfe not a calendar\n")
        self.write("work/team/truncated.ics", self.GOOD.replace("good", "truncated")[:90])
        self.write("work/team/no-start.ics", vcalendar(vevent("no start", "SUMMARY:x")))
        self.write("work/team/bad-start.ics", vcalendar(vevent("bad start", "DTSTART:tomorrow")))
        self.write("work/team/bad-rule.ics", vcalendar(vevent(
            "bad rule", "DTSTART:20270104T100000Z", "RRULE:FREQ=SOMETIMES;BYDAY=XX",
            "EXDATE:garbage", "RDATE:garbage", "DTEND:never", "DURATION:long")))
        self.write("work/team/second.ics", vcalendar(vevent("second", "DTSTART:20270104T100000Z"))
                   + "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:third\r\n"
                   "DTSTART:20270104T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        self.write("work/team/notes.txt", self.GOOD.replace("good", "not ics"))
        self.write("work/team/.hidden.ics", self.GOOD.replace("good", "hidden"))
        os.makedirs(os.path.join(self.store, "work/team/folder.ics"))
        os.symlink(os.path.join(self.root, "missing.ics"),
                   os.path.join(self.store, "work/team/dangling.ics"))
        os.symlink(os.path.join(self.root, "missing"), os.path.join(self.store, "work/gone"))
        linked = os.path.join(self.root, "linked.ics")
        with open(linked, "w") as file:
            file.write(self.GOOD.replace("good", "linked"))
        os.symlink(linked, os.path.join(self.store, "work/team/linked.ics"))
        self.assertEqual(self.good_ids(),
                         ["bad rule", "good", "linked", "second", "third"])

    def test_library_warnings_stay_off_standard_error(self):
        # libical warns of a stray END on stdio's stderr; read checks that stderr stays empty.
        self.write("work/team/good.ics", self.GOOD)
        self.write("work/team/stray-end.ics",
                   self.GOOD.replace("good", "stray end") + "END:VCALENDAR\r\n")
        self.assertIn("good", self.good_ids())

    def test_unreadable_parts_are_skipped(self):
        self.write("work/team/good.ics", self.GOOD)
        self.write("work/locked/a.ics", self.GOOD.replace("good", "locked folder"))
        self.write("work/team/locked.ics", self.GOOD.replace("good", "locked file"))
        self.write("closed/team/a.ics", self.GOOD.replace("good", "closed account"))
        self.open_to_everyone()
        os.chmod(os.path.join(self.store, "work/locked"), 0o700)
        os.chmod(os.path.join(self.store, "work/team/locked.ics"), 0o600)
        os.chmod(os.path.join(self.store, "closed"), 0o700)
        self.assertEqual(self.good_ids(as_nobody=True), ["good"])

    def test_invalid_utf8_is_repaired(self):
        bad_title = b"Caf\xc3 \xe2\x82 \xed\xa0\x80 \xf0\x9f\x98\x80 \xff"
        self.write("work/displayname", b"Acc\xe9ount")
        self.write("work/team/a.ics", vcalendar(vevent(
            "bad", "DTSTART:20270104T100000Z", "SUMMARY:@", "LOCATION:@")).encode()
            .replace(b"SUMMARY:@", b"SUMMARY:" + bad_title)
            .replace(b"LOCATION:@", b"LOCATION:\xc0\xaf"))
        self.write("b\udcffad/team/a.ics", self.GOOD)  # the folder name has the byte 0xFF
        document = self.read(TEN, TEN + HOUR)
        self.assertEqual(document["accounts"], ["Acc\ufffdount", "b\ufffdad"])
        self.assertEqual([(e["title"], e["text"]) for e in document["events"]], [
            (bad_title.decode("utf-8", "replace"), "\ufffd\ufffd"),
            ("Good", ""),
        ])

    def test_nul_bytes_of_a_title_are_repaired(self):
        # A displayname saved as UTF-16: its NUL bytes would reach accounts as \u0000.
        self.write("work/displayname", "Office\n".encode("utf-16-le"))
        self.write("work/team/a.ics", self.GOOD)
        self.assertEqual(self.read(TEN, TEN + HOUR)["accounts"],
                         ["O\ufffdf\ufffdf\ufffdi\ufffdc\ufffde\ufffd"])


class MissingLibraryTest(CalendarTestCase):
    def test_without_libical_the_folders_are_read_all_the_same(self):
        paths = [line.split("=> ")[1] for line in
                 subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
                 .splitlines() if line.strip().startswith("libical.so.3 ")]
        if not paths or subprocess.run(["unshare", "--mount", "true"],
                                       capture_output=True).returncode != 0:
            self.skipTest("needs libical and a mount namespace of its own (root)")
        self.write("work/team/a.ics", vcalendar(vevent("a", "DTSTART:20270104T100000Z")))
        self.assertEqual(len(self.events(TEN, TEN + 1)), 1)
        # In a mount namespace of its own, the library file reads as empty.
        hide = 'mount --bind /dev/null "$0" && exec "$@"'
        done = subprocess.run(
            ["unshare", "--mount", "sh", "-c", hide, os.path.realpath(paths[0]), HELPER, "read",
             str(TEN), str(TEN + 1)], capture_output=True, stdin=subprocess.DEVNULL, env=self.env,
            timeout=20)
        self.assertEqual((done.stderr, done.returncode), (b"", 0))
        self.assertEqual([e["id"] for e in strict_json(done.stdout)["events"]], ["a@%d" % TEN])

"""The installed package on a Debian release of its own, against that system's own services:
the package's libraries and zone data as the release ships them, EDS, Akonadi, PulseAudio and a
portal."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from akonadi_support import Akonadi  # noqa: E402
from calendar_support import CalendarTestCase, ms, vcalendar, vevent  # noqa: E402
from eds_support import EdsBus, EdsSources, eds_environment  # noqa: E402
from support import HELPER, Output, wait_until  # noqa: E402

PORTAL = os.path.join(HERE, "..", "e2e", "portal_service.py")
USAGE = b"usage: quorvel-helper request | read <fromMs> <toMs> | mic | menubar\n"


def installed(package):
    done = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}", package],
                          capture_output=True, text=True)
    return done.returncode == 0 and done.stdout.startswith("ii")


class PackageTest(CalendarTestCase):
    def test_recommended_libraries_are_real_packages_of_the_release(self):
        # apt satisfies a Recommends by a package that only provides the name, which dpkg does not
        # list: each group must name a package of this release that apt installed.
        fields = subprocess.run(["dpkg-query", "-W", "-f=${Recommends}", "quorvel-helper"],
                                capture_output=True, text=True, check=True).stdout
        groups = [[name.split("(")[0].strip() for name in group.split("|")]
                  for group in fields.split(",")]
        self.assertTrue(groups[0][0])
        for group in groups:
            self.assertTrue(any(installed(name) for name in group), group)
        self.assertEqual(HELPER, "/usr/bin/quorvel-helper")

    def test_one_shot_commands(self):
        cases = [(["read", "0", "1"], b'{"access":"notDetermined"}', b"", 0),
                 (["request"], b'{"access":"granted"}', b"", 0),
                 (["read", "0", "1"], b'{"access":"granted","accounts":[],"events":[]}', b"", 0),
                 (["read", "0"], b"", b"usage: read <fromMs> <toMs>\n", 1),
                 ([], b"", USAGE, 1),
                 (["Mic"], b"", USAGE, 1)]
        for args, stdout, stderr, status in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_helper(*args), (stdout, stderr, status))

    def test_legacy_zone_names_without_the_legacy_zone_data(self):
        # The release keeps names such as US/Eastern in tzdata-legacy, which is not installed:
        # calendar files written years ago still name them.
        self.assertFalse(installed("tzdata-legacy"))
        self.assertFalse(os.path.exists("/usr/share/zoneinfo/US/Eastern"))
        self.write("home/calendar/old.ics", vcalendar(
            vevent("summer", "DTSTART;TZID=US/Eastern:20270705T090000",
                   "DTEND;TZID=US/Eastern:20270705T100000", "SUMMARY:Summer"),
            vevent("winter", "DTSTART;TZID=US/Pacific:20270104T090000",
                   "DURATION:PT1H", "SUMMARY:Winter")))
        spans = self.spans(ms("2027-01-01T00:00Z"), ms("2028-01-01T00:00Z"))
        self.assertEqual(spans, [
            ("winter@%d" % ms("2027-01-04T09:00-08:00"), ms("2027-01-04T09:00-08:00"),
             ms("2027-01-04T10:00-08:00")),
            ("summer@%d" % ms("2027-07-05T09:00-04:00"), ms("2027-07-05T09:00-04:00"),
             ms("2027-07-05T10:00-04:00"))])


class ServicesTest(CalendarTestCase):
    def test_eds_calendar(self):
        env = eds_environment(self.env, self.root)
        EdsSources(env).local_calendar("work", "Work", vcalendar(
            vevent("planning", "DTSTART;TZID=Europe/Berlin:20270105T090000",
                   "DTEND;TZID=Europe/Berlin:20270105T100000", "SUMMARY:Planning",
                   "LOCATION:Room 1")))
        bus = EdsBus(os.path.join(self.root, "eds"), env)
        self.addCleanup(bus.stop)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        start = ms("2027-01-05T09:00+01:00")
        self.assertEqual(self.read(ms("2027-01-04T00:00Z"), ms("2027-01-11T00:00Z")), {
            "access": "granted", "accounts": [],
            "events": [{"id": "planning@%d" % start, "title": "Planning", "start": start,
                        "end": start + 3600_000, "text": "Room 1", "declined": False}]})

    def test_akonadi_calendar(self):
        # Akonadi on SQLite, its iCal file resource holding the calendar: the release's own
        # schema and payloads, read beside the running server.
        akonadi = Akonadi(self.root, self.env, "QSQLITE3")
        self.addCleanup(akonadi.stop)
        akonadi.ical_resource("Personal", vcalendar(
            vevent("dentist", "DTSTART;TZID=Europe/Berlin:20270105T090000",
                   "DTEND;TZID=Europe/Berlin:20270105T093000", "SUMMARY:Dentist",
                   "LOCATION:Main St")))
        start = ms("2027-01-05T09:00+01:00")
        expected = {"access": "granted", "accounts": [],
                    "events": [{"id": "dentist@%d" % start, "title": "Dentist", "start": start,
                                "end": start + 1800_000, "text": "Main St", "declined": False}]}
        last = []

        def listed():
            last[:] = [self.read(ms("2027-01-04T00:00Z"), ms("2027-01-11T00:00Z"))]
            return last[0] == expected
        try:
            akonadi.until_synced(listed, "the calendar in Akonadi")
        except AssertionError:
            self.assertEqual(last[0], expected)
            raise

    def test_mic_on_pulseaudio(self):
        self.assertEqual(self.run_helper("mic"), (b"", b"cannot list audio devices\n", 1))
        server = self.start_pulse_server("load-module module-null-source source_name=mic")
        helper = self.start_helper("mic")
        lines = Output(helper.stdout)
        self.assertEqual(lines.line(), b"off\n")
        recorder = server.record("mic")
        self.assertEqual(lines.line(), b"on\n")
        server.stop_recording(recorder)
        self.assertEqual(lines.line(), b"off\n")
        self.assertEqual(self.end_helper(helper, lines), (b"", b"", 0))

    def test_menubar_on_a_portal(self):
        self.start_session_bus()
        portal = subprocess.Popen(["/usr/bin/python3", PORTAL, "1"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, env=self.env)
        self.addCleanup(portal.wait, 10)
        self.addCleanup(portal.stdout.close)
        self.addCleanup(portal.stdin.close)
        self.assertEqual(portal.stdout.readline(), b"ready\n")
        helper = self.start_helper("menubar")
        lines = Output(helper.stdout)
        self.assertEqual(lines.line(), b"dark\n")
        portal.stdin.write(b"2\n")
        portal.stdin.flush()
        self.assertEqual(lines.line(), b"light\n")
        self.assertEqual(self.end_helper(helper, lines), (b"", b"", 0))


if __name__ == "__main__":
    import unittest
    unittest.main()

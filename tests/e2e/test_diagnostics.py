"""The opt-in diagnostics: with QUORVEL_HELPER_DEBUG set, read says on standard error what each
source found and what it left out, and why; standard output and the exit status stay as they are,
and unset, standard error stays empty."""

import os
import sqlite3
import subprocess

import test_calendar_thunderbird as thunderbird
from calendar_support import CalendarTestCase, ms, vcalendar, vevent
from support import HELPER

WINDOW = (ms("2027-01-04T00:00:00Z"), ms("2027-01-18T00:00:00Z"))


class DiagnosticsTest(CalendarTestCase):
    def run_command(self, debug, *command):
        env = dict(self.env)
        env.pop("QUORVEL_HELPER_DEBUG", None)
        if debug is not None:
            env["QUORVEL_HELPER_DEBUG"] = debug
        done = subprocess.run([HELPER, *command], stdin=subprocess.DEVNULL, capture_output=True,
                              env=env, timeout=60)
        return done.returncode, done.stdout, done.stderr.decode()

    def assert_notes(self, *expected, command=("read", *map(str, WINDOW)), error=""):
        """Each expected piece is on a line of its own among the diagnostics, and the output and
        status are those of a run without them, whose standard error holds only the error."""
        plain = self.run_command(None, *command)
        self.assertEqual(plain[2], error)
        for off in ("", "0"):
            self.assertEqual(self.run_command(off, *command), plain)
        status, document, notes = self.run_command("1", *command)
        self.assertEqual((status, document), plain[:2])
        lines = [line for line in notes.splitlines(keepends=True) if line != error]
        self.assertEqual(len(lines), len(notes.splitlines(keepends=True)) - bool(error))
        self.assertTrue(all(line.startswith("debug: ") for line in lines), notes)
        for pieces in expected:
            self.assertTrue(any(all(piece in line for piece in pieces) for line in lines),
                            "%s not in:\n%s" % (pieces, notes))
        return document

    def test_files_left_out_are_named_with_their_cause(self):
        good = vcalendar(vevent("good", "SUMMARY:Good", "DTSTART:20270105T100000Z",
                                "DTEND:20270105T110000Z"))
        self.write("work/cal/good.ics", good)
        self.write("work/cal/cut.ics", good[:good.index("END:VEVENT")])
        self.write("work/cal/big.ics", "BEGIN:VCALENDAR\r\n" + "X" * (9 << 20))
        huge = self.write("work/cal/huge.ics", "")
        os.truncate(huge, (256 << 20) + 1)
        self.write("work/cal/rule.ics", vcalendar(vevent(
            "rule", "DTSTART:20270105T120000Z", "RRULE:FREQ=DAILY;BYFOO=1")))
        document = self.assert_notes(
            ("folders: access granted",),
            ("folders: calendar", "work/cal: 5 .ics files"),
            ("cut.ics: ", "without its END"),
            ("big.ics: holds no VEVENT",),
            ("huge.ics: skipped: larger than 268435456 bytes",),
            ("rule.ics: series rule: a rule not followed: RRULE:FREQ=DAILY;BYFOO=1",),
            ("read 5 texts into 2 occurrences",))
        self.assertIn(b'"good@', document)

    def test_a_thunderbird_database_of_a_newer_schema(self):
        profile = thunderbird.copy_profile(self.env["HOME"])
        thunderbird.write_items(profile)
        local = os.path.join(profile, "calendar-data", "local.sqlite")
        with sqlite3.connect(local) as connection:
            connection.execute("UPDATE cal_calendar_schema_version SET version = 24")
        self.assert_notes(("thunderbird: access granted",),
                          ("thunderbird: " + local, "left out", "another schema"),
                          ("thunderbird: calendar team-1 in ", "cache.sqlite: 2 items"))

    def test_mic_without_an_audio_server_keeps_its_error(self):
        self.env["PULSE_SERVER"] = "unix:" + os.path.join(self.root, "no-such-socket")
        self.assert_notes(("audio: ",), command=("mic",), error="cannot list audio devices\n")

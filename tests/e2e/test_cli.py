"""The command line as a parent application meets it: words, usage lines and statuses."""

import json
import os
import subprocess

from support import HELPER, SANITIZED, HelperTestCase

USAGE = b"usage: quorvel-helper request | read <fromMs> <toMs> | mic | menubar\n"
READ_USAGE = b"usage: read <fromMs> <toMs>\n"


class UsageTest(HelperTestCase):
    def test_general_usage_line(self):
        cases = [(), ("Mic",), ("READ",), (" mic",), ("mic ",), ("requests",), ("",),
                 ("menu",), ("help",), ("--help",)]
        for args in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_helper(*args), (b"", USAGE, 1))

    def test_read_usage_line(self):
        for args in [(), ("1",), ("1", "2", "3"), ("abc", "1"), (" 5", "1"), ("5 ", "1"),
                     ("", "1"), ("1,5", "1"), ("1", "0x")]:
            with self.subTest(args=args):
                self.assertEqual(self.run_helper("read", *args), (b"", READ_USAGE, 1))

    def test_read_usage_comes_before_access(self):
        # A store that would answer "denied" still gives the usage line for a bad bound.
        store = os.path.join(self.env["XDG_DATA_HOME"], "calendars")
        os.makedirs(os.path.dirname(store), exist_ok=True)
        with open(store, "w"):
            pass
        self.assertEqual(self.run_helper("read", "x", "1"), (b"", READ_USAGE, 1))


class DocumentTest(HelperTestCase):
    def test_access_document_bytes(self):
        out, err, status = self.run_helper("read", "0", "1000")
        self.assertEqual((out, err, status), (b'{"access":"notDetermined"}', b"", 0))

    def test_request_ignores_extra_words(self):
        plain = self.run_helper("request")
        extra = self.run_helper("request", "extra", "words")
        self.assertEqual(plain[2], 0)
        self.assertEqual(plain, extra)
        self.assertFalse(plain[0].endswith(b"\n"))
        self.assertIn(json.loads(plain[0])["access"], ("granted", "notDetermined", "denied"))


class LoadTimeTest(HelperTestCase):
    def test_only_the_c_library_at_load_time(self):
        if SANITIZED:
            self.skipTest("sanitizer builds keep the shared C++ runtime")
        dynamic = subprocess.run(["readelf", "-d", HELPER], capture_output=True, text=True,
                                 check=True).stdout
        needed = sorted(line.split("[")[1].rstrip("]") for line in dynamic.splitlines()
                        if "(NEEDED)" in line)
        self.assertEqual(needed, ["ld-linux-x86-64.so.2", "libc.so.6"])

    def test_relocations_read_only_and_bound_at_load_time(self):
        if SANITIZED:
            self.skipTest("sanitizer builds are not hardened")
        dynamic = subprocess.run(["readelf", "-d", HELPER], capture_output=True, text=True,
                                 check=True).stdout
        flags = [line.split(None, 2)[2] for line in dynamic.splitlines() if "(FLAGS" in line]
        self.assertEqual(flags, ["BIND_NOW", "Flags: NOW PIE"])
        segments = subprocess.run(["readelf", "-l", HELPER], capture_output=True, text=True,
                                  check=True).stdout
        self.assertIn("GNU_RELRO", segments)

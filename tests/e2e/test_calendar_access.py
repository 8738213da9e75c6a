"""Access to the calendar store: the states its root folder gives, and request creating it."""

import os
import stat
import subprocess

from calendar_support import AS_NOBODY, CalendarTestCase, strict_json
from support import HELPER


class AccessStateTest(CalendarTestCase):
    def access(self, command, as_nobody=False):
        args = [HELPER, command] + (["0", "1000"] if command == "read" else [])
        done = subprocess.run((AS_NOBODY if as_nobody else []) + args, capture_output=True,
                              stdin=subprocess.DEVNULL, env=self.env, timeout=20)
        self.assertEqual((done.stderr, done.returncode), (b"", 0))
        return strict_json(done.stdout)

    def test_states_from_the_root(self):
        def absent():
            pass

        def folder():
            self.make_calendar("")

        def plain_file():
            self.make_root_a_file()

        def link_to_folder():
            os.makedirs(os.path.join(self.root, "elsewhere"))
            os.makedirs(os.path.dirname(self.store))
            os.symlink(os.path.join(self.root, "elsewhere"), self.store)

        def dangling_link():
            os.makedirs(os.path.dirname(self.store))
            os.symlink(os.path.join(self.root, "missing"), self.store)

        cases = [(absent, "notDetermined"), (folder, "granted"), (plain_file, "denied"),
                 (link_to_folder, "granted"), (dangling_link, "notDetermined")]
        for prepare, expected in cases:
            with self.subTest(prepare.__name__):
                self.use_new_store(prepare.__name__)
                prepare()
                self.assertEqual(self.access("read")["access"], expected)

    def test_unreadable_root_is_denied(self):
        self.make_calendar("")
        self.open_to_everyone()
        for mode, expected in [(0o700, "denied"), (0o711, "denied"), (0o755, "granted")]:
            with self.subTest(mode=oct(mode)):
                os.chmod(self.store, mode)
                self.assertEqual(self.access("read", as_nobody=True)["access"], expected)
                self.assertEqual(self.access("request", as_nobody=True), {"access": expected})

    def test_unreachable_root_is_denied(self):
        # The folder above the root cannot be searched, so whether the root exists is unknown.
        self.make_calendar("")
        self.open_to_everyone()
        os.chmod(os.path.dirname(self.store), 0o700)
        self.assertEqual(self.access("read", as_nobody=True), {"access": "denied"})


class RequestTest(CalendarTestCase):
    def request(self, as_nobody=False):
        done = subprocess.run((AS_NOBODY if as_nobody else []) + [HELPER, "request"],
                              capture_output=True, stdin=subprocess.DEVNULL, env=self.env,
                              timeout=20)
        return done.stdout, done.stderr, done.returncode

    def test_request_creates_the_root_and_its_parents(self):
        self.assertFalse(os.path.exists(os.path.dirname(self.store)))
        self.assertEqual(self.request(), (b'{"access":"granted"}', b"", 0))
        for folder in (self.store, os.path.dirname(self.store)):
            info = os.stat(folder)
            self.assertTrue(stat.S_ISDIR(info.st_mode))
            self.assertEqual(stat.S_IMODE(info.st_mode), 0o700)
        self.assertEqual(os.listdir(self.store), [])
        # Once there, the store is read as granted and request changes nothing.
        self.assertEqual(self.request(), (b'{"access":"granted"}', b"", 0))

    def test_request_leaves_an_existing_file_alone(self):
        self.make_root_a_file("not a folder")
        self.assertEqual(self.request(), (b'{"access":"denied"}', b"", 0))
        with open(self.store) as file:
            self.assertEqual(file.read(), "not a folder")

    def test_root_that_cannot_be_created(self):
        # XDG_DATA_HOME is a file: no folder can be made below it.
        os.makedirs(os.path.dirname(self.env["XDG_DATA_HOME"]), exist_ok=True)
        with open(self.env["XDG_DATA_HOME"], "w"):
            pass
        expected = "cannot create the calendar folder %s: Not a directory\n" % self.store
        self.assertEqual(self.request(), (b"", expected.encode(), 1))

    def test_root_without_permission(self):
        data = self.env["XDG_DATA_HOME"]
        os.makedirs(data)
        self.open_to_everyone()
        expected = "cannot create the calendar folder %s: Permission denied\n" % self.store
        self.assertEqual(self.request(as_nobody=True), (b"", expected.encode(), 1))
        self.assertFalse(os.path.exists(self.store))

    def test_default_root_under_home(self):
        del self.env["XDG_DATA_HOME"]
        self.assertEqual(self.request(), (b'{"access":"granted"}', b"", 0))
        self.assertTrue(os.path.isdir(os.path.join(self.env["HOME"], ".local/share/calendars")))

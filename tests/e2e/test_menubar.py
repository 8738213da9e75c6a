"""menubar against a private session bus and a portal service that the test starts and steers."""

import os
import signal
import subprocess

import dbus
import dbus.lowlevel

from menubar_support import DARK, LIGHT, MenuBarTestCase
from support import Output


class MenuBarTest(MenuBarTestCase):
    def test_dark_then_light_after_a_change(self):
        self.start_session_bus()
        portal = self.start_portal(1)
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), DARK)
        self.change(portal, 2)
        self.assertEqual(output.line(), LIGHT)
        self.change(portal, 1)
        self.assertEqual(output.line(), DARK)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_a_parent_that_stopped_reading(self):
        # The write of the next line ends the helper: by the broken pipe, or with status 1 when
        # the parent left SIGPIPE ignored.
        for ignore, status in ((False, -signal.SIGPIPE), (True, 1)):
            with self.subTest(ignore_sigpipe=ignore):
                self.start_session_bus()
                portal = self.start_portal(1)
                helper = self.start_helper("menubar", ignore_sigpipe=ignore)
                self.assertEqual(Output(helper.stdout).line(), DARK)
                helper.stdout.close()
                self.change(portal, 2)
                self.assertEqual(helper.wait(10), status)
                self.assertEqual(helper.stderr.read(), b"")

    def test_a_change_to_the_same_word_writes_nothing(self):
        self.start_session_bus()
        portal = self.start_portal(0)
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), LIGHT)
        self.change(portal, 2)  # prefers light: still "light"
        self.change(portal, 1)
        self.assertEqual(output.line(), DARK)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_a_portal_that_starts_after_the_helper(self):
        # Until then the desktop's settings stand in; there are none here.
        self.start_session_bus()
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), LIGHT)
        self.start_portal(1)
        self.assertEqual(output.line(), DARK)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_a_portal_slower_than_the_bus_time_out(self):
        # sd-bus gives up on an answer after its default time-out, 25 s, or what
        # SYSTEMD_BUS_TIMEOUT says: the first read must wait for however long the portal takes.
        self.start_session_bus()
        self.start_portal(1, "--delay", "2")
        helper = self.start_helper("menubar", env=dict(self.env, SYSTEMD_BUS_TIMEOUT="1"))
        output = Output(helper.stdout)
        self.assertEqual(output.line(), DARK)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_no_session_bus(self):
        # No settings files either: light, once.
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), LIGHT)
        self.assertEqual(output.drain(1), b"")
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_standard_input_closed_at_start(self):
        # Ended before any line, also with a portal that answers at once, whatever the input is.
        self.start_session_bus()
        self.start_portal(1)
        closed = os.pipe()
        os.close(closed[1])
        with open(os.path.join(self.root, "input"), "w+b") as read_file:
            read_file.write(b"ignored")
            read_file.seek(0, os.SEEK_END)
            for stdin in (subprocess.DEVNULL, closed[0], read_file):
                with self.subTest(stdin=stdin):
                    for _ in range(20):
                        self.assertEqual(self.run_helper("menubar", stdin=stdin), (b"", b"", 0))
        os.close(closed[0])

    def test_a_portal_that_goes_away_and_comes_back(self):
        self.start_session_bus()
        portal = self.start_portal(1)
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), DARK)
        self.stop_portal(portal)
        self.assertEqual(output.drain(0.5), b"")
        self.assertIsNone(helper.poll())
        # Back with another value: one line, which would be missing had the leaving written one.
        portal = self.start_portal(2)
        self.assertEqual(output.line(), LIGHT)
        # Back with the same value: no line, so the next change is the next line.
        self.stop_portal(portal)
        portal = self.start_portal(2)
        self.change(portal, 1)
        self.assertEqual(output.line(), DARK)
        self.stop_portal(portal)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_the_session_bus_going_away(self):
        bus = self.start_session_bus()
        self.start_portal(1)
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), DARK)
        bus.stop()
        self.assertEqual(output.drain(0.5), b"")
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_an_older_portal_with_only_read(self):
        self.start_session_bus()
        portal = self.start_portal(1, "--read-only")
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), DARK)
        self.change(portal, 2)
        self.assertEqual(output.line(), LIGHT)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_a_read_answered_with_an_error_is_light(self):
        self.start_session_bus()
        self.start_portal(1, "--error")
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), LIGHT)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_a_setting_changed_from_another_peer_is_ignored(self):
        self.start_session_bus()
        portal = self.start_portal(2)
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), LIGHT)
        forger = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        signal = dbus.lowlevel.SignalMessage("/org/freedesktop/portal/desktop",
                                             "org.freedesktop.portal.Settings", "SettingChanged")
        signal.append("org.freedesktop.appearance", "color-scheme",
                      dbus.UInt32(1, variant_level=1), signature="ssv")
        forger.send_message(signal)
        # A round trip to the bus: the forged signal has been routed before it returns.
        forger.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "GetId", "", ())
        self.assertEqual(output.drain(1), b"")
        self.change(portal, 1)
        self.assertEqual(output.line(), DARK)
        forger.close()
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

"""The helper as a parent shipped as a Flatpak or a Snap runs it: inside a bubblewrap sandbox laid
out as Flatpak lays out an application's (/.flatpak-info, the application's own XDG_DATA_HOME,
the host's calendar folder, session bus and audio socket bound in), and with a Snap's HOME."""

import os
import subprocess

from calendar_support import CalendarTestCase, ms, strict_json, vcalendar, vevent
from support import HELPER, Output
from thunderbird_support import Rows, copy_profile, zoned

APP = "org.example.Parent"
PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "portal_service.py")
WINDOW = (ms("2027-01-04T00:00Z"), ms("2027-01-11T00:00Z"))


def event_file(uid):
    return vcalendar(vevent(uid, "DTSTART:20270105T090000Z", "DTEND:20270105T100000Z",
                            "SUMMARY:" + uid))


class SandboxTestCase(CalendarTestCase):
    """A test with a Flatpak application's folders beside the user's; bwrap() runs the helper in
    its sandbox."""

    def setUp(self):
        super().setUp()
        home = self.env["HOME"]
        self.app_data = os.path.join(home, ".var", "app", APP)
        # The application's own store, which a sandboxed read must not take for the user's.
        own_store = os.path.join(self.app_data, "data", "calendars", "mine", "cal")
        os.makedirs(own_store)
        with open(os.path.join(own_store, "own.ics"), "w") as file:
            file.write(event_file("app-own"))
        self.info = os.path.join(self.root, "flatpak-info")
        with open(self.info, "w") as file:
            file.write("[Application]\nname=%s\n" % APP)

    def flatpak_env(self, host_data):
        env = dict(self.env)
        env["XDG_DATA_HOME"] = os.path.join(self.app_data, "data")
        env["XDG_CONFIG_HOME"] = os.path.join(self.app_data, "config")
        if host_data is None:
            env.pop("HOST_XDG_DATA_HOME", None)
        else:
            env["HOST_XDG_DATA_HOME"] = host_data
        return env

    def bwrap(self, *args, host_data=None, store=None, binds=()):
        """The helper's command line inside the sandbox: the system read-only, the host's home
        reduced to the application's folder and the calendar folder (the permission a manifest
        grants), the runtime folder with the bus and audio sockets."""
        command = ["bwrap", "--die-with-parent", "--unshare-pid", "--unshare-net",
                   "--ro-bind", "/usr", "/usr", "--ro-bind", "/etc", "/etc"]
        for link in ("bin", "sbin", "lib", "lib64"):
            if os.path.islink("/" + link):
                command += ["--symlink", os.readlink("/" + link), "/" + link]
            elif os.path.isdir("/" + link):
                command += ["--ro-bind", "/" + link, "/" + link]
        command += ["--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp",
                    "--tmpfs", self.root,
                    "--bind", self.app_data, self.app_data,
                    "--bind", self.env["XDG_RUNTIME_DIR"], self.env["XDG_RUNTIME_DIR"],
                    "--ro-bind", os.path.join(self.root, "tsan.supp"),
                    os.path.join(self.root, "tsan.supp"),
                    "--ro-bind", HELPER, HELPER,
                    "--ro-bind", self.info, "/.flatpak-info"]
        for folder in ([store] if store else []) + list(binds):
            command += ["--ro-bind", folder, folder]
        return command + [HELPER, *args]

    def sandboxed_read(self, host_data=None, store=None, binds=()):
        done = subprocess.run(self.bwrap("read", *map(str, WINDOW), store=store, binds=binds),
                              stdin=subprocess.DEVNULL, capture_output=True,
                              env=self.flatpak_env(host_data), timeout=60)
        self.assertEqual((done.stderr, done.returncode), (b"", 0))
        return strict_json(done.stdout)

    @staticmethod
    def stop_portal(portal):
        if portal.poll() is None:
            portal.stdin.close()
            portal.wait(10)
        portal.stdout.close()


class SandboxTest(SandboxTestCase):
    def test_flatpak_reads_the_host_store(self):
        # HOST_XDG_DATA_HOME where the host sets XDG_DATA_HOME; ~/.local/share where it does not.
        for host_data in (os.path.join(self.root, "host-data"), None):
            with self.subTest(host_data=host_data):
                data = host_data or os.path.join(self.env["HOME"], ".local", "share")
                store = os.path.join(data, "calendars")
                title = "host-set" if host_data else "host-default"
                path = os.path.join(store, "work", "team", "host.ics")
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as file:
                    file.write(event_file(title))
                document = self.sandboxed_read(host_data, store)
                self.assertEqual(document["access"], "granted")
                self.assertEqual([e["title"] for e in document["events"]], [title])
                self.assertEqual(document["accounts"], ["work"])

    def test_flatpak_reads_the_host_thunderbird_profile(self):
        # --filesystem=~/.thunderbird:ro: the profile of the real home, not the application's.
        profile = copy_profile(self.env["HOME"])
        rows = Rows(os.path.join(profile, "calendar-data", "local.sqlite"))
        rows.event("local-1", "tb-1", "From Thunderbird", zoned("2027-01-05T09:00", "UTC"),
                   zoned("2027-01-05T10:00", "UTC"))
        rows.commit()
        rows.close()
        thunderbird = os.path.join(self.env["HOME"], ".thunderbird")
        document = self.sandboxed_read(binds=[thunderbird])
        self.assertEqual((document["access"], [e["title"] for e in document["events"]]),
                         ("granted", ["From Thunderbird"]))

    def test_flatpak_without_the_folder_permission(self):
        # The host's folder is not bound in: nothing of the application's own store is listed.
        document = self.sandboxed_read()
        self.assertEqual(document, {"access": "notDetermined"})

    def test_host_variable_outside_a_sandbox_is_ignored(self):
        self.write("own/cal/own.ics", event_file("own-store"))
        elsewhere = os.path.join(self.root, "elsewhere")
        os.makedirs(os.path.join(elsewhere, "calendars", "x", "y"))
        with open(os.path.join(elsewhere, "calendars", "x", "y", "e.ics"), "w") as file:
            file.write(event_file("elsewhere"))
        self.env["HOST_XDG_DATA_HOME"] = elsewhere
        self.assertEqual([e["title"] for e in self.events(*WINDOW)], ["own-store"])

    def test_snap_reads_the_real_home(self):
        self.write("work/team/host.ics", event_file("real-home"))
        snap_home = os.path.join(self.root, "snap-home")
        os.makedirs(os.path.join(snap_home, ".local", "share", "calendars", "s", "c"))
        with open(os.path.join(snap_home, ".local", "share", "calendars", "s", "c", "s.ics"),
                  "w") as file:
            file.write(event_file("snap-own"))
        self.env.update(SNAP_REAL_HOME=self.env["HOME"], HOME=snap_home,
                        XDG_DATA_HOME=os.path.join(snap_home, ".local", "share"))
        self.assertEqual([e["title"] for e in self.events(*WINDOW)], ["real-home"])

    def test_mic_and_menubar_answer_inside_the_sandbox(self):
        self.start_session_bus()
        self.start_pulse_server("load-module module-null-source source_name=mic1")
        portal = subprocess.Popen(["/usr/bin/python3", PORTAL, "1"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, env=self.env)
        self.addCleanup(self.stop_portal, portal)
        self.assertEqual(portal.stdout.readline(), b"ready\n")
        for command, first in (("mic", b"off\n"), ("menubar", b"dark\n")):
            with self.subTest(command=command):
                helper = subprocess.Popen(self.bwrap(command), stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          env=self.flatpak_env(None))
                self.addCleanup(self._stop, helper)
                output = Output(helper.stdout)
                self.assertEqual(output.line(), first)
                self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

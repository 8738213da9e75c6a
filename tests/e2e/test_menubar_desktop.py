"""menubar where the portal gives no appearance: the desktop's own settings files decide, read and
watched as they are on a real desktop (dconf's database made by dconf itself)."""

import os
import platform
import random
import shutil
import struct
import subprocess
import time

import dbus

from menubar_support import DARK, LIGHT, MenuBarTestCase

DCONF_SERVICE = "/usr/libexec/dconf-service"
COLOR_SCHEME = "/org/gnome/desktop/interface/color-scheme"
GTK_DARK = "[Settings]\ngtk-theme-name=Adwaita-dark\n"
GTK_LIGHT = "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=0\n"
KDE_DARK = "[Colors:Window]\nBackgroundNormal=32,35,38\n"
KDE_LIGHT = "[Colors:Window]\nBackgroundNormal=239,240,241\n"


class DesktopSettingsTest(MenuBarTestCase):
    def setUp(self):
        super().setUp()
        self.config = self.env["XDG_CONFIG_HOME"]

    def write(self, name, content, in_place=False):
        """Writes a file under the configuration folder, by default as KConfig and GLib do: a
        new file renamed over the old one."""
        path = os.path.join(self.config, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        if in_place:
            with open(path, mode) as file:
                file.write(content)
            return
        with open(path + ".new", mode) as file:
            file.write(content)
        os.rename(path + ".new", path)

    def dconf_database(self, scheme):
        """dconf's user database holding GNOME's color-scheme, made by dconf compile."""
        keyfiles = os.path.join(self.root, "keyfiles")
        os.makedirs(keyfiles, exist_ok=True)
        with open(os.path.join(keyfiles, "user"), "w") as file:
            file.write("[org/gnome/desktop/interface]\ncolor-scheme='%s'\n" % scheme)
            file.write("[org/gnome/desktop/wm/preferences]\nbutton-layout='close'\n")
        database = os.path.join(self.root, "user.gvdb")
        subprocess.run(["dconf", "compile", database, keyfiles], check=True)
        with open(database, "rb") as file:
            return file.read()

    def first_line(self, *portal):
        """The helper's first line on a fresh bus: with a portal started with those arguments,
        or with none on the bus when there are none."""
        self.start_session_bus()
        if portal:
            self.start_portal(*portal)
        helper, output = self.start_menubar()
        line = output.line()
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))
        return line

    def test_gnome_dark_stands_in_where_the_portal_gives_none(self):
        self.write("dconf/user", self.dconf_database("prefer-dark"))
        cases = [
            ((1, "--no-settings"), DARK),  # the portal has no Settings interface
            ((1, "--error"), DARK),        # it has not this setting
            ((0,), DARK),                  # it answers no preference
            ((3,), DARK),                  # or a value it does not define
            ((), DARK),                    # no portal on the bus at all
            ((2,), LIGHT),                 # a portal that prefers light decides
        ]
        for portal, line in cases:
            with self.subTest(portal=portal):
                self.assertEqual(self.first_line(*portal), line)

    def test_which_setting_decides(self):
        gnome_light, gnome_default = (self.dconf_database(scheme)
                                      for scheme in ("prefer-light", "default"))
        cases = [
            ({}, LIGHT),
            ({"dconf/user": gnome_light, "gtk-3.0/settings.ini": GTK_DARK}, LIGHT),
            ({"dconf/user": gnome_default, "gtk-3.0/settings.ini": GTK_DARK}, DARK),
            ({"gtk-4.0/settings.ini": "[Settings]\ngtk-application-prefer-dark-theme = 1\n"},
             DARK),
            ({"gtk-3.0/settings.ini": "# a comment\n[Settings]\n  gtk-theme-name = Arc-Dark \n"
                                      "[Other]\ngtk-theme-name=Adwaita\n"}, DARK),
            ({"gtk-3.0/settings.ini": "[Other]\ngtk-application-prefer-dark-theme=true\n"}, LIGHT),
            ({"gtk-3.0/settings.ini": "[Settings]\ngtk-theme-name=Adwaita-dark\n"
                                      "gtk-theme-name=Adwaita\n"}, LIGHT),  # the last line counts
            ({"gtk-3.0/settings.ini": GTK_LIGHT, "kdeglobals": KDE_DARK}, LIGHT),
            ({"gtk-3.0/settings.ini": "[Settings]\ngtk-font-name=Cantarell 11\n",
              "kdeglobals": KDE_DARK}, DARK),
            ({"kdeglobals": KDE_LIGHT + "[General]\nColorScheme=BreezeDark\n"}, LIGHT),
            ({"kdeglobals": "[General]\nColorScheme=BreezeDark\n"}, DARK),
            ({"kdeglobals": "[Colors:Window]\nBackgroundNormal[$e]=#202326\n"}, DARK),
            ({"kdeglobals": "[Colors:Window]\nBackgroundNormal=300,0,0\n"
                            "[General]\nColorScheme=BreezeDark\n"}, DARK),
        ]
        for files, line in cases:
            with self.subTest(files=sorted(files)):
                shutil.rmtree(self.config, ignore_errors=True)
                for name, content in files.items():
                    self.write(name, content)
                self.assertEqual(self.first_line(), line)

    def test_damaged_and_odd_files_are_passed_over(self):
        # Each damaged source would say light if it were misread; KDE's dark beside it decides.
        database = self.dconf_database("prefer-light")
        cases = {
            "dconf database cut short": ("dconf/user", database[:len(database) // 2]),
            "dconf value pointing past the end": ("dconf/user", gvdb_value_past_end(database)),
            "dconf root table counts beyond the file": ("dconf/user", gvdb_huge_counts(database)),
            "dconf signature then noise": ("dconf/user", database[:8] + random_bytes(4096)),
            "dconf database byte-swapped": ("dconf/user", b"raVGtnai" + database[8:]),
            "settings.ini of noise": ("gtk-3.0/settings.ini", random_bytes(65536)),
            "settings.ini, a line of 100 kB hiding the theme": (
                "gtk-3.0/settings.ini", "[Settings]\n" + "x" * 100000 + "gtk-theme-name=Adwaita\n"),
        }
        for case, (name, content) in cases.items():
            with self.subTest(case):
                shutil.rmtree(self.config, ignore_errors=True)
                self.write("kdeglobals", KDE_DARK)
                self.write(name, content)
                self.assertEqual(self.first_line(), DARK)
        with self.subTest("a pipe and a folder where settings files belong"):
            shutil.rmtree(self.config, ignore_errors=True)
            self.write("kdeglobals", KDE_DARK)
            os.makedirs(os.path.join(self.config, "gtk-3.0", "settings.ini"))
            os.makedirs(os.path.join(self.config, "dconf"))
            os.mkfifo(os.path.join(self.config, "dconf", "user"))
            self.assertEqual(self.first_line(), DARK)

    def test_gtk_and_kde_files_changed_while_it_runs(self):
        self.start_session_bus()
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), LIGHT)  # not even the configuration folder is there
        self.write("gtk-3.0/settings.ini", GTK_DARK)
        self.assertEqual(output.line(), DARK)
        self.write("gtk-3.0/settings.ini", GTK_LIGHT, in_place=True)
        self.assertEqual(output.line(), LIGHT)
        shutil.rmtree(os.path.join(self.config, "gtk-3.0"))
        self.write("kdeglobals", KDE_DARK)
        self.assertEqual(output.line(), DARK)
        self.write("kdeglobals", KDE_LIGHT, in_place=True)
        self.assertEqual(output.line(), LIGHT)
        os.remove(os.path.join(self.config, "kdeglobals"))
        self.write("gtk-4.0/settings.ini", GTK_DARK)
        self.assertEqual(output.line(), DARK)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_without_a_session_bus_the_files_decide_and_are_watched(self):
        # A bus address that leads nowhere, and none at all (no XDG_RUNTIME_DIR/bus either).
        for unset in (False, True):
            with self.subTest(address_unset=unset):
                shutil.rmtree(self.config, ignore_errors=True)
                if unset:
                    self.env.pop("DBUS_SESSION_BUS_ADDRESS")
                self.write("gtk-3.0/settings.ini", GTK_DARK)
                helper, output = self.start_menubar()
                self.assertEqual(output.line(), DARK)
                self.write("dconf/user", self.dconf_database("prefer-light"))
                self.assertEqual(output.line(), LIGHT)
                os.remove(os.path.join(self.config, "dconf", "user"))
                self.assertEqual(output.line(), DARK)
                shutil.rmtree(os.path.join(self.config, "gtk-3.0"))
                self.assertEqual(output.line(), LIGHT)
                self.write("kdeglobals", KDE_DARK)
                self.assertEqual(output.line(), DARK)
                self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_gnome_setting_changed_with_dconf(self):
        self.start_session_bus()
        self.start_portal(1, "--no-settings")
        self.start_dconf_service()
        self.write("gtk-3.0/settings.ini", GTK_DARK)
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), DARK)
        self.dconf("write", COLOR_SCHEME, "'prefer-light'")
        self.assertEqual(output.line(), LIGHT)
        self.dconf("write", COLOR_SCHEME, "'default'")  # GTK's setting decides again
        self.assertEqual(output.line(), DARK)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_the_portal_decides_whenever_it_has_a_preference(self):
        self.start_session_bus()
        portal = self.start_portal(0)
        self.write("kdeglobals", KDE_DARK)
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), DARK)
        self.change(portal, 2)
        self.assertEqual(output.line(), LIGHT)
        self.change(portal, 0)
        self.assertEqual(output.line(), DARK)
        self.write("kdeglobals", KDE_LIGHT)
        self.assertEqual(output.line(), LIGHT)
        self.change(portal, 1)
        self.assertEqual(output.line(), DARK)
        self.write("kdeglobals", KDE_DARK)
        self.write("kdeglobals", KDE_LIGHT)
        self.assertEqual(output.drain(0.5), b"")
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_without_a_portal_it_comes_to_rest(self):
        # Every thread ends up waiting with no time-out: the start-up poll has stopped and
        # nothing wakes the helper until something happens.
        if platform.machine() != "x86_64":
            self.skipTest("reads x86-64 system call numbers")
        if "thread" in os.environ.get("QUORVEL_SANITIZE", ""):
            self.skipTest("the thread sanitizer's own thread wakes up on a timer")
        self.start_session_bus()
        self.write("kdeglobals", KDE_DARK)
        helper, output = self.start_menubar()
        self.assertEqual(output.line(), DARK)
        deadline = time.monotonic() + 10
        while not all_waiting_without_time_out(helper.pid):
            self.assertLess(time.monotonic(), deadline, "a thread still waits with a time-out")
            time.sleep(0.05)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def start_dconf_service(self):
        service = subprocess.Popen([DCONF_SERVICE], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=self.env)
        self.addCleanup(lambda: (service.kill(), service.wait()))
        bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(bus.close)
        deadline = time.monotonic() + 10
        while not bus.name_has_owner("ca.desrt.dconf"):
            self.assertLess(time.monotonic(), deadline, "dconf-service did not start")
            time.sleep(0.02)

    def dconf(self, *args):
        subprocess.run(["dconf", *args], env=self.env, check=True, timeout=10)


def random_bytes(count):
    return random.Random(count).randbytes(count)


def gvdb_items(database):
    """Offsets of the root table's items, and the offset of the root table's header."""
    start, end = struct.unpack_from("<II", database, 16)
    words, buckets = struct.unpack_from("<II", database, start)
    first = start + 8 + 4 * (words & ((1 << 27) - 1)) + 4 * buckets
    return range(first, end, 24), start


def gvdb_value_past_end(database):
    patched = bytearray(database)
    items, _ = gvdb_items(database)
    for item in items:
        key_start, key_size = struct.unpack_from("<IH", database, item + 8)
        if database[key_start:key_start + key_size] == b"color-scheme":
            struct.pack_into("<II", patched, item + 16, len(database) - 8, len(database) + 64)
    return bytes(patched)


def gvdb_huge_counts(database):
    patched = bytearray(database)
    _, root = gvdb_items(database)
    struct.pack_into("<II", patched, root, (1 << 27) - 1, 0xFFFFFFFF)
    return bytes(patched)


# x86-64 system calls a thread may wait in, and where each says it waits with no time-out.
def waits_for_good(call, args):
    if call == 0:  # read
        return True
    if call == 7:  # poll
        return args[2] & 0xFFFFFFFF == 0xFFFFFFFF
    if call in (271, 232, 281):  # ppoll, epoll_wait, epoll_pwait
        return args[2] == 0 if call == 271 else args[3] & 0xFFFFFFFF == 0xFFFFFFFF
    if call == 202:  # futex
        return args[3] == 0
    return False


def all_waiting_without_time_out(pid):
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/syscall" % (pid, tid)) as file:
            fields = file.read().split()
        if len(fields) < 7 or not waits_for_good(int(fields[0]),
                                                 [int(field, 16) for field in fields[1:7]]):
            return False
    return True

"""The helper as a Flatpak on a Debian host runs it: inside the sandbox, its session bus the host's
xdg-dbus-proxy with --filter, which lets through the portals and the names README's manifest gives
(Debian 12 has 0.1.4, Debian 13 0.1.6)."""

import os
import shutil
import subprocess
import unittest

from calendar_support import strict_json, vcalendar, vevent
from eds_support import HAVE_EDS, EdsBus, EdsSources, eds_environment
from menubar_support import DARK, LIGHT, PORTAL
from support import Output, SessionBus
from test_sandbox import WINDOW, SandboxTestCase

PROXY = shutil.which("xdg-dbus-proxy")
# What Flatpak lets every application reach, whatever its manifest says.
PORTALS = ("--call=org.freedesktop.portal.*=*",
           "--broadcast=org.freedesktop.portal.*=@/org/freedesktop/portal/*")
SOURCES = "org.gnome.evolution.dataserver.Sources5"
FACTORY = "org.gnome.evolution.dataserver.Calendar8"
BACKENDS = "org.gnome.evolution.dataserver.Subprocess.Backend.*"


@unittest.skipUnless(PROXY, "xdg-dbus-proxy is not installed, so the bus through it is not tried")
class DbusProxyTest(SandboxTestCase):
    def setUp(self):
        super().setUp()
        self.eds_env = eds_environment(self.env, self.root)
        if HAVE_EDS:
            self.sources = EdsSources(self.eds_env)
            self.sources.local_calendar("work", "Work", vcalendar(vevent(
                "eds-1", "DTSTART:20270105T090000Z", "DTEND:20270105T100000Z",
                "SUMMARY:From EDS")))
            self.bus = EdsBus(os.path.join(self.root, "eds"), self.eds_env)
        else:
            self.bus = SessionBus(self.env["XDG_RUNTIME_DIR"])
        self.addCleanup(self.bus.stop)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.proxies = 0

    def proxy_env(self, *names):
        """The sandbox's environment, its bus a new proxy that lets the helper talk to names."""
        self.proxies += 1
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], "proxy-%d" % self.proxies)
        ready, held = os.pipe()
        # The proxy says it listens by writing to held, and ends once ready is closed.
        proxy = subprocess.Popen(
            [PROXY, self.bus.address, path, "--filter", *PORTALS,
             *("--talk=" + name for name in names), "--fd=%d" % held],
            pass_fds=[held], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(held)
        self.addCleanup(lambda: (os.close(ready), proxy.kill(), proxy.wait()))
        self.assertEqual(os.read(ready, 1), b"x")
        return dict(self.flatpak_env(None), DBUS_SESSION_BUS_ADDRESS="unix:path=" + path)

    def start_sandboxed(self, command, env):
        helper = subprocess.Popen(self.bwrap(command), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.addCleanup(self._stop, helper)
        return helper, Output(helper.stdout)

    def test_menubar_follows_the_portal_through_the_proxy(self):
        portal = subprocess.Popen(["/usr/bin/python3", PORTAL, "1"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, env=self.env)
        self.addCleanup(self.stop_portal, portal)
        self.assertEqual(portal.stdout.readline(), b"ready\n")
        helper, output = self.start_sandboxed("menubar", self.proxy_env())
        self.assertEqual(output.line(), DARK)
        portal.stdin.write(b"2\n")
        portal.stdin.flush()
        self.assertTrue(portal.stdout.readline().startswith(b"changed "))
        self.assertEqual(output.line(), LIGHT)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_menubar_without_a_portal_on_the_bus(self):
        # Nothing answers for the portal, and the host's settings files are not in the sandbox.
        helper, output = self.start_sandboxed("menubar", self.proxy_env())
        self.assertEqual(output.line(), LIGHT)
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    @unittest.skipUnless(HAVE_EDS, "Evolution Data Server is not installed")
    def test_eds_through_the_proxy_with_each_permission(self):
        cases = [
            ((SOURCES, FACTORY, BACKENDS), {"access": "granted", "titles": ["From EDS"]}),
            # The proxy hides the names it is not given: no registry is seen at all.
            ((), {"access": "notDetermined"}),
            ((FACTORY, BACKENDS), {"access": "notDetermined"}),
            # The registry lists the calendar; what would hand out its items is out of reach.
            ((SOURCES,), {"access": "granted", "titles": []}),
        ]
        for names, expected in cases:
            with self.subTest(names=names):
                done = subprocess.run(self.bwrap("read", *map(str, WINDOW)),
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      env=self.proxy_env(*names), timeout=60)
                self.assertEqual((done.stderr, done.returncode), (b"", 0))
                document = strict_json(done.stdout)
                found = {"access": document["access"]}
                if "events" in document:
                    found["titles"] = [event["title"] for event in document["events"]]
                self.assertEqual(found, expected)


if __name__ == "__main__":
    unittest.main()

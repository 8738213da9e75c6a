"""What the menubar tests share: the portal service they steer, and the helper's output words."""

import os
import subprocess

from support import HelperTestCase, Output

PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "portal_service.py")
DARK, LIGHT = b"dark\n", b"light\n"


class MenuBarTestCase(HelperTestCase):
    def start_portal(self, value, *flags):
        portal = subprocess.Popen(["/usr/bin/python3", PORTAL, str(value), *flags],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=self.env)
        self.addCleanup(self.stop_portal, portal)
        self.assertEqual(portal.stdout.readline(), b"ready\n")
        return portal

    def change(self, portal, value):
        portal.stdin.write(b"%d\n" % value)
        portal.stdin.flush()
        self.assertTrue(portal.stdout.readline().startswith(b"changed "))

    def stop_portal(self, portal):
        if portal.poll() is None:
            portal.stdin.close()
            portal.wait(10)
        portal.stdout.close()

    def start_menubar(self):
        helper = self.start_helper("menubar")
        return helper, Output(helper.stdout)


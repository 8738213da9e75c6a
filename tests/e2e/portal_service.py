"""A desktop portal for tests: the appearance setting on the bus of DBUS_SESSION_BUS_ADDRESS.

Usage: portal_service.py VALUE [--read-only | --error | --no-settings] [--delay SECONDS]
  --read-only  only the older Read, which answers a variant inside a variant
  --error      both reads answer with an error, as for a setting that is not there
  --no-settings  the portal's name without a Settings interface, as with no backend for it
  --delay      each read is answered that many seconds late, as by a portal still starting
Prints "ready" once it owns its name. Each line "N" on standard input sets the value to N, emits
SettingChanged and prints "changed" with the monotonic clock in nanoseconds at the emission; end of
input ends the service.
"""

import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"


class Settings(dbus.service.Object):
    def __init__(self, bus, value, answer_errors, delay):
        super().__init__(bus, PATH)
        self.value = value
        self.answer_errors = answer_errors
        self.delay = delay

    def setting(self, namespace, key, variant_level):
        if self.answer_errors or (namespace, key) != (NAMESPACE, KEY):
            raise dbus.exceptions.DBusException(
                "Requested setting not found", name="org.freedesktop.portal.Error.NotFound")
        return dbus.UInt32(self.value, variant_level=variant_level)

    def answer(self, namespace, key, variant_level, reply, error):
        def send():
            try:
                reply(self.setting(namespace, key, variant_level))
            except dbus.exceptions.DBusException as failure:
                error(failure)
            return False
        GLib.timeout_add(int(self.delay * 1000), send)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v",
                         async_callbacks=("reply", "error"))
    def Read(self, namespace, key, reply, error):
        self.answer(namespace, key, 2, reply, error)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    def change(self, value):
        self.value = value
        self.SettingChanged(NAMESPACE, KEY, dbus.UInt32(value, variant_level=1))


class CurrentSettings(Settings):
    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v",
                         async_callbacks=("reply", "error"))
    def ReadOne(self, namespace, key, reply, error):
        self.answer(namespace, key, 1, reply, error)


def main():
    value = int(sys.argv[1])
    flags = sys.argv[2:]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    kind = Settings if "--read-only" in flags else CurrentSettings
    delay = float(flags[flags.index("--delay") + 1]) if "--delay" in flags else 0
    portal = None if "--no-settings" in flags else kind(bus, value, "--error" in flags, delay)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        portal.change(int(line))
        print("changed", time.monotonic_ns(), flush=True)
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()

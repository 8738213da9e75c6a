"""A stand-in for EDS's registry and calendar factory on the bus of DBUS_SESSION_BUS_ADDRESS, for
the ways the real services can stall.

Usage: eds_service.py --ping-only | --stuck-calendar UID
  --ping-only       the registry answers Ping (every peer does) but never its object list
  --stuck-calendar  the registry lists two local calendars, UID and "answering"; the factory
                    never answers for UID, and serves "answering" with one event
Prints "ready" once it owns its names; end of input ends the service.
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PREFIX = "org.gnome.evolution.dataserver."
MANAGER = "/org/gnome/evolution/dataserver/SourceManager"
FACTORY = "/org/gnome/evolution/dataserver/CalendarFactory"
CALENDAR = "/org/gnome/evolution/dataserver/Calendar/answering"

EVENT = ("BEGIN:VEVENT\r\nUID:answered\r\nDTSTAMP:20270101T000000Z\r\n"
         "DTSTART:20270105T100000Z\r\nDTEND:20270105T110000Z\r\nSUMMARY:Answered\r\n"
         "END:VEVENT\r\n")


def source(uid, name):
    return ("[Data Source]\nDisplayName=%s\nEnabled=true\nParent=local-stub\n\n"
            "[Calendar]\nBackendName=local\n" % name)


class Registry(dbus.service.Object):
    def __init__(self, bus, sources):
        super().__init__(bus, MANAGER)
        self.sources = sources

    @dbus.service.method("org.freedesktop.DBus.ObjectManager", out_signature="a{oa{sa{sv}}}",
                         async_callbacks=("reply", "error"))
    def GetManagedObjects(self, reply, error):
        if self.sources is None:
            return  # never answered
        reply({dbus.ObjectPath(MANAGER + "/Source_%d" % number): {
            PREFIX + "Source": {"UID": uid, "Data": source(uid, name)}}
            for number, (uid, name) in enumerate(self.sources)})


class Factory(dbus.service.Object):
    def __init__(self, bus, stuck, bus_name):
        super().__init__(bus, FACTORY)
        self.stuck = stuck
        self.bus_name = bus_name

    @dbus.service.method(PREFIX + "CalendarFactory", in_signature="s", out_signature="ss",
                         async_callbacks=("reply", "error"))
    def OpenCalendar(self, uid, reply, error):
        if uid != self.stuck:
            reply(CALENDAR, self.bus_name)


class Calendar(dbus.service.Object):
    @dbus.service.method(PREFIX + "Calendar", out_signature="as")
    def Open(self):
        return []

    @dbus.service.method(PREFIX + "Calendar", in_signature="s", out_signature="as")
    def GetObjectList(self, query):
        return [] if query == "(has-recurrences?)" else [EVENT]

    @dbus.service.method(PREFIX + "Calendar")
    def Close(self):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    names = [dbus.service.BusName(PREFIX + "Sources5", bus, do_not_queue=True)]
    if sys.argv[1] == "--ping-only":
        Registry(bus, None)
    else:
        stuck = sys.argv[2]
        Registry(bus, [(stuck, "A stuck"), ("answering", "B answering")])
        names.append(dbus.service.BusName(PREFIX + "Calendar8", bus, do_not_queue=True))
        Factory(bus, stuck, bus.get_unique_name())
        Calendar(bus, CALENDAR)
    loop = GLib.MainLoop()

    def ended(source, condition):
        loop.quit()
        return False

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, ended)
    print("ready", flush=True)
    loop.run()
    del names


if __name__ == "__main__":
    main()

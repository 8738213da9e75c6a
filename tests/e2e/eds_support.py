"""Evolution Data Server on a private session bus, with calendars the tests write as files."""

import os
import shutil
import signal
import subprocess
import time

from support import BUS_CONFIG

SERVICE_FOLDER = "/usr/share/dbus-1/services"
SERVICES = ("org.gnome.evolution.dataserver.Sources5",
            "org.gnome.evolution.dataserver.Calendar8",
            "org.gnome.evolution.dataserver.AddressBook10")
HAVE_EDS = all(os.path.exists(os.path.join(SERVICE_FOLDER, name + ".service"))
               for name in SERVICES)


def eds_environment(env, root):
    """Where EDS keeps its sources, data and caches: below root. No display, no keyring, no
    settings daemon."""
    return dict(env,
                XDG_CONFIG_HOME=os.path.join(root, "home", ".config"),
                XDG_DATA_HOME=os.path.join(root, "home", ".local", "share"),
                XDG_CACHE_HOME=os.path.join(root, "home", ".cache"),
                GSETTINGS_BACKEND="memory")


class EdsBus:
    """A session bus in folder that can start EDS's services and nothing else; policy is extra
    bus configuration, e.g. a deny rule."""

    def __init__(self, folder, env, services=SERVICES, policy=""):
        os.makedirs(folder, exist_ok=True)
        service_dir = os.path.join(folder, "services")
        os.makedirs(service_dir, exist_ok=True)
        for name in services:
            shutil.copy(os.path.join(SERVICE_FOLDER, name + ".service"), service_dir)
        config = os.path.join(folder, "bus.conf")
        text = BUS_CONFIG.format(socket=os.path.join(folder, "bus"))
        extra = "  <servicedir>%s</servicedir>\n" % service_dir
        if policy:
            extra += '  <policy context="mandatory">%s</policy>\n' % policy
        with open(config, "w") as file:
            file.write(text.replace("</busconfig>", extra + "</busconfig>"))
        # The services the bus starts inherit this environment.
        self.env = env
        self.process = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.address = self.process.stdout.readline().decode().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def _started_services(self):
        """The processes the bus started, and theirs: those that carry its address."""
        mark = ("DBUS_SESSION_BUS_ADDRESS=" + self.address).encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == self.process.pid:
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as file:
                    if mark in file.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def stop(self):
        services = self._started_services()
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()
        for pid in services:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 10
        while services and time.monotonic() < deadline:
            services = [pid for pid in services if os.path.exists("/proc/%d" % pid)]
            time.sleep(0.05)
        for pid in services:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


HOLDER = """
import configparser
import sys
import dbus
PREFIX = "org.gnome.evolution.dataserver."
bus = dbus.SessionBus()
manager = bus.get_object(PREFIX + "Sources5", "/org/gnome/evolution/dataserver/SourceManager")
factory = bus.get_object(PREFIX + "Calendar8", "/org/gnome/evolution/dataserver/CalendarFactory")
for interfaces in manager.GetManagedObjects(
        dbus_interface="org.freedesktop.DBus.ObjectManager").values():
    source = interfaces.get(PREFIX + "Source")
    data = configparser.ConfigParser(interpolation=None, strict=False)
    data.read_string(str(source["Data"]))
    if data.has_section("Calendar") and data.getboolean("Data Source", "Enabled", fallback=True):
        path, name = factory.OpenCalendar(source["UID"],
                                          dbus_interface=PREFIX + "CalendarFactory")
        bus.get_object(name, path).Open(dbus_interface=PREFIX + "Calendar", timeout=60)
print("open", flush=True)
sys.stdin.read()
"""


class CalendarHolder:
    """What a desktop session's calendar server (gnome-shell's) does: it keeps every calendar
    open, so that EDS keeps them loaded between the helper's reads."""

    def __init__(self, env):
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", HOLDER], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        if self.process.stdout.readline() != b"open\n":
            raise RuntimeError("the calendars could not be opened")

    def stop(self):
        self.process.stdin.close()
        self.process.wait(10)
        self.process.stdout.close()


def key_file(sections):
    """A source key file's text from [(section, {key: value})]."""
    lines = []
    for section, keys in sections:
        lines.append("[%s]" % section)
        lines.extend("%s=%s" % item for item in keys.items())
        lines.append("")
    return "\n".join(lines)


class EdsSources:
    """Sources and local calendar data written where EDS reads them, before it starts."""

    def __init__(self, env):
        self.sources = os.path.join(env["XDG_CONFIG_HOME"], "evolution", "sources")
        self.calendars = os.path.join(env["XDG_DATA_HOME"], "evolution", "calendar")
        os.makedirs(self.sources, exist_ok=True)
        # The default "Personal" calendar, as a session before this one left it: EDS would
        # otherwise create its file a while after it is first opened.
        self._write(os.path.join(self.calendars, "system"),
                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvel tests//EN\r\n"
                    "END:VCALENDAR\r\n")

    def source(self, uid, name, parent, *sections, enabled=True):
        header = ("Data Source", {"DisplayName": name, "Enabled": str(enabled).lower(),
                                  "Parent": parent})
        with open(os.path.join(self.sources, uid + ".source"), "w") as file:
            file.write(key_file([header, *sections]))

    def local_calendar(self, uid, name, ics, email=None, enabled=True):
        """An "On This Computer" calendar holding the iCalendar text ics."""
        sections = [("Calendar", {"BackendName": "local"})]
        if email:
            sections.append(("Local Backend", {"EmailAddress": email}))
        self.source(uid, name, "local-stub", *sections, enabled=enabled)
        self._write(os.path.join(self.calendars, uid), ics)

    @staticmethod
    def _write(folder, ics):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "calendar.ics"), "w", newline="") as file:
            file.write(ics)

    def caldav_collection(self, uid, name, port, calendars, identity=None):
        """A CalDAV account (a WebDAV collection, as GNOME Online Accounts sets up for Nextcloud)
        at a loopback port, with a calendar per (uid, name) given."""
        url = "http://127.0.0.1:%d/dav/" % port
        collection = {"BackendName": "webdav", "CalendarEnabled": "true",
                      "ContactsEnabled": "false", "MailEnabled": "false", "CalendarUrl": url}
        if identity:
            collection["Identity"] = identity
        self.source(uid, name, "", ("Collection", collection), self._login(port))
        for calendar_uid, calendar_name in calendars:
            self.caldav_calendar(calendar_uid, calendar_name, port, parent=uid)

    def collection(self, uid, name, backend, calendar_backend, calendars):
        """An account of another kind (google, for one), with a calendar per (uid, name) given;
        nothing answers for it."""
        self.source(uid, name, "", ("Collection", {"BackendName": backend,
                                                   "CalendarEnabled": "true"}))
        for calendar_uid, calendar_name in calendars:
            self.source(calendar_uid, calendar_name, uid,
                        ("Calendar", {"BackendName": calendar_backend}))

    def caldav_calendar(self, uid, name, port, parent="caldav-stub", email=None):
        webdav = {"ResourcePath": "/dav/calendars/%s/" % uid}
        if email:
            webdav["EmailAddress"] = email
        self.source(uid, name, parent, ("Calendar", {"BackendName": "caldav"}),
                    self._login(port), ("WebDAV Backend", webdav),
                    ("Offline", {"StaySynchronized": "false"}))

    def served_caldav_calendar(self, uid, name, port, path, email):
        """A CalDAV calendar at path on a server at a loopback port that asks for no
        credentials (plain HTTP), kept for offline use, with the user's address email."""
        self.source(uid, name, "caldav-stub", ("Calendar", {"BackendName": "caldav"}),
                    ("Authentication", {"Host": "127.0.0.1", "Port": str(port),
                                        "Method": "none"}),
                    ("Security", {"Method": "none"}),
                    ("WebDAV Backend", {"ResourcePath": path, "EmailAddress": email}),
                    ("Offline", {"StaySynchronized": "true"}))

    def webcal_calendar(self, uid, name, port):
        self.source(uid, name, "webcal-stub", ("Calendar", {"BackendName": "webcal"}),
                    ("Authentication", {"Host": "127.0.0.1", "Port": str(port)}),
                    ("WebDAV Backend", {"ResourcePath": "/feed.ics"}))

    def mail_identity(self, uid, address):
        self.source(uid, address, "", ("Mail Identity", {"Address": address}))

    @staticmethod
    def _login(port):
        return ("Authentication", {"Host": "127.0.0.1", "Port": str(port), "User": "me",
                                   "Method": "plain/password"})


def closed_port():
    """A loopback TCP port that nothing listens on."""
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def snapshot(*folders):
    """Every file and folder below folders, with its content: a write shows as a difference."""
    seen = {}
    for top in folders:
        for folder, names, files in os.walk(top):
            seen[folder] = None
            for name in files:
                path = os.path.join(folder, name)
                with open(path, "rb") as file:
                    seen[path] = file.read()
    return seen


def settled_snapshot(*folders, quiet=1.5, timeout=20):
    """A snapshot once EDS has stopped writing on its own (it saves some files a while after a
    calendar is opened)."""
    last = snapshot(*folders)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(quiet)
        current = snapshot(*folders)
        if current == last:
            return current
        last = current
    raise AssertionError("EDS kept writing for %d s" % timeout)

"""Akonadi, KDE's PIM server, run headless in a home of the test's own on a private session bus,
with calendars made over its own D-Bus interface: an iCal file resource on a read-only copy of a
file the test writes (a writable one Akonadi would rewrite)."""

import os
import shutil
import signal
import subprocess
import time

import dbus

from support import PATIENCE, SessionBus

HAVE_AKONADI = bool(shutil.which("akonadictl")) and bool(shutil.which("akonadi_ical_resource"))
CONTROL = "org.freedesktop.Akonadi.Control"
WALLET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kwallet_service.py")

# The server's own MySQL refuses to run as root unless told to, and CI runs as root.
MYSQL_LOCAL = "[mysqld]\nuser=root\n"


def write_file(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)
    os.chmod(path, mode)


class Akonadi:
    """akonadictl start in env's home with the database driver given, on a bus of its own; Qt's
    and Akonadi's output goes to a log beside it."""

    def __init__(self, root, env, driver):
        self.root = root
        folder = os.path.join(root, "akonadi-bus")
        os.makedirs(folder, exist_ok=True)
        self.bus = SessionBus(folder)
        self.env = dict(env, DBUS_SESSION_BUS_ADDRESS=self.bus.address, QT_QPA_PLATFORM="offscreen",
                        XDG_CACHE_HOME=os.path.join(env["HOME"], ".cache"),
                        QT_LOGGING_RULES="*=false")
        config = os.path.join(env["XDG_CONFIG_HOME"], "akonadi")
        write_file(os.path.join(config, "akonadiserverrc"), "[%%General]\nDriver=%s\n" % driver)
        if driver == "QMYSQL" and os.geteuid() == 0:
            write_file(os.path.join(config, "mysql-local.conf"), MYSQL_LOCAL)
        self.resources = []
        self.log = open(os.path.join(root, "akonadi.log"), "ab")
        self.connection = dbus.bus.BusConnection(self.bus.address)
        self.ctl("start")
        self.wait(lambda: self.connection.name_has_owner("org.freedesktop.Akonadi")
                  and self.connection.name_has_owner(CONTROL), "the server to start")

    def ctl(self, command, check=True):
        subprocess.run(["akonadictl", command], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=self.log, stderr=self.log, timeout=PATIENCE, check=check)

    @staticmethod
    def wait(condition, what, timeout=PATIENCE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.1)
        raise AssertionError("waited %d s for %s" % (timeout, what))

    def until_synced(self, condition, what, timeout=PATIENCE):
        """Waits for condition() as wait does, telling every resource to take its settings and sync
        again each few seconds it does not hold: under load a resource can start its first sync
        before it has taken the settings it was given, and then holds nothing."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("waited %d s for %s" % (timeout, what))
            for _ in range(50):
                time.sleep(0.1)
                if condition():
                    return
            for identifier in self.resources:
                self._resync(identifier)

    def _ical_path(self, name):
        return os.path.join(self.root, "fixtures", name + ".ics")

    def ical_resource(self, name, text, agent_type="akonadi_ical_resource"):
        """A resource of an iCal file holding text, titled name; its identifier."""
        path = self._ical_path(name)
        write_file(path, text, mode=0o444)
        identifier, settings = self._new_resource(agent_type, "org.kde.Akonadi.ICal.Settings")
        settings.setPath(path)
        settings.setReadOnly(True)
        settings.setDisplayName(name)
        self._synchronize(identifier, settings)
        return identifier

    def change_ical(self, identifier, name, text):
        """The file of ical_resource(name) replaced by one holding text, as an editor saves it;
        the resource told to read it again and sync."""
        path = self._ical_path(name)
        write_file(path + ".new", text, mode=0o444)
        os.replace(path + ".new", path)
        self._resync(identifier)

    def dav_resource(self, name, url, user):
        """A DAV groupware resource of the CalDAV calendars under url, logged in as user with the
        password it finds in the wallet, named name as a user names the account; its
        identifier."""
        identifier, settings = self._new_resource("akonadi_davgroupware_resource",
                                                  "org.kde.Akonadi.davGroupware.Settings")
        settings.setRemoteUrls(["$default$|CalDav|" + url])  # the default user's
        settings.setDefaultUsername(user)
        settings.setDisplayName(name)
        self._manager().setAgentInstanceName(identifier, name)
        self._synchronize(identifier, settings)
        return identifier

    def _manager(self):
        return dbus.Interface(self.connection.get_object(CONTROL, "/AgentManager"),
                              "org.freedesktop.Akonadi.AgentManager")

    def _new_resource(self, agent_type, settings_interface):
        """A new instance of agent_type, once it runs: its identifier and its settings."""
        identifier = str(self._manager().createAgentInstance(agent_type))
        self.resources.append(identifier)
        service = "org.freedesktop.Akonadi.Resource." + identifier
        self.wait(lambda: self.connection.name_has_owner(service), identifier + " to start")
        return identifier, dbus.Interface(self.connection.get_object(service, "/Settings"),
                                          settings_interface)

    def _synchronize(self, identifier, settings):
        """Saves the settings; the resource takes them and syncs."""
        settings.save()
        self._resync(identifier)

    def _agent(self, identifier):
        return self.connection.get_object("org.freedesktop.Akonadi.Resource." + identifier, "/")

    def _resync(self, identifier):
        """The resource told to take its settings (and so its file) again, and to sync."""
        agent = self._agent(identifier)
        agent.reconfigure(dbus_interface="org.freedesktop.Akonadi.Agent.Control")
        agent.synchronize(dbus_interface="org.freedesktop.Akonadi.Resource")

    def _started(self):
        """The processes of this Akonadi: those that carry its bus's address."""
        mark = ("DBUS_SESSION_BUS_ADDRESS=" + self.bus.address).encode()
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/environ" % entry, "rb") as file:
                    if entry.isdigit() and mark in file.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def stop(self):
        """akonadictl stop, and until every process of it has ended; once."""
        if self.log.closed:
            return
        try:
            self.ctl("stop", check=False)  # a test may have stopped it already
            self.wait(lambda: not self._started(), "Akonadi to stop")
        finally:
            for pid in self._started():
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.connection.close()
            self.bus.stop()
            self.log.close()


def identities(address):
    """KDE's emailidentities with one default identity of that address."""
    return ("[General]\nDefault Identity=1234\n\n[Identity #0]\nEmail Address=%s\n"
            "Identity Name=Me\nuoid=1234\n" % address)


class Wallet:
    """The stand-in for KDE's wallet (kwallet_service.py) on akonadi's bus, holding password
    under key in folder; the calls it receives are logged in akonadi's folder."""

    def __init__(self, akonadi, folder, key, password):
        self.log = open(os.path.join(akonadi.root, "wallet.log"), "ab")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", WALLET, folder, key, password], env=akonadi.env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log)
        if self.process.stdout.readline() != b"ready\n":
            self.stop()
            raise RuntimeError("the wallet did not start")

    def stop(self):
        self.process.stdin.close()
        self.process.wait(PATIENCE)
        self.process.stdout.close()
        self.log.close()

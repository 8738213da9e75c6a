"""Thunderbird profiles made by Debian's thunderbird itself, and items written into its databases
as its storage calendar writes them (calendar/providers/storage/ in Thunderbird's source: times in
microseconds since 1970 UTC, floating ones as if they were UTC; flags 8 all-day, 16 recurring, 32
with exceptions; an exception is a row of its own with recurrence_id)."""

import atexit
import datetime
import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
import zoneinfo

ALL_DAY, RECURRING, WITH_EXCEPTIONS, HAS_ATTENDEES, HAS_PROPERTIES = 8, 16, 32, 2, 4

# The calendars of the profile: Thunderbird writes them from user.js into prefs.js and makes a
# database for each kind (local.sqlite, and cache.sqlite for the cached network calendar).
USER_JS = """\
user_pref("calendar.registry.local-1.type", "storage");
user_pref("calendar.registry.local-1.uri", "moz-storage-calendar://");
user_pref("calendar.registry.local-1.name", "Personal");
user_pref("calendar.registry.team-1.type", "caldav");
user_pref("calendar.registry.team-1.uri", "http://127.0.0.1:9/dav/team/");
user_pref("calendar.registry.team-1.name", "Team");
user_pref("calendar.registry.team-1.cache.enabled", true);
user_pref("calendar.registry.team-1.imip.identity.key", "id1");
user_pref("calendar.registry.feed-1.type", "ics");
user_pref("calendar.registry.feed-1.uri", "http://127.0.0.1:9/holidays.ics");
user_pref("calendar.registry.feed-1.name", "Holidays");
user_pref("calendar.registry.feed-1.cache.enabled", true);
user_pref("calendar.registry.live-1.type", "caldav");
user_pref("calendar.registry.live-1.uri", "http://127.0.0.1:9/dav/live/");
user_pref("calendar.registry.live-1.name", "Uncached");
user_pref("calendar.registry.off-1.type", "storage");
user_pref("calendar.registry.off-1.uri", "moz-storage-calendar://");
user_pref("calendar.registry.off-1.name", "Switched off");
user_pref("calendar.registry.off-1.disabled", true);
user_pref("mail.identity.id1.useremail", "Me@Example.org");
"""

_template = None


def thunderbird_env(home):
    return {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
            "LANG": "C.UTF-8", "MOZ_CRASHREPORTER_DISABLE": "1"}


class Thunderbird:
    """Thunderbird run headless on a profile, in a network namespace with no links (or in the
    one that network, a command prefix, enters): it holds its databases open with an exclusive
    lock for as long as it runs."""

    def __init__(self, home, profile, network=("unshare", "-n")):
        self.process = subprocess.Popen(
            [*network, "thunderbird", "--headless", "--profile", profile],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=thunderbird_env(home), start_new_session=True)
        self.profile = profile

    def wait_until_holding(self, database, timeout=60):
        """Until the database is Thunderbird's: its tables made (it turns WAL on after that) and
        a reader refused."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("thunderbird ended with %d" % self.process.returncode)
            if os.path.exists(database + "-wal") and is_locked(database):
                return
            time.sleep(0.1)
        raise AssertionError("thunderbird did not open " + database)

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def is_locked(database):
    try:
        connection = sqlite3.connect("file:%s?mode=ro" % database, uri=True, timeout=0)
        try:
            connection.execute("SELECT count(*) FROM sqlite_master").fetchall()
        finally:
            connection.close()
        return False
    except sqlite3.OperationalError as error:
        return "locked" in str(error)


def template():
    """A home with one profile that Thunderbird made and ran once (made once per test run)."""
    global _template
    if _template:
        return _template
    folder = tempfile.mkdtemp(prefix="quorvel-thunderbird-")
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    home = os.path.join(folder, "home")
    root = os.path.join(home, ".thunderbird")
    profile = os.path.join(root, "quorvel.default")
    subprocess.run(["unshare", "-n", "thunderbird", "--headless", "-CreateProfile",
                    "quorvel " + profile], env=thunderbird_env(home), check=True,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    with open(os.path.join(profile, "user.js"), "w") as file:
        file.write(USER_JS)
    thunderbird = Thunderbird(home, profile)
    try:
        for name in ("local.sqlite", "cache.sqlite"):
            thunderbird.wait_until_holding(os.path.join(profile, "calendar-data", name))
    finally:
        thunderbird.stop()
    os.remove(os.path.join(profile, "user.js"))
    _template = home
    return home


def copy_profile(home):
    """The template's .thunderbird folder in home; returns the profile's folder."""
    shutil.copytree(os.path.join(template(), ".thunderbird"), os.path.join(home, ".thunderbird"),
                    symlinks=True)
    return os.path.join(home, ".thunderbird", "quorvel.default")


def micros(moment):
    """A datetime as Thunderbird's column holds it: aware ones as their instant, naive (floating)
    ones as if they were UTC."""
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return int(moment.timestamp()) * 1000000


def zoned(text, zone):
    return datetime.datetime.fromisoformat(text).replace(tzinfo=zoneinfo.ZoneInfo(zone))


class Rows:
    """Rows written into a database as Thunderbird's storage calendar writes an item."""

    def __init__(self, database, keep_wal=False):
        self.connection = sqlite3.connect(database, isolation_level=None)
        if keep_wal:
            # A writer that keeps the database, as Thunderbird does: every new row stays in the
            # -wal until a checkpoint.
            self.connection.execute("PRAGMA locking_mode=EXCLUSIVE")
            self.connection.execute("PRAGMA wal_autocheckpoint=0")
        self.connection.execute("BEGIN")

    def event(self, cal_id, uid, title, start, end, zone="UTC", flags=0, status=None,
              recurrence_id=None, recurrence_zone=None, properties=(), attendees=(), rules=()):
        """One cal_events row and the rows that belong to it; start and end are datetimes,
        dates for all-day items (written as floating midnights)."""
        all_day = isinstance(start, datetime.date) and not isinstance(start, datetime.datetime)
        if all_day:
            start = datetime.datetime.combine(start, datetime.time())
            end = datetime.datetime.combine(end, datetime.time())
            zone = "floating"
            flags |= ALL_DAY
        if properties:
            flags |= HAS_PROPERTIES
        if attendees:
            flags |= HAS_ATTENDEES
        if rules:
            flags |= RECURRING
        rid = micros(recurrence_id) if recurrence_id else None
        rid_zone = (recurrence_zone or zone) if recurrence_id else None
        self.connection.execute(
            "INSERT INTO cal_events (cal_id, id, time_created, last_modified, title, priority,"
            " privacy, ical_status, flags, event_start, event_end, event_stamp, event_start_tz,"
            " event_end_tz, recurrence_id, recurrence_id_tz, alarm_last_ack, offline_journal)"
            " VALUES (?, ?, ?, ?, ?, NULL, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL)",
            (cal_id, uid, 1767225600000000, 1767225600000000, title, status, flags,
             micros(start), micros(end), 1767225600000000, zone, zone, rid, rid_zone))
        for key, value in properties:
            self.connection.execute(
                "INSERT INTO cal_properties (item_id, key, value, recurrence_id,"
                " recurrence_id_tz, cal_id) VALUES (?, ?, ?, ?, ?, ?)",
                (uid, key, value, rid, rid_zone, cal_id))
        for line in attendees:
            self.connection.execute(
                "INSERT INTO cal_attendees (item_id, recurrence_id, recurrence_id_tz, cal_id,"
                " icalString) VALUES (?, ?, ?, ?, ?)", (uid, rid, rid_zone, cal_id, line))
        for line in rules:
            self.connection.execute(
                "INSERT INTO cal_recurrence (item_id, cal_id, icalString) VALUES (?, ?, ?)",
                (uid, cal_id, line))

    def commit(self):
        self.connection.execute("COMMIT")

    def close(self):
        self.connection.close()

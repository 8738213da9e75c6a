"""read over accounts that the desktop's own clients synced from a real CalDAV server (Debian's
Radicale, on a loopback of the test's own): EDS's CalDAV backend and Thunderbird's CalDAV calendar
with its offline cache and Akonadi's DAV resource list what the server holds, the same as the
server's own collection files read as a folder."""

import datetime
import os
import re
import shutil
import unittest
import zoneinfo

from akonadi_support import HAVE_AKONADI, Akonadi, Wallet, identities, write_file
from caldav_support import HAVE_RADICALE, USER, NetworkNamespace, Radicale
from calendar_support import CalendarTestCase, central_european_zone, vcalendar, vevent
from eds_support import HAVE_EDS, CalendarHolder, EdsBus, EdsSources, eds_environment
from support import PATIENCE, isolated_environment, wait_until
from thunderbird_support import Thunderbird, copy_profile

BERLIN = zoneinfo.ZoneInfo("Europe/Berlin")
UTC = datetime.timezone.utc
CALENDAR = "/%s/team/" % USER
TITLE = "Team"
ADDRESS = "me@example.org"
WINDOWS_ZONE = "W. Europe Standard Time"
LOCAL_ZONE = "America/New_York"  # TZ, where times without a zone are read
# Thunderbird syncs a cached calendar only this long after it starts.
THUNDERBIRD_SYNC_DELAY = 15
PASSWORD = "s3cret;pa55"


def ms(moment):
    return round(moment.timestamp() * 1000)


def stamp(moment):
    """An iCalendar DATE-TIME: UTC ones with their Z, others as their wall clock."""
    if moment.tzinfo is UTC:
        return moment.strftime("%Y%m%dT%H%M%SZ")
    return moment.strftime("%Y%m%dT%H%M%S")


def berlin(day, hour, minute=0):
    return datetime.datetime.combine(day, datetime.time(hour, minute), BERLIN)


def change_to_summer_time(after):
    """The next day after `after` on which Berlin's clocks go forward (the last Sunday of
    March)."""
    for year in (after.year, after.year + 1):
        last = datetime.date(year, 3, 31)
        change = last - datetime.timedelta(days=(last.weekday() - 6) % 7)
        if change > after:
            return change
    raise AssertionError("no change to summer time")


class Account:
    """One team calendar as a user has it, dated from today: a weekly series in Berlin's zone
    from two weeks ago to two weeks past the next change to summer time, one instance moved, one
    cancelled and one taken out; an all-day event; an invitation the user declined (from Outlook,
    in its Windows zone) and one another attendee declined; an event with a URL, a location and
    notes; one without a zone (read in the local one). items are (name, iCalendar text) as a
    client uploads them; expected is what read lists of them."""

    def __init__(self, today):
        zone = central_european_zone("Europe/Berlin")
        change = change_to_summer_time(today)
        # A Sunday, as the change, at least two weeks back and five weeks before the change: the
        # instances moved, cancelled and taken out are all before it.
        first = min(today - datetime.timedelta(days=14), change - datetime.timedelta(days=35))
        first -= datetime.timedelta(days=(first.weekday() - 6) % 7)
        count = (change - first).days // 7 + 3
        week = datetime.timedelta(days=7)
        day = datetime.timedelta(days=1)
        instance = [berlin(first + n * week, 9) for n in range(count)]
        moved_start, moved_end = berlin(first + week + day, 13), berlin(first + week + day, 14)
        series = [
            vevent("weekly-review", "SUMMARY:Weekly review",
                   "DTSTART;TZID=Europe/Berlin:" + stamp(instance[0]),
                   "DTEND;TZID=Europe/Berlin:" + stamp(instance[0] + datetime.timedelta(hours=1)),
                   "RRULE:FREQ=WEEKLY;COUNT=%d" % count,
                   "EXDATE;TZID=Europe/Berlin:" + stamp(instance[3]),
                   "LOCATION:Room 4.01\\, 2nd floor",
                   "DESCRIPTION:Agenda: numbers\\; plans\\nBring the figures"),
            vevent("weekly-review", "SUMMARY:Weekly review (moved)",
                   "RECURRENCE-ID;TZID=Europe/Berlin:" + stamp(instance[1]),
                   "DTSTART;TZID=Europe/Berlin:" + stamp(moved_start),
                   "DTEND;TZID=Europe/Berlin:" + stamp(moved_end), "LOCATION:Room 5"),
            vevent("weekly-review", "SUMMARY:Weekly review", "STATUS:CANCELLED",
                   "RECURRENCE-ID;TZID=Europe/Berlin:" + stamp(instance[2]),
                   "DTSTART;TZID=Europe/Berlin:" + stamp(instance[2]),
                   "DTEND;TZID=Europe/Berlin:" + stamp(instance[2] + datetime.timedelta(hours=1))),
        ]
        conference = today + day
        budget = berlin(today + 3 * day, 10)
        gym = datetime.datetime.combine(today + 2 * day, datetime.time(18),
                                        zoneinfo.ZoneInfo(LOCAL_ZONE))
        offsite = datetime.datetime.combine(today + 4 * day, datetime.time(8), UTC)
        planning = berlin(today + 5 * day, 15, 30)
        hour = datetime.timedelta(hours=1)
        self.items = [
            ("weekly-review", vcalendar(zone, *series)),
            ("conference", vcalendar(vevent(
                "conference", "SUMMARY:Conference",
                "DTSTART;VALUE=DATE:" + conference.strftime("%Y%m%d"),
                "DTEND;VALUE=DATE:" + (conference + 2 * day).strftime("%Y%m%d")))),
            ("budget", vcalendar(central_european_zone(WINDOWS_ZONE), vevent(
                "budget", "SUMMARY:Budget", "DTSTART;TZID=%s:%s" % (WINDOWS_ZONE, stamp(budget)),
                "DTEND;TZID=%s:%s" % (WINDOWS_ZONE, stamp(budget + hour)),
                "ORGANIZER;CN=Boss:mailto:boss@example.org",
                "ATTENDEE;CN=Boss;PARTSTAT=ACCEPTED:mailto:boss@example.org",
                "ATTENDEE;CN=Me;PARTSTAT=DECLINED;RSVP=TRUE:mailto:Me@Example.org"))),
            ("offsite", vcalendar(vevent(
                "offsite", "SUMMARY:Offsite", "DTSTART:" + stamp(offsite),
                "DTEND:" + stamp(offsite + 8 * hour), "ORGANIZER;CN=Ann:mailto:ann@example.org",
                "ATTENDEE;CN=Ann;PARTSTAT=DECLINED:mailto:ann@example.org",
                "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:me@example.org"))),
            ("gym", vcalendar(vevent(
                "gym", "SUMMARY:Gym", "DTSTART:" + stamp(gym),
                "DTEND:" + stamp(gym + hour)))),
            ("planning", vcalendar(zone, vevent(
                "planning", "SUMMARY:Caf\u00e9 \u2615 planning",
                "DTSTART;TZID=Europe/Berlin:" + stamp(planning),
                "DTEND;TZID=Europe/Berlin:" + stamp(planning + hour / 2),
                "URL:https://example.org/plan?a=1&b=2", "LOCATION:Caf\u00e9 Nord",
                "DESCRIPTION:First line\\nSecond line\\, with a comma"))),
        ]
        notes = "Room 4.01, 2nd floor\nAgenda: numbers; plans\nBring the figures"
        expected = [("weekly-review", "Weekly review", start, start + hour, notes, False)
                    for n, start in enumerate(instance) if n not in (1, 2, 3)]
        expected += [
            ("weekly-review", "Weekly review (moved)", moved_start, moved_end, "Room 5", False),
            ("budget", "Budget", budget, budget + hour, "", True),
            ("gym", "Gym", gym, gym + hour, "", False),
            ("offsite", "Offsite", offsite, offsite + 8 * hour, "", False),
            ("planning", "Caf\u00e9 \u2615 planning", planning, planning + hour / 2,
             "https://example.org/plan?a=1&b=2\nCaf\u00e9 Nord\nFirst line\nSecond line, with a"
             " comma", False),
        ]
        self.expected = sorted(
            ({"id": "%s@%d" % (uid, ms(start)), "title": title, "start": ms(start),
              "end": ms(end), "text": text, "declined": declined}
             for uid, title, start, end, text, declined in expected),
            key=lambda event: (event["start"], event["end"], event["id"]))
        self.window = (ms(datetime.datetime.combine(first - day, datetime.time(), UTC)),
                       ms(datetime.datetime.combine(first + count * week, datetime.time(), UTC)))
        # The series keeps its wall-clock time over the change: the instances on either side of
        # it are a week less an hour apart.
        after = (change - first).days // 7
        assert ms(instance[after]) - ms(instance[after - 1]) == (7 * 24 - 1) * 3600 * 1000


@unittest.skipUnless(HAVE_RADICALE, "Radicale is not installed")
class CalDavTestCase(CalendarTestCase):
    """A test with a CalDAV server holding the account; the sources' reads are compared with a
    copy of the server's collection files read as a folder."""

    def setUp(self):
        super().setUp()
        # Zoned times are read in their zone, whatever the local one.
        self.env["TZ"] = LOCAL_ZONE
        self.account = Account(datetime.datetime.now(UTC).date())

    def start_radicale(self, prefix=(), password=None):
        """Radicale holding the account's calendar, uploaded as a client uploads it."""
        radicale = Radicale(os.path.join(self.root, "radicale"), prefix, password)
        self.addCleanup(radicale.stop)
        self.assertEqual(radicale.make_calendar(CALENDAR, TITLE), [201])
        self.assertEqual(radicale.put(CALENDAR, self.account.items),
                         [201] * len(self.account.items))
        return radicale

    def read_collection_files(self, radicale):
        """read over a copy of the server's collection files, laid out as an account of the
        folder store, with the user's address; no other source is there."""
        env = isolated_environment(os.path.join(self.root, "folders"))
        env["TZ"] = self.env["TZ"]
        account = os.path.join(env["XDG_DATA_HOME"], "calendars", USER)
        shutil.copytree(radicale.collection(CALENDAR), os.path.join(account, "team"))
        for name, text in (("displayname", TITLE), ("addresses", ADDRESS + "\n")):
            with open(os.path.join(account, name), "w") as file:
                file.write(text)
        sources_env, self.env = self.env, env
        try:
            document = self.read(*self.account.window)
        finally:
            self.env = sources_env
        self.assertEqual(document, {"access": "granted", "accounts": [TITLE],
                                    "events": self.account.expected})
        return document

    def wait_for_sync(self, expected, who, timeout=PATIENCE, waiting=wait_until):
        """Reads until the document is expected, as it is once the client has synced; waiting
        is how (a client may need asking again)."""
        last = []

        def synced():
            last[:] = [self.read(*self.account.window)]
            return last[0] == expected
        try:
            waiting(synced, who + " to sync the account", timeout=timeout)
        except AssertionError:
            self.assertEqual(last[0], expected, who + " did not sync the account")
            raise


@unittest.skipUnless(HAVE_EDS, "Evolution Data Server is not installed")
class EdsCalDavTest(CalDavTestCase):
    def test_eds_caldav_backend_lists_what_the_server_holds(self):
        radicale = self.start_radicale()
        expected = self.read_collection_files(radicale)
        eds_env = eds_environment(self.env, self.root)
        EdsSources(eds_env).served_caldav_calendar("team-dav", TITLE, radicale.port, CALENDAR,
                                                   ADDRESS)
        bus = self.start_eds(eds_env, "eds")
        # A desktop session keeps its calendars open (gnome-shell's calendar server does): EDS
        # syncs the calendar once it is opened, and keeps it loaded between reads.
        holder = CalendarHolder(dict(eds_env, DBUS_SESSION_BUS_ADDRESS=bus.address))
        self.addCleanup(holder.stop)
        self.wait_for_sync(expected, "EDS")
        # Offline, in a session started afresh: EDS serves what it last synced.
        radicale.stop()
        holder.stop()
        bus.stop()
        self.start_eds(eds_env, "eds-offline")
        self.assertEqual(self.read(*self.account.window), expected)

    def start_eds(self, eds_env, folder):
        bus = EdsBus(os.path.join(self.root, folder), eds_env)
        self.addCleanup(bus.stop)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        return bus


@unittest.skipUnless(os.geteuid() == 0, "a network namespace of the test's own needs root")
class ThunderbirdCalDavTest(CalDavTestCase):
    def test_thunderbird_offline_cache_lists_what_the_server_holds(self):
        # Thunderbird and the server share a loopback of their own: Thunderbird reaches nothing
        # else.
        network = NetworkNamespace()
        self.addCleanup(network.stop)
        radicale = self.start_radicale(network.prefix)
        expected = self.read_collection_files(radicale)
        profile = copy_profile(self.env["HOME"])
        prefs = os.path.join(profile, "prefs.js")
        with open(prefs) as file:
            kept = [line for line in file
                    if not re.match(r'user_pref\("(calendar\.registry|mail\.identity)\.', line)]
        calendar = "calendar.registry.team-dav."
        with open(prefs, "w") as file:
            file.writelines(kept)
            for key, value in (("type", '"caldav"'),
                               ("uri", '"%s"' % radicale.url(CALENDAR)),
                               ("name", '"%s"' % TITLE),
                               ("cache.enabled", "true"),
                               ("imip.identity.key", '"id1"')):
                file.write('user_pref("%s%s", %s);\n' % (calendar, key, value))
            file.write('user_pref("mail.identity.id1.useremail", "%s");\n' % ADDRESS)
        thunderbird = Thunderbird(self.env["HOME"], profile, network=network.prefix)
        self.addCleanup(thunderbird.stop)
        # Its rows then stay in cache.sqlite-wal while it runs; they are read from there.
        self.wait_for_sync(expected, "Thunderbird", timeout=THUNDERBIRD_SYNC_DELAY + PATIENCE)
        # Offline, and once Thunderbird has quit: the profile keeps what it last synced.
        radicale.stop()
        thunderbird.stop()
        self.assertEqual(self.read(*self.account.window), expected)


@unittest.skipUnless(HAVE_AKONADI, "Akonadi is not installed")
class AkonadiCalDavTest(CalDavTestCase):
    def test_akonadi_dav_resource_lists_what_the_server_holds(self):
        # The resource syncs events from three months back by default (as users keep it): the
        # account's first one is well within that.
        self.assertGreater(self.account.window[0],
                           ms(datetime.datetime.now(UTC) - datetime.timedelta(days=80)))
        # A server that asks for the password: KIO refuses to send a user name to one that does
        # not, and the password is the wallet's.
        radicale = self.start_radicale(password=PASSWORD)
        expected = self.read_collection_files(radicale)
        write_file(os.path.join(self.env["XDG_CONFIG_HOME"], "emailidentities"),
                   identities(ADDRESS))
        # A KDE session's: Akonadi 24.12 then takes the password from the KDE wallet too.
        session = dict(self.env, XDG_CURRENT_DESKTOP="KDE", KDE_SESSION_VERSION="6")
        akonadi = Akonadi(self.root, session, "QSQLITE3")
        self.addCleanup(akonadi.stop)
        # The first resource of its kind in this home; the resource keeps the default user's
        # password under its own name.
        resource = "akonadi_davgroupware_resource_0"
        wallet = Wallet(akonadi, "Passwords", resource + ",$default$", PASSWORD)
        self.addCleanup(wallet.stop)
        self.assertEqual(akonadi.dav_resource(TITLE, radicale.url("/%s/" % USER), USER),
                         resource)
        self.wait_for_sync(expected, "Akonadi's DAV resource", waiting=akonadi.until_synced)
        # Offline, and once Akonadi has stopped: its database keeps what it last synced.
        radicale.stop()
        wallet.stop()  # a process on Akonadi's bus too, which stop() waits for
        akonadi.stop()
        self.assertEqual(self.read(*self.account.window), expected)


if __name__ == "__main__":
    unittest.main()

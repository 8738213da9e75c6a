"""The calendar store over a real Evolution Data Server on a private session bus, beside the
iCalendar folders."""

import datetime
import os
import subprocess
import sys
import time
import unittest

from calendar_support import (CalendarTestCase, central_european_zone, ms, strict_json, vcalendar,
                              vevent)
from eds_support import (HAVE_EDS, EdsBus, EdsSources, closed_port, eds_environment,
                         settled_snapshot, snapshot)
from support import SessionBus
import thunderbird_support

UTC = datetime.timezone.utc

BERLIN = central_european_zone("Europe/Berlin")

# One calendar's items, as EDS's local calendars and the folders both keep them.
ITEMS = vcalendar(
    BERLIN,
    vevent("single", "DTSTART;TZID=Europe/Berlin:20270105T090000",
           "DTEND;TZID=Europe/Berlin:20270105T100000", "SUMMARY:Planning",
           "LOCATION:Room 1", "DESCRIPTION:Agenda", "URL:https://example.org/p"),
    vevent("standup", "DTSTART:20270104T080000Z", "DTEND:20270104T081500Z",
           "RRULE:FREQ=DAILY;COUNT=5", "EXDATE:20270106T080000Z", "SUMMARY:Standup"),
    # One instance moved out of the window, one moved within it.
    vevent("standup", "RECURRENCE-ID:20270107T080000Z", "DTSTART:20270201T080000Z",
           "DTEND:20270201T081500Z", "SUMMARY:Standup, moved away"),
    vevent("standup", "RECURRENCE-ID:20270108T080000Z", "DTSTART:20270108T120000Z",
           "DTEND:20270108T121500Z", "SUMMARY:Standup, later"),
    vevent("holiday", "DTSTART;VALUE=DATE:20270106", "DTEND;VALUE=DATE:20270107",
           "SUMMARY:Holiday"),
    vevent("canceled", "DTSTART:20270106T150000Z", "DTEND:20270106T160000Z",
           "STATUS:CANCELLED", "SUMMARY:Canceled"),
    # Floating: read in the local zone, TZ.
    vevent("floating", "DTSTART:20270109T100000", "DTEND:20270109T110000", "SUMMARY:Gym"),
    vevent("declined-own", "DTSTART:20270107T130000Z", "DTEND:20270107T140000Z",
           "SUMMARY:Review", "ATTENDEE;PARTSTAT=DECLINED:mailto:ME@example.org"),
    vevent("declined-identity", "DTSTART:20270107T150000Z", "DTEND:20270107T160000Z",
           "SUMMARY:Retro", "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.org",
           "ATTENDEE;PARTSTAT=DECLINED:mailto:alias@example.org"),
    vevent("declined-other", "DTSTART:20270107T170000Z", "DTEND:20270107T180000Z",
           "SUMMARY:Party", "ATTENDEE;PARTSTAT=DECLINED:mailto:someone@example.org",
           "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.org"),
)

WEEK = (ms("2027-01-04T00:00Z"), ms("2027-01-11T00:00Z"))


def record(uid, title, start, end, text="", declined=False):
    return {"id": "%s@%d" % (uid, ms(start)), "title": title, "start": ms(start),
            "end": ms(end), "text": text, "declined": declined}


EXPECTED_WEEK = [
    record("standup", "Standup", "2027-01-04T08:00Z", "2027-01-04T08:15Z"),
    record("standup", "Standup", "2027-01-05T08:00Z", "2027-01-05T08:15Z"),
    record("single", "Planning", "2027-01-05T09:00+01:00", "2027-01-05T10:00+01:00",
           "https://example.org/p\nRoom 1\nAgenda"),
    record("declined-own", "Review", "2027-01-07T13:00Z", "2027-01-07T14:00Z", declined=True),
    record("declined-identity", "Retro", "2027-01-07T15:00Z", "2027-01-07T16:00Z",
           declined=True),
    record("declined-other", "Party", "2027-01-07T17:00Z", "2027-01-07T18:00Z"),
    record("standup", "Standup, later", "2027-01-08T12:00Z", "2027-01-08T12:15Z"),
    record("floating", "Gym", "2027-01-09T10:00+01:00", "2027-01-09T11:00+01:00"),
]


@unittest.skipUnless(HAVE_EDS, "Evolution Data Server is not installed")
class EdsTestCase(CalendarTestCase):
    """A test with EDS's sources and data below its own home; start_eds() starts EDS."""

    def setUp(self):
        super().setUp()
        self.env["TZ"] = "Europe/Berlin"
        self.eds_env = eds_environment(self.env, self.root)
        self.sources = EdsSources(self.eds_env)
        self.port = closed_port()

    def start_eds(self, **options):
        bus = EdsBus(os.path.join(self.root, "eds"), self.eds_env, **options)
        self.addCleanup(bus.stop)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        return bus

    def access(self, command="read"):
        args = ("read", "0", "1") if command == "read" else (command,)
        out, err, status = self.run_helper(*args, timeout=60)
        self.assertEqual((err, status), (b"", 0))
        return out


class EdsStoreTest(EdsTestCase):

    def write_work_calendar(self):
        self.sources.local_calendar("work-local", "Work", ITEMS, email="me@example.org")
        self.sources.mail_identity("identity", "alias@example.org")

    def test_local_calendar_lists_what_folders_list(self):
        self.write_work_calendar()
        self.start_eds()
        from_eds = self.read(*WEEK)
        self.assertEqual(from_eds["events"], EXPECTED_WEEK)
        # The same items in the folders, with the same addresses, and no EDS.
        self.use_new_store("folders")
        self.write("work/calendar/items.ics", ITEMS)
        self.write("work/type", "local")
        self.write("work/addresses", "me@example.org\nalias@example.org\n")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.root, "none")
        from_folders = self.read(*WEEK)
        self.assertEqual(from_folders["events"], from_eds["events"])
        self.assertEqual(from_folders["accounts"], from_eds["accounts"], [])

    def test_many_series_are_read_whole(self):
        # Enough series that EDS is asked for all items at once rather than series by series.
        series = []
        for number in range(40):
            uid = "series-%d" % number
            series.append(vevent(uid, "DTSTART:20270104T%02d0000Z" % (number % 24),
                                 "DURATION:PT30M", "RRULE:FREQ=DAILY;COUNT=5",
                                 "SUMMARY:Series %d" % number))
            series.append(vevent(uid, "RECURRENCE-ID:20270105T%02d0000Z" % (number % 24),
                                 "DTSTART:20270301T100000Z", "DURATION:PT30M",
                                 "SUMMARY:Moved %d" % number))
        items = vcalendar(*series)
        self.sources.local_calendar("many", "Many", items)
        self.start_eds()
        from_eds = self.events(*WEEK)
        self.use_new_store("folders")
        self.write("many/calendar/items.ics", items)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.root, "none")
        self.assertEqual(from_eds, self.events(*WEEK))
        self.assertEqual(len(from_eds), 40 * 4)

    def test_a_calendar_eds_stalls_on_leaves_the_others(self):
        # EDS works out where each series ends to load its calendar; one for the 30th of February
        # with a count keeps it busy for good. The registry lists the calendars by name, so this one comes first.
        self.sources.local_calendar("stalled", "A stalled", vcalendar(
            vevent("stall", "DTSTART:20270101T000000Z", "DURATION:PT1M",
                   "RRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30;COUNT=2", "SUMMARY:Never"),
            vevent("lost", "DTSTART:20270105T100000Z", "DURATION:PT1H", "SUMMARY:Lost")))
        self.sources.local_calendar("work-local", "B work", ITEMS, email="me@example.org")
        self.sources.mail_identity("identity", "alias@example.org")
        self.start_eds()
        self.assertEqual(self.events(*WEEK), EXPECTED_WEEK)

    def test_accounts_and_their_kinds(self):
        self.sources.caldav_collection("nextcloud", "Nextcloud", self.port,
                                       [("team", "Team"), ("home", "Home")],
                                       identity="me@nextcloud.example")
        self.sources.caldav_calendar("standalone", "Standalone", self.port)
        self.sources.collection("google", "me@gmail.com", "google", "caldav", [("g", "Me")])
        self.sources.webcal_calendar("holidays", "Holidays", self.port)
        self.sources.source("weather", "Weather", "weather-stub",
                            ("Calendar", {"BackendName": "weather"}))
        self.sources.local_calendar("work-local", "Work", ITEMS)
        self.start_eds()
        # Local, subscribed, weather and birthday calendars are not accounts; CalDAV calendars
        # are, by collection or, standing alone, by their own name. The offline ones are empty.
        # (EDS hides Exchange accounts unless evolution-ews is installed.)
        document = self.read(*WEEK)
        self.assertEqual(document["accounts"], ["Nextcloud", "Standalone", "me@gmail.com"])
        self.assertEqual(len(document["events"]), len(EXPECTED_WEEK))

    def test_both_sources_folder_calendars_first(self):
        # The same account title twice, canonically equal: the folders' spelling stays.
        self.write("cafe/calendar/lunch.ics", vcalendar(vevent(
            "lunch", "DTSTART:20270104T120000Z", "DTEND:20270104T130000Z", "SUMMARY:Lunch")))
        self.write("cafe/displayname", "Caf\u00e9")
        # A single synced storage: collections right under the root.
        self.write("personal/displayname", "Personal storage")
        self.write("personal/gym.ics", vcalendar(vevent(
            "gym", "DTSTART:20270104T180000Z", "DTEND:20270104T190000Z", "SUMMARY:Gym")))
        self.sources.caldav_collection("cafe-dav", "Cafe\u0301", self.port, [("c", "C")])
        self.sources.local_calendar("work-local", "Work", ITEMS)
        self.start_eds()
        document = self.read(*WEEK)
        self.assertEqual(document["accounts"], ["Caf\u00e9", "Personal storage"])
        titles = [event["title"] for event in document["events"]]
        self.assertEqual(titles[:3], ["Standup", "Lunch", "Gym"])
        self.assertEqual(len(titles), len(EXPECTED_WEEK) + 2)

    def test_every_source_in_the_store_order(self):
        # The same item in the folders, EDS and Thunderbird: its three occurrences tie on start,
        # end and identifier, so they stay in the sources' order, however their reading overlaps.
        same = ["DTSTART:20270105T090000Z", "DTEND:20270105T100000Z"]
        self.write("work/team/same.ics", vcalendar(vevent("same", "SUMMARY:Folder", *same)))
        self.sources.local_calendar("work-local", "Work",
                                    vcalendar(vevent("same", "SUMMARY:EDS", *same)))
        profile = thunderbird_support.copy_profile(self.env["HOME"])
        rows = thunderbird_support.Rows(os.path.join(profile, "calendar-data", "local.sqlite"))
        rows.event("local-1", "same", "Thunderbird", datetime.datetime(2027, 1, 5, 9, 0, tzinfo=UTC),
                   datetime.datetime(2027, 1, 5, 10, 0, tzinfo=UTC))
        rows.commit()
        rows.close()
        self.start_eds()
        events = self.read(*WEEK)["events"]
        self.assertEqual([(e["id"], e["title"]) for e in events if e["id"].startswith("same@")],
                         [("same@%d" % ms("2027-01-05T09:00:00Z"), title)
                          for title in ("Folder", "EDS", "Thunderbird")])

    def test_read_on_a_bus_that_refuses_what_a_snap_refuses(self):
        # A Snap's calendar-service lets a client ask the bus only whether a name runs, and start
        # it; it allows no Peer call and no listing of names.
        snap_policy = "".join(
            '<deny send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"'
            ' send_member="%s"/>' % member for member in ("ListNames", "ListActivatableNames"))
        snap_policy += '<deny send_interface="org.freedesktop.DBus.Peer"/>'
        self.write_work_calendar()
        bus = self.start_eds(policy=snap_policy)
        refused = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
            env=dict(self.env, DBUS_SESSION_BUS_ADDRESS=bus.address), capture_output=True)
        self.assertIn(b"AccessDenied", refused.stderr)  # the policy is in force
        document = self.read(*WEEK)
        self.assertEqual((document["access"], document["events"]), ("granted", EXPECTED_WEEK))

    def test_disabled_calendars_are_left_out(self):
        self.sources.local_calendar("work-local", "Work", ITEMS, enabled=False)
        self.start_eds()
        self.assertEqual(self.read(*WEEK), {"access": "granted", "accounts": [], "events": []})

    def test_reading_writes_nothing(self):
        self.write_work_calendar()
        self.sources.caldav_collection("nextcloud", "Nextcloud", self.port, [("team", "Team")])
        self.start_eds()
        self.read(*WEEK)  # EDS sets up its own files for what it opens
        folders = (self.eds_env["XDG_CONFIG_HOME"], self.eds_env["XDG_DATA_HOME"])
        before = settled_snapshot(*folders)
        self.read(*WEEK)
        self.read(ms("2020-01-01T00:00Z"), ms("2030-01-01T00:00Z"))
        self.assertEqual(self.access("request"), b'{"access":"granted"}')
        after = snapshot(*folders)
        changed = sorted(path for path in set(before) | set(after)
                         if before.get(path, 0) != after.get(path, 0))
        self.assertEqual(changed, [])
        self.assertFalse(os.path.exists(self.store))


STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "eds_service.py")


class EdsDeadlineTest(CalendarTestCase):
    """A stand-in for EDS that stalls where the real one can: each call has a deadline of its
    own, and what answers in time is still listed."""

    def setUp(self):
        super().setUp()
        folder = os.path.join(self.root, "bus")
        os.makedirs(folder)
        bus = SessionBus(folder)
        self.addCleanup(bus.stop)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        self.write("home/calendar/lunch.ics", vcalendar(vevent(
            "lunch", "DTSTART:20270104T120000Z", "DTEND:20270104T130000Z", "SUMMARY:Lunch")))

    def start_stand_in(self, *flags):
        service = subprocess.Popen([sys.executable, STAND_IN, *flags], env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(service.wait, 10)
        self.addCleanup(service.stdin.close)
        self.addCleanup(service.stdout.close)
        self.assertEqual(service.stdout.readline(), b"ready\n")

    def timed_titles(self):
        start = time.monotonic()
        document = self.read(*WEEK)
        return time.monotonic() - start, document["access"], [
            event["title"] for event in document["events"]]

    def test_a_registry_that_never_lists_holds_read_its_listing_time_only(self):
        self.start_stand_in("--ping-only")
        elapsed, access, titles = self.timed_titles()
        self.assertEqual((access, titles), ("granted", ["Lunch"]))
        self.assertLess(elapsed, 10)  # the listing waits 5 s

    def test_a_calendar_the_factory_never_opens_reads_as_empty(self):
        self.start_stand_in("--stuck-calendar", "stuck")
        elapsed, access, titles = self.timed_titles()
        self.assertEqual((access, titles), ("granted", ["Lunch", "Answered"]))
        self.assertLess(elapsed, 10)  # a calendar waits 5 s


class EdsAccessTest(EdsTestCase):
    """Access with both sources: granted when either is available."""

    def test_access_states(self):
        denied_registry = '<deny send_destination="org.gnome.evolution.dataserver.Sources5"/>'
        cases = [
            # (case, how the bus is, whether the folder root exists, read, request)
            ("no bus", None, False, "notDetermined", "granted"),
            ("bus without EDS", "plain", False, "notDetermined", "granted"),
            ("EDS", "eds", False, "granted", "granted"),
            ("folders only", "plain", True, "granted", "granted"),
            ("both", "eds", True, "granted", "granted"),
            ("registry refused", "refused", False, "denied", "granted"),
        ]
        for case, bus, root, read, request in cases:
            with self.subTest(case):
                self.use_new_store(case.replace(" ", "-"))
                self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(
                    self.root, "no-bus")
                folder = os.path.join(self.root, case.replace(" ", "-"), "bus")
                if bus == "plain":
                    os.makedirs(folder)
                    plain = SessionBus(folder)
                    self.addCleanup(plain.stop)
                    self.env["DBUS_SESSION_BUS_ADDRESS"] = plain.address
                elif bus:
                    policy = denied_registry if bus == "refused" else ""
                    started = EdsBus(folder, self.eds_env, policy=policy)
                    self.addCleanup(started.stop)
                    self.env["DBUS_SESSION_BUS_ADDRESS"] = started.address
                if root:
                    self.make_calendar("")
                self.assertEqual(strict_json(self.access())["access"], read)
                self.assertEqual(self.access("request"), ('{"access":"%s"}' % request).encode())
                # The root is made only when EDS is not there to grant access.
                self.assertEqual(os.path.isdir(self.store), root or bus != "eds")


if __name__ == "__main__":
    unittest.main()


class EdsFarYearsTest(EdsTestCase):
    def test_single_items_after_2038_over_short_windows(self):
        # EDS's time-range query misses them past 2038-01-19T03:14:07Z; the items before that
        # are found either way.
        starts = ["2036-06-02T10:00:00Z", "2038-01-18T10:00:00Z", "2038-01-19T10:00:00Z",
                  "2040-09-01T10:00:00Z"]
        items = vcalendar(*[vevent("single-%d" % number,
                                   "DTSTART:" + start.replace("-", "").replace(":", ""),
                                   "DURATION:PT1H", "SUMMARY:Single %d" % number)
                            for number, start in enumerate(starts)])
        self.sources.local_calendar("far", "Far", items)
        self.start_eds()
        for number, start in enumerate(starts):
            for days in (1, 31):
                window = (ms(start) - 12 * 3600 * 1000, ms(start) + days * 86400 * 1000)
                titles = [event["title"] for event in self.events(*window)]
                self.assertIn("Single %d" % number, titles, (start, days))

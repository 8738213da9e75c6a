"""read over Thunderbird's calendars: a profile and databases that Debian's thunderbird made, items
written into them as its storage calendar writes them, read also while Thunderbird runs."""

import datetime
import os
import shutil
import sqlite3
import struct
import threading
import zoneinfo

from calendar_support import (CalendarTestCase, central_european_zone, ms, strict_json, vcalendar,
                              vevent)
from thunderbird_support import WITH_EXCEPTIONS, Rows, Thunderbird, copy_profile, zoned

WINDOW = (ms("2027-01-01T00:00Z"), ms("2027-05-01T00:00Z"))
BERLIN = "Europe/Berlin"
WINDOWS_ZONE = "W. Europe Standard Time"
CUSTOM_ZONE = "Customized Time Zone"


def day(text):
    return datetime.date.fromisoformat(text)


def write_items(profile):
    """The same items as folder_items, as Thunderbird keeps them."""
    local = Rows(os.path.join(profile, "calendar-data", "local.sqlite"))
    local.event("local-1", "zoned-1", "Dentist", zoned("2027-01-05T09:00", BERLIN),
                zoned("2027-01-05T09:30", BERLIN), zone=BERLIN,
                properties=[("LOCATION", "Main St, 1"), ("DESCRIPTION", "Bring the card;\nx"),
                            ("URL", "https://example.org/a")])
    local.event("local-1", "floating-1", "Run", datetime.datetime(2027, 1, 6, 7, 0),
                datetime.datetime(2027, 1, 6, 8, 0), zone="floating")
    local.event("local-1", "allday-1", "Holiday", day("2027-01-07"), day("2027-01-08"))
    local.event("local-1", "cancel-1", "Called off", zoned("2027-01-08T10:00", BERLIN),
                zoned("2027-01-08T11:00", BERLIN), zone=BERLIN, status="CANCELLED")
    local.event("local-1", "weekly-1", "Standup", zoned("2027-01-04T09:00", BERLIN),
                zoned("2027-01-04T09:15", BERLIN), zone=BERLIN, flags=WITH_EXCEPTIONS,
                rules=["RRULE:FREQ=WEEKLY;COUNT=6",
                       "EXDATE;TZID=Europe/Berlin:20270118T090000"])
    local.event("local-1", "weekly-1", "Standup, later", zoned("2027-01-11T11:00", BERLIN),
                zoned("2027-01-11T11:30", BERLIN), zone=BERLIN,
                recurrence_id=zoned("2027-01-11T09:00", BERLIN))
    # Series over the change to summer time: they repeat on the wall clock of their zone, one by
    # its database name, two in the whole VTIMEZONE that Thunderbird keeps for a name it does not
    # know itself (Windows's, and one of Outlook's own, as invitations bring them).
    local.event("local-1", "spring-1", "Spring", zoned("2027-03-22T09:00", BERLIN),
                zoned("2027-03-22T10:00", BERLIN), zone=BERLIN,
                rules=["RRULE:FREQ=WEEKLY;COUNT=2"])
    local.event("local-1", "spring-2", "Spring abroad", zoned("2027-03-23T09:00", BERLIN),
                zoned("2027-03-23T10:00", BERLIN),
                zone=central_european_zone(WINDOWS_ZONE).replace("\n", "\r\n") + "\r\n",
                rules=["RRULE:FREQ=WEEKLY;COUNT=2"])
    local.event("local-1", "spring-3", "Spring custom", zoned("2027-03-24T09:00", BERLIN),
                zoned("2027-03-24T10:00", BERLIN),
                zone=central_european_zone(CUSTOM_ZONE).replace("\n", "\r\n") + "\r\n",
                rules=["RRULE:FREQ=WEEKLY;COUNT=2"])
    # Not listed: its calendar is switched off.
    local.event("off-1", "off-1", "Hidden", zoned("2027-01-05T12:00", BERLIN),
                zoned("2027-01-05T13:00", BERLIN), zone=BERLIN)
    local.commit()
    local.close()
    cache = Rows(os.path.join(profile, "calendar-data", "cache.sqlite"))
    cache.event("team-1", "review-1", "Review", zoned("2027-01-12T15:00", BERLIN),
                zoned("2027-01-12T16:00", BERLIN), zone=BERLIN,
                attendees=["ATTENDEE;PARTSTAT=ACCEPTED;CN=Ann:mailto:ann@example.org",
                           "ATTENDEE;PARTSTAT=DECLINED;CN=Me:mailto:me@example.org"])
    cache.event("team-1", "sync-1", "Sync", datetime.datetime(2027, 1, 13, 8, 0,
                                                             tzinfo=datetime.timezone.utc),
                datetime.datetime(2027, 1, 13, 9, 0, tzinfo=datetime.timezone.utc),
                attendees=["ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.org"])
    cache.event("feed-1", "feed-1", "Feed day", zoned("2027-01-14T12:00", BERLIN),
                zoned("2027-01-14T13:00", BERLIN), zone=BERLIN)
    # Not listed: its calendar keeps no cache, so this row is a leftover.
    cache.event("live-1", "live-1", "Leftover", zoned("2027-01-05T12:00", BERLIN),
                zoned("2027-01-05T13:00", BERLIN), zone=BERLIN)
    cache.commit()
    cache.close()


def folder_items():
    """(relative path, text) of the same items as iCalendar folders."""
    zone = central_european_zone(BERLIN)
    return [
        ("personal/type", "local"),
        ("personal/cal/zoned.ics", vcalendar(zone, vevent(
            "zoned-1", "SUMMARY:Dentist", "DTSTART;TZID=Europe/Berlin:20270105T090000",
            "DTEND;TZID=Europe/Berlin:20270105T093000", "LOCATION:Main St\\, 1",
            "DESCRIPTION:Bring the card\\;\\nx", "URL:https://example.org/a"))),
        ("personal/cal/floating.ics", vcalendar(vevent(
            "floating-1", "SUMMARY:Run", "DTSTART:20270106T070000", "DTEND:20270106T080000"))),
        ("personal/cal/allday.ics", vcalendar(vevent(
            "allday-1", "SUMMARY:Holiday", "DTSTART;VALUE=DATE:20270107",
            "DTEND;VALUE=DATE:20270108"))),
        ("personal/cal/cancel.ics", vcalendar(zone, vevent(
            "cancel-1", "SUMMARY:Called off", "STATUS:CANCELLED",
            "DTSTART;TZID=Europe/Berlin:20270108T100000",
            "DTEND;TZID=Europe/Berlin:20270108T110000"))),
        ("personal/cal/weekly.ics", vcalendar(zone, vevent(
            "weekly-1", "SUMMARY:Standup", "DTSTART;TZID=Europe/Berlin:20270104T090000",
            "DTEND;TZID=Europe/Berlin:20270104T091500", "RRULE:FREQ=WEEKLY;COUNT=6",
            "EXDATE;TZID=Europe/Berlin:20270118T090000"), vevent(
            "weekly-1", "SUMMARY:Standup\\, later",
            "RECURRENCE-ID;TZID=Europe/Berlin:20270111T090000",
            "DTSTART;TZID=Europe/Berlin:20270111T110000",
            "DTEND;TZID=Europe/Berlin:20270111T113000"))),
        ("personal/cal/spring.ics", vcalendar(zone, vevent(
            "spring-1", "SUMMARY:Spring", "DTSTART;TZID=Europe/Berlin:20270322T090000",
            "DTEND;TZID=Europe/Berlin:20270322T100000", "RRULE:FREQ=WEEKLY;COUNT=2"))),
        ("personal/cal/abroad.ics", vcalendar(central_european_zone(WINDOWS_ZONE), vevent(
            "spring-2", "SUMMARY:Spring abroad",
            "DTSTART;TZID=W. Europe Standard Time:20270323T090000",
            "DTEND;TZID=W. Europe Standard Time:20270323T100000",
            "RRULE:FREQ=WEEKLY;COUNT=2"))),
        ("personal/cal/custom.ics", vcalendar(central_european_zone(CUSTOM_ZONE), vevent(
            "spring-3", "SUMMARY:Spring custom",
            "DTSTART;TZID=Customized Time Zone:20270324T090000",
            "DTEND;TZID=Customized Time Zone:20270324T100000",
            "RRULE:FREQ=WEEKLY;COUNT=2"))),
        ("team/type", "caldav"),
        ("team/addresses", "me@example.org\n"),
        ("team/displayname", "Team"),
        ("team/cal/review.ics", vcalendar(zone, vevent(
            "review-1", "SUMMARY:Review", "DTSTART;TZID=Europe/Berlin:20270112T150000",
            "DTEND;TZID=Europe/Berlin:20270112T160000",
            "ATTENDEE;PARTSTAT=ACCEPTED;CN=Ann:mailto:ann@example.org",
            "ATTENDEE;PARTSTAT=DECLINED;CN=Me:mailto:me@example.org"))),
        ("team/cal/sync.ics", vcalendar(vevent(
            "sync-1", "SUMMARY:Sync", "DTSTART:20270113T080000Z", "DTEND:20270113T090000Z",
            "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.org"))),
        ("holidays/type", "subscribed"),
        ("holidays/cal/feed.ics", vcalendar(zone, vevent(
            "feed-1", "SUMMARY:Feed day", "DTSTART;TZID=Europe/Berlin:20270114T120000",
            "DTEND;TZID=Europe/Berlin:20270114T130000"))),
    ]


def wal_checksum(data, first, second):
    """SQLite's -wal checksum, little-endian words (magic 0x377f0682)."""
    for at in range(0, len(data), 8):
        low, high = struct.unpack_from("<II", data, at)
        first = (first + low + second) & 0xFFFFFFFF
        second = (second + high + first) & 0xFFFFFFFF
    return first, second


def forged_wal(page_size, frames):
    """A -wal of (page number, database pages after the commit, page bytes) frames."""
    salts = (0x1234, 0x5678)
    header = struct.pack(">IIIIII", 0x377F0682, 3007000, page_size, 0, *salts)
    checksum = wal_checksum(header, 0, 0)
    out = header + struct.pack(">II", *checksum)
    for page, pages, data in frames:
        start = struct.pack(">II", page, pages)
        checksum = wal_checksum(start + data, *checksum)
        out += start + struct.pack(">II", *salts) + struct.pack(">II", *checksum) + data
    return out


class ThunderbirdTestCase(CalendarTestCase):
    def setUp(self):
        super().setUp()
        # Floating times are read in TZ: a zone other than UTC shows where they are read.
        self.env["TZ"] = "America/New_York"
        self.profile = copy_profile(self.env["HOME"])

    def database(self, name):
        return os.path.join(self.profile, "calendar-data", name)

    def start_thunderbird(self):
        thunderbird = Thunderbird(self.env["HOME"], self.profile)
        self.addCleanup(thunderbird.stop)
        for name in ("local.sqlite", "cache.sqlite"):
            thunderbird.wait_until_holding(self.database(name))
        return thunderbird

    def titles(self, **options):
        return [event["title"] for event in self.events(*WINDOW, **options)]


class ThunderbirdStoreTest(ThunderbirdTestCase):
    def profile_files(self):
        """Every file of the profile with its size and times: a read must leave them as they are
        (no -shm, no journal, no lock file)."""
        files = {}
        for folder, _, names in os.walk(self.profile):
            for name in names:
                info = os.lstat(os.path.join(folder, name))
                files[os.path.join(folder, name)] = (info.st_size, info.st_mtime_ns)
        return files

    def test_same_events_and_accounts_as_the_same_data_in_folders(self):
        write_items(self.profile)
        before = self.profile_files()
        from_thunderbird = self.read(*WINDOW)
        self.assertEqual(self.profile_files(), before)
        shutil.rmtree(os.path.join(self.env["HOME"], ".thunderbird"))
        for path, text in folder_items():
            self.write(path, text)
        from_folders = self.read(*WINDOW)
        self.assertEqual(from_thunderbird, from_folders)
        self.assertEqual(from_thunderbird["accounts"], ["Team"])
        by_id = {event["id"].split("@")[0]: event for event in from_thunderbird["events"]}
        self.assertEqual(by_id["zoned-1"]["text"],
                         "https://example.org/a\nMain St, 1\nBring the card;\nx")
        self.assertEqual(by_id["zoned-1"]["start"], ms("2027-01-05T09:00+01:00"))
        self.assertEqual(by_id["floating-1"]["start"], ms("2027-01-06T07:00-05:00"))
        self.assertEqual([by_id["review-1"]["declined"], by_id["sync-1"]["declined"]],
                         [True, False])
        self.assertEqual(
            [(e["title"], e["start"]) for e in from_thunderbird["events"]
             if e["id"].startswith("weekly-1@")],
            [("Standup", ms("2027-01-04T09:00+01:00")),
             ("Standup, later", ms("2027-01-11T11:00+01:00")),
             ("Standup", ms("2027-01-25T09:00+01:00")),
             ("Standup", ms("2027-02-01T09:00+01:00")),
             ("Standup", ms("2027-02-08T09:00+01:00"))])
        self.assertEqual(
            [e["start"] for e in from_thunderbird["events"] if e["title"].startswith("Spring")],
            [ms("2027-03-22T09:00+01:00"), ms("2027-03-23T09:00+01:00"),
             ms("2027-03-24T09:00+01:00"), ms("2027-03-29T09:00+02:00"),
             ms("2027-03-30T09:00+02:00"), ms("2027-03-31T09:00+02:00")])

    def test_a_profile_alone_grants_access_and_request_creates_nothing(self):
        self.assertEqual(self.read(*WINDOW), {"access": "granted", "accounts": ["Team"],
                                              "events": []})
        out, err, status = self.run_helper("request")
        self.assertEqual((out, err, status), (b'{"access":"granted"}', b"", 0))
        self.assertFalse(os.path.exists(self.store))

    def test_read_while_thunderbird_runs(self):
        write_items(self.profile)
        expected = self.read(*WINDOW)
        self.start_thunderbird()
        self.assertEqual(self.read(*WINDOW), expected)

    def test_rows_only_in_the_wal_of_a_writer_holding_the_database(self):
        # As Thunderbird keeps a database between checkpoints: the new rows are in the -wal
        # alone, and the writer holds the exclusive lock while the helper reads.
        writer = Rows(self.database("local.sqlite"), keep_wal=True)
        self.addCleanup(writer.close)
        writer.event("local-1", "wal-1", "In the log", zoned("2027-01-05T09:00", BERLIN),
                     zoned("2027-01-05T10:00", BERLIN), zone=BERLIN)
        writer.commit()
        self.assertGreater(os.path.getsize(self.database("local.sqlite") + "-wal"), 0)
        self.assertEqual(self.titles(), ["In the log"])
        # A second transaction and a torn frame after it: the committed ones are read.
        writer.connection.execute("BEGIN")
        writer.event("local-1", "wal-2", "Later", zoned("2027-01-06T09:00", BERLIN),
                     zoned("2027-01-06T10:00", BERLIN), zone=BERLIN)
        writer.commit()
        with open(self.database("local.sqlite") + "-wal", "ab") as wal:
            wal.write(b"\0" * 1000)
        self.assertEqual(self.titles(), ["In the log", "Later"])

    def test_reads_while_a_writer_commits_and_checkpoints(self):
        # Each read shows the database as one of its committed states, however the copy of the
        # file and its -wal races the writer's checkpoints (truncating and restarting the -wal).
        start = zoned("2027-01-05T09:00", BERLIN)
        total = 120

        def write():
            writer = Rows(self.database("local.sqlite"))
            writer.connection.execute("COMMIT")
            writer.connection.execute("PRAGMA wal_autocheckpoint=0")
            for number in range(total):
                writer.connection.execute("BEGIN")
                writer.event("local-1", "race-%03d" % number, "Race %03d" % number,
                             start + datetime.timedelta(minutes=number),
                             start + datetime.timedelta(minutes=number + 1), zone=BERLIN)
                writer.commit()
                if number % 3 == 2:
                    mode = ("PASSIVE", "RESTART", "TRUNCATE")[number // 3 % 3]
                    writer.connection.execute("PRAGMA wal_checkpoint(%s)" % mode).fetchall()
            writer.close()

        thread = threading.Thread(target=write)
        thread.start()
        seen = []
        try:
            while thread.is_alive() and len(seen) < 60:
                seen.append(self.titles())
        finally:
            thread.join()
        seen.append(self.titles())
        for titles in seen:
            self.assertEqual(titles, ["Race %03d" % n for n in range(len(titles))])
        self.assertEqual(len(seen[-1]), total)

    def test_a_newer_schema_is_skipped(self):
        write_items(self.profile)
        with sqlite3.connect(self.database("local.sqlite")) as connection:
            connection.execute("UPDATE cal_calendar_schema_version SET version = 24")
        self.assertEqual(self.titles(), ["Review", "Sync", "Feed day"])

    def test_profiles_in_each_place_thunderbird_keeps_them(self):
        home = self.env["HOME"]
        write_items(self.profile)
        moved = os.path.join(home, ".thunderbird")
        places = [
            (os.path.join(home, ".config", "thunderbird"), {}),
            (os.path.join(self.root, "config", "thunderbird"),
             {"XDG_CONFIG_HOME": os.path.join(self.root, "config")}),
            (os.path.join(home, ".var", "app", "org.mozilla.Thunderbird", ".thunderbird"), {}),
            (os.path.join(home, "snap", "thunderbird", "common", ".thunderbird"), {}),
        ]
        for place, env in places:
            with self.subTest(place=place):
                os.makedirs(os.path.dirname(place), exist_ok=True)
                os.rename(moved, place)
                moved = place
                self.env.update(env)
                self.assertIn("Dentist", self.titles())

    def test_a_snap_parent_reads_the_profile_of_the_real_home(self):
        write_items(self.profile)
        snap_home = os.path.join(self.root, "snap-home")
        os.makedirs(snap_home)
        self.env.update(SNAP_REAL_HOME=self.env["HOME"], HOME=snap_home)
        self.assertIn("Dentist", self.titles())

    def test_default_profile_of_installs_and_profiles_ini(self):
        write_items(self.profile)
        root = os.path.join(self.env["HOME"], ".thunderbird")
        other = os.path.join(root, "other.default")
        os.makedirs(other)
        empty = "[Profile0]\nName=other\nIsRelative=1\nPath=other.default\n"
        ours = "[Profile1]\nName=quorvel\nIsRelative=1\nPath=quorvel.default\n"
        cases = [
            # installs.ini's Default first, whatever profiles.ini marks.
            ("[8216C80C92C4E828]\nDefault=quorvel.default\nLocked=1\n",
             empty + "Default=1\n\n" + ours, True),
            ("", empty + "\n" + ours + "Default=1\n", True),
            ("", "[Profile0]\nName=q\nIsRelative=0\nPath=%s\n" % self.profile, True),
            ("", empty + "\n" + ours, False),  # two profiles, none the default
            ("", "[Profile0]\nIsRelative=1\nPath=other.default/../quorvel.default\n", False),
            ("", "[Profile0]\nIsRelative=1\nPath=%s\n" % self.profile, False),
        ]
        for installs, profiles, listed in cases:
            with self.subTest(installs=installs, profiles=profiles):
                with open(os.path.join(root, "installs.ini"), "w") as file:
                    file.write(installs)
                with open(os.path.join(root, "profiles.ini"), "w") as file:
                    file.write(profiles)
                document = self.read(*WINDOW)
                if listed:
                    self.assertIn("Dentist", [e["title"] for e in document["events"]])
                else:
                    self.assertEqual(document, {"access": "notDetermined"})


class ThunderbirdHostileRowsTest(ThunderbirdTestCase):
    def test_rows_that_would_end_their_line_or_component_early(self):
        # Strangers' invitations reach the cache of a CalDAV calendar: text that would start a
        # property or an item of its own stays inside its value or is left out.
        cache = Rows(self.database("cache.sqlite"))
        start, end = zoned("2027-01-05T09:00", BERLIN), zoned("2027-01-05T10:00", BERLIN)
        injected = "BEGIN:VEVENT\r\nUID:injected\r\nDTSTART:20270106T090000Z\r\nEND:VEVENT"
        cache.event("team-1", "title-1", "x\r\nEND:VEVENT\r\n" + injected, start, end,
                    zone=BERLIN)
        cache.event("team-1", "attendee-1", "Attendee", start, end, zone=BERLIN,
                    attendees=["ATTENDEE:mailto:a@example.org\r\nEND:VEVENT\r\n" + injected])
        cache.event("team-1", "rule-1", "Rule", start, end, zone=BERLIN,
                    rules=["RRULE:FREQ=DAILY;COUNT=2\r\nEND:VEVENT\r\n" + injected])
        cache.event("team-1", "zone-1", "Zone", start, end,
                    zone=central_european_zone("Custom") + "\r\nEND:VTIMEZONE\r\n" + injected)
        cache.event("team-1", "status-1", "Status", start, end, zone=BERLIN,
                    status="CONFIRMED\r\nDTSTART:20270107T090000Z")
        cache.event("team-1", "good-1", "Good", start, end, zone=BERLIN)
        cache.commit()
        cache.close()
        events = self.events(*WINDOW)
        self.assertNotIn("injected", [e["id"].split("@")[0] for e in events])
        self.assertIn("Good", [e["title"] for e in events])
        for event in events:
            if event["id"].split("@")[0] != "rule-1":
                self.assertEqual(event["start"], ms("2027-01-05T09:00+01:00"), event)

    def test_a_wal_whose_commit_claims_pages_no_file_holds(self):
        # Frames with good checksums, as only a forger writes them: a commit of 2^32 - 1 pages, or
        # of a page far past the database's end. The -wal is not applied and the database is read.
        write_items(self.profile)
        database = self.database("local.sqlite")
        with open(database, "rb") as file:
            header = file.read(100)
            page_size = struct.unpack(">H", header[16:18])[0]
            file.seek(0)
            first_page = file.read(page_size)
        for page, pages in ((1, 0xFFFFFFFF), (0x7FFFFFFF, 0x7FFFFFFF)):
            with self.subTest(page=page, pages=pages):
                with open(database + "-wal", "wb") as wal:
                    wal.write(forged_wal(page_size, [(page, pages, first_page)]))
                self.assertIn("Dentist", self.titles())

    def test_a_damaged_database_is_skipped_and_the_others_read(self):
        write_items(self.profile)
        # The first page's tree, which lists the tables, after the file's header.
        with open(self.database("local.sqlite"), "r+b") as file:
            file.seek(100)
            file.write(b"\xff" * 4000)
        titles = self.titles()
        self.assertIn("Review", titles)
        self.assertNotIn("Dentist", titles)


def eastern_zone(tzid):
    """A VTIMEZONE with the United States' Eastern offsets and rules since 2007."""
    return "\r\n".join(["BEGIN:VTIMEZONE", "TZID:" + tzid,
                        "BEGIN:STANDARD", "DTSTART:20071104T020000",
                        "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU", "TZOFFSETFROM:-0400",
                        "TZOFFSETTO:-0500", "END:STANDARD",
                        "BEGIN:DAYLIGHT", "DTSTART:20070311T020000",
                        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU", "TZOFFSETFROM:-0500",
                        "TZOFFSETTO:-0400", "END:DAYLIGHT", "END:VTIMEZONE"]) + "\r\n"


class ThunderbirdZonesTest(ThunderbirdTestCase):
    def test_each_item_with_its_own_zone(self):
        # Outlook's invitations bring different definitions under one generic TZID, and names
        # that are TEXT with escapes, which Thunderbird keeps as libical writes them.
        berlin = central_european_zone(CUSTOM_ZONE).replace("\n", "\r\n") + "\r\n"
        local = Rows(self.database("local.sqlite"))
        rows = [("berlin-1", "Berlin", "2027-01-04T09:00", BERLIN, berlin),
                ("newyork-1", "New York", "2027-01-05T09:00", "America/New_York",
                 eastern_zone(CUSTOM_ZONE)),
                ("berlin-2", "Berlin again", "2027-01-06T09:00", BERLIN, berlin),
                ("kl-1", "Kuala Lumpur", "2027-01-07T09:00", "Asia/Kuala_Lumpur",
                 "BEGIN:VTIMEZONE\r\nTZID:Kuala Lumpur\\, Singapore\r\nBEGIN:STANDARD\r\n"
                 "DTSTART:16010101T000000\r\nTZOFFSETFROM:+0800\r\nTZOFFSETTO:+0800\r\n"
                 "END:STANDARD\r\nEND:VTIMEZONE\r\n"),
                ("good-1", "Good", "2027-01-08T09:00", BERLIN, BERLIN)]
        for uid, title, start, real_zone, stored_zone in rows:
            local.event("local-1", uid, title, zoned(start, real_zone),
                        zoned(start, real_zone) + datetime.timedelta(hours=1), zone=stored_zone,
                        rules=["RRULE:FREQ=WEEKLY;COUNT=30"])
        local.commit()
        local.close()
        starts = {}
        for event in self.events(*WINDOW):
            starts.setdefault(event["title"], []).append(event["start"])
        for _, title, start, real_zone, _ in rows:
            # Before and after each zone's change to summer time, by its own rules.
            weekly = [zoned(start, real_zone) + datetime.timedelta(weeks=k) for k in range(30)]
            expected = [ms(moment.isoformat()) for moment in weekly]
            self.assertEqual(starts.get(title), [t for t in expected if t < WINDOW[1]], title)


class ThunderbirdLargeCalendarTest(ThunderbirdTestCase):
    def test_a_large_calendar_read_side_by_side_keeps_the_order_of_its_rows(self):
        # Tables this large are read in parts side by side and an item's text is written in runs
        # of documents side by side: the rows of the last part that belong to an item of the
        # first (a second row of an id, an exception, one more property, attendee and rule) must
        # read as one table read in its order does, and as the same items in folders.
        count = 6000
        start = datetime.datetime(2027, 1, 1, 8, 0, tzinfo=datetime.timezone.utc)
        custom = central_european_zone(CUSTOM_ZONE)
        cache = Rows(self.database("cache.sqlite"))
        folders = [("team/type", "caldav"), ("team/addresses", "me@example.org\n"),
                   ("team/displayname", "Team")]
        series_start = start + datetime.timedelta(minutes=7)
        cache.event("team-1", "series-1", "Weekly", series_start,
                    series_start + datetime.timedelta(minutes=30), rules=["RRULE:FREQ=WEEKLY"],
                    flags=WITH_EXCEPTIONS)
        for number in range(count):
            at = start + datetime.timedelta(minutes=25 * number)
            uid = "bulk-%04d" % number
            # Whole zones at the first item of a run of documents and just before it.
            zone, lines = "UTC", ["DTSTART:%s" % at.strftime("%Y%m%dT%H%M%SZ"),
                                  "DTEND:%s" % (at + datetime.timedelta(minutes=20))
                                  .strftime("%Y%m%dT%H%M%SZ")]
            parts = []
            if number in (999, 1000, 1001):
                zone = custom.replace("\n", "\r\n") + "\r\n"
                wall = at.astimezone(zoneinfo.ZoneInfo(BERLIN))
                lines = ["DTSTART;TZID=%s:%s" % (CUSTOM_ZONE, wall.strftime("%Y%m%dT%H%M%S")),
                         "DTEND;TZID=%s:%s" % (CUSTOM_ZONE, (wall + datetime.timedelta(
                             minutes=20)).strftime("%Y%m%dT%H%M%S"))]
                parts.append(custom)
            cache.event("team-1", uid, "Item %d" % number, at,
                        at + datetime.timedelta(minutes=20), zone=zone,
                        properties=[("LOCATION", "Room %d" % number)],
                        attendees=["ATTENDEE;PARTSTAT=ACCEPTED:mailto:ann@example.org"])
            more = []
            if number == 1:
                more.append("LOCATION:Late room")
            if number == 2:
                more.append("ATTENDEE;PARTSTAT=DECLINED:mailto:me@example.org")
            parts.append(vevent(uid, "SUMMARY:Item %d" % number, *lines,
                                "LOCATION:Room %d" % number,
                                "ATTENDEE;PARTSTAT=ACCEPTED:mailto:ann@example.org", *more))
            folders.append(("team/cal/%s.ics" % uid, vcalendar(*parts)))
        # The rows that come last, for items of the first rows.
        cache.event("team-1", "bulk-0000", "Second row of an id", start, start)
        moved = series_start + datetime.timedelta(weeks=2)
        cache.event("team-1", "series-1", "Weekly, moved", moved + datetime.timedelta(hours=1),
                    moved + datetime.timedelta(hours=1, minutes=30), recurrence_id=moved)
        cache.connection.execute(
            "INSERT INTO cal_properties (item_id, key, value, recurrence_id, recurrence_id_tz,"
            " cal_id) VALUES ('bulk-0001', 'LOCATION', 'Late room', NULL, NULL, 'team-1')")
        cache.connection.execute(
            "INSERT INTO cal_attendees (item_id, recurrence_id, recurrence_id_tz, cal_id,"
            " icalString) VALUES ('bulk-0002', NULL, NULL, 'team-1',"
            " 'ATTENDEE;PARTSTAT=DECLINED:mailto:me@example.org')")
        skipped = series_start + datetime.timedelta(weeks=3)
        cache.connection.execute(
            "INSERT INTO cal_recurrence (item_id, cal_id, icalString) VALUES ('series-1',"
            " 'team-1', ?)", ("EXDATE:" + skipped.strftime("%Y%m%dT%H%M%SZ"),))
        cache.commit()
        cache.close()
        folders.append(("team/cal/series.ics", vcalendar(
            vevent("series-1", "SUMMARY:Weekly",
                   "DTSTART:" + series_start.strftime("%Y%m%dT%H%M%SZ"),
                   "DTEND:" + (series_start + datetime.timedelta(minutes=30))
                   .strftime("%Y%m%dT%H%M%SZ"), "RRULE:FREQ=WEEKLY",
                   "EXDATE:" + skipped.strftime("%Y%m%dT%H%M%SZ")),
            vevent("series-1", "SUMMARY:Weekly\\, moved",
                   "RECURRENCE-ID:" + moved.strftime("%Y%m%dT%H%M%SZ"),
                   "DTSTART:" + (moved + datetime.timedelta(hours=1)).strftime("%Y%m%dT%H%M%SZ"),
                   "DTEND:" + (moved + datetime.timedelta(hours=1, minutes=30))
                   .strftime("%Y%m%dT%H%M%SZ")))))
        from_thunderbird = self.read(*WINDOW)
        shutil.rmtree(os.path.join(self.env["HOME"], ".thunderbird"))
        for path, text in folders:
            self.write(path, text)
        self.assertEqual(from_thunderbird, self.read(*WINDOW))
        by_id = {event["id"].split("@")[0]: event for event in from_thunderbird["events"]}
        self.assertEqual(by_id["bulk-0000"]["title"], "Item 0")
        self.assertTrue(by_id["bulk-0002"]["declined"])
        self.assertIn("Weekly, moved", [event["title"] for event in from_thunderbird["events"]])
        bulk = [e for e in from_thunderbird["events"] if e["id"].startswith("bulk-")]
        self.assertEqual(len(bulk), count)

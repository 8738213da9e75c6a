"""read over KDE's calendars: a real Akonadi, started headless in the test's own home, on SQLite
and on its own MySQL, with calendars made by its iCal file resource; cases that need rows Akonadi
makes only in other ways (an offline-created item, a compressed payload, a newer schema, hostile
rows) are edits of a copy of a database it made."""

import lzma
import os
import shutil
import sqlite3
import time
import unittest

from akonadi_support import HAVE_AKONADI, Akonadi, identities, write_file
from calendar_support import CalendarTestCase, central_european_zone, ms, vcalendar, vevent
from support import wait_until

WINDOW = (ms("2027-01-01T00:00Z"), ms("2027-05-01T00:00Z"))
ZONE = central_european_zone("Europe/Berlin")
LONG_NOTES = "\\n".join("line %d of the agenda, long enough to need a file" % i
                        for i in range(200))


def berlin(uid, summary, start, end, *properties):
    return vevent(uid, "SUMMARY:" + summary, "DTSTART;TZID=Europe/Berlin:" + start,
                  "DTEND;TZID=Europe/Berlin:" + end, *properties)


# One file of the items that matter for a source: Akonadi's iCal resource makes an item of each
# incidence, the moved occurrence one apart from its series.
PERSONAL = vcalendar(
    ZONE,
    berlin("zoned-1", "Dentist", "20270105T090000", "20270105T093000",
           "LOCATION:Main St\\, 1", "DESCRIPTION:Bring the card\\;\\nx",
           "URL:https://example.org/a"),
    vevent("floating-1", "SUMMARY:Run", "DTSTART:20270106T070000", "DTEND:20270106T080000"),
    vevent("allday-1", "SUMMARY:Holiday", "DTSTART;VALUE=DATE:20270107",
           "DTEND;VALUE=DATE:20270108"),
    berlin("cancel-1", "Called off", "20270108T100000", "20270108T110000", "STATUS:CANCELLED"),
    berlin("weekly-1", "Standup", "20270104T090000", "20270104T091500",
           "RRULE:FREQ=WEEKLY;COUNT=6", "EXDATE;TZID=Europe/Berlin:20270118T090000"),
    berlin("weekly-1", "Standup\\, later", "20270111T110000", "20270111T113000",
           "RECURRENCE-ID;TZID=Europe/Berlin:20270111T090000"),
    berlin("spring-1", "Spring", "20270322T090000", "20270322T100000",
           "RRULE:FREQ=WEEKLY;COUNT=2"),
    berlin("review-1", "Review", "20270112T150000", "20270112T160000",
           "ATTENDEE;PARTSTAT=ACCEPTED;CN=Ann:mailto:ann@example.org",
           "ATTENDEE;PARTSTAT=DECLINED;CN=Me:mailto:me@example.org"),
    berlin("agenda-1", "Planning", "20270115T100000", "20270115T120000",
           "DESCRIPTION:" + LONG_NOTES))
LISTED = 11  # occurrences of PERSONAL in WINDOW, the all-day and cancelled ones left out



class AkonadiCase(CalendarTestCase):
    """One Akonadi for the class, with the calendar PERSONAL; each test reads it, or a copy."""

    driver = None

    @classmethod
    def setUpClass(cls):
        if not HAVE_AKONADI:
            raise unittest.SkipTest("Akonadi is not installed")
        holder = CalendarTestCase("run")
        holder.setUp()
        cls._holder = holder
        cls.home_env = dict(holder.env)
        write_file(os.path.join(cls.home_env["XDG_CONFIG_HOME"], "emailidentities"),
                   identities("Me@Example.org"))
        cls.akonadi = Akonadi(holder.root, cls.home_env, cls.driver)
        cls.resource = cls.akonadi.ical_resource("Personal", PERSONAL)
        holder.env = cls.home_env
        cls.akonadi.until_synced(lambda: len(holder.events(*WINDOW)) == LISTED,
                                 "the calendar to sync")

    @classmethod
    def tearDownClass(cls):
        cls.akonadi.stop()
        cls._holder.doCleanups()

    def setUp(self):
        super().setUp()
        self.env = dict(self.home_env)

    def folder_events(self):
        """The events of PERSONAL as the same file in a folder of a home without Akonadi."""
        self.use_new_store("folders")
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.root, "folders", "config")
        self.write("personal/type", "local")
        self.write("personal/addresses", "me@example.org\n")
        self.write("personal/cal/personal.ics", PERSONAL)
        return self.events(*WINDOW)


class AkonadiSqliteTest(AkonadiCase):
    driver = "QSQLITE3"

    def database(self):
        return os.path.join(self.home_env["XDG_DATA_HOME"], "akonadi", "akonadi.db")

    def test_a_local_calendar_reads_as_the_same_file_in_folders(self):
        document = self.read(*WINDOW)
        self.assertEqual(document["accounts"], [])
        self.assertEqual(document["events"], self.folder_events())
        titles = {event["title"] for event in document["events"]}
        self.assertIn("Standup, later", titles)  # the moved occurrence, in place of its instance
        self.assertEqual([e["declined"] for e in document["events"] if e["title"] == "Review"],
                         [True])

    def test_the_database_is_read_beside_the_running_server_as_it_stands(self):
        # Right after a start Akonadi's rows are in the -wal, which the server holds open; the
        # long item's payload is in file_db_data. The read leaves every file as it was.
        folder = os.path.dirname(self.database())
        self.assertGreater(os.path.getsize(self.database() + "-wal"), 0)
        self.assertTrue(os.listdir(os.path.join(folder, "file_db_data")))
        before = {name: os.stat(os.path.join(folder, name)).st_mtime_ns
                  for name in ("akonadi.db", "akonadi.db-wal")}
        self.assertEqual(len(self.events(*WINDOW)), LISTED)
        after = {name: os.stat(os.path.join(folder, name)).st_mtime_ns for name in before}
        self.assertEqual(before, after)

    def copy_home(self, name):
        """A home of its own with a copy of Akonadi's settings and data, its database with the
        -wal written in; a connection to that copy."""
        home = os.path.join(self.root, name)
        shutil.copytree(self.home_env["HOME"], home, symlinks=True)
        # The server's settings name its database by its whole path: the copy's own instead.
        write_file(os.path.join(home, ".config", "akonadi", "akonadiserverrc"),
                   "[%General]\nDriver=QSQLITE3\n")
        self.env = dict(self.home_env, HOME=home,
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CONFIG_HOME=os.path.join(home, ".config"))
        database = sqlite3.connect(os.path.join(self.env["XDG_DATA_HOME"], "akonadi",
                                                "akonadi.db"))
        self.addCleanup(database.close)
        return database

    def titles(self):
        return sorted(event["title"] for event in self.events(*WINDOW))

    def test_edits_of_a_copy(self):
        everything = self.titles()

        def payload(database, summary):
            return database.execute(
                "SELECT p.id, p.data FROM PartTable p JOIN PimItemTable i ON i.id = p.pimItemId"
                " WHERE p.storage = 0 AND i.remoteId = ?", (summary,)).fetchone()

        def compress(database):
            part, data = payload(database, "zoned-1")
            database.execute("UPDATE PartTable SET data = ? WHERE id = ?",
                             (lzma.compress(data), part))
            return everything

        def offline_item(database):
            # As KOrganizer leaves one made while the resource is offline: dirty, no remoteId.
            _, data = payload(database, "floating-1")
            data = data.replace(b"floating-1", b"offline-1").replace(b"SUMMARY:Run",
                                                                     b"SUMMARY:Made offline")
            database.execute(
                "INSERT INTO PimItemTable (rev, remoteId, collectionId, mimeTypeId, dirty, size)"
                " SELECT 0, NULL, collectionId, mimeTypeId, 1, ? FROM PimItemTable"
                " WHERE remoteId = 'floating-1'", (len(data),))
            database.execute(
                "INSERT INTO PartTable (pimItemId, partTypeId, data, datasize, storage)"
                " SELECT last_insert_rowid(), partTypeId, ?, ?, 0 FROM PartTable"
                " WHERE data = (SELECT data FROM PartTable p JOIN PimItemTable i"
                " ON i.id = p.pimItemId WHERE i.remoteId = 'floating-1')", (data, len(data)))
            return sorted(everything + ["Made offline"])

        def hidden_item(database):
            database.execute("INSERT OR IGNORE INTO PartTypeTable (name, ns) VALUES ('HIDDEN', 'ATR')")
            database.execute(
                "INSERT INTO PartTable (pimItemId, partTypeId, data, datasize, storage)"
                " SELECT i.id, t.id, '', 0, 0 FROM PimItemTable i, PartTypeTable t"
                " WHERE i.remoteId = 'zoned-1' AND t.ns = 'ATR' AND t.name = 'HIDDEN'")
            return [title for title in everything if title != "Dentist"]

        def newer_schema(database):
            database.execute("UPDATE SchemaVersionTable SET version = 44")
            return []

        def hostile_rows(database):
            # A file name leading out of file_db_data, a part of the resource's own, a payload
            # whose components never close, a stream that does not uncompress: each is its
            # item's loss alone.
            database.execute("UPDATE PartTable SET storage = 1, data = '../../../../etc/passwd'"
                             " WHERE id = ?", (payload(database, "zoned-1")[0],))
            database.execute("UPDATE PartTable SET storage = 2, data = '/etc/passwd'"
                             " WHERE id = ?", (payload(database, "floating-1")[0],))
            database.execute("UPDATE PartTable SET data = ? WHERE id = ?",
                             (b"BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:open-1\n",
                              payload(database, "spring-1")[0]))
            database.execute("UPDATE PartTable SET data = ? WHERE id = ?",
                             (lzma.compress(b"x" * 100)[:20], payload(database, "review-1")[0]))
            return [title for title in everything
                    if title not in ("Dentist", "Run", "Spring", "Review")]

        def account(database):
            # The resource as a DAV account the user named Work; the birthdays' resource is not
            # read at all.
            config = self.env["XDG_CONFIG_HOME"]
            write_file(os.path.join(config, "akonadi", "agent_config_" + self.resource),
                       "[Agent]\nName=Work\n")
            with open(os.path.join(config, "akonadi", "agentsrc"), "a") as file:
                file.write("\n[Instances]\n%s\\AgentType=akonadi_davgroupware_resource\n"
                           % self.resource)
            return everything

        for edit in (compress, offline_item, hidden_item, newer_schema, hostile_rows, account):
            with self.subTest(edit.__name__):
                database = self.copy_home(edit.__name__)
                expected = edit(database)
                database.commit()
                database.close()
                document = self.read(*WINDOW)
                self.assertEqual(sorted(e["title"] for e in document["events"]), expected)
                self.assertEqual(document["accounts"], ["Work"] if edit is account else [])

    def test_birthdays_are_not_listed(self):
        database = self.copy_home("birthdays")
        database.close()
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "akonadi", "agentsrc"), "a") as file:
            file.write("\n[Instances]\n%s\\AgentType=akonadi_birthdays_resource\n"
                       % self.resource)
        self.assertEqual(self.events(*WINDOW), [])


class AkonadiMysqlTest(AkonadiCase):
    driver = "QMYSQL"

    def test_the_server_is_read_while_it_runs(self):
        document = self.read(*WINDOW)
        self.assertEqual(document["events"], self.folder_events())

    def test_without_the_server_its_calendars_are_absent(self):
        self.akonadi.ctl("stop")
        Akonadi.wait(lambda: not self.akonadi._started(), "Akonadi to stop")
        self.assertEqual(self.read(*WINDOW), {"access": "notDetermined"})


def meeting(n):
    """The n-th of the meetings a calendar grows by, one an hour from WINDOW's start; every third
    with notes long enough that Akonadi keeps its payload in a file of its own."""
    start = WINDOW[0] // 1000 + 3600 * n
    notes = ["DESCRIPTION:" + LONG_NOTES.replace("agenda", "meeting %d" % n)] if n % 3 == 0 else []
    return vevent("meeting-%d" % n, "SUMMARY:Meeting %d" % n,
                  "DTSTART:%s" % time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(start)),
                  "DURATION:PT30M", *notes)


class AkonadiWritesTest(CalendarTestCase):
    """read over an Akonadi of the test's own while its iCal resource adds items to one calendar
    beside another it leaves alone: each read lists states Akonadi committed."""

    STEPS = (10, 60, 150)  # the meetings the growing calendar holds, step by step

    def setUp(self):
        if not HAVE_AKONADI:
            self.skipTest("Akonadi is not installed")
        super().setUp()

    def folder_events(self, name, *texts):
        """The events of texts as calendar files in a folder of a home without Akonadi."""
        home_env = dict(self.env)
        self.use_new_store(name)
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.root, name, "config")
        for n, text in enumerate(texts):
            self.write("cal/%d.ics" % n, text)
        try:
            return self.events(*WINDOW)
        finally:
            self.env = home_env

    def test_reads_while_items_are_added(self):
        files = [vcalendar(*map(meeting, range(count))) for count in self.STEPS]
        wholes = [self.folder_events("step-%d" % count, PERSONAL, text)
                  for count, text in zip(self.STEPS, files)]
        good = self.folder_events("good", PERSONAL)
        akonadi = Akonadi(self.root, self.env, "QSQLITE3")
        self.addCleanup(akonadi.stop)
        akonadi.ical_resource("Personal", PERSONAL)
        growing = akonadi.ical_resource("Growing", files[0])
        akonadi.until_synced(lambda: self.events(*WINDOW) == wholes[0], "the calendars to sync")
        every = {event["id"]: event for event in wholes[-1]}

        def consistent_read(whole):
            # Exit 0 and nothing on standard error (read() checks); each event once, whole, as
            # its file has it; the other calendar's all there. (The growing calendar's earlier
            # items may be missing for a moment: reading its file again, the resource drops
            # their payloads from Akonadi's cache until it delivers them anew.)
            events = self.events(*WINDOW)
            for event in events:
                self.assertEqual(event, every.get(event["id"]))
            ids = [event["id"] for event in events]
            self.assertEqual(len(set(ids)), len(ids))
            self.assertLessEqual({event["id"] for event in good}, set(ids))
            self.assertLessEqual(set(ids), {event["id"] for event in whole})
            return events == whole

        for text, whole in zip(files[1:], wholes[1:]):
            akonadi.change_ical(growing, "Growing", text)
            wait_until(lambda: consistent_read(whole), "the added meetings to sync")

if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Times read over Akonadi's calendars against the same events in the folders and against a floor:
bench/store_read.py's 10,000 events, drawn in the same order, in one calendar of an iCal file
resource of a real Akonadi on SQLite (headless, in a home and on a bus of its own), read over one
week and over the year 2027 while Akonadi runs, and from a copy of its database with every payload
xz-compressed. The floor copies the database and its -wal and runs the helper's two SELECTs over
the copy, fetching every row (a Python program: its interpreter's start is measured apart).

Usage: bench/akonadi.py [path/to/quorvel-helper]   (default: build/quorvel-helper)
Needs hyperfine and Akonadi (scripts/bootstrap installs both). Prints the occurrence counts and a
Markdown table of wall time (hyperfine) and processor time (user and system, from wait4)."""

import lzma
import os
import random
import shutil
import sqlite3
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from akonadi_support import Akonadi  # noqa: E402
from support import isolated_environment  # noqa: E402

sys.path.insert(0, HERE)
import store_read  # noqa: E402
from thunderbird import WEEK_MS, against_folders, listing, processor_ms  # noqa: E402

FLOOR = r"""
import shutil, sqlite3, sys, tempfile
MIME = "'application/x-vnd.akonadi.calendar.event'"
with tempfile.TemporaryDirectory() as copy:
    for suffix in ("", "-wal"):
        shutil.copy(sys.argv[1] + suffix, copy + "/akonadi.db" + suffix)
    database = sqlite3.connect(copy + "/akonadi.db")
    database.execute("SELECT version FROM schemaversiontable").fetchall()
    database.execute(
        "SELECT c.id, r.name FROM collectiontable c JOIN resourcetable r ON r.id = c.resourceId"
        " WHERE c.enabled = 1 AND coalesce(c.isVirtual, 0) = 0 AND coalesce(r.isVirtual, 0) = 0"
        " AND c.id IN (SELECT m.Collection_id FROM collectionmimetyperelation m"
        " JOIN mimetypetable t ON t.id = m.MimeType_id WHERE t.name = " + MIME + ")"
        " ORDER BY r.id, c.id").fetchall()
    size = 0
    for row in database.execute(
            "SELECT i.collectionId, p.storage, p.data FROM pimitemtable i"
            " JOIN mimetypetable m ON m.id = i.mimeTypeId JOIN parttable p ON p.pimItemId = i.id"
            " JOIN parttypetable t ON t.id = p.partTypeId"
            " WHERE m.name = " + MIME + " AND t.ns = 'PLD' AND t.name = 'RFC822'"
            " AND NOT EXISTS (SELECT 1 FROM parttable h JOIN parttypetable ht"
            " ON ht.id = h.partTypeId WHERE h.pimItemId = i.id AND ht.ns = 'ATR'"
            " AND ht.name = 'HIDDEN') ORDER BY i.id"):
        size += len(row[2])
    database.close()
print(size)
"""


def items():
    """The 10,000 item files of bench/store_read.py, drawn in its order."""
    rng = random.Random(2027)
    return [store_read.item(number, rng) for number in range(store_read.EVENTS)]


def one_file(texts):
    """The items as one calendar file: one zone, every VEVENT."""
    events = [text[text.index("BEGIN:VEVENT"):text.index("END:VCALENDAR")] for text in texts]
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvel bench//EN\r\n"
            + store_read.BERLIN.replace("\n", "\r\n").strip() + "\r\n" + "".join(events)
            + "END:VCALENDAR\r\n")


def compressed_home(env, root):
    """A home of its own with a copy of Akonadi's settings and data, every payload in its database
    xz-compressed; its environment."""
    home = os.path.join(root, "compressed")
    shutil.copytree(env["HOME"], home, symlinks=True)
    with open(os.path.join(home, ".config", "akonadi", "akonadiserverrc"), "w") as file:
        file.write("[%General]\nDriver=QSQLITE3\n")  # the copy's own database
    database = sqlite3.connect(os.path.join(home, ".local", "share", "akonadi", "akonadi.db"))
    payloads = database.execute(
        "SELECT p.id, p.data FROM PartTable p JOIN PartTypeTable t ON t.id = p.partTypeId"
        " WHERE p.storage = 0 AND t.ns = 'PLD' AND t.name = 'RFC822'").fetchall()
    for part, data in payloads:
        database.execute("UPDATE PartTable SET data = ? WHERE id = ?", (lzma.compress(data), part))
    database.commit()
    database.close()
    return dict(env, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                XDG_CONFIG_HOME=os.path.join(home, ".config"))


def measure_compressed(helper, env, root, runs):
    """read over the week and the year from the compressed copy, which must list what Akonadi
    does: wall times and processor times."""
    compressed = compressed_home(env, root)
    results = {}
    for name, window in (("week", WEEK_MS), ("year", store_read.YEAR_MS)):
        if listing(helper, compressed, window) != listing(helper, env, window):
            sys.exit("the compressed copy and Akonadi list different events over the " + name)
        command = "%s read %s %s" % ((helper,) + window)
        results["xz_" + name] = store_read.measure(compressed, root, command, runs, 3)
        results["xz_%s_cpu" % name] = processor_ms(helper, compressed, window, runs)
    return results


def measure_all(helper, runs=20):
    helper = os.path.abspath(helper)
    if not shutil.which("hyperfine") or not shutil.which("akonadictl"):
        sys.exit("hyperfine and Akonadi are needed: run scripts/bootstrap")
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-akonadi-") as root:
        env = isolated_environment(root)
        texts = items()
        folders = dict(env, XDG_DATA_HOME=os.path.join(root, "folders"),
                       XDG_CONFIG_HOME=os.path.join(root, "folders-config"))
        calendar = os.path.join(folders["XDG_DATA_HOME"], "calendars", "personal")
        os.makedirs(os.path.join(calendar, "cal"))
        with open(os.path.join(calendar, "type"), "w") as file:
            file.write("local")
        for number, text in enumerate(texts):
            with open(os.path.join(calendar, "cal", "%05d.ics" % number), "w") as file:
                file.write(text)
        akonadi = Akonadi(root, env, "QSQLITE3")
        try:
            akonadi.ical_resource("Personal", one_file(texts))
            expected = listing(helper, folders, store_read.YEAR_MS)
            akonadi.wait(lambda: listing(helper, env, store_read.YEAR_MS) == expected,
                         "the calendar to sync", timeout=600)
            database = os.path.join(env["XDG_DATA_HOME"], "akonadi", "akonadi.db")
            results = {"database_bytes": os.path.getsize(database),
                       "wal_bytes": os.path.getsize(database + "-wal")}
            results.update(against_folders(helper, "akonadi", env, folders, root, runs))
            results.update(measure_compressed(helper, env, root, runs))
            floor = os.path.join(root, "floor.py")
            with open(floor, "w") as file:
                file.write(FLOOR)
            results["floor"] = store_read.measure(env, root, "/usr/bin/python3 %s %s"
                                                  % (floor, database), runs, 3)
            results["python"] = store_read.measure(
                env, root, "/usr/bin/python3 -c 'import shutil, sqlite3, tempfile'", runs, 3)
            return results
        finally:
            akonadi.stop()


def main():
    times = measure_all(sys.argv[1] if len(sys.argv) > 1 else "build/quorvel-helper")
    print("%d occurrences in the week, %d in the year; akonadi.db %.1f MB, its -wal %.1f MB\n"
          % (times["week_occurrences"], times["year_occurrences"],
             times["database_bytes"] / 1e6, times["wal_bytes"] / 1e6))
    lines = ["| `read`, 20 runs | wall mean [ms] | wall min [ms] | CPU mean [ms] | CPU min [ms] |",
             "|:---|---:|---:|---:|---:|"]
    for name in ("week", "year"):
        for source, label in (("akonadi", "Akonadi (SQLite), while it runs"),
                              ("xz", "a copy of it, every payload xz-compressed"),
                              ("folders", "the same events from folders")):
            mean, _, low, _ = times["%s_%s" % (source, name)]
            cpu = times["%s_%s_cpu" % (source, name)]
            lines.append("| %s, one %s | %.1f | %.1f | %.1f | %.1f |"
                         % (label, name, mean, low, statistics.mean(cpu), min(cpu)))
    for key, label in (("floor", "floor: copy, the same SELECTs, every row fetched (Python)"),
                       ("python", "the floor's interpreter starting, alone")):
        mean, _, low, _ = times[key]
        lines.append("| %s | %.1f | %.1f | | |" % (label, mean, low))
    print("\n".join(lines))


if __name__ == "__main__":
    main()

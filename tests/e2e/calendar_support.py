"""Calendar stores of iCalendar folders that tests write, and the helper's read over them."""

import datetime
import json
import os
import subprocess

from support import HELPER, HelperTestCase

AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def vcalendar(*components):
    """A calendar file's text; each component is its lines without BEGIN/END:VCALENDAR."""
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//quorvel tests//EN"]
    for component in components:
        lines.extend(component.strip().splitlines())
    lines.append("END:VCALENDAR")
    return "\r\n".join(line.strip() for line in lines) + "\r\n"


def vevent(uid, *properties):
    """A VEVENT with the UID and property lines given."""
    return "\n".join(["BEGIN:VEVENT", "UID:" + uid, "DTSTAMP:20260101T000000Z", *properties,
                      "END:VEVENT"])


def central_european_zone(tzid):
    """A VTIMEZONE with Central European offsets and the EU's summer-time rules since 1996."""
    return "\n".join(["BEGIN:VTIMEZONE", "TZID:" + tzid,
                      "BEGIN:STANDARD", "DTSTART:19701025T030000",
                      "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "TZOFFSETFROM:+0200",
                      "TZOFFSETTO:+0100", "END:STANDARD",
                      "BEGIN:DAYLIGHT", "DTSTART:19700329T020000",
                      "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "TZOFFSETFROM:+0100",
                      "TZOFFSETTO:+0200", "END:DAYLIGHT", "END:VTIMEZONE"])


def strict_json(data):
    """Parses a document as strict JSON: no NaN or Infinity, valid UTF-8."""
    def reject(constant):
        raise ValueError("not JSON: " + constant)
    return json.loads(data.decode("utf-8"), parse_constant=reject)


class CalendarTestCase(HelperTestCase):
    """A test with a calendar store of its own under the isolated XDG_DATA_HOME."""

    def setUp(self):
        super().setUp()
        self.store = os.path.join(self.env["XDG_DATA_HOME"], "calendars")

    def write(self, relative, content):
        """Writes a file below the store root, making folders as needed."""
        path = os.path.join(self.store, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(content.encode() if isinstance(content, str) else content)
        return path

    def use_new_store(self, name):
        """Points XDG_DATA_HOME at a new folder below the test root, for one case of a table."""
        self.env["XDG_DATA_HOME"] = os.path.join(self.root, name, "data")
        self.store = os.path.join(self.env["XDG_DATA_HOME"], "calendars")

    def make_root_a_file(self, content=""):
        os.makedirs(os.path.dirname(self.store), exist_ok=True)
        with open(self.store, "w") as file:
            file.write(content)

    def make_calendar(self, relative):
        os.makedirs(os.path.join(self.store, relative), exist_ok=True)

    def open_to_everyone(self):
        """Lets another user reach the store: every folder from the test root down is 0755."""
        for folder, _, _ in os.walk(self.root):
            os.chmod(folder, 0o755)

    def read(self, from_ms, to_ms, as_nobody=False):
        """Runs read; checks the exit status and the silence of standard error; returns the
        parsed document."""
        command = [HELPER, "read", str(from_ms), str(to_ms)]
        if as_nobody:
            command = AS_NOBODY + command
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              env=self.env, timeout=60)
        self.assertEqual((done.stderr, done.returncode), (b"", 0))
        return strict_json(done.stdout)

    def events(self, from_ms, to_ms, **options):
        return self.read(from_ms, to_ms, **options)["events"]

    def spans(self, from_ms, to_ms, **options):
        """(id, start, end) of each event listed, in the listed order."""
        return [(e["id"], e["start"], e["end"]) for e in self.events(from_ms, to_ms, **options)]


def ms(text):
    """Milliseconds since 1970 of an ISO 8601 time with an offset, e.g. 2027-01-04T09:00+01:00."""
    return round(datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp() * 1000)

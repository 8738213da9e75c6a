"""Standard output that the parent made non-blocking, as some event-loop runtimes do: a write that
meets a full pipe waits for the parent to read, and nothing is lost or cut."""

import os
import subprocess
import time

from calendar_support import CalendarTestCase, ms, strict_json, vcalendar, vevent
from support import HELPER, Output
from test_mic import MicTestCase, SOURCES


class NonBlockingPipe:
    """A pipe whose writing end is non-blocking, as the parent's runtime leaves it."""

    def __init__(self, test):
        self.reading, self.writing = os.pipe()
        os.set_blocking(self.writing, False)
        test.addCleanup(self.close)

    def close_writing(self):
        if self.writing is not None:
            os.close(self.writing)
            self.writing = None

    def close(self):
        self.close_writing()
        os.close(self.reading)


def fill(fd):
    """Writes into the pipe until it holds no more; returns the count of bytes written."""
    count = 0
    while True:
        try:
            count += os.write(fd, b"x" * 65536)
        except BlockingIOError:
            return count


def read_slowly(fd):
    """Reads to the end of the pipe, a little at a time."""
    data = b""
    while chunk := os.read(fd, 16384):
        data += chunk
        time.sleep(0.01)
    return data


class LargeDocumentTest(CalendarTestCase):
    def test_a_large_document_arrives_whole(self):
        # A few hundred kilobytes of records: several times what the pipe holds.
        self.write("work/team/hourly.ics", vcalendar(vevent(
            "hourly", "DTSTART:20270101T090000Z", "DTEND:20270101T093000Z",
            "RRULE:FREQ=HOURLY;COUNT=3000", "SUMMARY:" + "stand-up " * 8)))
        window = (str(ms("2027-01-01T00:00Z")), str(ms("2028-01-01T00:00Z")))
        expected = self.read(*window)
        self.assertEqual(len(expected["events"]), 3000)

        pipe = NonBlockingPipe(self)
        helper = subprocess.Popen([HELPER, "read", *window], stdin=subprocess.DEVNULL,
                                  stdout=pipe.writing, stderr=subprocess.PIPE, env=self.env)
        pipe.close_writing()
        time.sleep(0.3)  # the pipe fills up before the parent reads anything
        data = read_slowly(pipe.reading)
        self.assertEqual((helper.wait(20), helper.stderr.read()), (0, b""))
        helper.stderr.close()
        self.assertGreater(len(data), 4 * 65536)
        self.assertEqual(strict_json(data), expected)


class MicLineTest(MicTestCase):
    def test_a_line_waits_for_a_full_pipe(self):
        self.server = self.start_pulse_server(*SOURCES)
        pipe = NonBlockingPipe(self)
        helper = subprocess.Popen([HELPER, "mic"], stdin=subprocess.PIPE, stdout=pipe.writing,
                                  stderr=subprocess.PIPE, env=self.env)
        self.addCleanup(self._stop, helper)
        output = Output(os.fdopen(pipe.reading, "rb", buffering=0, closefd=False))
        self.assertEqual(output.line(), b"off\n")
        # The parent's own end shares the pipe: once it is full, the helper's "on" cannot go in.
        filled = fill(pipe.writing)
        self.server.record("mic1")
        self.wait_for_state("mic1", "RUNNING")
        time.sleep(0.3)
        self.assertIsNone(helper.poll())
        pipe.close_writing()
        self.assertEqual(output.line(), b"x" * filled + b"on\n")
        helper.stdin.close()
        self.assertEqual(output.drain(10), b"")
        self.assertEqual((helper.wait(10), helper.stderr.read()), (0, b""))

"""How the long-running commands end, and standard descriptors the parent left closed."""

import os
import pty
import subprocess
import time

from support import HELPER, HelperTestCase, Output

# With no session bus and no settings files, menubar says light once and then just waits.
LIGHT = b"light\n"
WAIT = 20


def run_with_closed(fds, args, env):
    """Runs the helper with the given standard descriptors closed; returns (stdout, stderr, status)
    as far as they are open."""
    code = ("import os,sys\n"
            "for fd in map(int, sys.argv[1].split(',')): os.close(fd)\n"
            "os.execve(sys.argv[2], sys.argv[2:], dict(os.environ))\n")
    done = subprocess.run(["/usr/bin/python3", "-c", code, ",".join(map(str, fds)), HELPER, *args],
                          capture_output=True, stdin=subprocess.DEVNULL, env=env, timeout=WAIT)
    return done.stdout, done.stderr, done.returncode


class EndOfInputTest(HelperTestCase):
    def test_standard_input_at_end_of_file_from_the_start(self):
        for args in (("menubar",), ("menubar", "extra")):
            with self.subTest(args=args):
                self.assertEqual(self.run_helper(*args, timeout=WAIT), (b"", b"", 0))

    def test_closing_the_pipe_ends_the_run(self):
        helper = self.start_helper("menubar")
        output = Output(helper.stdout)
        self.assertEqual(output.line(), LIGHT)
        time.sleep(0.5)
        self.assertIsNone(helper.poll())
        helper.stdin.write(b"ignored\n")
        helper.stdin.flush()
        self.assertEqual(self.end_helper(helper, output), (b"", b"", 0))

    def test_standard_input_closed_at_start(self):
        self.assertEqual(run_with_closed([0], ["menubar"], self.env), (b"", b"", 0))

    def test_a_terminal_that_goes_away(self):
        # Reading a terminal whose other side closed fails (EIO): that counts as the end of input.
        controller, terminal = pty.openpty()
        helper = subprocess.Popen([HELPER, "menubar"], stdin=terminal, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=self.env)
        os.close(terminal)
        time.sleep(0.5)
        self.assertIsNone(helper.poll())
        os.close(controller)
        out, err = helper.communicate(timeout=WAIT)
        self.assertEqual((out, err, helper.returncode), (LIGHT, b"", 0))


class ClosedDescriptorTest(HelperTestCase):
    def test_one_shot_commands_with_a_closed_descriptor(self):
        usage = b"usage: quorvel-helper request | read <fromMs> <toMs> | mic | menubar\n"
        cases = [
            ([0], ["read", "0", "1"], (b'{"access":"notDetermined"}', b"", 0)),
            ([1], ["read", "0", "1"], (b"", b"", 0)),
            ([2], ["read", "0", "1"], (b'{"access":"notDetermined"}', b"", 0)),
            ([1], ["nothing"], (b"", usage, 1)),
            ([2], ["nothing"], (b"", b"", 1)),
            ([0, 1, 2], ["read", "x", "1"], (b"", b"", 1)),
        ]
        for fds, args, expected in cases:
            with self.subTest(fds=fds, args=args):
                self.assertEqual(run_with_closed(fds, args, self.env), expected)

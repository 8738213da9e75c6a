"""The install and the Debian package of a build, checked as a user would meet them."""

import os
import re
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("QUORVEL_BUILD", "")
VERSION = os.environ.get("QUORVEL_VERSION", "")
RECOMMENDS = "libpulse0, libsystemd0, libsqlite3-0, libmariadb3, liblzma5, libicu76 | libicu72"


def run(*args, **options):
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=120, **options)


def files_below(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, names in os.walk(root) for name in names)


class PackageTest(unittest.TestCase):
    def setUp(self):
        if not BUILD:
            self.skipTest("QUORVEL_BUILD is not set")
        folder = tempfile.TemporaryDirectory(prefix="quorvel-package-")
        self.addCleanup(folder.cleanup)
        self.root = folder.name

    def assert_helper_runs(self, helper):
        """The installed helper answers without a store, an audio server or a bus."""
        home = os.path.join(self.root, "home")
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "PULSE_SERVER": "unix:/nonexistent",
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
        cases = [(["read", "0", "1"], '{"access":"notDetermined"}', "", 0),
                 (["request"], '{"access":"granted"}', "", 0),
                 (["mic"], "", "cannot list audio devices\n", 1),
                 ([], "", "usage: quorvel-helper request | read <fromMs> <toMs> | mic | menubar\n", 1)]
        for args, stdout, stderr, status in cases:
            done = run(helper, *args, env=env)
            self.assertEqual((done.stdout, done.stderr, done.returncode), (stdout, stderr, status),
                             args)

    def test_install_puts_helper_man_page_and_documents_in_place(self):
        prefix = os.path.join(self.root, "prefix")
        done = run("cmake", "--install", BUILD, "--prefix", prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(files_below(prefix), [
            "bin/quorvel-helper",
            "share/doc/quorvel-helper/LICENSE",
            "share/doc/quorvel-helper/README.md",
            "share/man/man1/quorvel-helper.1.gz",
        ])
        self.assert_helper_runs(os.path.join(prefix, "bin", "quorvel-helper"))
        page = run("man", "--warnings", "-l", os.path.join(prefix, "share/man/man1/quorvel-helper.1.gz"),
                   env=dict(os.environ, MANWIDTH="80", LANG="C.UTF-8"))
        self.assertEqual((page.stderr, page.returncode), ("", 0))
        self.assertIn("quorvel-helper " + VERSION, page.stdout)

    def test_debian_package_is_clean_and_runs_unpacked(self):
        done = run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                   "-B", self.root)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        architecture = run("dpkg", "--print-architecture").stdout.strip()
        package = os.path.join(self.root, "quorvel-helper_%s_%s.deb" % (VERSION, architecture))
        self.assertTrue(os.path.isfile(package), os.listdir(self.root))

        fields = run("dpkg-deb", "--field", package, "Depends", "Recommends").stdout
        self.assertRegex(fields, r"^Depends: libc6 \(>= [0-9.]+\)\nRecommends: %s\n$"
                         % re.escape(RECOMMENDS))
        lint = run("lintian", "--fail-on", "error", "--pedantic", "--display-info", package)
        self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)
        self.assertNotIn("hardening-", lint.stdout)

        unpacked = os.path.join(self.root, "unpacked")
        self.assertEqual(run("dpkg", "-x", package, unpacked).returncode, 0)
        self.assertIn("usr/share/doc/quorvel-helper/copyright", files_below(unpacked))
        self.assert_helper_runs(os.path.join(unpacked, "usr", "bin", "quorvel-helper"))


if __name__ == "__main__":
    unittest.main()

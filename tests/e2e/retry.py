"""Runs test modules as `python3 -m unittest -v` does, and each test that fails once more on its
own. The end-to-end tests wait on real audio servers, buses and EDS, which a loaded machine can
slow past a wait's patience; a test that fails twice fails the run. Every test that needed its
second try is named at the end of the output and, when QUORVEL_RETRIED names a file, appended
there, so that the run's last lines say so.

    python3 -m retry test_mic [more modules]
"""

import os
import sys
import unittest


def failed_ids(result):
    """The ids of the tests that failed or erred; a failed subtest stands for its test."""
    ids = []
    for test, _ in result.failures + result.errors:
        test = getattr(test, "test_case", test)
        if test.id() not in ids:
            ids.append(test.id())
    return ids


def label(name):
    """The test's name with the build and the audio server it ran against."""
    build = os.environ.get("QUORVEL_SANITIZE") or "release"
    server = os.environ.get("QUORVEL_AUDIO_SERVER")
    return "%s (%s build%s)" % (name, build, ", " + server if server else "")


def run(tests):
    return unittest.TextTestRunner(verbosity=2).run(tests)


def main(modules):
    loader = unittest.defaultTestLoader
    first = run(loader.loadTestsFromNames(modules))
    retried, still_failing = [], []
    for name in failed_ids(first):
        # setUpClass and module fixtures fail without a test method: those are not retried.
        if "(" in name or not name.count("."):
            still_failing.append(name)
            continue
        print("\n== %s failed; its second try:" % name, file=sys.stderr, flush=True)
        (retried if run(loader.loadTestsFromName(name)).wasSuccessful()
         else still_failing).append(name)
    if retried:
        print("\n== passed only on a second try: " + ", ".join(retried), file=sys.stderr)
        if os.environ.get("QUORVEL_RETRIED"):
            with open(os.environ["QUORVEL_RETRIED"], "a") as file:
                file.writelines(label(name) + "\n" for name in retried)
    if still_failing:
        print("\n== failed twice: " + ", ".join(still_failing), file=sys.stderr)
    return 1 if still_failing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

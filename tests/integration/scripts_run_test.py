#!/usr/bin/env python3
"""scripts_run_test.py SOURCE_DIR BUILD_DIR

scripts/run as a person uses it (BUILD_DIR holds the built test bundle; nothing is built here), in the
session that run-isolated --webapp gives: the test web app of run-isolated already holds the fixed
ports, as a test run or another checkout would, and scripts/run starts the program and its own web app
(the demo inbox) beside it, in a network namespace of their own. A second scripts/run with a link
hands it to the running program and ends. Ctrl-C quits the program and stops the web app.

scripts/run's web app can not be asked for its reports from here (it is in the other namespace); its
request log names each report's page and kind, which is what the test reads.
"""

import os
import signal
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import desktop_session as ds  # noqa: E402
import glintmere_test as gt  # noqa: E402

SOURCE = None
BUILD = None
FIRST_LINK = "mailto:ada@example.com?subject=First"
SECOND_LINK = "mailto:alan@example.com?subject=Second"


def drafts(log):
    """How many mail requests the demo has shown as drafts, by its web app's request log."""
    try:
        return log.read_text().count(" page=demo kind=draft")
    except FileNotFoundError:
        return 0


def processes_with(*words):
    """The pids of processes whose command line holds every one of `words` as an argument."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                argv = (entry / "cmdline").read_bytes().split(b"\0")
            except OSError:
                continue
            if all(w.encode() in argv for w in words):
                found.append(int(entry.name))
    return found


class ScriptsRun(unittest.TestCase):
    def test_beside_the_fixed_ports_a_second_run_hands_over_and_ctrl_c_ends_it(self):
        run = SOURCE / "scripts" / "run"
        if subprocess.run([SOURCE / "scripts" / "private-network", "--check"]).returncode != 0:
            self.skipTest("no network namespace can be made here, so scripts/run takes the fixed ports")
        # A build folder of its own (its web app's log goes there) holding the built bundle.
        build = Path(os.environ["GLINTMERE_TEST_TMP"]) / "build"
        build.mkdir()
        (build / "test-bundle").symlink_to(BUILD / "test-bundle")
        env = {"GLINTMERE_BUILD_DIR": str(build)}
        log = build / "webapp.log"

        first = gt.start_program([run, "--no-build", FIRST_LINK], name="scripts_run_first", env=env)
        try:
            gt.wait_until(lambda: drafts(log) == 1, 90, "showing the first link in the demo")
            self.assertIn("inside the program's own network", first.output()[1])
            # The ports here belong to run-isolated's web app, which saw nothing of it (but its own
            # readiness checks).
            self.assertEqual([r for r in ds.requests() if r["path"] != "/api/health"], [])
            [webapp] = processes_with("--parent-pid", str(first.pid))

            second = subprocess.run([run, "--no-build", SECOND_LINK], env=dict(os.environ, **env),
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertIn("Glintmere runs already", second.stderr)
            gt.wait_until(lambda: drafts(log) == 2, 30, "showing the second link in the demo")
            self.assertEqual(processes_with("--parent-pid", str(first.pid)), [webapp])
            gt.screenshot("scripts_run_demo")

            # Ctrl-C: the program quits in its orderly way, then its web app is stopped.
            first.process.send_signal(signal.SIGINT)
            self.assertEqual(first.wait(timeout=30), 0, first.output()[1])
            gt.wait_until(lambda: not Path(f"/proc/{webapp}").exists(), 10, "stopping the web app")
        finally:
            first.stop()


if __name__ == "__main__":
    SOURCE = Path(sys.argv.pop(1))
    BUILD = Path(sys.argv.pop(1))
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""command_channel_test.py PROGRAM

Starts the real program (the test bundle) with a page of the hosted web app that holds a frame of
another origin, and has both send the program calls with a large payload. The frame holds no right:
its calls are refused by their rights alone, and the program does not take their payload in, where
the hosted page's call of the same size is read whole. Run under run-isolated --webapp.
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402

PROGRAM = None
MIB = 1 << 20
PAYLOAD_MIB = 48


def peak_growth(pid, action):
    """Runs action() and returns (its result, how far the process's resident set rose above where it
    stood before, at its peak), from the kernel's peak counter, reset first."""
    status = Path(f"/proc/{pid}/status")

    def peak():
        for line in status.read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
        raise RuntimeError("no VmHWM")

    Path(f"/proc/{pid}/clear_refs").write_text("5")  # the peak starts again from the current size
    before = peak()
    result = action()
    return result, peak() - before


class LargeCalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        gt.control(reset=True, root="ipc_body.html")
        cls.program = gt.start_program([PROGRAM], name="command_channel")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop(timeout=10)

    def call(self, seq, where, command):
        gt.http_json("POST", gt.webapp_url() + "/api/report",
                     {"page": "ipc_body_order", "seq": seq, "where": where, "command": command,
                      "mib": PAYLOAD_MIB})
        report = gt.wait_for_reports(lambda r: r.get("page") == "ipc_body" and r.get("seq") == seq,
                                     timeout=90)[0]
        self.assertEqual(report["where"], where)
        return report["answer"]

    def test_a_frame_without_rights_is_refused_before_its_payload_is_read(self):
        gt.wait_for_reports(lambda r: r.get("page") == "ipc_body" and r.get("step") == "ready", count=2,
                            timeout=60)
        pid = self.program.pid
        # The web view hands the program each payload whole. Its first one grows the program's memory
        # for good (WebKit keeps what it took), so that one is only looked at; after it, handing one
        # over costs nothing more, and reading it costs the program at least the payload's size.
        self.assertEqual(self.call(1, "frame", "read_mail_file"),
                         {"error": "Command read_mail_file not allowed by ACL"})
        answers, growth = {}, {}
        seqs = iter(range(2, 100))
        for where, command in [("frame", "read_mail_file"), ("frame", "no_such_command"),
                               ("top", "read_mail_file")]:
            answers[where, command], growth[where, command] = peak_growth(
                pid, lambda: self.call(next(seqs), where, command))
        # The web view's own handing over may still grow the program now and then on a busy machine; a
        # payload the program reads grows it every time (a buffer that large is always fresh memory),
        # so a refused call counts by the least of a few tries.
        limit = growth["top", "read_mail_file"] - PAYLOAD_MIB * MIB // 2
        for where, command in [("frame", "read_mail_file"), ("frame", "no_such_command")]:
            for _ in range(2):
                if growth[where, command] < limit:
                    break
                answer, again = peak_growth(pid, lambda: self.call(next(seqs), where, command))
                self.assertEqual(answer, answers[where, command])
                growth[where, command] = min(growth[where, command], again)
        print("peak growth (MiB): " + ", ".join(f"{w} {c}: {g / MIB:.0f}" for (w, c), g in growth.items()),
              file=sys.stderr)

        # Refused by the rights alone, whether the table knows the name or not.
        self.assertEqual(answers["frame", "read_mail_file"],
                         {"error": "Command read_mail_file not allowed by ACL"})
        self.assertEqual(answers["frame", "no_such_command"],
                         {"error": "Command no_such_command not allowed by ACL"})
        # The hosted page's call of the same size was read and reached the table, which found no
        # argument in a raw-bytes payload.
        self.assertEqual(answers["top", "read_mail_file"],
                         {"error": "invalid args `id` for command `read_mail_file`: command read_mail_file "
                                   "expected a value for key id but the IPC call used a bytes payload"})
        for refused in [("frame", "read_mail_file"), ("frame", "no_such_command")]:
            with self.subTest(refused=refused):
                self.assertLess(growth[refused], limit, f"a refused call took its payload in: {growth}")


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)

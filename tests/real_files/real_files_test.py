#!/usr/bin/python3
"""The table of cases.json through corvload-run, on the simulated bus (FILE@sim) and through
corvload-sim's VXI-11 gateway: every report (JSON, text, JUnit as Debian's junitparser reads it)
gives each line's status and answer, and the errors queued before line 1 apart from the lines.

    real_files_test.py --program build/corvload-run --sim build/corvload-sim --cases cases.json
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import junitparser

ARGS = None
TIMEOUT = 60
# Every query ends within the session's timeout plus this margin (the program's manual).
DEADLINE_MARGIN_MS = 2000


class Gateway:
    """corvload-sim serving one bus over VXI-11 on a free port, its calls logged."""

    def __init__(self, bus):
        self.log = tempfile.TemporaryFile()
        arguments = [ARGS.sim, "--vxi11=0", "--log"] + (["--bus", bus] if bus else [])
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=self.log,
                                        text=True)
        line = self.process.stdout.readline()
        match = re.search(r" on [^ ]*:(\d+)", line)
        if not match:
            self.close()
            raise RuntimeError("corvload-sim did not start: " + line)
        self.interface = "vxi11://127.0.0.1:%s/gpib0" % match.group(1)

    def writes(self):
        self.log.seek(0)
        return re.findall(r'device_write link \d+ "(.*)"', self.log.read().decode("latin-1"))

    def close(self):
        self.process.terminate()
        self.process.wait(TIMEOUT)
        self.process.stdout.close()
        self.log.close()


class RealFilesProgramTest(unittest.TestCase):
    def setUp(self):
        with open(ARGS.cases, encoding="utf-8") as f:
            self.table = json.load(f)
        self.folder = os.path.dirname(os.path.abspath(ARGS.cases))
        self.temporary = tempfile.TemporaryDirectory()
        self.addCleanup(self.temporary.cleanup)

    def path(self, name):
        return os.path.join(self.folder, name)

    def run_program(self, case, report):
        """One run on an instrument just started (errors queued at start are there once)."""
        output = os.path.join(self.temporary.name, "report")
        bus = self.path(case["bus"]) if "bus" in case else None
        gateway = Gateway(bus) if self.through_gateway else None
        interface = gateway.interface if gateway else (bus or "") + "@sim"
        try:
            completed = subprocess.run(
                [ARGS.program, "--interface", interface, "--timeout",
                 str(self.table["timeoutMs"]), "--report", report, "--output", output,
                 self.path(case["file"])],
                capture_output=True, timeout=TIMEOUT, check=False)
            if gateway:
                self.check_writes(case, gateway.writes())
        finally:
            if gateway:
                gateway.close()
        with open(output, "rb") as f:
            return completed.returncode, f.read()

    def check_writes(self, case, writes):
        # Comment lines never reach the instrument; every other line does.
        self.assertFalse([w for w in writes if w.lstrip().startswith("#")])
        with open(self.path(case["file"]), "rb") as f:
            script = f.read().decode("latin-1").splitlines()
        for line in script:
            if line and not line.lstrip().startswith("#"):
                self.assertIn(line, writes)

    def check_case(self, case):
        expected_status = 0 if case["verdict"] == "complete" else 1
        lines = case["lines"]

        status, report = self.run_program(case, "json")
        self.assertEqual(status, expected_status)
        document = json.loads(report)
        self.assertEqual(document["verdict"], case["verdict"])
        self.assertEqual(document["pending_errors"], case["pending"])
        self.assertEqual(len(document["lines"]), len(lines))
        for got, want in zip(document["lines"], lines):
            with self.subTest(line=got["number"]):
                self.assertEqual(got["status"], want["status"])
                self.assertEqual(got.get("answer"), want.get("answer"))
                self.assertEqual(got["errors"], want.get("errors", []))
                if "no answer to the query" in got["errors"]:
                    self.assertLess(got["ms"], self.table["timeoutMs"] + DEADLINE_MARGIN_MS)

        _, text = self.run_program(case, "text")
        text = text.decode("latin-1").splitlines()
        expected_text = ["Before line 1 Error: " + e for e in case["pending"]]
        for number, want in enumerate(lines, 1):
            if "answer" in want:
                command = document["lines"][number - 1]["command"]
                expected_text += ["Line #: %d Query: %s" % (number, command),
                                  "  answer: " + want["answer"]]
            expected_text += ["Line #: %d Error: %s" % (number, e) for e in want.get("errors", [])]
        self.assertEqual(text[:-1], expected_text)
        sent = sum(1 for want in lines if want["status"] != "comment")
        self.assertIn("%d of %d lines sent" % (sent, sent), text[-1])

        _, junit = self.run_program(case, "junit")
        junit_path = os.path.join(self.temporary.name, "report.xml")
        with open(junit_path, "wb") as f:
            f.write(junit)
        suite = next(iter(junitparser.JUnitXml.fromfile(junit_path)))
        cases = list(suite)
        self.assertEqual(len(cases), sent)
        answered = [want for want in lines if want["status"] != "comment"]
        for testcase, want in zip(cases, answered):
            self.assertEqual(testcase.system_out, want.get("answer"))
        system_err = ElementTree.parse(junit_path).getroot().find("testsuite/system-err")
        pending_text = "" if system_err is None else system_err.text
        for error in case["pending"]:
            self.assertIn("Before line 1 Error: " + error, pending_text)

    def check_all(self):
        for case in self.table["cases"]:
            with self.subTest(case=case["name"]):
                self.check_case(case)

    def test_on_the_simulated_bus(self):
        self.through_gateway = False
        self.check_all()

    def test_through_the_vxi11_gateway(self):
        self.through_gateway = True
        self.check_all()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--cases", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.program = os.path.abspath(ARGS.program)
    ARGS.sim = os.path.abspath(ARGS.sim)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""corvload-run as scripts and test stations use it: exit statuses, reports, signals, the
progress line, all without a display, against the VISA-shaped test library.

    program_test.py --program build/corvload-run --visa-library build/tests/libvisa_shaped.so
"""
import argparse
import json
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import junitparser

ARGS = None
TIMEOUT = 60
ISO_WITH_OFFSET = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")


class Run:
    """One finished corvload-run: its status, its output and the library's call log."""

    def __init__(self, status, stdout, stderr, log):
        self.status = status
        self.raw_stdout = stdout
        # Text reports and messages carry the file's bytes as they are.
        self.stdout = stdout.decode("latin-1")
        self.stderr = stderr.decode("latin-1")
        self.log = log

    def functions(self):
        return [c["fn"] for c in self.log]

    def lines_written(self):
        return [c["bytes"] for c in self.log if c["fn"] == "viWrite" and c["bytes"] != ":syst:err?"]

    def json(self):
        return json.loads(self.raw_stdout)


class ProgramTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="corvload-run-test-")
        self.dir = self.work.name
        self.addCleanup(self.work.cleanup)

    def script(self, *lines, name="setup.txt"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines))
        return path

    def environment(self, **library):
        # No display and no Qt platform: the program must not need either.
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CORVLOAD_VISA_LIBRARY")
               and not k.startswith("FAKEVISA_")}
        env.update(HOME=self.dir, XDG_CONFIG_HOME=os.path.join(self.dir, ".config"),
                   FAKEVISA_LOG=os.path.join(self.dir, "visa.log"))
        env.update(library)
        return env

    def read_log(self):
        path = os.path.join(self.dir, "visa.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            log = [json.loads(line) for line in f if line.strip()]
        os.remove(path)
        return log

    def read_log_lines_written(self):
        return Run(0, b"", b"", self.read_log()).lines_written()

    def start(self, *args, stderr=subprocess.PIPE, interface=True, **library):
        chosen = ["--interface", ARGS.visa_library] if interface else []
        return subprocess.Popen([ARGS.program, *chosen, *args],
                                env=self.environment(**library), stdout=subprocess.PIPE,
                                stderr=stderr)

    def run_program(self, *args, interface=True, **library):
        process = self.start(*args, interface=interface, **library)
        stdout, stderr = process.communicate(timeout=TIMEOUT)
        return Run(process.returncode, stdout, stderr, self.read_log())

    # --- exit statuses, one row each ------------------------------------------------------

    def test_every_line_answered_0_is_status_0(self):
        run = self.run_program(self.script(b"*RST", b"FREQ 5", b"OUTP ON"))
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.functions(),
                         ["viOpenDefaultRM", "viOpen", "viSetAttribute", "viWrite", "viRead"]
                         + ["viWrite", "viWrite", "viRead"] * 3
                         + ["viGpibControlREN", "viClose", "viClose"])
        self.assertEqual(run.lines_written(), ["*RST", "FREQ 5", "OUTP ON"])
        self.assertEqual(run.stdout, "Complete: 3 of 3 lines sent, 0 failed.\n")
        self.assertEqual(run.log[1]["resource"], "GPIB0::7::INSTR")
        self.assertEqual(run.log[2]["value"], 10000)
        self.assertNotIn("\r", run.stderr, "no progress line when standard error is a pipe")

    def test_instrument_errors_are_status_1_and_listed_as_records(self):
        run = self.run_program(self.script(b"*RST", b"BAD"),
                               FAKEVISA_REPLY='-113,"Undefined header"\\n')
        self.assertEqual(run.status, 1, run.stderr)
        records = run.stdout.splitlines()
        self.assertEqual(records[0], 'Line #: 1 Error: -113,"Undefined header"')
        self.assertEqual(records[-1], f"Errors: 2 of 2 lines sent, 2 failed.")
        self.assertIn("Corvload: Error during Reading: Check configuration file\n"
                      '  Line #: 1 Error: -113,"Undefined header"', run.stderr)
        self.assertEqual(run.functions()[-3:], ["viGpibControlREN", "viClose", "viClose"])

    def test_a_missing_reply_is_status_1(self):
        run = self.run_program(self.script(b"L1", b"L2"), FAKEVISA_FAIL="viRead#2=BFFF0015")
        self.assertEqual(run.status, 1, run.stderr)
        self.assertEqual(run.stdout.splitlines()[0],
                         "Line #: 1 Error: no reply to :syst:err? (BFFF0015)")

    def test_unreadable_file_and_usage_errors_are_status_2_and_send_nothing(self):
        for args, says in [((os.path.join(self.dir, "missing.txt"),),
                            "Corvload: Error: An error ocurred while opening text file!"),
                           (("--report", "csv", self.script(b"L1")), "unknown report format"),
                           ((), "no FILE")]:
            with self.subTest(args=args):
                run = self.run_program(*args)
                self.assertEqual(run.status, 2, run.stderr)
                self.assertIn(says, run.stderr)
                self.assertEqual(run.log, [])

    def test_a_session_that_cannot_be_opened_is_status_3_with_the_manager_closed(self):
        run = self.run_program(self.script(b"L1"), FAKEVISA_FAIL="viOpen=BFFF0011")
        self.assertEqual(run.status, 3, run.stderr)
        self.assertEqual(run.functions(), ["viOpenDefaultRM", "viOpen", "viClose"])
        self.assertIn("Corvload: Error: An error ocurred during communication!", run.stderr)
        self.assertEqual(run.stdout, "Failed: communication failure; 0 of 1 lines sent, 0 failed.\n")

    def test_a_failed_write_is_status_3_and_closes_the_session(self):
        run = self.run_program(self.script(b"L1", b"L2", b"L3"), FAKEVISA_FAIL="viWrite#4=BFFF0015")
        self.assertEqual(run.status, 3, run.stderr)
        self.assertEqual(run.lines_written(), ["L1", "L2"])
        self.assertEqual(run.functions()[-4:], ["viWrite", "viStatusDesc", "viClose", "viClose"])
        self.assertNotIn("viGpibControlREN", run.functions())
        self.assertIn("Corvload: Error during Sending: Error: Library description of BFFF0015.",
                      run.stderr)

    def test_a_failed_return_to_local_is_status_3(self):
        run = self.run_program(self.script(b"L1"), FAKEVISA_FAIL="viGpibControlREN=BFFF0015")
        self.assertEqual(run.status, 3, run.stderr)
        self.assertIn("Corvload: Error Sending GTL and Deasseting REN Line: Error: ", run.stderr)
        self.assertEqual(run.functions()[-2:], ["viClose", "viClose"])

    def interrupt(self, signum):
        """Sends the signal while the second line waits for its answer."""
        lines = [b"L%d" % i for i in range(1, 9)]
        process = self.start("--report", "json", self.script(*lines), FAKEVISA_READ_DELAY_MS="300")
        log = os.path.join(self.dir, "visa.log")
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if os.path.exists(log):
                with open(log) as f:
                    if '"bytes":"L2"' in f.read():
                        break
            time.sleep(0.01)
        process.send_signal(signum)
        stdout, stderr = process.communicate(timeout=TIMEOUT)
        run = Run(process.returncode, stdout, stderr, self.read_log())
        # The line whose event pass saw the signal is still sent (L3, unless this process was
        # held up for longer than a read), then the session is closed as Stop closes it: no
        # return to local control.
        sent = run.lines_written()
        self.assertEqual(sent, [l.decode() for l in lines[:len(sent)]])
        self.assertTrue(3 <= len(sent) < len(lines), sent)
        self.assertEqual(run.functions()[-2:], ["viClose", "viClose"])
        self.assertNotIn("viGpibControlREN", run.functions())
        report = run.json()
        self.assertEqual(report["verdict"], "interrupted")
        self.assertEqual([line["status"] for line in report["lines"]],
                         ["ok"] * len(sent) + ["not-sent"] * (len(lines) - len(sent)))
        self.assertEqual(report["exit_code"], run.status)
        return run

    def test_sigint_is_status_130(self):
        self.assertEqual(self.interrupt(signal.SIGINT).status, 130)

    def test_sigterm_is_status_143(self):
        self.assertEqual(self.interrupt(signal.SIGTERM).status, 143)

    def test_sighup_closes_as_sigterm_does_with_status_129(self):
        self.assertEqual(self.interrupt(signal.SIGHUP).status, 129)

    # --- where the report goes ------------------------------------------------------------

    def test_a_report_that_cannot_be_written_after_the_run_is_status_4(self):
        script = self.script(b"*RST")
        program = [ARGS.program, "--interface", ARGS.visa_library]
        for name, command in [
                ("closed standard output", ["/bin/sh", "-c", 'exec "$@" >&-', "sh", *program,
                                            script]),
                ("a full device", [*program, "-o", "/dev/full", script])]:
            with self.subTest(name):
                done = subprocess.run(command, env=self.environment(), capture_output=True,
                                      timeout=TIMEOUT)
                self.assertEqual(done.returncode, 4, done.stderr)
                self.assertIn(b"the run finished but its report could not be written",
                              done.stderr)
                self.assertIn("*RST", self.read_log_lines_written())

    def test_the_report_never_replaces_the_file_to_send(self):
        script = self.script(b"*RST")
        os.symlink(script, os.path.join(self.dir, "link.txt"))
        run = self.run_program("-o", os.path.join(self.dir, "link.txt"), script)
        self.assertEqual(run.status, 2, run.stderr)
        self.assertEqual(run.log, [])
        with open(script, "rb") as f:
            self.assertEqual(f.read(), b"*RST\r\n")

    def test_standard_input_as_the_file(self):
        stdout, stderr = subprocess.Popen(
            [ARGS.program, "--interface", ARGS.visa_library, "-r", "json", "-"],
            env=self.environment(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE).communicate(b"*RST\nFREQ 5\n", timeout=TIMEOUT)
        report = json.loads(stdout)
        self.assertEqual(report["file"], "-")
        self.assertEqual([l["command"] for l in report["lines"]], ["*RST", "FREQ 5"])
        self.assertEqual(self.read_log_lines_written(), ["*RST", "FREQ 5"])

    def test_reports_stay_valid_for_any_bytes(self):
        # A NUL byte makes the file no text: it is refused, and the refusal's report is valid.
        with open(os.path.join(self.dir, "nul.txt"), "wb") as f:
            f.write(b"A\0B\r\n")
        refused = self.run_program("-r", "json", os.path.join(self.dir, "nul.txt"))
        self.assertEqual(refused.status, 2, refused.stderr)
        self.assertIn("not text: a NUL byte in line 1", refused.json()["messages"][0])
        rows = [(b"A\x7fB", "A\x7fB"), (b"A\x01\x1b[2J", "A\x01\x1b[2J"),
                (b"V\xff\xc3(", "V\ufffd\ufffd("), (b"X]]>Y", "X]]>Y"),
                (b"<a href=\"&amp;\">'&", "<a href=\"&amp;\">'&"),
                (b"\xc3\xa9\xe2\x82\xac", "\u00e9\u20ac")]
        script = os.path.join(self.dir, "bytes.txt")
        with open(script, "wb") as f:
            f.write(b"".join(raw + b"\r\n" for raw, _ in rows))
        env = self.environment(FAKEVISA_LOG="/dev/null")
        for report in ("json", "junit"):
            with self.subTest(report):
                done = subprocess.run([ARGS.program, "--interface", ARGS.visa_library, "-r",
                                       report, "-p", "0", script], env=env, capture_output=True,
                                      timeout=TIMEOUT)
                self.assertEqual(done.returncode, 0, done.stderr)
                if report == "json":
                    commands = [l["command"] for l in json.loads(done.stdout)["lines"]]
                    self.assertEqual(commands, [text for _, text in rows])
                else:
                    path = os.path.join(self.dir, "bytes.xml")
                    with open(path, "wb") as f:
                        f.write(done.stdout)
                    [suite] = list(junitparser.JUnitXml.fromfile(path))
                    self.assertEqual(suite.name, "bytes")
                    # XML has no place for NUL and most control characters: they show as nothing.
                    shown = ["A\x7fB", "A[2J", "V\ufffd\ufffd(", "X]]>Y", "<a href=\"&amp;\">'&",
                             "\u00e9\u20ac"]
                    self.assertEqual([case.name for case in suite],
                                     [f"line {n}: {text}" for n, text in enumerate(shown, 1)])

    # --- settings -------------------------------------------------------------------------

    def test_a_settings_file_that_is_a_named_pipe_is_not_read(self):
        settings = os.path.join(self.dir, ".config", "Corvload")
        os.makedirs(settings)
        os.mkfifo(os.path.join(settings, "Corvload.ini"))
        run = self.run_program("-r", "json", self.script(b"*RST"))
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn("Corvload.ini is not a regular file; the built-in values are used.",
                      run.stderr)
        self.assertEqual(run.stderr.count("not a regular file"), 1, run.stderr)
        self.assertEqual(run.json()["resource"], "GPIB0::7::INSTR")

    def test_no_user_settings_takes_the_built_in_values(self):
        settings = os.path.join(self.dir, ".config", "Corvload")
        os.makedirs(settings)
        with open(os.path.join(settings, "Corvload.ini"), "w") as f:
            f.write("[Startup_Config]\nCorvAddr=12\nTimeout=2500\nPause=0\n")
        report = self.run_program("--no-user-settings", "-r", "json", self.script(b"*RST")).json()
        self.assertEqual((report["resource"], report["timeout_ms"], report["pause_ms"]),
                         ("GPIB0::7::INSTR", 10000, 50))

    def test_the_windows_stored_settings_apply(self):
        settings = os.path.join(self.dir, ".config", "Corvload")
        os.makedirs(settings)
        with open(os.path.join(settings, "Corvload.ini"), "w") as f:
            f.write(f"[Startup_Config]\nCorvAddr=12\nTimeout=2500\nInterface={ARGS.visa_library}\n")
        run = self.run_program(self.script(b"*RST"), interface=False)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual((run.log[1]["resource"], run.log[2]["value"]), ("GPIB0::12::INSTR", 2500))

    # --- reports --------------------------------------------------------------------------

    def test_json_report_fields(self):
        run = self.run_program("--report", "json", "--address", "12", "--timeout", "2500",
                               self.script(b"*RST", b"FREQ \xc3\xa9", b"L3"),
                               FAKEVISA_FAIL="viRead#3=BFFF0015")
        self.assertEqual(run.status, 1, run.stderr)
        report = run.json()
        self.assertEqual(set(report), {"file", "resource", "interface", "visa", "timeout_ms",
                                       "pause_ms", "started", "finished", "pending_errors",
                                       "lines", "verdict", "exit_code", "messages"})
        self.assertEqual(report["pending_errors"], [])
        self.assertEqual((report["timeout_ms"], report["pause_ms"]), (2500, 50))
        self.assertEqual(report["file"], os.path.join(self.dir, "setup.txt"))
        self.assertEqual(report["resource"], "GPIB0::12::INSTR")
        self.assertEqual(report["interface"], ARGS.visa_library)
        self.assertIn(os.path.basename(ARGS.visa_library), report["visa"])
        for field in ("started", "finished"):
            self.assertRegex(report[field], ISO_WITH_OFFSET)
        self.assertLessEqual(report["started"][:19], report["finished"][:19])
        self.assertEqual(report["verdict"], "errors")
        self.assertEqual(report["exit_code"], 1)
        lines = report["lines"]
        self.assertEqual([(l["number"], l["command"], l["status"]) for l in lines],
                         [(1, "*RST", "ok"), (2, "FREQ \u00e9", "no-reply"), (3, "L3", "ok")])
        self.assertEqual(lines[1]["errors"], ["no reply to :syst:err? (BFFF0015)"])
        self.assertEqual(lines[0]["errors"], [])
        # Each line takes its 0.05 s pause before the write, not counted in its time.
        self.assertTrue(all(isinstance(l["ms"], int) and 0 <= l["ms"] < 5000 for l in lines))
        self.assertEqual(run.log[2]["value"], 2500)

    def test_junit_report_as_junitparser_reads_it(self):
        output = os.path.join(self.dir, "report.xml")
        run = self.run_program("--report", "junit", "--output", output,
                               self.script(b"*RST", b"BAD", b"VOLT 5", b"OUTP ON"),
                               FAKEVISA_FAIL="viRead#3=BFFF0015,viWrite#6=BFFF0015")
        self.assertEqual(run.status, 3, run.stderr)
        self.assertEqual(run.stdout, "")
        xml = junitparser.JUnitXml.fromfile(output)
        suites = list(xml)
        self.assertEqual(len(suites), 1)
        suite = suites[0]
        # Named after the file without folder or extension; the path is a property.
        self.assertEqual(suite.name, "setup")
        self.assertEqual({p.name: p.value for p in suite.properties()}["file"],
                         os.path.join(self.dir, "setup.txt"))
        self.assertEqual((suite.tests, suite.failures, suite.errors, suite.skipped), (4, 1, 1, 1))
        cases = {case.name: case for case in suite}
        self.assertEqual(list(cases), ["line 1: *RST", "line 2: BAD", "line 3: VOLT 5",
                                       "line 4: OUTP ON"])
        self.assertTrue(cases["line 1: *RST"].is_passed)
        [failure] = cases["line 2: BAD"].result
        self.assertIsInstance(failure, junitparser.Failure)
        self.assertEqual(failure.message, "no reply to :syst:err? (BFFF0015)")
        [error] = cases["line 3: VOLT 5"].result
        self.assertIsInstance(error, junitparser.Error)
        self.assertEqual(error.message, "write failed (BFFF0015)")
        self.assertTrue(cases["line 4: OUTP ON"].is_skipped)

    # --- the terminal ---------------------------------------------------------------------

    def on_terminal(self, *args):
        """Runs with standard error on a pseudo-terminal; returns what the terminal got."""
        master, slave = pty.openpty()
        process = self.start(*args, stderr=slave)
        os.close(slave)
        seen = b""
        while True:
            ready, _, _ = select.select([master], [], [], TIMEOUT)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal is gone with the program
                break
            if not chunk:
                break
            seen += chunk
        os.close(master)
        process.communicate(timeout=TIMEOUT)
        self.read_log()
        return process.returncode, seen.decode("latin-1")

    def test_progress_line_on_a_terminal_unless_quiet(self):
        script = self.script(b"L1", b"L2", b"L3")
        status, shown = self.on_terminal(script)
        self.assertEqual(status, 0)
        self.assertRegex(shown, r"^\rline 1 of 3, 0:00 elapsed, estimating\x1b\[K")
        self.assertRegex(shown, r"\rline 3 of 3, 0:0\d elapsed, about 0:0\d left\x1b\[K")
        self.assertIn("\r\x1b[KCorvload: Corvane: Configuration Complete!\r\n", shown)
        self.assertRegex(shown, r"\r3 of 3 lines done, 0:0\d elapsed\x1b\[K\r\n$")
        status, shown = self.on_terminal("--quiet", script)
        self.assertEqual(status, 0)
        self.assertNotIn("line 1 of 3", shown)

    # --- the program itself ---------------------------------------------------------------

    def test_help_documents_every_exit_status(self):
        run = self.run_program("--help")
        self.assertEqual(run.status, 0)
        for status in ("0", "1", "2", "3", "4", "130"):
            self.assertRegex(run.stdout, rf"(?m)^  {status}\s")
        self.assertIn("(143: by SIGTERM, 129: by SIGHUP)", run.stdout)
        self.assertEqual(self.run_program("--version").stdout, "corvload-run 1.00\n")

    def test_no_widget_or_gui_library_is_linked(self):
        needed = subprocess.run(["readelf", "-d", ARGS.program], capture_output=True, text=True,
                                check=True).stdout
        self.assertIn("libQt6Core", needed)
        self.assertNotIn("libQt6Gui", needed)
        self.assertNotIn("libQt6Widgets", needed)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--visa-library", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.program = os.path.abspath(ARGS.program)
    ARGS.visa_library = os.path.abspath(ARGS.visa_library)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()

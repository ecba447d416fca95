#!/usr/bin/python3
"""The window and corvload-run, end to end: for the same file and the same instrument, the
real corvload driven as an operator would (see tests/e2e/run_e2e.py, whose helpers this
uses) and corvload-run leave the same log of VISA calls in the VISA-shaped test library.

    same_calls_e2e.py --program build/corvload --headless-program build/corvload-run \
                      --visa-library build/tests/libvisa_shaped.so --artifacts e2e-artifacts
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import run_e2e  # noqa: E402
from run_e2e import check, read_log  # noqa: E402

HEADLESS = None


def headless_run(suite, home, script, env):
    """corvload-run with the window's settings, library and instrument; returns its status."""
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    environment.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       CORVLOAD_VISA_LIBRARY=suite.library, **env)
    return subprocess.run([HEADLESS, "--quiet", script], env=environment, timeout=60,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def compare(suite, name, script, env, operate, expected_status):
    """Runs the window with `operate`, then corvload-run, and compares the two logs."""
    home = suite.home(name)
    window_log = os.path.join(suite.work, name + "-window.jsonl")
    headless_log = os.path.join(suite.work, name + "-headless.jsonl")
    p = suite.start(home, suite.library, **suite.library_env(window_log, **env))
    operate(p)
    p.press("Exit")
    status = p.wait_exit()
    if status != 0:
        # What the program said on its way out (a sanitizer's report, say) is the clue.
        with open(os.path.join(home, "stderr.log"), errors="replace") as f:
            print(f.read()[-4000:], file=sys.stderr)
    check(status == 0, f"Exit ends the window with status {status}, not 0")
    status = headless_run(suite, home, script, dict(env, FAKEVISA_LOG=headless_log))
    check(status == expected_status, f"corvload-run ended with {status}, not {expected_status}")
    window, headless = read_log(window_log), read_log(headless_log)
    check(window, "the window made VISA calls")
    check(headless == window,
          "the same calls:\n  window   " + "\n           ".join(map(str, window))
          + "\n  headless " + "\n           ".join(map(str, headless)))


def a_file_named_on_the_command_line_completes(suite):
    script = suite.script("clean.txt", [b"*RST", b"FREQ 5", b"OUTP ON"])
    # The program started as the desktop's "Open with" starts it: corvload FILE.
    wrapper = os.path.join(suite.work, "corvload-with-file")
    with open(wrapper, "w") as f:
        f.write(f'#!/bin/sh\nexec "{ARGS.program}" "{script}"\n')
    os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)

    def operate(p):
        check(p.pane("Memory Text File") == "clean.txt", "the file is chosen at start-up")
        p.press("Send")
        text = p.close_alert("Corvane")
        check(text == "Configuration Complete!", f"final box {text!r}")

    suite.program = wrapper
    try:
        compare(suite, "command-line", script, {}, operate, 0)
    finally:
        suite.program = ARGS.program


def a_missing_reply_is_recorded_by_both(suite):
    script = suite.script("noreply.txt", [b"L1", b"L2", b"L3"])

    def operate(p):
        p.browse(script)
        p.press("Send")
        text = p.close_alert("Error during Reading")
        check("Line #: 2 Error: no reply to :syst:err? (BFFF0015)" in text, f"summary {text!r}")

    compare(suite, "noreply", script, {"FAKEVISA_FAIL": "viRead#3=BFFF0015"}, operate, 1)


def a_failed_write_then_stop_is_what_corvload_run_does(suite):
    script = suite.script("write.txt", [b"L1", b"L2", b"L3"])

    def operate(p):
        p.browse(script)
        p.press("Send")
        p.close_alert("Error during Sending")
        p.close_alert("Error Message Reference")
        # The operator's way on closes the session; corvload-run does the same by itself.
        p.press("Stop")
        run_e2e.poll("the run to end", lambda: p.enabled("Reset"))

    compare(suite, "write", script, {"FAKEVISA_FAIL": "viWrite#4=BFFF0015"}, operate, 3)


JOURNEYS = [a_file_named_on_the_command_line_completes, a_missing_reply_is_recorded_by_both,
            a_failed_write_then_stop_is_what_corvload_run_does]
ARGS = None


def outer():
    return run_e2e.run_inside_session(__file__, "corvload-same-calls-")


def inner():
    run_e2e.start_accessibility_bus()
    suite = run_e2e.Suite(ARGS)
    try:
        return suite.run(JOURNEYS)
    finally:
        shutil.rmtree(suite.work, ignore_errors=True)


def main():
    global ARGS, HEADLESS
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--program", required=True)
    parser.add_argument("--headless-program", required=True)
    parser.add_argument("--visa-library", required=True)
    parser.add_argument("--artifacts", required=True)
    ARGS = parser.parse_args()
    ARGS.program = os.path.abspath(ARGS.program)
    ARGS.examples = os.path.dirname(os.path.abspath(__file__))  # unused by these journeys
    HEADLESS = os.path.abspath(ARGS.headless_program)
    return inner() if ARGS.inner else outer()


if __name__ == "__main__":
    sys.exit(main())
